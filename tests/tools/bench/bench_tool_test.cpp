// kestrix-bench on the sample mesh for two frames a mode: the table it prints,
// its promise that frames allocate nothing, and its pictures, which must be
// the headless frames of the program's start-up view in the mode's palette.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "display/image_file.h"
#include "render/render_threads.h"
#include "render/draw_frame.h"
#include "render/modes.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"
#include "tests/support/run_tool.h"
#include "tools/bench/file_hash.h"
#include "tools/bench/provenance.h"
#include "tools/bench/result_file.h"
#include "tools/bench/standard_set.h"
#include "version.h"

namespace {
// A picture as stored, before any colour is looked up: indexes holds width × height bytes, row by
// row from the top, each one an entry of palette. The default value, with size 0 and nothing in
// it, stands for a picture that could not be read.
struct PaletteImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;
    std::vector<png_color> palette;
};

// Reads an 8-bit palette PNG; false for any other file. libpng reports a
// failure by jumping back to the setjmp.
bool readPalettePng(std::FILE* file, PaletteImage& image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called and another value when libpng jumps back here, so it has to
    // come before the reading calls below. The failure path frees libpng's structs but leaves
    // image as far as it was filled; the caller empties it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Only at 8 bits a pixel is a row exactly width bytes of indexes, which the buffer's size and
    // the row addresses below rely on.
    const bool palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (palette) {
        image.width = int(png_get_image_width(png, info));
        image.height = int(png_get_image_height(png, info));
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        // The colours belong to libpng's info struct, so they are copied here, before that struct
        // is destroyed.
        image.palette.assign(colours, colours + count);
        image.indexes.resize(std::size_t(image.width) * std::size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            png_read_row(png, image.indexes.data() + std::size_t(y) * std::size_t(image.width), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return palette;
}

// The raw indexes and the palette; empty when the file is not such a PNG.
PaletteImage readPalettePng(const std::string& path)
{
    PaletteImage image;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return image;
    // A broken file can fail after the size and palette were set. Starting afresh keeps a
    // half-read picture from passing the size checks of the tests.
    if (!readPalettePng(file, image))
        image = PaletteImage{};
    std::fclose(file);
    return image;
}

// Runs the tool through a shell and returns its standard output, dropping standard error. A status
// other than 0 is a test failure but still returns the text, so the tests can show what was
// printed.
std::string runBench(const std::string& arguments)
{
    const std::string command = std::string("'") + KESTRIX_BENCH + "' " + arguments + " 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread gives 0 at the end of the output, which ends the loop. The pipe is read dry before
        // pclose, so the tool is never cut off while it still writes.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

// Runs the tool once before the first case; the cases then read its printed text from output_ and
// its files from outDir(). The FrameTest base supplies the FrameBuffer that the picture test draws
// into. Cases may add files to the folder but must leave the shared ones unchanged.
class BenchToolTest : public FrameTest {
protected:
    static void SetUpTestSuite()
    {
        // Process numbers come round again, so a folder of an earlier process that was not removed
        // could hold old pictures that would pass for new ones. The tool makes the folder anew for
        // --png.
        std::filesystem::remove_all(outDir());
        output_ = new std::string(runBench(sourcePath("assets/sample.asc") + " --frames 2 --quiet --png " + outDir() +
                                           " --json " + outDir() + "/figures.json --csv " + outDir() + "/figures.csv"));
    }
    static void TearDownTestSuite()
    {
        delete output_;
        output_ = nullptr;
        std::filesystem::remove_all(outDir());
    }
    // One folder per test process: ctest may run the cases of this suite side by side.
    static std::string outDir()
    {
        // The process number stays the same for the whole run, so each call gives the same folder,
        // as long as the working directory does not change.
        return std::filesystem::absolute("bench-tool-out-" + std::to_string(getpid())).string();
    }
    static std::vector<std::string> lines()
    {
        std::istringstream in(*output_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Static because GoogleTest makes a new fixture object for each case. It is owned by the
    // suite, set in SetUpTestSuite, and null before and after.
    static std::string* output_;
};
std::string* BenchToolTest::output_ = nullptr;

// The head of a run on one thread, so without threads and speedup. The tests reach cells by their
// place in this list, such as 8 for sort%, 10 for allocs and 11 for spread%; a new column moves
// those numbers.
const std::vector<std::string> columns = {"mode",   "frames", "tris/s", "fps",     "visible", "lit",
                                          "clear%", "xform%", "sort%",  "raster%", "allocs",  "spread%"};
}

TEST_F(BenchToolTest, PrintsOneRowPerModeUnderTheHead)
{
    const std::vector<std::string> out = lines();
    std::size_t head = 0;
    // The head is found by its words, so neither column widths nor the number of lines above it
    // matter. When there is none, head ends at out.size() and the assertion below fails.
    while (head < out.size() && words(out[head]) != columns)
        ++head;
    // The seven mode rows take head + 1 to head + 7, and at least one more line has to follow
    // them.
    ASSERT_LT(head + 8, out.size()) << *output_;
    EXPECT_EQ(out[head - 2].rfind("mesh ", 0), 0u) << out[head - 2];
    EXPECT_EQ(out[head - 1].rfind("path start; 2 frames per mode", 0), 0u) << out[head - 1];
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::vector<std::string> row = words(out[head + 1 + mode]);
        ASSERT_EQ(row.size(), columns.size()) << out[head + 1 + mode];
        EXPECT_EQ(row[0], std::to_string(mode));
        EXPECT_EQ(row[1], "2");
        EXPECT_EQ(row[8] == "-", mode < 2 || mode == 6) << "the sort share is shown for the sorted modes only";
        EXPECT_EQ(row[10], "0") << "a frame after the first allocated";
        EXPECT_NE(row[11], "-") << "five rounds by default give a spread";
    }
    // No --repeat was given, so the 5 here is the default number of rounds, the same that fills
    // the spread% cells above.
    EXPECT_NE(output_->find("\nspread%: how far the 5 rounds' tris/s lie apart, (highest - lowest) / median;\n"),
              std::string::npos)
        << *output_;
    EXPECT_NE(output_->find("\nempty frame (camera, light, clear): "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(outDir() + "/figures.json"));
}

// Draws each mode in this process as the program would and compares the result with the tool's
// PNG, indexes and palette apart. A wrong palette and a wrong frame therefore show as different
// failures.
TEST_F(BenchToolTest, PicturesAreTheHeadlessFramesInTheModesPalette)
{
    Object object;
    loadQuietly(object, sourcePath("assets/sample.asc"));
    Viewer viewer;
    viewer.place(object);
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        drawFrame(object, viewer, mode);
        // The frame holds palette indexes only, so the colours of the mode have to be put into
        // paletteColors separately before they are compared.
        fillModePalette(object, mode);
        const PaletteImage image = readPalettePng(outDir() + "/sample-mode" + std::to_string(mode) + ".png");
        // An unreadable PNG comes back with width 0 and stops here. The size checks must all hold
        // before the loops below, which index the picture's palette and pixels without looking at
        // their lengths.
        ASSERT_EQ(image.width, frameWidth);
        ASSERT_EQ(image.height, frameHeight);
        ASSERT_EQ(image.palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(image.palette[i].red, paletteColors[i].red) << "entry " << i;
            EXPECT_EQ(image.palette[i].green, paletteColors[i].green) << "entry " << i;
            EXPECT_EQ(image.palette[i].blue, paletteColors[i].blue) << "entry " << i;
        }
        // Counting first gives one failure with a number, where an expectation per pixel could
        // print up to 640 × 480 = 307200 of them.
        int differing = 0;
        for (int i = 0; i < frameBytes; ++i)
            differing += image.indexes[i] != FrameBuffer[i];
        EXPECT_EQ(differing, 0);
    }
}

// Ties the two tools together: for the same mesh and mode, the frame tool's raw indexes must equal
// those in the benchmark's PNG. It needs the frame tool's path from the build, and is skipped
// without it.
TEST_F(BenchToolTest, PicturesAreTheFramesOfTheFrameTool)
{
#ifndef KESTRIX_FRAME
    GTEST_SKIP() << "kestrix-frame is not built";
#else
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string pgm = outDir() + "/frame-tool-mode" + std::to_string(mode) + ".pgm";
        const std::string command = std::string("'") + KESTRIX_FRAME + "' '" + sourcePath("assets/sample.asc") + "' " +
                                    std::to_string(mode) + " '" + pgm + "' --quiet";
        // std::system gives the raw wait status, and 0 means that the shell ran and the tool ended
        // with status 0.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<std::uint8_t> frame = readIndexImage(pgm);
        const PaletteImage image = readPalettePng(outDir() + "/sample-mode" + std::to_string(mode) + ".png");
        ASSERT_EQ(frame.size(), std::size_t(frameBytes));
        // Comparing inside EXPECT_TRUE keeps GoogleTest from printing the bytes of two whole
        // frames when they differ; vector equality covers the length as well.
        EXPECT_TRUE(image.indexes == frame);
        // The frame tool's own PNG is the same picture, indexes and palette.
        const std::string png = outDir() + "/frame-tool-mode" + std::to_string(mode) + ".png";
        // The same command with another file ending: the ending alone makes the tool write a PNG
        // in place of the PGM.
        const std::string pngCommand = std::string("'") + KESTRIX_FRAME + "' '" + sourcePath("assets/sample.asc") +
                                       "' " + std::to_string(mode) + " '" + png + "' --quiet";
        ASSERT_EQ(std::system(pngCommand.c_str()), 0) << pngCommand;
        const PaletteImage own = readPalettePng(png);
        EXPECT_TRUE(own.indexes == frame);
        ASSERT_EQ(own.palette.size(), image.palette.size());
        for (std::size_t i = 0; i < own.palette.size(); ++i)
            EXPECT_TRUE(own.palette[i].red == image.palette[i].red && own.palette[i].green == image.palette[i].green &&
                        own.palette[i].blue == image.palette[i].blue)
                << "entry " << i;
    }
#endif
}

namespace {
using json = nlohmann::ordered_json;

// The sample mesh's path as one shell word.
std::string sampleWord()
{
    // Between single quotes the shell leaves spaces as they are, so a source folder with a space
    // in its name stays one argument.
    std::string word = "'";
    word += sourcePath("assets/sample.asc");
    return word += "'";
}

json jsonFile(const std::string& path)
{
    // The last argument turns exceptions off: text that is no JSON gives a discarded value, which
    // callers check with is_discarded. A file that cannot be opened reads as empty text and ends
    // the same way.
    return json::parse(fileText(path), nullptr, false);
}

std::vector<std::string> csvRows(const std::string& path)
{
    std::istringstream in(fileText(path));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    return rows;
}

// Splits at each comma and knows no quoting, so it suits only rows whose values hold no comma
// themselves. An empty row has no cells.
std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> out;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, ',');)
        out.push_back(cell);
    // getline gives nothing after a last comma: "a,b," yields a and b, and this adds the empty
    // third cell. Without it a row ending in an empty value would be one cell short of the head.
    if (!row.empty() && row.back() == ',')
        out.push_back("");
    return out;
}
}

