#pragma once
// The drawing threads of a run: how a user names their number, and the pool
// that runs a job on a team of them, stage by stage. The pool holds threads
// and barriers only; what a job does with them is the job's own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

// The largest count a user may ask for.
constexpr int maxThreadCount = 1024;
// The size of the cache line that threads writing side by side keep apart.
constexpr std::size_t cacheLineBytes = 64;

// The count a user's text asks for: the digits of 1 to maxThreadCount as
// written, or 0 for every CPU this process may run on. Anything else (a word,
// a sign, white space, a larger number) gives nothing.
std::optional<int> parseThreadCount(const std::string& text);
// The CPUs this process may run on, at least 1.
int availableCpus();

// A word that threads wait on until it changes, woken by the thread that
// changes it. A waiter spins for a while, then sleeps in the kernel, which
// puts it to sleep only while the word still holds what it waited on; a
// thread that changes the word wakes the kernel's sleepers whenever its
// count of them is not 0. The count is raised before a waiter looks at the
// word for the last time, and read after the word is changed, both in the
// one order of seq_cst operations: either the changer sees the sleeper, or
// the sleeper sees the change, and no wake-up is lost.
class WakeWord {
public:
    std::uint32_t load() const { return value_.load(std::memory_order_acquire); }
    // Stores next and wakes every thread waiting for the word to leave its
    // value. What the changer wrote before is seen by the threads it wakes.
    void publish(std::uint32_t next);
    // publish() of several words at once, in three steps: each word stored
    // (store), then one seq_cst fence (publishFence), then each word's
    // sleepers woken (wakeSleepers), so that the stores reach the waiters'
    // caches together rather than one after the other.
    void store(std::uint32_t next) { value_.store(next, std::memory_order_release); }
    static void publishFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
    void wakeSleepers();
    // Returns once the word no longer holds old: spins for about spin, then sleeps.
    void awaitChange(std::uint32_t old, std::chrono::microseconds spin);

private:
    std::atomic<std::uint32_t> value_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

// What the threads of one job share: the barrier that ends each stage, and
// the counters from which they take the stage's pieces. A stage's pieces are
// cut into one run per thread, in order, and each thread takes the pieces of
// its own run first: from frame to frame it works the same chunks, whose
// records stay in its cache, and no counter is taken from by every thread.
// Once its run is done it takes what is left of the others'. Each run's
// counter lies in a cache line of its own, in two sets, the one of the stages
// of even phase and the one of odd: a thread sets its own counter of the next
// stage's set back to 0 as it arrives at the barrier, when no thread takes
// from that set.
class TeamStages {
private:
    friend struct TeamMember;
    friend class RenderThreads;
    // Returns once all size threads have arrived. The last thread of a stage
    // usually arrives a few microseconds after the first, so a thread that
    // arrives early spins before it sleeps.
    void arriveAndWait(int index);

    struct alignas(cacheLineBytes) RunCounter {
        std::atomic<std::int32_t> taken[2] = {0, 0};
    };
    // A team of more than arrivalGroup threads arrives in groups of that
    // many, each at a counter of its own, and the last of each group at the
    // team's: no counter is raised by more than arrivalGroup threads.
    static constexpr int arrivalGroup = 4;
    struct alignas(cacheLineBytes) ArrivalCounter {
        std::atomic<std::int32_t> arrived{0};
    };

    alignas(cacheLineBytes) std::atomic<std::int32_t> arrived_{0};
    alignas(cacheLineBytes) WakeWord phase_;
    int size_ = 1;  // set by the pool before each job, while no thread waits here
    // One per thread of the pool; those of a job's team set to 0 before it starts.
    std::unique_ptr<RunCounter[]> runs_;
    std::unique_ptr<ArrivalCounter[]> groups_;  // one per arrivalGroup threads of the pool
};

// One thread's place in a job: its index among the threads of the team (0 is
// the thread that asked for the job) and their number. A team of one has no
// stages to share: it takes every piece itself and never waits.
struct TeamMember {
    int index;
    int size;
    TeamStages* stages;  // null for a team of one

