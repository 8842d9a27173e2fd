#include "tools/bench/rate_run.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fstream>
#include <new>
#include <thread>

#include "render/draw_frame.h"
#include "render/frame_team.h"
#include "render/mode_table.h"
#include "render/render_threads.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tools/bench/mesh_bench.h"

namespace {
using Clock = std::chrono::steady_clock;

// Where a copy is; each step is written by the copy alone, after its figures.
enum CopyState : std::int32_t {
    copyStarting = 0,  // drawing its untimed frame
    copyReady = 1,     // at the start line, its frame's digest written
    copyLeft = 2,      // its figures written, about to end
};

// What the tool tells the copies at the start line and after.
enum StartWord : std::uint32_t {
    startWait = 0,
    startDraw = 1,
    startCalledOff = 2,  // a copy is gone: those at the start line leave, those drawing stop
};

struct CopySlot {
    std::atomic<std::int32_t> state{copyStarting};
    std::int64_t frames = 0;
    double seconds = 0;
    double trianglesPerSecond = 0;
    std::uint64_t allocations = 0;
    std::int64_t privateBytes = 0;
    std::int64_t beginNanoseconds = 0;
    std::int64_t endNanoseconds = 0;
    std::int32_t readyAtBegin = 0;
    std::int32_t doneAtStop = 0;
    double cpuSeconds = 0;
    char frameSha256[72] = {};
    char failure[256] = {};
};

// The CPU time this process has had, in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The word as a futex that every process mapping the board shares (no private flag).
long futexCall(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

void keepText(char* field, std::size_t size, const std::string& text)
{
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

std::string signalName(int signal)
{
    const char* name = strsignal(signal);
    return std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
}
}

struct RateBoard {
    std::int32_t copies = 0;
    std::size_t bytes = 0;
    alignas(cacheLineBytes) std::atomic<std::uint32_t> start{startWait};
    alignas(cacheLineBytes) std::atomic<std::int32_t> timed{0};  // copies past their timed frames, or failed

    // The slots follow the board's own fields, one after the other.
    static constexpr std::size_t slotsOffset = 4 * cacheLineBytes;
    CopySlot& slot(int index)
    {
        return reinterpret_cast<CopySlot*>(reinterpret_cast<char*>(this) + slotsOffset)[index];
    }

    // Returns the word once it is no longer startWait: spins a little, then sleeps.
    std::uint32_t awaitStart()
    {
        const Clock::time_point spinUntil = Clock::now() + std::chrono::milliseconds(2);
        for (;;) {
            const std::uint32_t word = start.load(std::memory_order_acquire);
            if (word != startWait)
                return word;
            if (Clock::now() < spinUntil) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                continue;
            }
            const timespec slice{0, 1000000};
            futexCall(start, FUTEX_WAIT, startWait, &slice);
        }
    }
};

RateBoard* makeRateBoard(int copies, int& fd)
{
    static_assert(RateBoard::slotsOffset >= sizeof(RateBoard), "the slots lie after the board's own fields");
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the processes share the words themselves");
    const std::size_t bytes = RateBoard::slotsOffset + sizeof(CopySlot) * std::size_t(copies);
    fd = int(syscall(SYS_memfd_create, "kestrix-rate", 0));
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* board = new (memory) RateBoard;
    board->copies = copies;
    board->bytes = bytes;
    for (int i = 0; i < copies; ++i)
        new (&board->slot(i)) CopySlot;
    return board;
}

RateBoard* mapRateBoard(int fd)
{
    void* head = mmap(nullptr, RateBoard::slotsOffset, PROT_READ, MAP_SHARED, fd, 0);
    if (head == MAP_FAILED)
        return nullptr;
    const std::size_t bytes = static_cast<const RateBoard*>(head)->bytes;
    munmap(head, RateBoard::slotsOffset);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<RateBoard*>(memory);
}

namespace {
constexpr std::size_t hugePage = std::size_t(2) << 20;

// The whole huge pages of a block of records, which the loader asked the
// kernel to back with huge pages, given back to this process as huge pages
// of its own holding the same bytes at the same addresses. After the fork
// the block is shared copy-on-write, and the kernel copies a written huge
// page in pages of 4 KiB: a copy whose frames write the block would walk it
// with 512 times as many page-table entries as one loaded by itself.
void ownHugePages(const void* block, std::size_t bytes)
{
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) / hugePage * hugePage;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / hugePage * hugePage;
    if (!block || end <= first)
        return;
    const std::size_t length = end - first;
    void* fresh = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
        return;
    const std::uintptr_t freshStart = reinterpret_cast<std::uintptr_t>(fresh);
    const std::uintptr_t aligned = (freshStart + hugePage - 1) / hugePage * hugePage;
    if (aligned > freshStart)
        munmap(fresh, aligned - freshStart);
    if (freshStart + hugePage > aligned)
        munmap(reinterpret_cast<void*>(aligned + length), freshStart + hugePage - aligned);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    std::memcpy(reinterpret_cast<void*>(aligned), reinterpret_cast<const void*>(first), length);
    if (mremap(reinterpret_cast<void*>(aligned), length, length, MREMAP_MAYMOVE | MREMAP_FIXED,
               reinterpret_cast<void*>(first)) == MAP_FAILED)
        munmap(reinterpret_cast<void*>(aligned), length);
}
}

