// kestrix-frame's command line: what it takes, how it refuses what it cannot
// take, and that its thread count never changes the frame it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "display/image_file.h"
#include "tests/support/frame_test.h"
#include "tests/support/run_tool.h"
#include "version.h"

namespace {
// Gives the mesh's path as one shell word: the quotes keep a path with a space from being split
// when the command line is run.
std::string sample()
{
    std::string quoted = "'";
    quoted += sourcePath("assets/sample.asc");
    return quoted += "'";
}

// Puts the process id into the name, so that tests running at once in separate processes do not
// share a file: in process 4711, "out.pgm" becomes frame-tool-4711-out.pgm in the working folder.
std::string scratch(const std::string& name)
{
    return std::filesystem::absolute("frame-tool-" + std::to_string(getpid()) + "-" + name).string();
}

}

TEST(FrameToolTest, CommandLinesEndWithTheirStatusAndNameWhatIsWrong)
{
    const std::string out = scratch("out.pgm");
    // A row holds its name, the arguments, the expected status and a text expected in the output.
    // Status 2 stands for a command line that is refused, 1 for a good command line whose work
    // fails, as with the mesh that cannot be opened, and 0 for success.
    const CommandCase cases[] = {
        {"help describes the options", "--help", 0, "  --threads N           Drawing threads"},
        {"version", "--version", 0, std::string("kestrix-frame ") + kestrixVersion + "\n"},
        {"too few arguments", sample() + " 5", 2, "OUT is required"},
        {"an extra argument", sample() + " 5 " + out + " more", 2, "more"},
        {"an unknown option", sample() + " 5 " + out + " --fast", 2, "--fast"},
        {"an image of another kind", sample() + " 5 out.gif", 2,
         "the image must be a .pgm, a .png or a .ppm, not out.gif"},
        {"an unknown option and nothing else", "--bogus", 2, "--bogus"},
        {"an unknown option before the arguments are complete", "--bogus " + sample(), 2, "--bogus"},
        {"a word for the threads", sample() + " 5 " + out + " --threads many", 2,
         "--threads: a thread count is 0 or 1 to 1024, not many"},
        {"too many threads", sample() + " 5 " + out + " --threads 1025", 2, "1025"},
        {"a mesh that cannot be opened", "no-such-mesh.asc 5 " + out, 1,
         "kestrix-frame: cannot load no-such-mesh.asc: Can't open file in Object construction\n"},
        {"threads without their value", sample() + " 5 " + out + " --threads", 2,
         "kestrix-frame: --threads needs its value: --threads N\n"},
        {"threads after a space", sample() + " 5 " + out + " --threads ' 2'", 2,
         "--threads: a thread count is 0 or 1 to 1024, not \" 2\"\n"},
        {"a long thread count", sample() + " 5 " + out + " --threads " + std::string(100000, '1'), 2,
         "not 1111111111111111111111111111111111111111... (100000 bytes)\nRun with --help for the options.\n"},
        {"a kind for a file", sample() + " 5 " + out + " --format ppm", 2, "--format is for standard output (-)"},
        {"an unknown kind", sample() + " 5 - --format gif", 2, "--format: the kind is pgm, png or ppm, not gif\n"},
        {"help gives examples", "--help", 0, "\nExamples:\n  kestrix-frame sample.asc 5 sample-mode5.ppm\n"},
        {"a mode text that draws nothing", sample() + " -1 " + out + " --quiet", 0, ""},
    };
    expectCommandCases(KESTRIX_FRAME, cases);
    std::filesystem::remove(out);
}

TEST(FrameToolTest, EveryThreadCountWritesTheFrameOfOneThread)
{
    for (const char* mode : {"0", "2", "5", "6"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        const std::string plain = scratch("plain.pgm");
        ASSERT_EQ(runTool(KESTRIX_FRAME, sample() + " " + mode + " " + plain + " --quiet").status, 0);
        const std::vector<std::uint8_t> expected = readIndexImage(plain);
        // A full-sized reference is required first, so that two empty images cannot pass as equal
        // below.
        ASSERT_EQ(expected.size(), std::size_t(frameBytes));
        for (const char* threads : {"1", "3", "0"}) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            const std::string out = scratch("threads.pgm");
            ASSERT_EQ(
                runTool(KESTRIX_FRAME, sample() + " " + mode + " " + out + " --quiet --threads " + threads).status, 0);
            EXPECT_TRUE(readIndexImage(out) == expected);
            // Gone before the next count runs, so that a run which writes nothing cannot pass with
            // the previous count's image.
            std::filesystem::remove(out);
        }
        std::filesystem::remove(plain);
    }
}