    // Returns once every thread of the team has arrived here: the stage before
    // is complete, and its pieces are taken afresh from 0.
    void sync() const
    {
        if (stages)
            stages->arriveAndWait(index);
    }
    // Runs piece(p) for each of the pieces 0 to count - 1 that this thread
    // takes: those of its own run, then any left of the other threads'. A
    // stage takes its pieces with one call, alike on every thread, and ends
    // at the sync after it.
    template <typename Piece>
    void eachPiece(std::int32_t count, Piece&& piece) const
    {
        if (!stages) {
            for (std::int32_t p = 0; p < count; ++p)
                piece(p);
            return;
        }
        const unsigned set = stages->phase_.load() & 1u;
        // Run t: count / size pieces, and one more for each of the first count % size runs.
        const std::int32_t each = count / size;
        const std::int32_t longer = count % size;
        for (int k = 0; k < size; ++k) {
            const int t = index + k < size ? index + k : index + k - size;
            const std::int32_t first = t * each + std::min<std::int32_t>(t, longer);
            const std::int32_t length = each + (t < longer ? 1 : 0);
            std::atomic<std::int32_t>& taken = stages->runs_[t].taken[set];
            // Another thread's run is looked at before a piece is asked of
            // it, which leaves its line shared while it is done.
            if (k > 0 && taken.load(std::memory_order_relaxed) >= length)
                continue;
            for (std::int32_t p; (p = taken.fetch_add(1, std::memory_order_relaxed)) < length;)
                piece(first + p);
        }
    }
};

class RenderThreads {
public:
    // At most count threads (at least 1) draw a job; none is started here.
    explicit RenderThreads(int count);
    ~RenderThreads();
    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;

    int count() const { return threadCount_; }

    // Starts the threads a team of teamSize needs that are not running yet, as
    // many as the system gives, so that a run learns before it draws how many
    // it has: returns the largest team that can run now, at least 1 (the
    // calling thread). Those started run for the rest of the pool's life.
    // Once the system has refused a thread, no more are asked for, and
    // refusal() says why, with the limits of this process that bound threads.
    int start(int teamSize);
    std::string refusal() const;

    // Runs job(member) on the first teamSize threads at once, index 0 on the
    // calling thread, and returns when all of them have finished. The team is
    // at most count(), and where the system gives no more threads, the ones
    // that run: a job draws the same on any team. A job must not throw (it
    // records a failure for the caller to raise): a throw ends the program
    // rather than leave the other threads in a job whose frame is gone.
    template <typename Job>
    void run(int teamSize, Job&& job)
    {
        using Called = std::remove_reference_t<Job>;
        const auto call = [](void* context, const TeamMember& member) noexcept {
            (*static_cast<Called*>(context))(member);
        };
        runJob(teamSize, call, const_cast<void*>(static_cast<const void*>(std::addressof(job))));
    }

private:
    using JobCall = void (*)(void* context, const TeamMember& member) noexcept;
    void runJob(int teamSize, JobCall call, void* context);
    void serve(std::stop_token stop, int index);

    // Each worker waits on a counter of its own, in a cache line of its own,
    // so a job wakes only the threads it runs on.
    struct alignas(cacheLineBytes) Worker {
        WakeWord go;
        std::jthread thread;
    };

    int threadCount_;
    int startedCount_ = 1;     // the calling thread, and the workers 1 to startedCount_ - 1
    std::error_code refused_;  // why the system refused a thread, once it has
    std::uint32_t generation_ = 0;
    // The job of the current run: written before the workers are woken, read
    // by them after; constant while it runs.
    JobCall jobCall_ = nullptr;
    void* jobContext_ = nullptr;
    TeamStages stages_;                  // of the job that runs; one job runs at a time
    std::unique_ptr<Worker[]> workers_;  // index 0 unused: the caller's place
};