void ownWrittenRecords(const Object& object, int mode)
{
    // Every mode moves every vertex into view space; the sorted modes 2 to 5
    // key every triangle too, and those that project in the sort write the
    // projected triangles, which the one-thread frame drawn before the fork
    // made.
    ownHugePages(object.vertexBlock.records, sizeof(Vertex) * std::size_t(object.vertexBlock.capacity));
    withMode(mode, [&](auto record) {
        using Mode = decltype(record);
        if constexpr (Mode::source == PrimitiveSource::sorted) {
            ownHugePages(object.triangleBlock.records, sizeof(Triangle) * std::size_t(object.triangleBlock.capacity));
            if constexpr (Mode::projectsInSort)
                ownHugePages(object.sortPrimitives,
                             std::size_t(std::max(object.triangleCount, 1)) * sortPrimitiveBytes);
        }
    });
}

bool endWithTheTool(int tool)
{
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == tool;
}

void freeRateBoard(RateBoard* board)
{
    if (board)
        munmap(board, board->bytes);
}

std::string oneThreadFrameSha256(Object& object, int mode)
{
    Viewer viewer;
    viewer.place(object);
    try {
        drawFrame(object, viewer, mode);
    } catch (const RendererException*) {
        return "";
    } catch (const RendererException&) {
        return "";
    }
    return shownFrameSha256(object, mode);
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    return in >> load ? load : -1;
}

std::int64_t privateBytesOfThisProcess()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::int64_t kilobytes = 0;
    for (std::string key; in >> key;) {
        std::int64_t value = 0;
        if (key == "Private_Clean:" || key == "Private_Dirty:") {
            in >> value;
            kilobytes += value;
        }
        in.ignore(1 << 12, '\n');
    }
    return kilobytes * 1024;
}

void drawCopy(Object& object, int mode, ViewerPath path, const RunLength& length, RateBoard& board, int index)
{
    CopySlot& slot = board.slot(index);
    RenderThreads one(1);
    FrameTeam team(object, one, 1);
    const ModeFigures figures = measureMode(
        object, mode, path, length, false, team,
        [&] {
            keepText(slot.frameSha256, sizeof slot.frameSha256, shownFrameSha256(object, mode));
            slot.state.store(copyReady, std::memory_order_release);
            if (board.awaitStart() != startDraw)
                throw RendererException{calledOffFailure};
            slot.beginNanoseconds = nowNanoseconds();
            slot.cpuSeconds = -processCpuSeconds();
            for (int i = 0; i < board.copies; ++i)
                slot.readyAtBegin += board.slot(i).state.load(std::memory_order_acquire) >= copyReady;
        },
        [&] {
            slot.endNanoseconds = nowNanoseconds();
            slot.cpuSeconds += processCpuSeconds();
            board.timed.fetch_add(1, std::memory_order_acq_rel);
            // The load stays as it was until the last copy is done: this one
            // draws on, untimed, the start-up view.
            ViewerWalk walk(object, path);
            while (board.timed.load(std::memory_order_acquire) < board.copies &&
                   board.start.load(std::memory_order_acquire) == startDraw)
                drawFrame(object, walk.viewer(), mode, team);
            slot.doneAtStop = board.timed.load(std::memory_order_acquire);
        });
    if (!figures.failure.empty()) {
        keepText(slot.failure, sizeof slot.failure, figures.failure);
        if (!slot.endNanoseconds)
            board.timed.fetch_add(1, std::memory_order_acq_rel);
    }
    slot.frames = figures.frames;
    slot.seconds = figures.seconds;
    slot.trianglesPerSecond = figures.trianglesPerSecond;
    slot.allocations = figures.allocations;
    slot.privateBytes = privateBytesOfThisProcess();
    slot.state.store(copyLeft, std::memory_order_release);
}