TEST_F(BenchToolTest, JsonSaysWhereItsFiguresComeFrom)
{
    const json result = jsonFile(outDir() + "/figures.json");
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(result["schema"], resultSchema);
    // The expected value is read from the machine the test runs on, so the check holds on whatever
    // CPU that is.
    EXPECT_EQ(result["machine"]["cpuModel"], cpuinfoValue(fileText("/proc/cpuinfo"), "model name"));
    EXPECT_EQ(result["build"]["version"], kestrixVersion);
    // regex_match has to cover the whole string: seconds without a fraction, then a numeric offset
    // such as +01:00. A plain Z for UTC would not pass.
    EXPECT_TRUE(std::regex_match(result["date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << result["date"];
    EXPECT_EQ(result["commandLine"][0], KESTRIX_BENCH);
    EXPECT_EQ(result["options"]["frames"], 2);
    EXPECT_EQ(result["options"]["path"], "start");
    EXPECT_EQ(result["options"]["threads"], json::array({1}));
    ASSERT_EQ(result["meshes"].size(), 1u);
    const json& mesh = result["meshes"][0];
    EXPECT_EQ(mesh["path"], sourcePath("assets/sample.asc"));
    EXPECT_EQ(mesh["sha256"], *sha256OfFile(sourcePath("assets/sample.asc")));
    // These counts belong to the sample mesh; with another mesh they change, and so does the 648
    // in the rate check below.
    EXPECT_EQ(mesh["triangles"], 648);
    EXPECT_EQ(mesh["vertices"], 326);
    ASSERT_EQ(mesh["results"].size(), 7u);
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const json& r = mesh["results"][mode];
        EXPECT_EQ(r["mode"], mode);
        EXPECT_EQ(r["threads"], 1);
        EXPECT_EQ(r["frames"], 2);
        EXPECT_TRUE(r["failure"].is_null());
        EXPECT_GT(r["trianglesPerSecond"].get<double>(), 0);
        // The rate and its seconds must belong together: 2 frames of 648 triangles are 1296
        // triangles, divided by the seconds of the same row. Summing the time over all rounds
        // while keeping the frames of one would fail here.
        EXPECT_DOUBLE_EQ(r["trianglesPerSecond"].get<double>(), 2.0 * 648 / r["seconds"].get<double>());
        for (const char* share : {"clearShare", "transformShare", "rasterShare"})
            EXPECT_TRUE(r[share].is_number()) << share;
        EXPECT_EQ(r["sortShare"].is_number(), mode >= 2 && mode <= 5) << "only modes 2 to 5 sort";
    }
}

// Uses the JSON file of the same run as the expected values for the CSV. Each key in the head is
// looked up in the JSON, and the cell must be that value's text, so both files have to write a
// number with the same digits.
TEST_F(BenchToolTest, CsvHoldsTheJsonFiguresOneRowPerModeUnderTheirKeys)
{
    const json result = jsonFile(outDir() + "/figures.json");
    const std::vector<std::string> rows = csvRows(outDir() + "/figures.csv");
    // One head and seven modes. Row i stands for results[i - 1], so both files must list the modes
    // in the same order.
    ASSERT_EQ(rows.size(), 8u);
    const std::vector<std::string> keys = cells(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        const std::vector<std::string> row = cells(rows[i]);
        ASSERT_EQ(row.size(), keys.size());
        const json& mesh = result["meshes"][0];
        const json& r = mesh["results"][i - 1];
        const json& rate = r["statistics"]["trianglesPerSecond"];
        // The columns that stand beside the row's own: its rate's spread, and where the run comes from.
        const std::map<std::string, json> nested = {
            {"trianglesPerSecondMedian", rate["median"]},
            {"trianglesPerSecondMean", rate["mean"]},
            {"trianglesPerSecondMinimum", rate["minimum"]},
            {"trianglesPerSecondMaximum", rate["maximum"]},
            {"trianglesPerSecondStandardDeviation", rate["standardDeviation"]},
            {"trianglesPerSecondCi95Lower", rate["ci95"][0]},
            {"trianglesPerSecondCi95Upper", rate["ci95"][1]},
            {"date", result["date"]},
            {"label", result["label"]},
            {"cpuModel", result["machine"]["cpuModel"]},
            {"version", result["build"]["version"]},
            {"compiler", result["build"]["compiler"]},
            {"buildType", result["build"]["buildType"]},
            {"sourceCommit", result["build"]["sourceCommit"]},
            {"cpusAvailable", result["machine"]["cpusAvailable"]},
            {"emulation", result["machine"]["emulation"]},
            {"otherCpuShare", result["conditions"]["otherCpuShare"]},
        };
        std::size_t nestedSeen = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            nestedSeen += nested.count(keys[k]);
            // The mesh column comes first because its value is stored under another key, path.
            // Then the nested names, the row's own keys and the mesh's keys are tried in turn. A
            // key found nowhere gives null and so expects an empty cell. Because the last branch
            // is a temporary, the whole expression is one, and the reference keeps it alive for
            // the loop body.
            const json& value = keys[k] == "mesh"        ? mesh["path"]
                                : nested.count(keys[k])  ? nested.at(keys[k])
                                : r.contains(keys[k])    ? r[keys[k]]
                                : mesh.contains(keys[k]) ? mesh[keys[k]]
                                                         : json();
            // Strings are taken without the quotes that dump() would put around them, and null is
            // an empty cell, not the word null.
            EXPECT_EQ(row[k], value.is_null()     ? ""
                              : value.is_string() ? value.get<std::string>()
                                                  : value.dump())
                << keys[k];
        }
        // Each key of the head adds 1 when it is one of the nested names, so equal numbers mean
        // that none of those columns is missing from the CSV.
        EXPECT_EQ(nestedSeen, nested.size()) << rows[0];
    }
}

// Asks for the counts as 2,1,0 to show that the tool sorts them, drops doubles and takes 0 as
// every CPU available.
TEST(BenchThreadsTest, EveryModeRunsAtEveryCountWithItsSpeedUp)
{
    // This name hides the alias json within the test, which is why the type is written out in full
    // below.
    const std::string json = "bench-threads-" + std::to_string(getpid()) + ".json";
    const ToolRun run = runTool(
        KESTRIX_BENCH, sampleWord() + " --modes 0,5 --frames 2 --quiet --no-empty --threads 2,1,0 --json " + json);
    ASSERT_EQ(run.status, 0) << run.err;
    const int all = availableCpus();
    std::vector<int> counts{1, 2, all};
    std::sort(counts.begin(), counts.end());
    // unique only drops equal neighbours, so the sort has to come first. With 8 CPUs the list is
    // 1, 2, 8; with 2 CPUs it shrinks to 1, 2.
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    EXPECT_NE(run.out.find("mode threads   frames        tris/s speedup        fps"), std::string::npos) << run.out;
    const nlohmann::ordered_json result = jsonFile(json);
    EXPECT_EQ(result["options"]["threads"], nlohmann::ordered_json(counts));
    const nlohmann::ordered_json& results = result["meshes"][0]["results"];
    ASSERT_EQ(results.size(), 2 * counts.size());
    std::size_t i = 0;
    for (int mode : {0, 5}) {
        for (int count : counts) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(count) + " threads");
            // Results come mode by mode with the thread counts rising inside each, so one running
            // index follows both loops.
            const nlohmann::ordered_json& r = results[i++];
            EXPECT_EQ(r["mode"], mode);
            EXPECT_EQ(r["threads"], count);
            EXPECT_TRUE(r["speedup"].is_number());
            EXPECT_EQ(r["transformShare"].is_null(), count > 1) << "stages are timed on their own on one thread only";
            char row[64];
            // The line break ties the match to the start of a row, and the space at the end keeps
            // 2 frames from matching 20. Mode and count are padded to 4 and 7 places, so a change
            // of the table's widths has to be made here too.
            std::snprintf(row, sizeof row, "\n%4d %7d %8d ", mode, count, 2);
            EXPECT_NE(run.out.find(row), std::string::npos) << row << run.out;
        }
    }
    std::filesystem::remove(json);
}

