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

#include "tools/convert/mesh_transfer.h"

#if defined(__SANITIZE_ADDRESS__)
const bool importMemoryIsLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool importMemoryIsLimited = false;
#else
const bool importMemoryIsLimited = true;
#endif
#else
const bool importMemoryIsLimited = true;
#endif

namespace {
// What the child sends: records of one tag byte, a length and the bytes.
enum Tag : char {
    progressTag = 'p',  // a progress line
    meshTag = 'm',      // the encoded MeshSet: the import succeeded
    refusalTag = 'r',   // why the file cannot be read
    memoryTag = 'o',    // an allocation failed under the limit
};
constexpr std::size_t headerSize = 1 + sizeof(std::uint64_t);

int childPipe = -1;

bool sendAll(const char* data, std::size_t size)
{
    while (size) {
        const ssize_t n = write(childPipe, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool sendRecord(Tag tag, std::string_view bytes)
{
    char header[headerSize];
    header[0] = tag;
    const std::uint64_t length = bytes.size();
    std::memcpy(header + 1, &length, sizeof length);
    return sendAll(header, sizeof header) && sendAll(bytes.data(), bytes.size());
}

// Called by operator new when the address space is used up: the child says so
// and ends, without the allocation that the import library might catch and
// report as some other fault.
void outOfMemory()
{
    char header[headerSize] = {memoryTag};
    sendAll(header, sizeof header);
    _exit(1);
}

// Sends each progress line as it is flushed.
class ProgressSender : public std::stringbuf {
protected:
    int sync() override
    {
        sendRecord(progressTag, view());
        str("");
        return 0;
    }
};

[[noreturn]] void runChild(pid_t parent, const std::string& path, const ReadOptions& options, const ImportLimits& limits,
                           bool withProgress)
{
    // A child whose parent is gone has no one to hand its result to.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    if (importMemoryIsLimited) {
        const rlimit memory = {rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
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
        sendRecord(refusalTag, error);
        _exit(0);
    }
    std::string bytes;
    encodeMeshSet(set, counts, bytes);
    _exit(sendRecord(meshTag, bytes) ? 0 : 1);
}

std::string secondsText(double seconds)
{
    std::ostringstream text;
    text << seconds;
    return text.str();
}
}

std::string sizeText(std::uint64_t bytes)
{
    const std::pair<std::uint64_t, const char*> units[] = {{std::uint64_t(1) << 40, "TB"},
                                                           {std::uint64_t(1) << 30, "GB"},
                                                           {std::uint64_t(1) << 20, "MB"},
                                                           {std::uint64_t(1) << 10, "KB"}};
    for (const auto& [unit, name] : units)
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + " " + name;
    return std::to_string(bytes) + " bytes";
}

bool importIsolated(const std::string& path, const ReadOptions& options, const ImportLimits& limits, MeshSet& out,
                    ReadCounts& counts, std::string& error, std::ostream* progress)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot start the importer: ") + std::strerror(errno);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t parent = getpid();
    if (progress)
        progress->flush();  // nothing buffered is written twice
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
        runChild(parent, path, options, limits, progress != nullptr);
    }
    close(ends[1]);

    // Records are taken from the front of received as they complete; the
    // result, the last record, stays where it is, at its offset.
    std::string received;
    std::size_t resultAt = 0, resultSize = 0;
    bool ended = false, outOfTime = false, outOfMemory = false, haveMesh = false, haveRefusal = false;
    const auto deadline = start + std::chrono::duration<double>(limits.seconds);
    std::size_t taken = 0;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outOfTime = true;
            break;
        }
        pollfd wait = {ends[0], POLLIN, 0};
        const int ready = poll(&wait, 1, int(std::min<long long>(left.count() + 1, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char chunk[1 << 16];
        const ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        received.append(chunk, std::size_t(n));
        while (received.size() - taken >= headerSize) {
            std::uint64_t length = 0;
            std::memcpy(&length, received.data() + taken + 1, sizeof length);
            if (received.size() - taken - headerSize < length)
                break;
            const std::string_view body(received.data() + taken + headerSize, std::size_t(length));
            switch (received[taken]) {
            case progressTag:
                if (progress)
                    *progress << body << std::flush;
                break;
            case meshTag:
            case refusalTag:
                haveMesh = received[taken] == meshTag;
                haveRefusal = !haveMesh;
                resultAt = taken + headerSize;
                resultSize = body.size();
                break;
            case memoryTag: outOfMemory = true; break;
            }
            taken += headerSize + std::size_t(length);
            if (!haveMesh && !haveRefusal) {
                received.erase(0, taken);
                taken = 0;
            }
        }
    }
    close(ends[0]);
    if (outOfTime)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    const std::string importer = "the importer";
    if (outOfTime || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
        error = importer + " on " + path + " took longer than " + secondsText(limits.seconds) + " s (see --time-limit)";
        return false;
    }
    if (outOfMemory) {
        error = importer + " on " + path + " needs more than " + sizeText(limits.memoryBytes) + " (see --memory-limit)";
        return false;
    }
    if (WIFSIGNALED(status)) {
        error = importer + " crashed on " + path + " (signal " + std::to_string(WTERMSIG(status)) + ")";
        return false;
    }
    const std::string_view result(received.data() + resultAt, resultSize);
    if (haveRefusal) {
        error = "cannot read " + path + ": " + std::string(result);
        return false;
    }
    if (!haveMesh || WEXITSTATUS(status) != 0) {
        error = importer + " ended on " + path + " without a result (status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    if (!decodeMeshSet(result, out, counts)) {
        error = importer + " on " + path + " sent a result that does not read back";
        return false;
    }
    return true;
}
