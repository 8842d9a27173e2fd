// The pool under contention: several processes at once, each running
// thousands of short jobs of many stages on teams of 2, 4 and 15 threads,
// with a watchdog that fails the test when any process stops making progress.
// A lost wake-up leaves a team asleep for good, which only such a load shows.
// KESTRIX_STRESS_SECONDS sets how long it runs (10 s by default).
#include "render/render_threads.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Busy work of a few to some tens of microseconds, so that some threads of a
// stage arrive while others already sleep, and some just as they fall asleep.
void work(std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const auto until = Clock::now() + std::chrono::microseconds(seed >> 25);
    while (Clock::now() < until) {
    }
}

// One process's run: jobs of eight stages on each team size in turn, each job
// counted in progress once it has ended.
[[noreturn]] void runJobs(std::atomic<std::uint64_t>& progress, Clock::time_point until)
{
    RenderThreads threads(15);
    threads.start(15);
    std::atomic<int> wrongPieces{0};
    const auto job = [&](const TeamMember& member) {
        std::uint32_t seed = std::uint32_t(member.index) * 2654435761u + std::uint32_t(progress.load());
        for (int stage = 0; stage < 8; ++stage) {
            member.eachPiece(member.size, [&](std::int32_t p) {
                if (p >= member.size)
                    wrongPieces.fetch_add(1);
                work(seed);
            });
            member.sync();
        }
    };
    const int sizes[] = {2, 4, 15};
    for (std::uint64_t n = 0; Clock::now() < until; ++n) {
        threads.run(sizes[n % 3], job);
        progress.fetch_add(1, std::memory_order_relaxed);
    }
    _exit(wrongPieces.load() == 0 ? 0 : 3);
}
}

TEST(TeamStressTest, TeamsOfManyProcessesAtOnceNeverStopDrawing)
{
    const char* setting = std::getenv("KESTRIX_STRESS_SECONDS");
    const std::chrono::seconds length(setting ? std::atoi(setting) : 10);
    constexpr std::chrono::seconds stalled(5);  // no job ends in this long: a team sleeps for good
    const int processes =
        std::getenv("KESTRIX_STRESS_PROCESSES") ? std::atoi(std::getenv("KESTRIX_STRESS_PROCESSES")) : 4;

    void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>) * processes, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* progress = new (shared) std::atomic<std::uint64_t>[processes]();
    const Clock::time_point until = Clock::now() + length;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0)
            runJobs(progress[i], until);
        children.push_back(child);
    }

    std::vector<std::uint64_t> seen(processes, 0);
    std::vector<Clock::time_point> movedAt(processes, Clock::now());
    std::vector<bool> ended(processes, false);
    std::string stopped;
    for (int running = processes; running > 0 && stopped.empty();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < processes; ++i) {
            if (ended[i])
                continue;
            int status = 0;
            if (waitpid(children[std::size_t(i)], &status, WNOHANG) == children[std::size_t(i)]) {
                ended[i] = true;
                --running;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << i << " status " << status;
                continue;
            }
            const std::uint64_t now = progress[i].load();
            if (now != seen[std::size_t(i)]) {
                seen[std::size_t(i)] = now;
                movedAt[std::size_t(i)] = Clock::now();
            } else if (Clock::now() - movedAt[std::size_t(i)] > stalled) {
                stopped = "process " + std::to_string(i) + " stopped after " + std::to_string(now) + " jobs";
            }
        }
    }
    for (int i = 0; i < processes; ++i)
        if (!ended[i]) {
            kill(children[std::size_t(i)], SIGKILL);
            waitpid(children[std::size_t(i)], nullptr, 0);
        }
    EXPECT_EQ(stopped, "");
    std::uint64_t jobs = 0;
    for (int i = 0; i < processes; ++i)
        jobs += seen[std::size_t(i)];
    std::printf("%llu jobs of 8 stages in %d processes\n", static_cast<unsigned long long>(jobs), processes);
    munmap(shared, sizeof(std::atomic<std::uint64_t>) * processes);
}
