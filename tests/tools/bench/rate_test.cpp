// kestrix-bench --rate on the sample mesh: copies that draw the one-thread
// frames, start at one start line and stop together, more of them than there
// are CPUs; and a copy whose process is killed, reported by its number and
// how it ended. Every run of the tool is under a watchdog.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/render_threads.h"
#include "tests/support/frame_test.h"
#include "tests/support/run_tool.h"

namespace {
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The longest that any single wait here may last. Each loop sets its own deadline from it, so a
// test with several waits can take a multiple of this.
constexpr auto watchdog = std::chrono::seconds(120);

// The tool's process, started without a shell, so that its own children are the copies.
struct BenchProcess {
    pid_t pid = -1;
    explicit BenchProcess(const std::vector<std::string>& arguments)
    {
        // The pointers lead into the caller's strings, which outlive the constructor. The list is
        // complete before the fork, so the child has no memory to allocate; the casts are there
        // because execv takes pointers to non-const characters.
        std::vector<char*> argv{const_cast<char*>(KESTRIX_BENCH)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            // The tool's own output is thrown away; what a test learns comes from the exit status,
            // the JSON file and /proc.
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execv(KESTRIX_BENCH, argv.data());
            // Reached only if execv fails. _exit leaves without flushing the stdio buffers copied
            // from the test process or running its exit handlers, and 127 is the status a shell
            // gives for a command it cannot run.
            _exit(127);
        }
    }
    // The copies drawing now: the tool's children.
    std::vector<pid_t> children() const
    {
        // Linux lists children by the thread that started them, and the task whose number equals
        // the pid is the main thread. If the tool is gone the file does not open, the loop reads
        // nothing and the list is empty.
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::vector<pid_t> pids;
        for (pid_t p; in >> p;)
            pids.push_back(p);
        return pids;
    }
    // The exit status, or -1 when the watchdog had to end the tool (and its copies).
    int wait() const
    {
        const Clock::time_point stop = Clock::now() + watchdog;
        int status = 0;
        // With WNOHANG, waitpid returns 0 as long as the tool runs, which leaves room to look at
        // the clock between polls.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > stop) {
                // The copies are listed and killed before the tool, because once it is dead they
                // are no longer found as its children.
                for (pid_t child : children())
                    kill(child, SIGKILL);
                kill(pid, SIGKILL);
                // This blocking call reaps the killed tool, so that no zombie stays behind.
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An end by signal also gives -1, so callers cannot tell it from the watchdog by this
        // value alone.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

json jsonOf(const std::string& path)
{
    // With exceptions switched off, bad JSON comes back as a discarded value, which the tests
    // check with is_discarded before they read any field.
    return json::parse(fileText(path), nullptr, false);
}

std::string resultFile(const char* name)
{
    // The name keeps the tests of this program apart and the process number keeps parallel runs
    // apart. The path is absolute, so it does not depend on the tool's working folder.
    return std::filesystem::absolute(std::string(name) + "-" + std::to_string(getpid()) + ".json").string();
}
}

TEST(BenchRateTest, MoreCopiesThanCpusDrawTheOneThreadFramesStartedAndStoppedTogether)
{
    // Two more than the available CPUs, for example 6 copies on 4 CPUs, so that some copies must
    // share a processor.
    const int crowd = availableCpus() + 2;
    const std::string file = resultFile("rate");
    const BenchProcess bench({sourcePath("assets/sample.asc"), "--modes", "0,3,6", "--frames", "3", "--repeat", "2",
                              "--rate", "1,3," + std::to_string(crowd), "--no-empty", "--no-split", "--quiet", "--json",
                              file});
    ASSERT_EQ(bench.wait(), 0) << "the tool failed or the watchdog ended it";
    const json result = jsonOf(file);
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(result["options"]["rate"], json::array({1, 3, crowd}));
    const json& mesh = result["meshes"][0];
    // Three modes times three counts of copies make nine rows, ordered by mode and then by copies,
    // as the loops below walk them.
    ASSERT_EQ(mesh["rates"].size(), 9u);
    std::size_t i = 0;
    for (int mode : {0, 3, 6}) {
        // The inner loop moves i on by three for each mode, so here i is 0, 3 and 6 and the speed
        // row is 0, 1 and 2. This must be read before the inner loop starts.
        const json& speed = mesh["results"][i / 3];
        ASSERT_EQ(speed["mode"], mode);
        for (int copies : {1, 3, crowd}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(copies) + " copies");
            const json& r = mesh["rates"][i++];
            EXPECT_EQ(r["mode"], mode);
            EXPECT_EQ(r["copies"], copies);
            EXPECT_EQ(r["threads"], 1);
            EXPECT_TRUE(r["failure"].is_null()) << r["failure"];
            EXPECT_EQ(r["frameSha256"], speed["frameSha256"]) << "the one-thread frame";
            ASSERT_EQ(r["copyFrameSha256"].size(), std::size_t(copies));
            for (const json& frame : r["copyFrameSha256"])
                EXPECT_EQ(frame, speed["frameSha256"]);
            EXPECT_EQ(r["sameFrames"], true);
            EXPECT_EQ(r["startedTogether"], true);
            EXPECT_EQ(r["stoppedTogether"], true);
            // Each copy counts the 3 frames of --frames, although --repeat asks for two rounds; 6
            // copies therefore report 18 frames and not 36. The second round shows in
            // trianglesPerSecondRounds below.
            EXPECT_EQ(r["copyFrames"], json(std::vector<int>(copies, 3)));
            EXPECT_EQ(r["frames"], 3 * copies);
            EXPECT_EQ(r["allocations"], 0) << "a copy's frame after its first allocated";
            // The row's speed must be the sum of its copies' speeds, and the ratio that sum
            // divided by the speed of one copy alone.
            double sum = 0;
            for (const json& rate : r["copyTrianglesPerSecond"])
                sum += rate.get<double>();
            EXPECT_DOUBLE_EQ(r["trianglesPerSecond"].get<double>(), sum);
            EXPECT_GT(r["oneCopyTrianglesPerSecond"].get<double>(), 0);
            EXPECT_DOUBLE_EQ(r["ratio"].get<double>(), sum / r["oneCopyTrianglesPerSecond"].get<double>());
            EXPECT_EQ(r["trianglesPerSecondRounds"].size(), 2u);
            for (const json& bytes : r["copyPrivateBytes"])
                EXPECT_GT(bytes.get<double>(), 0);
        }
    }
    std::filesystem::remove(file);
}

TEST(BenchRateTest, ACopyThatIsKilledIsReportedByItsNumberAndHowItEnded)
{
    const std::string file = resultFile("rate-killed");
    const BenchProcess bench({sourcePath("assets/sample.asc"), "--modes", "5", "--seconds", "2", "--repeat", "1",
                              "--rate", "3", "--no-empty", "--no-split", "--quiet", "--json", file});
    // The three copies come after the speed row and one copy alone.
    std::vector<pid_t> copies;
    // The copy that runs alone is a child too, so the loop waits until three are seen at once. The
    // 2 seconds of drawing are long beside the 5 ms between looks.
    for (const Clock::time_point stop = Clock::now() + watchdog; copies.size() < 3 && Clock::now() < stop;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        copies = bench.children();
    }
    ASSERT_EQ(copies.size(), 3u);
    // The position in the list of children is not taken as the copy's number: the check on the
    // reason below leaves that number open.
    kill(copies[1], SIGKILL);
    EXPECT_EQ(bench.wait(), 1) << "a copy that did not end with its figures fails the run";
    // The result file is written although the run failed, and it carries the reason in the row.
    const json result = jsonOf(file);
    ASSERT_FALSE(result.is_discarded());
    const json& r = result["meshes"][0]["rates"][0];
    EXPECT_EQ(r["copies"], 3);
    ASSERT_TRUE(r["failure"].is_string());
    const std::string failure = r["failure"];
    EXPECT_NE(failure.find(" of 3: its process ended by signal 9"), std::string::npos) << failure;
    int killed = 0;
    // The test for a string comes first because get would throw on the null of a copy that did not
    // fail. Each match adds one, and exactly one copy may have died of the signal.
    for (const json& f : r["copyFailures"])
        killed += f.is_string() && f.get<std::string>().find("signal 9") != std::string::npos;
    EXPECT_EQ(killed, 1) << r["copyFailures"];
    std::filesystem::remove(file);
}

TEST(BenchRateTest, LosingTheOneCopyAloneFailsTheRowsItStandsBeside)
{
    const std::string file = resultFile("rate-alone-killed");
    const BenchProcess bench({sourcePath("assets/sample.asc"), "--modes", "5", "--seconds", "2", "--repeat", "1",
                              "--rate", "3", "--no-empty", "--no-split", "--quiet", "--json", file});
    // The one copy alone is the first child, after the speed row.
    std::vector<pid_t> copies;
    // Any child will do here, since the lone copy draws before the three; the check for exactly
    // one below confirms that the crowd has not started.
    for (const Clock::time_point stop = Clock::now() + watchdog; copies.empty() && Clock::now() < stop;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        copies = bench.children();
    }
    ASSERT_EQ(copies.size(), 1u);
    kill(copies[0], SIGKILL);
    EXPECT_EQ(bench.wait(), 1) << "a lost copy alone fails the run";
    const json result = jsonOf(file);
    ASSERT_FALSE(result.is_discarded());
    const json& r = result["meshes"][0]["rates"][0];
    // The row for three copies carries the failure although none of those three was killed: its
    // ratio divides by the lone copy's speed, which is now lost.
    EXPECT_EQ(r["copies"], 3);
    ASSERT_TRUE(r["failure"].is_string());
    const std::string failure = r["failure"];
    // A search backwards that may start only at position 0 tests whether the text begins with
    // these words.
    EXPECT_EQ(failure.rfind("one copy alone: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("signal 9"), std::string::npos) << failure;
    std::filesystem::remove(file);
}

TEST(BenchRateTest, CopiesEndWithTheToolInsteadOfWaitingForEver)
{
    const BenchProcess bench({sourcePath("assets/sample.asc"), "--modes", "5", "--seconds", "3", "--repeat", "1",
                              "--rate", "3", "--no-empty", "--no-split", "--quiet"});
    // The one copy alone draws from the end of the speed row for 3 seconds.
    std::vector<pid_t> copies;
    for (const Clock::time_point stop = Clock::now() + watchdog; copies.empty() && Clock::now() < stop;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        copies = bench.children();
    }
    ASSERT_FALSE(copies.empty());
    // SIGKILL cannot be caught, so the tool has no chance to stop its copies; they have to end
    // without its help.
    kill(bench.pid, SIGKILL);
    // The tool died by a signal, hence -1. The call also reaps it.
    EXPECT_EQ(bench.wait(), -1);
    // Each copy is gone, or a zombie that no one has reaped yet: none draws on.
    const auto running = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // No stat file to read means that the process is gone.
        if (!std::getline(stat, line))
            return false;
        // The line reads as number, name in parentheses, state. The name may itself hold spaces or
        // parentheses, so the last closing one is sought, and the state stands two characters
        // after it: in "123 (a b) S 1" the parenthesis is at 8 and the S at 10.
        const std::size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
    };
    for (pid_t copy : copies) {
        // The orphaned copies are not children of this test, so waitpid cannot be used on them and
        // /proc is polled instead.
        const Clock::time_point stop = Clock::now() + watchdog;
        while (running(copy) && Clock::now() < stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(running(copy)) << "copy " << copy << " outlived the tool";
        // A copy that is still drawing is ended here, so that a failed test does not leave it to
        // load the machine.
        if (running(copy))
            kill(copy, SIGKILL);
    }
}
