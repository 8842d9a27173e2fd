// The result file read back: what is taken as a result and what is refused
// with a reason; the CSV made of it; and the write that never leaves half a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/run_tool.h"
#include "tools/bench/result_file.h"
#include "tools/output_file.h"

namespace {
using json = nlohmann::ordered_json;

std::string scratch(const std::string& name)
{
    // The file lies in the working folder, and the process number keeps test programs that run
    // side by side from sharing it.
    return "result-file-" + std::to_string(getpid()) + "-" + name;
}

std::string fileWith(const std::string& text)
{
    // The path is the same for every call in this process, so a second call overwrites the first
    // file. A test that needs two files at once has to copy one under another name.
    const std::string path = scratch("in.json");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct ReadCase {
    const char* name;
    std::string text;
    std::string error;  // a part of the reason; empty when the file is a result
};
}

TEST(ResultFileTest, OnlyResultsOfThisSchemaOrOlderAreTaken)
{
    // Both shapes of a mesh are here: one that failed and has no results, and one with a result
    // row. The line break inside the literal is plain white space to JSON.
    const std::string good = R"({"schema": 1, "meshes": [{"path": "a.asc", "failure": "Can't open file"},
        {"path": "b.asc", "results": [{"mode": 5, "threads": 2, "trianglesPerSecond": 1e6}]}]})";
    // The cases go from the whole text inwards: JSON at all, the schema number, the list of
    // meshes, then the fields of each mesh and row. Unknown fields are accepted, whereas schema 0
    // and a schema given as text count as having none. Cutting three characters off the good text
    // leaves its brackets open.
    const ReadCase cases[] = {
        {"a result", good, ""},
        {"a result with a field of a later tool", R"({"schema": 1, "meshes": [], "extra": {"x": 1}})", ""},
        {"not JSON", "mode frames tris/s\n", "is not a result of kestrix-bench: it is not JSON"},
        {"JSON cut short", good.substr(0, good.size() - 3), "it is not JSON"},
        {"JSON of something else", R"({"name": "x"})", "it has no schema number"},
        {"a schema in words", R"({"schema": "1", "meshes": []})", "it has no schema number"},
        {"schema 0", R"({"schema": 0, "meshes": []})", "it has no schema number"},
        {"a newer schema", R"({"schema": 4, "meshes": []})",
         "is a result of schema 4, newer than this kestrix-bench reads (3)"},
        {"no meshes", R"({"schema": 1})", "it has no list of meshes"},
        {"a mesh without its path", R"({"schema": 1, "meshes": [{"results": []}]})", "a mesh has no path"},
        {"a result without its mode", R"({"schema": 1, "meshes": [{"path": "a.asc", "results": [{"threads": 1}]}]})",
         "a result of a.asc has no mode or thread count"},
        {"a rate in words", R"({"schema": 1, "meshes": [{"path": "a.asc", "results": [{"mode": 1, "threads": 1,
            "trianglesPerSecond": "fast"}]}]})",
         "has no trianglesPerSecond"},
        {"a rate row without its copies", R"({"schema": 3, "meshes": [{"path": "a.asc", "rates": [{"mode": 1,
            "threads": 1}]}]})",
         "a rate of a.asc has no mode or count of copies"},
        {"rate rows that are no list", R"({"schema": 3, "meshes": [{"path": "a.asc", "rates": {}}]})",
         "the rates of a.asc are not a list"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fileWith(c.text);
        std::string error;
        const std::optional<json> result = readResult(path, error);
        EXPECT_EQ(result.has_value(), c.error.empty()) << error;
        // An empty text is found in any string, so for the good cases this line holds whatever
        // error contains; the line above is what decides them.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (!c.error.empty()) {
            // The match must be at position 0, so the reason has to begin with the path.
            EXPECT_EQ(error.rfind(path, 0), 0u) << "the reason names the file: " << error;
        }
        std::filesystem::remove(path);
    }
    std::string error;
    EXPECT_FALSE(readResult("no-such-result.json", error));
    // A file that cannot be opened has a reason of its own, compared here in full, and is not
    // called a bad result.
    EXPECT_EQ(error, "cannot read no-such-result.json");
}

