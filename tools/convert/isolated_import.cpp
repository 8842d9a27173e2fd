#include "tools/convert/isolated_import.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>

#include "scene/outside_text.h"
#include "tools/convert/asc_writer.h"
#include "tools/convert/import_records.h"
#include "tools/convert/mesh_transfer.h"
#include "tools/sanitizers.h"

const bool importMemoryIsLimited = !shadowsAddressSpace;

namespace {
int childPipe = -1;

// The address space the child may use: the limit asked for, or the tool's
// own where that is lower, since no process can raise it.
std::uint64_t childMemoryBytes(const ImportLimits& limits)
{
    rlimit own;
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_max != RLIM_INFINITY)
        return std::min<std::uint64_t>(limits.memoryBytes, own.rlim_max);
    return limits.memoryBytes;
}

// Called by operator new when the address space is used up: the child says so
// and ends, without the allocation that the import library might catch and
// report as some other fault.
void outOfMemory()
{
    sendRecord(childPipe, RecordTag::outOfMemory, {});
    _exit(1);
}

// Sends each progress line as it is flushed.
class ProgressSender : public std::stringbuf {
protected:
    int sync() override
    {
        sendRecord(childPipe, RecordTag::progress, view());
        str("");
        return 0;
    }
};

[[noreturn]] void runChild(pid_t parent, const std::string& path, const ReadOptions& options,
                           const ImportLimits& limits, bool withProgress)
{
    // A child whose parent is gone has no one to hand its result to.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    if (importMemoryIsLimited) {
        const rlimit memory = {rlim_t(childMemoryBytes(limits)), rlim_t(childMemoryBytes(limits))};
        setrlimit(RLIMIT_AS, &memory);
    }
    // The parent stops the child at the time limit; the processor limit, a
    // second later, ends a child that the parent can no longer stop.
    const rlim_t cpuSeconds = rlim_t(std::ceil(limits.seconds)) + 1;
    const rlimit cpu = {cpuSeconds, cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    std::set_new_handler(outOfMemory);
    // A fault ends the child by its own signal, which the parent names; a
    // sanitizer's handler would turn it into an exit status.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, SIG_DFL);

    ProgressSender progressLines;
    std::ostream progress(&progressLines);
    MeshSet set;
    ReadCounts counts;
    std::string error;
    if (!importMesh(path, options, set, counts, error, withProgress ? &progress : nullptr)) {
        sendRecord(childPipe, RecordTag::refusal, error);
        _exit(0);
    }
    std::string bytes;
    encodeMeshSet(set, counts, bytes);
    _exit(sendRecord(childPipe, RecordTag::mesh, bytes) ? 0 : 1);
}

struct Importer {
    pid_t pid;
    int pipe;  // the end the parent reads
};

// Forks the child that imports path; false with the reason in error when it
// cannot be started.
bool startImporter(const std::string& path, const ReadOptions& options, const ImportLimits& limits, bool withProgress,
                   Importer& importer, std::string& error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot start the importer: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        error = std::string("cannot start the importer: ") + std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        childPipe = ends[1];
        runChild(parent, path, options, limits, withProgress);
    }
    close(ends[1]);
    importer = {child, ends[0]};
    return true;
}

// What the parent heard from the child before the pipe closed or time ran out.
struct Heard {
    bool outOfTime = false;
    bool outOfMemory = false;
    RecordTag resultTag = RecordTag::progress;  // mesh or refusal once the result has come
    std::string_view result;                    // its bytes, in records
};

// Reads the child's records until its result, the end of the pipe or the
// deadline, passing progress lines on as they come.
Heard receiveRecords(int pipe, std::chrono::steady_clock::time_point deadline, RecordReader& records,
                     std::ostream* progress)
{
    Heard heard;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            heard.outOfTime = true;
            return heard;
        }
        pollfd wait = {pipe, POLLIN, 0};
        const int ready = poll(&wait, 1, int(std::min<long long>(left.count() + 1, 1000)));
        if (ready < 0 && errno != EINTR)
            return heard;
        if (ready <= 0)
            continue;
        char chunk[1 << 16];
        const ssize_t n = read(pipe, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return heard;
        records.append(chunk, std::size_t(n));
        RecordTag tag;
        std::string_view bytes;
        while (records.next(tag, bytes)) {
            switch (tag) {
            case RecordTag::progress:
                if (progress)
                    *progress << bytes << std::flush;
                break;
            case RecordTag::outOfMemory: heard.outOfMemory = true; break;
            case RecordTag::mesh:
            case RecordTag::refusal:
                // The result is the child's last record.
                heard.resultTag = tag;
                heard.result = bytes;
                return heard;
            }
        }
    }
}

// The outcome of the import, from what the child said and how it ended.
bool judgeEnd(const Heard& heard, int status, const std::string& path, const ImportLimits& limits, MeshSet& out,
              ReadCounts& counts, std::string& error)
{
    const std::string importer = "the importer";
    const std::string file = shownText(path);
    if (heard.outOfTime || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
        std::ostringstream seconds;
        seconds << limits.seconds;
        error = importer + " on " + file + " took longer than " + seconds.str() + " s (see --time-limit)";
        return false;
    }
    if (heard.outOfMemory) {
        error = importer + " on " + file + " needs more than " + sizeText(childMemoryBytes(limits)) +
                " (see --memory-limit)";
        return false;
    }
    if (WIFSIGNALED(status)) {
        error = importer + " crashed on " + file + " (signal " + std::to_string(WTERMSIG(status)) + ")";
        return false;
    }
    if (heard.resultTag == RecordTag::refusal) {
        error = "cannot read " + file + ": " + shownText(heard.result);
        return false;
    }
    if (heard.resultTag != RecordTag::mesh || WEXITSTATUS(status) != 0) {
        error =
            importer + " ended on " + file + " without a result (status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    if (!decodeMeshSet(heard.result, out, counts)) {
        error = importer + " on " + file + " sent a result that does not read back";
        return false;
    }
    return true;
}
}

bool importIsolated(const std::string& path, const ReadOptions& options, const ImportLimits& limits, MeshSet& out,
                    ReadCounts& counts, std::string& error, std::ostream* progress)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
    if (progress)
        progress->flush();  // nothing buffered is written twice
    Importer importer;
    if (!startImporter(path, options, limits, progress != nullptr, importer, error))
        return false;
    const auto reap = [&importer](bool stop) {
        close(importer.pipe);
        if (stop)
            kill(importer.pid, SIGKILL);
        int status = 0;
        while (waitpid(importer.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };
    RecordReader records;
    Heard heard;
    try {
        heard = receiveRecords(importer.pipe, deadline, records, progress);
    } catch (...) {
        reap(true);  // the parent is out of memory: no child is left behind
        throw;
    }
    const int status = reap(heard.outOfTime);
    return judgeEnd(heard, status, path, limits, out, counts, error);
}
