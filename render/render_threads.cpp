#include "render/render_threads.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <chrono>
#include <thread>

namespace {
// How long a thread that waits spins before it sleeps: the next stage of a
// frame, or the next frame, usually comes sooner, and waking a sleeping
// thread costs tens of microseconds.
constexpr std::chrono::microseconds stageSpin{50};
constexpr std::chrono::microseconds jobSpin{200};

inline void relaxCpu()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Returns once value no longer holds old: spins for about spin, then sleeps.
// Past its first microseconds the spin gives the processor up between looks,
// so that on a machine with more threads than processors the thread it waits
// for can run.
void awaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t old, std::chrono::microseconds spin)
{
    using Clock = std::chrono::steady_clock;
    constexpr unsigned pauses = 256;
    for (unsigned i = 0; i < pauses; ++i) {
        if (value.load(std::memory_order_acquire) != old)
            return;
        relaxCpu();
    }
    const Clock::time_point until = Clock::now() + spin;
    while (Clock::now() < until) {
        if (value.load(std::memory_order_acquire) != old)
            return;
        std::this_thread::yield();
    }
    value.wait(old, std::memory_order_acquire);
}
}

std::optional<int> parseThreadCount(const std::string& text)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > maxThreadCount)
        return std::nullopt;
    return value == 0 ? availableCpus() : value;
}

int availableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

void TeamStages::arriveAndWait()
{
    // Read before arriving: neither the phase nor the team's size (which the
    // pool sets for the next job once this one's last stage has ended) can
    // change until this thread has arrived.
    const std::uint32_t current = phase.load(std::memory_order_relaxed);
    const int teamSize = size;
    if (arrived.fetch_add(1, std::memory_order_acq_rel) == teamSize - 1) {
        arrived.store(0, std::memory_order_relaxed);
        nextPiece.store(0, std::memory_order_relaxed);
        phase.store(current + 1, std::memory_order_release);
        phase.notify_all();
        return;
    }
    awaitChange(phase, current, stageSpin);
}

RenderThreads::RenderThreads(int count)
    : threadCount(count < 1 ? 1 : count), workers(std::make_unique<Worker[]>(std::size_t(threadCount)))
{
}

RenderThreads::~RenderThreads()
{
    for (int i = 1; i < startedCount; ++i) {
        workers[i].thread.request_stop();
        workers[i].go.store(generation + 1, std::memory_order_release);
        workers[i].go.notify_one();
        workers[i].thread.join();
    }
}

void RenderThreads::start(int teamSize)
{
    for (const int size = std::min(teamSize, threadCount); startedCount < size; ++startedCount) {
        const int index = startedCount;
        workers[index].thread = std::jthread([this, index](std::stop_token stop) { serve(stop, index); });
    }
}

void RenderThreads::serve(std::stop_token stop, int index)
{
    Worker& self = workers[index];
    std::uint32_t seen = 0;
    for (;;) {
        awaitChange(self.go, seen, jobSpin);
        seen = self.go.load(std::memory_order_acquire);
        if (stop.stop_requested())
            return;
        const TeamMember member{index, stages.size, &stages};
        jobCall(jobContext, member);
        member.sync();
    }
}

void RenderThreads::runJob(int teamSize, JobCall call, void* context)
{
    teamSize = std::min(teamSize, threadCount);
    if (teamSize <= 1) {
        call(context, TeamMember{0, 1, nullptr});
        return;
    }
    try {
        start(teamSize);
    } catch (const std::system_error&) {
        // A caller learns of this from start() before it draws; a team that
        // asks for more later is drawn by the threads there are.
        teamSize = startedCount;
    }
    if (teamSize <= 1) {
        call(context, TeamMember{0, 1, nullptr});
        return;
    }
    jobCall = call;
    jobContext = context;
    stages.size = teamSize;
    ++generation;
    for (int i = 1; i < teamSize; ++i) {
        workers[i].go.store(generation, std::memory_order_release);
        workers[i].go.notify_one();
    }
    const TeamMember member{0, teamSize, &stages};
    call(context, member);
    // The job's last barrier: every thread is done with it, and the next job
    // takes its pieces from 0.
    member.sync();
}