TEST(ResultFileTest, CsvHasARowPerMeshModeAndThreadCountThenItsRatesUnderItsKeys)
{
    // The sample brings together a full row, a failed row with half its figures, a row of rates
    // and a mesh that was not loaded. Commas and quotes inside its texts force the quoting of CSV.
    const json result = json::parse(R"({"schema": 2, "label": "a, b", "date": "2026-12-25T07:00:00+00:00",
        "machine": {"cpuModel": "X"}, "build": {"version": "1.0.0", "compiler": "GNU 12", "buildType": "Release"},
        "meshes": [
        {"path": "dir/a b.asc", "sha256": "ab12", "triangles": 648, "vertices": 326, "failure": null, "results": [
            {"mode": 5, "threads": 1, "failure": null, "frames": 10, "seconds": 0.5, "trianglesPerSecond": 12960,
             "speedup": 1.0, "sortShare": null, "statistics": {"trianglesPerSecond": {"rounds": 5,
             "median": 12960, "mean": 13000, "minimum": 12000, "maximum": 14000, "standardDeviation": 800.5,
             "ci95": [12000.25, 14000.75]}}},
            {"mode": 5, "threads": 4, "failure": "Out of radius, \"far\"", "frames": 3,
             "statistics": {"trianglesPerSecond": {"rounds": 1, "median": 5, "ci95": null}}}],
         "rates": [{"mode": 5, "copies": 4, "threads": 1, "failure": null, "frames": 40, "seconds": 0.5,
             "trianglesPerSecond": 50000, "oneCopyTrianglesPerSecond": 12500, "ratio": 4.0,
             "statistics": {"trianglesPerSecond": {"rounds": 1, "median": 50000, "ci95": null}}}]},
        {"path": "gone,1.asc", "sha256": null, "failure": "Can't open file in Object construction"}]})");
    const std::string csv = resultCsv(result);
    std::istringstream in(csv);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    // The header, two result rows, one rate row and one row for the mesh without results.
    // Splitting at line ends works because no field of the sample contains one.
    ASSERT_EQ(rows.size(), 5u) << csv;
    EXPECT_EQ(rows[0],
              "mesh,sha256,triangles,vertices,mode,threads,failure,frames,seconds,trianglesPerSecond,speedup,"
              "framesPerSecond,microsecondsPerFrame,visiblePerFrame,litPixels,clearShare,transformShare,"
              "sortShare,rasterShare,allocations,pathRestarts,copies,oneCopyTrianglesPerSecond,ratio,"
              "trianglesPerSecondMedian,trianglesPerSecondMean,"
              "trianglesPerSecondMinimum,trianglesPerSecondMaximum,trianglesPerSecondStandardDeviation,"
              "trianglesPerSecondCi95Lower,trianglesPerSecondCi95Upper,date,label,cpuModel,version,compiler,"
              "buildType,sourceCommit,cpusAvailable,emulation,otherCpuShare");
    // Every row ends with the same fields of the run. The leading comma closes the last statistics
    // column, and the four commas after Release stand for the commit, the available CPUs, the
    // emulation and the other CPU share, which the sample lacks.
    const std::string run = ",2026-12-25T07:00:00+00:00,\"a, b\",X,1.0.0,GNU 12,Release,,,,";
    // A null such as sortShare becomes an empty field, as a missing one does. The 14 commas after
    // the speedup span the 13 empty columns before the median. A space in the path needs no
    // quotes.
    EXPECT_EQ(rows[1],
              "dir/a b.asc,ab12,648,326,5,1,,10,0.5,12960,1.0,,,,,,,,,,,,,,12960,13000,12000,14000,800.5,"
              "12000.25,14000.75" +
                  run);
    // The text with a comma and quotes is put in quotes and its inner quotes are doubled. Of the
    // statistics only the median is filled, since a null interval leaves both of its bounds empty.
    EXPECT_EQ(rows[2], "dir/a b.asc,ab12,648,326,5,4,\"Out of radius, \"\"far\"\"\",3,,,,,,,,,,,,,,,,,5,,,,,," + run);
    // A rate row shares the columns of the result rows: its total goes under trianglesPerSecond,
    // the speedup stays empty, and copies, the speed of one copy and the ratio are filled.
    EXPECT_EQ(rows[3], "dir/a b.asc,ab12,648,326,5,1,,40,0.5,50000,,,,,,,,,,,,4,12500,4.0,50000,,,,,," + run);
    // A mesh with no rows still gets one, so its failure is not lost. The comma in its name needs
    // quotes, the apostrophe in the reason does not.
    EXPECT_EQ(rows[4], "\"gone,1.asc\",,,,,,Can't open file in Object construction,,,,,,,,,,,,,,,,,,,,,,,," + run);
}

