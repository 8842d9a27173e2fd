// kestrix-frame's command line: what it takes, how it refuses what it cannot
// take, and that its thread count never changes the frame it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "display/image_file.h"
#include "tests/support/frame_test.h"
#include "tests/tools/run_tool.h"
#include "version.h"

namespace {
std::string sample()
{
    std::string quoted = "'";
    quoted += sourcePath("assets/sample.asc");
    return quoted += "'";
}

std::string scratch(const std::string& name)
{
    return std::filesystem::absolute("frame-tool-" + std::to_string(getpid()) + "-" + name).string();
}

struct CommandCase {
    const char* name;
    std::string arguments;
    int status;
    std::string message;  // a part of what standard error shows, or of standard output when status is 0
};
}

TEST(FrameToolTest, CommandLinesEndWithTheirStatusAndNameWhatIsWrong)
{
    const std::string out = scratch("out.pgm");
    const CommandCase cases[] = {
        {"help describes the options", "--help", 0, "  --threads N           Drawing threads"},
        {"version", "--version", 0, std::string("kestrix-frame ") + kestrixVersion + "\n"},
        {"too few arguments", sample() + " 5", 2, "OUT is required"},
        {"an extra argument", sample() + " 5 " + out + " more", 2, "more"},
        {"an unknown option", sample() + " 5 " + out + " --fast", 2, "--fast"},
        {"an image of another kind", sample() + " 5 out.gif", 2, "the image must be a .pgm, a .png or a .ppm, not out.gif"},
        {"an unknown option and nothing else", "--bogus", 2, "--bogus"},
        {"an unknown option before the arguments are complete", "--bogus " + sample(), 2, "--bogus"},
        {"a word for the threads", sample() + " 5 " + out + " --threads many", 2, "--threads: a thread count is 0 or 1 to 1024, not many"},
        {"too many threads", sample() + " 5 " + out + " --threads 1025", 2, "1025"},
        {"a mesh that cannot be opened", "no-such-mesh.asc 5 " + out, 255, "Can't open file in Object construction"},
        {"a mode text that draws nothing", sample() + " -1 " + out + " --quiet", 0, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(KESTRIX_FRAME, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string& shown = c.status == 0 ? run.out : run.err;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
    std::filesystem::remove(out);
}

TEST(FrameToolTest, EveryThreadCountWritesTheFrameOfOneThread)
{
    for (const char* mode : {"0", "2", "5", "6"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        const std::string plain = scratch("plain.pgm");
        ASSERT_EQ(runTool(KESTRIX_FRAME, sample() + " " + mode + " " + plain + " --quiet").status, 0);
        const std::vector<std::uint8_t> expected = readIndexImage(plain);
        ASSERT_EQ(expected.size(), std::size_t(frameBytes));
        for (const char* threads : {"1", "3", "0"}) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            const std::string out = scratch("threads.pgm");
            ASSERT_EQ(runTool(KESTRIX_FRAME, sample() + " " + mode + " " + out + " --quiet --threads " + threads).status, 0);
            EXPECT_TRUE(readIndexImage(out) == expected);
            std::filesystem::remove(out);
        }
        std::filesystem::remove(plain);
    }
}
