#include "render/render_threads.h"

#include <sched.h>
#include <sys/resource.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten/threading.h>

#include <cmath>
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <climits>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace {
// How long a thread that waits spins before it sleeps: the next stage of a
// frame, or the next frame, usually comes sooner, and waking a sleeping
// thread costs tens of microseconds. On a machine with more threads than
// processors a stage often waits for a thread that the system has put
// aside, which the spin's yielding lets run: a spin of 200 µs there made
// the stages of a team of 15 about half as dear as one of 50 µs, and those
// of 4 and 8 no dearer.
constexpr std::chrono::microseconds stageSpin{200};
constexpr std::chrono::microseconds jobSpin{200};

inline void relaxCpu()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Sleeps while word holds old, as the kernel sees it: returns at once where
// it holds anything else, and may return early.
void sleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t old)
{
#if defined(__EMSCRIPTEN_PTHREADS__)
    emscripten_futex_wait(&word, old, INFINITY);
#elif defined(__EMSCRIPTEN__)
    // Built without threads: no other thread can change the word.
    (void)word, (void)old;
#else
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
#endif
}

void wakeKernelSleepers(std::atomic<std::uint32_t>& word)
{
#if defined(__EMSCRIPTEN_PTHREADS__)
    emscripten_futex_wake(&word, INT_MAX);
#elif defined(__EMSCRIPTEN__)
    (void)word;
#else
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#endif
}
}

// The kernel reads the word as a plain 32-bit integer.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void WakeWord::publish(std::uint32_t next)
{
    value_.store(next, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0)
        wakeKernelSleepers(value_);
}

// After publishFence(): the fence stands between the word's store and this
// load as a seq_cst store and load would, so either the sleeper's count is
// seen here or the sleeper sees the word changed.
void WakeWord::wakeSleepers()
{
    if (sleepers_.load(std::memory_order_relaxed) != 0)
        wakeKernelSleepers(value_);
}

// Past its first microseconds the spin gives the processor up between looks,
// so that on a machine with more threads than processors the thread it waits
// for can run: most waits of a quiet machine's stages end within the first
// pauses (about 2 µs), and a longer spin of pauses alone held off the
// threads waited for on a busy one.
void WakeWord::awaitChange(std::uint32_t old, std::chrono::microseconds spin)
{
    using Clock = std::chrono::steady_clock;
    constexpr unsigned pauses = 64;
    for (unsigned i = 0; i < pauses; ++i) {
        if (load() != old)
            return;
        relaxCpu();
    }
    const Clock::time_point until = Clock::now() + spin;
    while (Clock::now() < until) {
        if (load() != old)
            return;
        std::this_thread::yield();
    }
    for (;;) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (value_.load(std::memory_order_seq_cst) == old)
            sleepWhile(value_, old);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        if (load() != old)
            return;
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

void TeamStages::arriveAndWait(int index)
{
    // Read before arriving: neither the phase nor the team's size (which the
    // pool sets for the next job once this one's last stage has ended) can
    // change until this thread has arrived.
    const std::uint32_t current = phase_.load();
    const int teamSize = size_;
    // The next stage's set, from which no thread takes in this one; the
    // barrier lets the store be seen by every thread before it takes from it.
    runs_[index].taken[(current + 1) & 1u].store(0, std::memory_order_relaxed);
    // The last of a group, and then the last at the team's counter, sets the
    // counter back to 0 for the next stage, which no thread reaches before
    // the last of all has arrived.
    int expected = teamSize;
    if (teamSize > arrivalGroup) {
        const int group = index / arrivalGroup;
        std::atomic<std::int32_t>& arrived = groups_[group].arrived;
        if (arrived.fetch_add(1, std::memory_order_acq_rel) !=
            std::min(arrivalGroup, teamSize - group * arrivalGroup) - 1) {
            phase_.awaitChange(current, stageSpin);
            return;
        }
        arrived.store(0, std::memory_order_relaxed);
        expected = (teamSize + arrivalGroup - 1) / arrivalGroup;
    }
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == expected - 1) {
        arrived_.store(0, std::memory_order_relaxed);
        phase_.publish(current + 1);
        return;
    }
    phase_.awaitChange(current, stageSpin);
}

