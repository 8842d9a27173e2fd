#include "render/render_threads.h"

#include <sched.h>

#include <charconv>

#include "render/frame_stages.h"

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

RenderThreads::RenderThreads(int count)
    : threadCount(count < 1 ? 1 : count), barriers(std::size_t(threadCount) + 1),
      workers(std::make_unique<Worker[]>(std::size_t(threadCount)))
{
    for (int i = 1; i < threadCount; ++i)
        workers[i].thread = std::jthread([this, i](std::stop_token stop) { serve(stop, i); });
}

RenderThreads::~RenderThreads()
{
    for (int i = 1; i < threadCount; ++i) {
        workers[i].thread.request_stop();
        workers[i].go.store(generation + 1, std::memory_order_release);
        workers[i].go.notify_one();
        workers[i].thread.join();
    }
}

void RenderThreads::serve(std::stop_token stop, int index)
{
    Worker& self = workers[index];
    std::uint32_t seen = 0;
    for (;;) {
        self.go.wait(seen, std::memory_order_acquire);
        seen = self.go.load(std::memory_order_acquire);
        if (stop.stop_requested())
            return;
        const ThreadTeam team{index, jobTeamSize, jobStages};
        job(jobContext, team);
        team.sync();
    }
}

void RenderThreads::run(int teamSize, Job work, void* context)
{
    if (teamSize > threadCount)
        teamSize = threadCount;
    if (teamSize <= 1) {
        work(context, ThreadTeam{0, 1, nullptr});
        return;
    }
    std::unique_ptr<std::barrier<>>& stages = barriers[std::size_t(teamSize)];
    if (!stages)
        stages = std::make_unique<std::barrier<>>(teamSize);
    job = work;
    jobContext = context;
    jobTeamSize = teamSize;
    jobStages = stages.get();
    ++generation;
    for (int i = 1; i < teamSize; ++i) {
        workers[i].go.store(generation, std::memory_order_release);
        workers[i].go.notify_one();
    }
    const ThreadTeam team{0, teamSize, jobStages};
    work(context, team);
    // The last stage's barrier: every thread is done with the job.
    team.sync();
}