// Each case gives a command line, its exit status and a part of the message. Status 2 is for a
// command line that is wrong in itself, and status 1 for one that reads well but cannot be carried
// out, such as a missing mesh or folder.
TEST(BenchCommandLineTest, WrongOptionsAndValuesEndWithStatus2NamingThem)
{
    // The space at the end lets a case add its own option directly.
    const std::string mesh = sampleWord() + " --frames 1 --no-empty --no-split --quiet ";
    // The inner quotes in ' 4' hand the tool a value with a leading space, which the message shows
    // in double quotes to make it visible. The value of 100000 nines must be cut short in the
    // message. It cannot grow much: the shell gets the whole command as one argument, which Linux
    // commonly limits to 128 KB.
    const CommandCase cases[] = {
        {"help", "--help", 0, "  --threads LIST        "},
        {"version", "--version", 0, std::string("kestrix-bench ") + kestrixVersion + "\n"},
        {"a length for the standard set", "--frames 2", 2,
         "--frames: the standard set, run without a mesh, has its own"},
        {"threads for the standard set", "--threads 4 --json x.json", 2, "--threads: the standard set"},
        {"two documents on standard output", mesh + "--json - --csv -", 2, "only one of --json, --csv and --markdown"},
        {"an unknown option", mesh + "--fast", 2, "--fast"},
        {"a mode out of range", mesh + "--modes 1,7", 2, "--modes: not a mode from 0 to 6: 7"},
        {"a thread count in words", mesh + "--threads 1,two", 2, "--threads: not a thread count (0 or 1 to 1024): two"},
        {"a negative thread count", mesh + "--threads -1", 2, "-1"},
        {"a count of copies in words", mesh + "--rate 2,many", 2,
         "--rate: not a count of copies (0 or 1 to 1024): many"},
        {"a rate for the standard set", "--rate 2", 2, "--rate: the standard set"},
        {"no frames", "--frames 0 x.asc", 2, "--frames: a whole number from 1 to 2147483647, not 0\n"},
        {"frames in hexadecimal", "--frames 0x10 x.asc", 2,
         "--frames: a whole number from 1 to 2147483647, not 0x10\n"},
        {"frames after a space", "--frames ' 4' x.asc", 2,
         "--frames: a whole number from 1 to 2147483647, not \" 4\"\n"},
        {"threads after a space", "--threads ' 4' x.asc", 2,
         "--threads: not a thread count (0 or 1 to 1024): \" 4\"\n"},
        {"a signed round count", "--repeat +3 x.asc", 2, "--repeat: a whole number from 1 to 2147483647, not +3\n"},
        {"a long thread count", "x.asc --threads " + std::string(100000, '9'), 2,
         "kestrix-bench: --threads: not a thread count (0 or 1 to 1024): 9999999999999999999999999999999999999999... "
         "(100000 bytes)\nRun with --help for the options.\n"},
        {"a time in words", "--seconds soon x.asc", 2, "--seconds: a time above 0 seconds, such as 2 or 0.5, not soon"},
        {"a time in another syntax", "--seconds 1e-1 x.asc", 2, "not 1e-1\n"},
        {"frames and seconds", "--frames 2 --seconds 1 x.asc", 2, "--frames and --seconds cannot be given together\n"},
        {"an unknown path", mesh + "--path around", 2, "--path: a path is start, orbit or approach, not around\n"},
        {"a size in words", "--scaling --sizes 1k,big", 2, "--sizes: not a size such as 10k or 1m: big"},
        {"a size in another syntax", "--scaling --sizes 1e3", 2, "--sizes: not a size such as 10k or 1m: 1e3"},
        {"compare with one file", "--compare a.json", 2,
         "kestrix-bench: --compare needs at least 2 values (A.json B.json ...); it has 1\n"},
        {"frames without their value", "x.asc --frames", 2, "kestrix-bench: --frames needs its value: --frames N\n"},
        {"compare without files", "--compare", 2,
         "kestrix-bench: --compare needs at least 2 values (A.json B.json ...); it has none\n"},
        {"pictures to standard output", mesh + "--png -", 2,
         "--png: pictures go into a folder: standard output (-) cannot take them\n"},
        {"a page to standard output", mesh + "--report -", 2, "--report: the page and its plots go into a folder"},
        {"a mesh size in words", "--make-mesh big x.asc", 2, "--make-mesh: a size such as 10k or 1m, not big"},
        {"a mesh size without a grid", "--make-mesh 25 x.asc", 1,
         "no mesh of the family at 25: the triangle count must be even and at least 24"},
        {"a mesh to make and one to draw", "y.asc --make-mesh 1k x.asc", 2,
         "MESH and --make-mesh cannot be given together"},
        {"an empty thread count", mesh + "--threads 1,,2", 2, "--threads: an empty item in the list: 1,,2"},
        {"an empty mode at the end", mesh + "--modes 1,", 2, "--modes: an empty item in the list: 1,"},
        {"an unknown option and no mesh", "--bogus", 2, "--bogus"},
        {"compare with a mesh", "x.asc --compare a.json b.json", 2, "MESH and --compare cannot be given together\n"},
        {"a mesh that cannot be loaded", "--frames 1 --no-empty no-such.asc", 1,
         "kestrix-bench: cannot load no-such.asc: Can't open file in Object construction\n"},
        {"pictures in a folder of a missing folder", mesh + "--png no-such/pictures", 1,
         "kestrix-bench: cannot make the folder no-such/pictures: there is no folder no-such\n"},
        {"a page in a folder of a missing folder", mesh + "--report no-such/page", 1,
         "kestrix-bench: cannot make the folder no-such/page: there is no folder no-such\n"},
    };
    expectCommandCases(KESTRIX_BENCH, cases);
}