RenderThreads::RenderThreads(int count)
    : threadCount_(count < 1 ? 1 : count), workers_(std::make_unique<Worker[]>(std::size_t(threadCount_)))
{
    stages_.runs_ = std::make_unique<TeamStages::RunCounter[]>(std::size_t(threadCount_));
    stages_.groups_ = std::make_unique<TeamStages::ArrivalCounter[]>(
        std::size_t((threadCount_ + TeamStages::arrivalGroup - 1) / TeamStages::arrivalGroup));
}

RenderThreads::~RenderThreads()
{
    for (int i = 1; i < startedCount_; ++i) {
        workers_[i].thread.request_stop();
        workers_[i].go.publish(generation_ + 1);
        workers_[i].thread.join();
    }
}

int RenderThreads::start(int teamSize)
{
    for (const int size = std::min(teamSize, threadCount_); !refused_ && startedCount_ < size; ++startedCount_) {
        const int index = startedCount_;
        try {
            workers_[index].thread = std::jthread([this, index](std::stop_token stop) { serve(stop, index); });
        } catch (const std::system_error& failure) {
            refused_ = failure.code();
            break;
        } catch (const std::bad_alloc&) {
            // The thread's own record could not be had: as short of threads as a refused one.
            refused_ = std::make_error_code(std::errc::not_enough_memory);
            break;
        }
    }
    return std::min(startedCount_, std::max(teamSize, 1));
}

std::string RenderThreads::refusal() const
{
    if (!refused_)
        return {};
    std::string text = refused_.message();
    // The limits that a thread's stack and its allocator's arena, or the count
    // of a user's threads, run into.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += "; the address space is limited to " + std::to_string(limit.rlim_cur) + " bytes";
    if (getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += "; the user's processes and threads are limited to " + std::to_string(limit.rlim_cur);
    return text;
}

void RenderThreads::serve(std::stop_token stop, int index)
{
    Worker& self = workers_[index];
    std::uint32_t seen = 0;
    for (;;) {
        self.go.awaitChange(seen, jobSpin);
        seen = self.go.load();
        if (stop.stop_requested())
            return;
        const TeamMember member{index, stages_.size_, &stages_};
        jobCall_(jobContext_, member);
        member.sync();
    }
}

void RenderThreads::runJob(int teamSize, JobCall call, void* context)
{
    teamSize = std::min(teamSize, threadCount_);
    if (teamSize <= 1) {
        call(context, TeamMember{0, 1, nullptr});
        return;
    }
    // A caller learns from start() before it draws how many there are; a team
    // that asks for more is drawn by those.
    teamSize = start(teamSize);
    if (teamSize <= 1) {
        call(context, TeamMember{0, 1, nullptr});
        return;
    }
    jobCall_ = call;
    jobContext_ = context;
    stages_.size_ = teamSize;
    // The team's counters of both sets, which its last job, or an earlier
    // one, left as taken; no thread takes from them until woken.
    for (int i = 0; i < teamSize; ++i)
        for (std::atomic<std::int32_t>& taken : stages_.runs_[i].taken)
            taken.store(0, std::memory_order_relaxed);
    ++generation_;
    for (int i = 1; i < teamSize; ++i)
        workers_[i].go.store(generation_);
    WakeWord::publishFence();
    for (int i = 1; i < teamSize; ++i)
        workers_[i].go.wakeSleepers();
    const TeamMember member{0, teamSize, &stages_};
    call(context, member);
    // The job's last barrier: every thread is done with it, and the next job
    // takes its pieces from 0.
    member.sync();
}