RateFigures runCopies(RateBoard& board, const std::vector<int>& pids, int mode, const std::string& frameSha256)
{
    RateFigures rate;
    rate.mode = mode;
    rate.copies = int(pids.size());
    rate.frameSha256 = frameSha256;
    rate.each.resize(pids.size());
    std::vector<bool> ended(pids.size(), false);
    std::size_t endedCount = 0;
    // Reaps every copy that has ended, keeping how it ended where it left no figures.
    const auto reap = [&] {
        for (std::size_t i = 0; i < pids.size(); ++i) {
            if (ended[i])
                continue;
            int status = 0;
            const pid_t done = pids[i] > 0 ? waitpid(pids[i], &status, WNOHANG) : pids[i];
            if (done == 0)
                continue;
            ended[i] = true;
            ++endedCount;
            std::string& failure = rate.each[i].failure;
            if (pids[i] <= 0)
                failure = "its process could not be started";
            else if (done < 0)
                failure = std::string("its process was lost: ") + std::strerror(errno);
            else if (WIFSIGNALED(status))
                failure = "its process ended by signal " + signalName(WTERMSIG(status));
            else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                failure = "its process ended with status " + std::to_string(WEXITSTATUS(status));
            else if (board.slot(int(i)).state.load(std::memory_order_acquire) != copyLeft)
                failure = "its process ended without its figures";
            if (!failure.empty()) {
                rate.each[i].processFailed = rate.processFailed = true;
                board.start.store(startCalledOff, std::memory_order_release);
            }
        }
    };
    const auto allAtStartLine = [&] {
        for (std::size_t i = 0; i < pids.size(); ++i) {
            if (!ended[i] && board.slot(int(i)).state.load(std::memory_order_acquire) < copyReady)
                return false;
        }
        return true;
    };
    // The tool looks often while the copies gather at the start line, and
    // seldom while they draw, so as to take next to nothing of their CPUs.
    const auto pause = [](int microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); };
    for (reap(); !allAtStartLine(); reap())
        pause(200);
    // Every copy is at the start line, or gone: a copy that is gone, or has
    // left with a failure of its first frame, calls the start off for all.
    bool allReady = endedCount == 0;
    for (std::size_t i = 0; i < pids.size(); ++i)
        allReady = allReady && board.slot(int(i)).state.load(std::memory_order_acquire) == copyReady;
    std::uint32_t expected = startWait;
    const bool drawing = allReady && board.start.compare_exchange_strong(expected, startDraw);
    if (!drawing)
        board.start.store(startCalledOff, std::memory_order_release);
    futexCall(board.start, FUTEX_WAKE, 0x7fffffff, nullptr);
    for (reap(); endedCount < pids.size(); reap())
        pause(5000);

    for (std::size_t i = 0; i < pids.size(); ++i) {
        CopySlot& slot = board.slot(int(i));
        CopyFigures& copy = rate.each[i];
        if (copy.failure.empty())
            copy.failure = slot.failure;
        copy.frameSha256 = slot.frameSha256;
        copy.frames = slot.frames;
        copy.seconds = slot.seconds;
        copy.trianglesPerSecond = slot.trianglesPerSecond;
        copy.allocations = slot.allocations;
        copy.privateBytes = slot.privateBytes;
        copy.beginNanoseconds = slot.beginNanoseconds;
        copy.endNanoseconds = slot.endNanoseconds;
        copy.readyAtBegin = slot.readyAtBegin;
        copy.cpuShare = copy.seconds > 0 && slot.endNanoseconds ? slot.cpuSeconds / copy.seconds : 0;
        copy.doneAtStop = slot.doneAtStop;
    }
    sumCopies(rate, drawing);
    return rate;
}

RateFigures measureRate(Object& object, int mode, ViewerPath path, const RunLength& length, int copies,
                        const std::string& frameSha256)
{
    int fd = -1;
    RateBoard* board = makeRateBoard(copies, fd);
    if (!board) {
        RateFigures failed;
        failed.mode = mode;
        failed.copies = copies;
        failed.failure = std::string("no memory shared with the copies: ") + std::strerror(errno);
        failed.processFailed = true;
        return failed;
    }
    close(fd);
    std::fflush(stdout);
    std::fflush(stderr);
    const double load = loadAverage();
    const pid_t tool = getpid();
    std::vector<int> pids;
    for (int i = 0; i < copies; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (!endWithTheTool(tool))
                _exit(1);
            ownWrittenRecords(object, mode);
            int status = 0;
            try {
                drawCopy(object, mode, path, length, *board, i);
            } catch (const std::bad_alloc&) {
                keepText(board->slot(i).failure, sizeof board->slot(i).failure, "out of memory");
                status = 1;
            }
            _exit(status);
        }
        pids.push_back(pid);
    }
    RateFigures rate = runCopies(*board, pids, mode, frameSha256);
    rate.loadAverage = load;
    freeRateBoard(board);
    return rate;
}