TEST(BenchCommandLineTest, HelpIsWrittenForPeopleWithinEightyColumns)
{
    // The frame tool joins the list only when it is built; otherwise the loop runs over the
    // benchmark alone.
    for (const char* tool : {KESTRIX_BENCH
#ifdef KESTRIX_FRAME
                             ,
                             KESTRIX_FRAME
#endif
         }) {
        SCOPED_TRACE(tool);
        const ToolRun run = runTool(tool, "--help");
        ASSERT_EQ(run.status, 0);
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            std::size_t columns = 0;
            for (unsigned char c : line)
                columns += (c & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line;
            // The help has to describe values in words, so these terse marks of types and rules
            // may not appear in any line.
            for (const char* annotation : {":INT", "REQUIRED", "Excludes", " x 2", "TEXT:", ":{"})
                EXPECT_EQ(line.find(annotation), std::string::npos) << line;
        }
    }
}

TEST_F(BenchToolTest, ComparesTwoResultsAndRefusesWhatIsNotOne)
{
    const std::string figures = outDir() + "/figures.json";
    // A result compared with itself has known answers: the same build, machine and options, a
    // ratio of exactly 1.00, and no clear difference.
    const ToolRun same = runTool(KESTRIX_BENCH, "--compare " + figures + " " + figures);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("A and B share build, machine and options"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("   6           1"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("\nB is 1.00× A ("), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("   1.00×"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("  no clear difference\n"), std::string::npos) << same.out;

    json newer = jsonFile(figures);
    // All else stays a valid result, so the schema number is the only reason left to refuse this
    // file.
    newer["schema"] = resultSchema + 1;
    const std::string newerFile = outDir() + "/newer.json";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(newerFile) << newer.dump();
    const std::string deepFile = outDir() + "/deep.json";
    // The brackets balance, so this is valid JSON, and the refusal must come from the limit on
    // depth and not from a syntax error.
    std::ofstream(deepFile) << std::string(100000, '[') << std::string(100000, ']');
    const struct {
        std::string file;
        std::string message;
    } refused[] = {
        {outDir() + "/figures.csv", "figures.csv is not a result of kestrix-bench: it is not JSON"},
        {newerFile, "newer.json is a result of schema " + std::to_string(resultSchema + 1) +
                        ", newer than this kestrix-bench reads (" + std::to_string(resultSchema) + ")"},
        {outDir() + "/no-such.json", "cannot read"},
        {deepFile, "deep.json is not a result of kestrix-bench: it nests deeper than 64 levels"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        const ToolRun run = runTool(KESTRIX_BENCH, "--compare " + figures + " " + r.file);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        // The first file is a good result each time, yet nothing of a comparison may be printed
        // once the second is refused.
        EXPECT_EQ(run.out, "");
    }
}

// A comparison under a limit of address space: every allocation that fails
// is a message and status 1, never an abort; and a file just under the size
// limit of countless values is refused by the budget long before the limit.
TEST_F(BenchToolTest, RunningOutOfMemoryWhileComparingEndsWithAMessage)
{
    if (!toolsRunInLittleMemory)
        GTEST_SKIP() << "a sanitizer build needs more address space than any limit leaves";
    const std::string figures = outDir() + "/figures.json";
    // The runs come in falling order of memory. The first is at the least found to be enough,
    // hence its status 0; each later one has 256 KB less and may fail at an earlier allocation.
    const std::vector<ToolRun> runs = runsUnderShrinkingMemory(KESTRIX_BENCH, "--compare " + figures + " " + figures);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().status, 0);
    for (const ToolRun& run : runs)
        if (run.status != 0) {
            // A process ended by abort gives a status other than 1, so this tells a reported
            // failure from a crash.
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
        }

    const std::string big = outDir() + "/countless.json";
    {
        std::ofstream out(big, std::ios::binary);
        // The document opens like a result without meshes, and all its bulk goes into one array
        // under a key of its own.
        out << R"({"schema": 3, "meshes": [], "extra": [0)";
        const std::string zeros(1 << 20, '0');
        std::string chunk;
        // The chunk is ",0" 524288 times, which is 1 MiB. Four of them already make 2097152
        // values, more than the 2000000 that the message names.
        for (char c : zeros.substr(0, 1 << 19))
            chunk += std::string(",") + c;
        // The last chunk starts below the limit less 2 MiB and so ends below the limit less 1 MiB.
        // That leaves room for the closing brackets, and the file is not refused for its size.
        while (out.tellp() < std::streamoff((resultByteLimit) - (2u << 20)))
            out << chunk;
        out << "]}";
    }
    const ToolRun run =
        runTool("prlimit", "--as=1500000000 '" + std::string(KESTRIX_BENCH) + "' --compare " + big + " " + big);
    // The message must speak of the number of values, not of memory: the count has to stop the
    // reading before the 1.5 GB of address space run out.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the results to compare hold more than 2000000 values in all: " + big), std::string::npos)
        << run.err;
    std::filesystem::remove(big);
}

// Without a mesh on its command line the tool runs the standard set. One trial run is checked
// throughout: where its output goes, its threads and copies, the equality of frames, and the score
// with the reasons why it does not compare. The set is then run again on a single CPU.
TEST(BenchStandardSetTest, ABareRunScoresTheSetAndWritesItsJsonToStandardOutput)
{
    // A trial of the set: a made folder stands in for the installed meshes,
    // and the generator makes a small stand-in for the million-triangle mesh there.
    const std::string folder = std::filesystem::absolute("standard-set-" + std::to_string(getpid())).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(sourcePath("assets/sample.asc"), folder + "/sample.asc");
    const ToolRun run = runTool("/usr/bin/env", "KESTRIX_STANDARD_SET_TRIAL='" + folder + "' '" + KESTRIX_BENCH +
                                                    "' --quiet --label 'made set' --json -");
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole of standard output is parsed, so one stray line before or after the document makes
    // it fail.
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << "standard output holds the document alone:\n" << run.out;
    EXPECT_NE(run.err.find("mode threads   frames        tris/s speedup"), std::string::npos)
        << "the tables go to standard error:\n"
        << run.err;
    EXPECT_NE(run.err.find("\ntrial score of the standard set "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("round 1 of"), std::string::npos) << "no progress where standard error is no terminal";
    EXPECT_EQ(run.err.find("Preparing Object Loading"), std::string::npos) << "no loader's lines in the score";

    EXPECT_EQ(result["label"], "made set");
    EXPECT_EQ(result["options"]["standardSet"], standardSetRevision);
    EXPECT_EQ(result["options"]["modes"], json::array({0, 1, 2, 3, 4, 5, 6}));
    // The expected thread counts follow the machine: 1 and all its available CPUs, or 1 alone when
    // there is just one.
    const int all = availableCpus();
    EXPECT_EQ(result["options"]["threads"], all == 1 ? json::array({1}) : json::array({1, all}));
    ASSERT_EQ(result["meshes"].size(), 2u);
    EXPECT_EQ(result["meshes"][0]["path"], folder + "/sample.asc");
    EXPECT_EQ(result["meshes"][1]["path"], folder + "/family-1k.asc");
    EXPECT_EQ(result["meshes"][1]["triangles"], 1000);
    // The rate of a copy for every CPU, beside one copy alone, and every copy's frame the one-thread frame.
    EXPECT_EQ(result["options"]["rate"], json::array({all}));
    for (const json& mesh : result["meshes"]) {
        EXPECT_EQ(mesh["results"].size(), 7u * result["options"]["threads"].size()) << mesh["path"];
        ASSERT_EQ(mesh["rates"].size(), 7u) << mesh["path"];
        for (const json& r : mesh["rates"]) {
            SCOPED_TRACE("mode " + r["mode"].dump());
            EXPECT_EQ(r["copies"], all);
            EXPECT_TRUE(r["failure"].is_null()) << r["failure"];
            EXPECT_GT(r["oneCopyTrianglesPerSecond"].get<double>(), 0);
            EXPECT_EQ(r["sameFrames"], true);
            // Each mode has one result per thread count, the one-thread result first. With counts
            // 1 and 8, mode 3 begins at 3 × 2 = 6.
            const json& oneThread = mesh["results"][r["mode"].get<std::size_t>() * result["options"]["threads"].size()];
            EXPECT_EQ(oneThread["threads"], 1);
            // Equal hashes show that copies running side by side draw the same frame as one thread
            // on its own.
            EXPECT_EQ(r["frameSha256"], oneThread["frameSha256"]);
        }
    }

    const json& score = result["score"];
    EXPECT_EQ(score["trial"], true);
    EXPECT_EQ(score["version"], kestrixVersion);
    EXPECT_EQ(score["standardSet"], standardSetRevision);
    EXPECT_GT(score["overall"].get<double>(), 0);
    ASSERT_EQ(score["modes"].size(), 7u);
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_EQ(score["modes"][mode]["mode"], mode);
        EXPECT_GT(score["modes"][mode]["score"].get<double>(), 0);
        char row[32];
        std::snprintf(row, sizeof row, "\n%4d ", mode);
        // The search starts at the score's heading because the speed tables above it have rows
        // that begin with the same mode numbers. Without the heading it starts at npos and finds
        // nothing.
        EXPECT_NE(run.err.find(row, run.err.find("trial score of the standard set")), std::string::npos);
    }
    // The score's interval over the passes, and the facts of the run that say whether it compares.
    ASSERT_TRUE(score["ci95"].is_array()) << score.dump();
    EXPECT_LE(score["ci95"][0].get<double>(), score["overall"].get<double>());
    EXPECT_GE(score["ci95"][1].get<double>(), score["overall"].get<double>());
    EXPECT_EQ(score["roundScores"].size(), 2u);
    EXPECT_EQ(score["comparable"], false) << "a trial compares with nothing";
    EXPECT_TRUE(result["conditions"]["otherCpuShare"].is_number()) << result["conditions"].dump();
    EXPECT_EQ(result["conditions"]["loadStart"].size(), 3u);
    EXPECT_EQ(result["machine"]["cpusAvailable"], all);
    // On a machine with one CPU, pinning leaves nothing out, so there would be no such reason to
    // report.
    if (result["machine"]["logicalCpus"].get<int>() > 1) {
        const ToolRun pinned = runTool("/usr/bin/env", "KESTRIX_STANDARD_SET_TRIAL='" + folder + "' taskset -c 0 '" +
                                                           KESTRIX_BENCH + "' --quiet --json -");
        ASSERT_EQ(pinned.status, 0) << pinned.err;
        const json one = json::parse(pinned.out, nullptr, false);
        ASSERT_FALSE(one.is_discarded());
        // Only the first reason is compared, so others may follow it, such as the run being a
        // trial.
        EXPECT_EQ(one["score"]["notComparable"][0],
                  "pinned to 1 of " + std::to_string(result["machine"]["logicalCpus"].get<int>()) + " CPUs")
            << one["score"].dump();
        EXPECT_EQ(one["options"]["threads"], json::array({1}));
    }
    std::filesystem::remove_all(folder);
}

TEST_F(BenchToolTest, ADashWritesTheDocumentAloneToStandardOutput)
{
    const std::string figures = outDir() + "/figures.json";
    // Two modes and two rounds of one frame keep the run short while still filling a table, whose
    // row for mode 6 the checks below look for.
    const std::string run = sampleWord() + " --modes 0,6 --frames 1 --repeat 2 --no-empty --no-split --quiet ";
    const struct {
        const char* name;
        std::string arguments;
        std::string begins;  // standard output's first line
        std::string holds;   // and a line further down
    } cases[] = {
        {
            "csv",
            run + "--csv -",
            "mesh,sha256,triangles,",
            sourcePath("assets/sample.asc") + ",",
        },
        {"markdown of a run", run + "--label 'a | b' --markdown -", "| date | label | CPU |", "| 6 | 1 | "},
        {"markdown of a comparison", "--compare " + figures + " " + figures + " --markdown -", "| result | file |",
         "| 6 | 1 | "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun tool = runTool(KESTRIX_BENCH, c.arguments);
        ASSERT_EQ(tool.status, 0) << tool.err;
        // Searching back from position 0 matches only at the very start, so nothing may be printed
        // before the document.
        EXPECT_EQ(tool.out.rfind(c.begins, 0), 0u) << tool.out;
        EXPECT_NE(tool.out.find("\n" + c.holds), std::string::npos) << tool.out;
        EXPECT_EQ(tool.out.find("tris/s over the rounds"), std::string::npos) << "no table on standard output";
        EXPECT_EQ(tool.out.find("\n   6       1 "), std::string::npos) << "no table on standard output";
        // --quiet does not drop the table: with the document on standard output, the table has to
        // move to standard error.
        EXPECT_NE(tool.err.find("   6 "), std::string::npos) << "the table went to standard error:\n" << tool.err;
    }
}

// Progress is shown only when standard error is a terminal, which a test run does not give, so
// script runs the tool on a terminal of its own and records each byte, control codes included.
TEST(BenchProgressTest, OnATerminalProgressIsOneLineThatRewritesItselfWithTheTimeLeft)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    const std::string out = "bench-progress-" + std::to_string(getpid()) + ".txt";
    // script gives the tool a terminal for both its outputs and keeps what it shows.
    const ToolRun run = runTool("script", "-qec \"'" + std::string(KESTRIX_BENCH) + "' " + sampleWord() +
                                              " --modes 0,6 --frames 2 --repeat 2 --quiet --no-empty\" " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string shown = fileText(out);
    std::filesystem::remove(out);
    // Two modes of two rounds are four steps, and the first and last of them are looked for.
    // Before each text the carriage return goes back to the line's start and the escape code
    // clears what stood there, so a shorter text leaves no rest of a longer one.
    for (const char* step : {"sample mode 0, round 1 of 2 (1 of 4)", "sample mode 6, round 2 of 2 (4 of 4)"})
        EXPECT_NE(shown.find(std::string("\r\033[Kkestrix-bench: ") + step), std::string::npos) << step << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // A terminal shows a line break as \r\n, so this is the form it would have in the recording.
    EXPECT_EQ(shown.find("(1 of 4)\r\n"), std::string::npos) << "a progress line never ends a line";
    EXPECT_NE(shown.find("\r\033[K   0 "), std::string::npos) << "the line is cleared before the table" << shown;
}
