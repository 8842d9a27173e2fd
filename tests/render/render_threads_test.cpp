#include "render/render_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(ThreadCountTest, TakesTheDigitsOfACountAndZeroForEveryCpu)
{
    struct Case { const char* text; std::optional<int> count; };
    const Case cases[] = {
        {"1", 1},       {"4", 4},        {"16", 16},    {"1024", 1024}, {"0004", 4},
        {"1025", {}},   {"99999", {}},   {"-1", {}},    {"+2", {}},     {" 4", {}},
        {"4 ", {}},     {"four", {}},    {"", {}},      {"4x", {}},     {"0x10", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseThreadCount(c.text), c.count) << '"' << c.text << '"';
    EXPECT_EQ(parseThreadCount("0"), availableCpus());
    EXPECT_EQ(parseThreadCount("0000"), availableCpus());
    EXPECT_GE(availableCpus(), 1);
}

namespace {
// Each thread of the team records its index, then, after a barrier, reads
// what every other thread wrote before it: the stage before is complete.
struct StagedJob {
    std::vector<int> written;
    std::vector<int> seenAfterBarrier;
    std::atomic<int> calls{0};
};

void stagedJob(void* context, const ThreadTeam& team)
{
    StagedJob& job = *static_cast<StagedJob*>(context);
    job.calls.fetch_add(1, std::memory_order_relaxed);
    job.written[std::size_t(team.index)] = team.index + 1;
    team.sync();
    int sum = 0;
    for (int i = 0; i < team.size; ++i)
        sum += job.written[std::size_t(i)];
    team.sync();
    job.seenAfterBarrier[std::size_t(team.index)] = sum;
}
}

TEST(RenderThreadsTest, RunsAJobOnceOnEachThreadOfTheTeamWithBarriersBetweenStages)
{
    RenderThreads threads(7);
    EXPECT_EQ(threads.count(), 7);
    for (int round = 0; round < 200; ++round) {
        const int size = 1 + round % 7;
        StagedJob job;
        job.written.assign(std::size_t(size), 0);
        job.seenAfterBarrier.assign(std::size_t(size), 0);
        threads.run(size, stagedJob, &job);
        ASSERT_EQ(job.calls.load(), size);
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(job.seenAfterBarrier[std::size_t(i)], size * (size + 1) / 2) << "round " << round;
    }
}

TEST(RenderThreadsTest, AskingForMoreThreadsThanThePoolHasRunsOnThePool)
{
    RenderThreads threads(3);
    StagedJob job;
    job.written.assign(3, 0);
    job.seenAfterBarrier.assign(3, 0);
    threads.run(10, stagedJob, &job);
    EXPECT_EQ(job.calls.load(), 3);
}

TEST(RenderThreadsTest, StartsItsThreadsOnceAndEndsThemWhenDestroyed)
{
    std::set<std::thread::id> seen;
    std::mutex guard;
    struct Context {
        std::set<std::thread::id>* seen;
        std::mutex* guard;
    } context{&seen, &guard};
    {
        RenderThreads threads(5);
        for (int round = 0; round < 50; ++round)
            threads.run(
                5,
                [](void* c, const ThreadTeam&) {
                    Context& ctx = *static_cast<Context*>(c);
                    const std::lock_guard<std::mutex> lock(*ctx.guard);
                    ctx.seen->insert(std::this_thread::get_id());
                },
                &context);
    }
    // The caller and four threads of its own, the same in every round.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen.count(std::this_thread::get_id()));
    // A pool of one thread starts none and runs the job on the caller.
    RenderThreads one(1);
    int ran = 0;
    one.run(
        4, [](void* c, const ThreadTeam& team) { *static_cast<int*>(c) += team.size; }, &ran);
    EXPECT_EQ(ran, 1);
}