// The result files go through the tools' one writer.
TEST(ResultFileTest, AWriteThatFailsLeavesTheOlderFileAsItWas)
{
    const std::string path = scratch("kept.json");
    std::string error;
    ASSERT_TRUE(writeOutputBytes(path, {}, "first\n", error));
    // Writing over an existing file has to work and replace its whole text.
    ASSERT_TRUE(writeOutputBytes(path, {}, "second\n", error));
    EXPECT_EQ(fileText(path), "second\n");
    EXPECT_FALSE(writeOutputBytes("no-such-folder/x.json", {}, "text", error));
    // A folder in the way: the write is refused and leaves nothing beside it.
    const std::string folder = scratch("folder");
    std::filesystem::create_directories(folder + "/inside");
    EXPECT_FALSE(writeOutputBytes(folder, {}, "text", error));
    // A write's temporary is named after its output, behind a dot.
    const std::string temporary = std::string(".").append(std::filesystem::path(folder).filename().string());
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        leftovers += entry.path().filename().string().rfind(temporary, 0) == 0;
    EXPECT_EQ(leftovers, 0);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(path);
}

TEST(ResultFileTest, AllTheFilesOfAComparisonAreReadWithinOneBudget)
{
    // Each number, text, list and object is one value of the budget.
    const auto withValues = [](std::size_t count) {
        // The first 0 is already in the text, so the loop adds count - 1 more. The outer object,
        // the schema number and the two lists come on top of count.
        std::string text = R"({"schema": 3, "meshes": [], "extra": [0)";
        for (std::size_t i = 1; i < count; ++i)
            text += ",0";
        return text + "]}";
    };
    // With the limit of 2000000 each file holds 1000010 zeros and a few values more: one fits,
    // while two together pass the limit by at least 20.
    const std::string half = fileWith(withValues(resultBudgetValues / 2 + 10));
    const std::string second = scratch("second.json");
    std::filesystem::copy_file(half, second, std::filesystem::copy_options::overwrite_existing);
    std::string error;
    EXPECT_TRUE(readResults({half}, error)) << error;
    // The same file that was accepted alone now uses up half of a shared budget, so the reason
    // names the second file, where the limit is passed.
    EXPECT_FALSE(readResults({half, second}, error));
    EXPECT_NE(error.find("the results to compare hold more than 2000000 values in all: " + second), std::string::npos)
        << error;

    ReadBudget small;
    // The text made below is 99 bytes long, so it exceeds this budget without a huge file being
    // needed. The reason still speaks of 256 MB, whatever budget was passed in.
    small.bytes = 40;
    EXPECT_FALSE(readResultText(withValues(30), "big.json", error, small));
    EXPECT_NE(error.find("the results to compare are larger than 256 MB in all: big.json is beyond that"),
              std::string::npos)
        << error;

    std::string wide = R"({"schema": 3, "meshes": [], "machine": {)";
    // The loop includes the limit itself and so writes 513 fields, k0 to k512, one more than the
    // 512 allowed. Only the first goes without a comma before it.
    for (int i = 0; i <= resultFieldLimit; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": 1";
    EXPECT_FALSE(readResultText(wide + "}}", "wide.json", error));
    EXPECT_NE(error.find("wide.json is not a result of kestrix-bench: an object has more than 512 fields"),
              std::string::npos)
        << error;
    std::filesystem::remove(half);
    std::filesystem::remove(second);
}
