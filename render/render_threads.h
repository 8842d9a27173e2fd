#pragma once
// The drawing threads of a run: how a user names their number, and the pool
// that draws a frame's stages on them. One thread draws exactly the frame of
// the plain pipeline; any number of threads draws the same bytes.
#include <atomic>
#include <barrier>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The largest count a user may ask for.
constexpr int maxThreadCount = 1024;

// The count a user's text asks for: the digits of 1 to maxThreadCount as
// written, or 0 for every CPU this process may run on. Anything else (a word,
// a sign, white space, a larger number) gives nothing.
std::optional<int> parseThreadCount(const std::string& text);
// The CPUs this process may run on, at least 1.
int availableCpus();

struct FrameWork;

// One thread's place in a job: its index among the threads the job runs on
// (0 is the thread that asked for the job), their number, and the barrier
// that ends each stage of the job.
struct ThreadTeam {
    int index;
    int size;
    std::barrier<>* stages;  // none for a team of one

    // Returns once every thread of the team has finished the stage before.
    void sync() const
    {
        if (stages)
            stages->arrive_and_wait();
    }
};

class RenderThreads {
public:
    // count is at least 1; the threads start here, once for the run, and
    // sleep until a job wakes them.
    explicit RenderThreads(int count);
    ~RenderThreads();
    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;

    int count() const { return threadCount; }

    // Runs job(context, team) on the first teamSize threads at once, index 0 on
    // the calling thread, and returns when all of them have finished. A job
    // must not throw: it records a failure for the caller to raise. The
    // barrier of a team size is made the first time that size runs.
    using Job = void (*)(void* context, const ThreadTeam& team);
    void run(int teamSize, Job job, void* context);

    // The storage the threaded frame pipeline keeps between the frames of one
    // object (render/frame_stages.cpp).
    std::unique_ptr<FrameWork> frameWork;

private:
    // Each worker waits on a counter of its own, in a cache line of its own,
    // so a job wakes only the threads it runs on.
    struct alignas(64) Worker {
        std::atomic<std::uint32_t> go{0};
        std::jthread thread;
    };
    void serve(std::stop_token stop, int index);

    int threadCount;
    std::uint32_t generation = 0;
    // The job of the current run: written before the workers are woken, read
    // by them after; constant while it runs.
    Job job = nullptr;
    void* jobContext = nullptr;
    int jobTeamSize = 1;
    std::barrier<>* jobStages = nullptr;
    std::vector<std::unique_ptr<std::barrier<>>> barriers;  // by team size
    std::unique_ptr<Worker[]> workers;                      // index 0 unused: the caller's place
};
