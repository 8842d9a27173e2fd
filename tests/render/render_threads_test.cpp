#include "render/render_threads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/sanitizers.h"

TEST(ThreadCountTest, TakesTheDigitsOfACountAndZeroForEveryCpu)
{
    struct Case {
        const char* text;
        std::optional<int> count;
    };
    const Case cases[] = {
        {"1", 1},   {"4", 4},   {"16", 16}, {"1024", 1024}, {"0004", 4}, {"1025", {}}, {"99999", {}}, {"-1", {}},
        {"+2", {}}, {" 4", {}}, {"4 ", {}}, {"four", {}},   {"", {}},    {"4x", {}},   {"0x10", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseThreadCount(c.text), c.count) << '"' << c.text << '"';
    // Zero is kept out of the table because its answer depends on the machine.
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
    // The atomic makes the job impossible to copy, so every member works on the caller's object
    // and the results can be read from it.
    std::atomic<int> calls{0};

    void operator()(const TeamMember& member)
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        // Each member writes only its own element, so the plain ints need no lock; the barrier
        // below makes them readable by the others.
        written[std::size_t(member.index)] = member.index + 1;
        member.sync();
        int sum = 0;
        for (int i = 0; i < member.size; ++i)
            sum += written[std::size_t(i)];
        member.sync();
        seenAfterBarrier[std::size_t(member.index)] = sum;
    }
};
}

TEST(RenderThreadsTest, RunsAJobOnceOnEachThreadOfTheTeamWithBarriersBetweenStages)
{
    // Up to 13 threads: teams that arrive at one counter and teams that arrive
    // in groups, the last group of one to four.
    RenderThreads threads(13);
    EXPECT_EQ(threads.count(), 13);
    for (int round = 0; round < 260; ++round) {
        const int size = 1 + round % 13;
        StagedJob job;
        job.written.assign(std::size_t(size), 0);
        job.seenAfterBarrier.assign(std::size_t(size), 0);
        threads.run(size, job);
        ASSERT_EQ(job.calls.load(), size);
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(job.seenAfterBarrier[std::size_t(i)], size * (size + 1) / 2) << "round " << round;
    }
}

TEST(RenderThreadsTest, AskingForMoreThreadsThanThePoolHasRunsOnThePool)
{
    RenderThreads threads(3);
    StagedJob job;
    // There is room for three members only: an index of 3 or more would write past the end.
    job.written.assign(3, 0);
    job.seenAfterBarrier.assign(3, 0);
    threads.run(10, job);
    EXPECT_EQ(job.calls.load(), 3);
}

TEST(RenderThreadsTest, EveryPieceOfEveryStageIsTakenOnceWhateverTheStageCount)
{
    // Stages of different sizes, more of them than any mode has, some with
    // fewer pieces than threads: each piece is taken by exactly one thread,
    // and each stage takes its pieces from 0. In every other round one thread
    // comes late to its odd stages, so that the others take its run.
    constexpr int stages = 12;
    const auto piecesOf = [](int stage) { return stage < 3 ? stage * 2 : 10 + 7 * stage; };
    RenderThreads threads(6);
    for (int size : {1, 2, 5, 6}) {
        std::vector<std::atomic<int>> taken(stages * 100);
        int round = 0;
        const auto job = [&](const TeamMember& member) {
            for (int s = 0; s < stages; ++s) {
                if (round % 2 && s % 2 && member.index == size / 2)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                member.eachPiece(piecesOf(s), [&](std::int32_t p) { taken[std::size_t(s * 100 + p)].fetch_add(1); });
                member.sync();
            }
        };
        for (round = 0; round < 20; ++round)
            threads.run(size, job);
        for (int s = 0; s < stages; ++s)
            for (int p = 0; p < 100; ++p)
                ASSERT_EQ(taken[std::size_t(s * 100 + p)].load(), p < piecesOf(s) ? 20 : 0)
                    << "team of " << size << ", stage " << s << ", piece " << p;
    }
}

TEST(RenderThreadsTest, StartsOnlyTheThreadsATeamUsesOnceAndEndsThemWhenDestroyed)
{
    std::set<std::thread::id> seen;
    std::mutex guard;
    const auto job = [&](const TeamMember&) {
        const std::lock_guard<std::mutex> lock(guard);
        seen.insert(std::this_thread::get_id());
    };
    {
        RenderThreads threads(8);
        for (int round = 0; round < 50; ++round)
            threads.run(3, job);
        // The caller and two threads of its own, the same in every round.
        EXPECT_EQ(seen.size(), 3u);
        threads.start(5);
        for (int round = 0; round < 50; ++round)
            threads.run(5, job);
        EXPECT_EQ(seen.size(), 5u);
    }
    EXPECT_TRUE(seen.count(std::this_thread::get_id()));
    // A pool of one thread starts none and runs the job on the caller.
    RenderThreads one(1);
    int ran = 0;
    const auto count = [&](const TeamMember& member) { ran += member.size; };
    one.run(4, count);
    EXPECT_EQ(ran, 1);
}

#if !KESTRIX_SANITIZED
TEST(RenderThreadsTest, ThreadsTheSystemCannotGiveAreLeftOutWithTheReasonAndTheTeamRunsOnTheRest)
{
    // In a child whose address space leaves no room for a thread's stack.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || std::fscanf(status, "%lu", &pages) != 1)
            _exit(3);
        limit.rlim_cur = pages * 4096 + (1ul << 20);
        setrlimit(RLIMIT_AS, &limit);
        RenderThreads threads(maxThreadCount);
        const int running = threads.start(maxThreadCount);
        if (running >= maxThreadCount)
            _exit(1);
        if (threads.refusal().find("address space is limited to") == std::string::npos)
            _exit(2);
        // Asked again, it asks the system for no more.
        if (threads.start(maxThreadCount) != running)
            _exit(3);
        std::atomic<int> calls{0};
        threads.run(maxThreadCount, [&](const TeamMember& member) {
            calls.fetch_add(1);
            member.sync();
        });
        _exit(calls.load() == running ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: every thread started; 2: no limit named; 3: asked again; 4: another team";
}
#endif