TEST(FrameToolTest, ASmallMeshStartsNoThreadsWhateverTheCountAskedFor)
{
    if (!toolsRunInLittleMemory)
        GTEST_SKIP() << "a sanitizer build needs more address space than any limit leaves";
    // 1024 threads would reserve gigabytes of stacks; the sample mesh's frames
    // are drawn on a few, and only those are started.
    const std::string out = scratch("limited.pgm");
    // The tool is itself an argument of prlimit, hence its own quotes. At 8 MB a stack, 1024
    // threads would reserve about 8 GB, well past this limit of 1 GB of address space, so success
    // shows that far fewer were started.
    const ToolRun run = runTool("prlimit", "--as=1000000000 '" + std::string(KESTRIX_FRAME) + "' " + sample() + " 5 " +
                                               out + " --quiet --threads 1024");
    EXPECT_EQ(run.status, 0) << run.err;
    std::filesystem::remove(out);
}

TEST(FrameToolTest, RunningOutOfMemoryForThreadsLoadsAndDrawsOnFewerWithTheSameBytes)
{
    if (!toolsRunInLittleMemory)
        GTEST_SKIP() << "a sanitizer build needs more address space than any limit leaves";
    // A grid of 80,000 triangles, large enough that its load and its frames
    // are shared out, under 256 MB more than the least address space (to 8 MB)
    // in which one thread loads and draws it: the stacks of 64 threads alone,
    // 8 MB each, do not fit there, whether or not their allocator arenas are
    // made, and the tool goes on with those it can have.
    const std::string mesh = scratch("grid.asc");
    {
        // A side of 200 squares gives 201 * 201 = 40,401 vertices and 2 * 200 * 200 = 80,000
        // faces, the counts the header has to announce.
        constexpr int side = 200;
        std::ofstream text(mesh);
        text << "Named object: \"grid\"\nTri-mesh, Vertices: " << (side + 1) * (side + 1)
             << " Faces: " << 2 * side * side << "\nVertex list:\n";
        for (int i = 0; i <= side; ++i)
            for (int j = 0; j <= side; ++j)
                text << "Vertex " << i * (side + 1) + j << ": X:" << j << " Y:" << i << " Z:" << (i * j) % 7 << "\n";
        text << "Face list:\n";
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                // The corners of one square, with the vertices numbered row by row: for i = 0 and
                // j = 0 they are a = 0, b = 1, c = 201 and d = 202. Its two faces, 0 1 201 and 1
                // 202 201, share the edge from b to c and turn the same way round.
                const int a = i * (side + 1) + j, b = a + 1, c = a + side + 1, d = c + 1;
                text << "Face " << 2 * (i * side + j) << ": A:" << a << " B:" << b << " C:" << c
                     << " AB:1 BC:1 CA:1\nMaterial:\"grey\"\nFace " << 2 * (i * side + j) + 1 << ": A:" << b
                     << " B:" << d << " C:" << c << " AB:1 BC:1 CA:1\nMaterial:\"grey\"\n";
            }
    }
    const std::string one = scratch("grid-one.pgm"), many = scratch("grid-many.pgm");
    const auto drawUnder = [&](std::size_t megabytes, const std::string& out, int threads) {
        return runTool("prlimit", "--as=" + std::to_string(megabytes << 20) + " '" + std::string(KESTRIX_FRAME) + "' " +
                                      mesh + " 6 " + out + " --quiet --threads " + std::to_string(threads));
    };
    // The bounds of a search by halves. 8 MB is taken to fail without being tried, while the upper
    // bound is proved by the run below before the loop relies on it.
    std::size_t fails = 8, completes = 4096;
    const ToolRun plain = drawUnder(completes, one, 1);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // completes stays a limit that worked and fails one that did not. The gap starts at 4088 and
    // is halved nine times until it is at most 8 MB.
    while (completes - fails > 8) {
        const std::size_t middle = (fails + completes) / 2;
        (drawUnder(middle, one, 1).status == 0 ? completes : fails) = middle;
    }
    completes += 256;
    // The last run of the search may have failed, so this one writes the reference image again and
    // shows that the raised limit is enough for one thread.
    ASSERT_EQ(drawUnder(completes, one, 1).status, 0);
    const ToolRun run = drawUnder(completes, many, 64);
    EXPECT_EQ(run.status, 0) << run.err;
    // The message proves that threads were really refused; without it, equal images would say
    // nothing about the shortage.
    EXPECT_NE(run.err.find(" threads, as the system gives no more: "), std::string::npos) << run.err;
    EXPECT_TRUE(fileText(one) == fileText(many));
    for (const std::string& file : {mesh, one, many})
        std::filesystem::remove(file);
}

TEST(FrameToolTest, TheImageGoesWhereItsPathLeadsOrIsRefused)
{
    const std::filesystem::path folder = scratch("outputs");
    // Makes the outer folder too, and inside it a folder whose name ends like an image, so that
    // the ending is accepted and the refusal comes from what the target is.
    std::filesystem::create_directories(folder / "folder.pgm");
    const std::string plain = (folder / "plain.pgm").string();
    ASSERT_EQ(runTool(KESTRIX_FRAME, sample() + " 5 " + plain + " --quiet").status, 0);
    const std::string image = fileText(plain);

    const std::pair<std::string, std::string> refused[] = {
        {(folder / "folder.pgm").string(), "it is a folder"},
        {(folder / "absent/out.pgm").string(), "there is no folder " + (folder / "absent").string()},
    };
    for (const auto& [out, reason] : refused) {
        SCOPED_TRACE(out);
        const ToolRun run = runTool(KESTRIX_FRAME, sample() + " 5 " + out + " --quiet");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "kestrix-frame: cannot write " + out + ": " + reason + "\n");
    }

    const std::string pipe = (folder / "pipe.pgm").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing waits for a reader, so this thread is started before the tool;
    // otherwise the tool would wait for good.
    std::thread reader([&] { received = fileText(pipe); });
    EXPECT_EQ(runTool(KESTRIX_FRAME, sample() + " 5 " + pipe + " --quiet").status, 0);
    reader.join();
    EXPECT_TRUE(received == image);
    // Still a pipe: the image went through it and no regular file took its name.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    // A node of the full device, made here so that a fault replaces nothing of the system's.
    const std::string full = (folder / "full.pgm").string();
    // Making a device node needs privileges, so where mknod fails this part is passed over.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        const ToolRun run = runTool(KESTRIX_FRAME, sample() + " 5 " + full + " --quiet");
        // A file system mounted without devices lets the node be made but not opened, and then
        // there is no full device to test.
        if (run.err.find("Permission denied") == std::string::npos) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "kestrix-frame: cannot write " + full + ": No space left on device\n");
        }
        EXPECT_TRUE(std::filesystem::is_character_file(full));
    }
    std::filesystem::remove_all(folder);
}

TEST(FrameToolTest, RunningOutOfMemoryEndsWithAMessage)
{
    if (!toolsRunInLittleMemory)
        GTEST_SKIP() << "a sanitizer build needs more address space than any limit leaves";
    const std::string out = scratch("memory.pgm");
    // The first run has the most memory and must succeed, or the failures after it would prove
    // nothing about memory.
    const std::vector<ToolRun> runs = runsUnderShrinkingMemory(KESTRIX_FRAME, sample() + " 5 " + out + " --quiet");
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().status, 0);
    // 127 is what a shell or the dynamic loader ends with when a program cannot be started, before
    // the tool's own code runs. A crash has another status and so fails the check for 1.
    for (const ToolRun& run : runs)
        if (run.status != 0 && run.status != 127) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "kestrix-frame: not enough memory\n");
        }
    std::filesystem::remove(out);
}
