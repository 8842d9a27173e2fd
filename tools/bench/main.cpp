// kestrix-bench: loads each mesh with the program's loader and normals, places
// the viewer as the program does at start-up and draws every chosen mode
// headless into a 640 × 480 frame for a fixed number of frames or seconds,
// printing triangles per second as the program defines them, where the frame's
// time goes, and whether a frame allocates. Same command, same figures.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/frame.h"
#include "raster/lines.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/bench_options.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/bench_table.h"
#include "tools/bench/compare.h"
#include "tools/bench/file_hash.h"
#include "tools/bench/mesh_bench.h"
#include "tools/bench/progress.h"
#include "tools/bench/provenance.h"
#include "tools/bench/rate_rows.h"
#include "tools/bench/report.h"
#include "tools/bench/result_file.h"
#include "tools/bench/result_markdown.h"
#include "tools/bench/scaling_run.h"
#include "tools/bench/standard_run.h"
#include "scene/outside_text.h"
#include "tools/output_file.h"

namespace {
using json = nlohmann::ordered_json;

// A folder the run writes into: made when missing, but only inside a folder
// that exists, as a file is; every default folder of the tool's own (the
// mesh cache) is made whole.
bool makeFolder(const std::string& dir, bool withParents = false)
{
    std::error_code error;
    if (std::filesystem::is_directory(dir, error))
        return true;
    const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
    if (!withParents && !parent.empty() && !std::filesystem::is_directory(parent, error)) {
        std::fprintf(stderr, "kestrix-bench: cannot make the folder %s: there is no folder %s\n",
                     shownText(dir).c_str(), shownText(parent.string()).c_str());
        return false;
    }
    if (withParents)
        std::filesystem::create_directories(dir, error);
    else
        std::filesystem::create_directory(dir, error);
    if (error) {
        std::fprintf(stderr, "kestrix-bench: cannot make the folder %s: %s\n", shownText(dir).c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// A result file by the tools' one way of writing files, never onto one of
// inputs; "-" is the standard output.
bool writeResultText(const std::string& path, const std::string& text, const std::vector<std::string>& inputs)
{
    std::string error;
    if (writeOutputBytes(path, inputs, text, error))
        return true;
    std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
    return false;
}

// Every file the run will write can be written: refused before anything is timed.
bool outputsWritable(const Options& o)
{
    for (const std::string* file : {&o.jsonFile, &o.csvFile, &o.markdownFile}) {
        std::string error;
        if (!file->empty() && !canWriteOutput(*file, o.compare.empty() ? o.meshes : o.compare, error)) {
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

// The page of a result or a comparison already written to input, into dir.
bool writeReportPage(const std::string& input, const std::string& dir)
{
    std::string error;
    if (!writeReport(input, dir, error)) {
        std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "kestrix-bench: the report is %s/index.html\n", shownText(dir).c_str());
    return true;
}

// --compare: every result read, the comparison printed and, with --markdown
// and --report, written and drawn.
int compareFiles(const Options& o)
{
    if (!outputsWritable(o))
        return 1;
    std::string error;
    std::optional<std::vector<json>> results = readResults(o.compare, error);
    if (!results) {
        std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
        return 1;
    }
    const json comparison = compareResults(*results, o.compare);
    results.reset();
    printComparison(comparison, std::cout);
    std::cout.flush();
    if (!o.markdownFile.empty() && !writeResultText(o.markdownFile, comparisonMarkdown(comparison), o.compare))
        return 1;
    if (o.reportDir.empty())
        return 0;
    const std::string file = o.reportDir + "/comparison.json";
    if (!makeFolder(o.reportDir) || !writeResultText(file, comparison.dump(2) + "\n", o.compare))
        return 1;
    return writeReportPage(file, o.reportDir) ? 0 : 1;
}

// The folders that take each mode's last frame, made before anything is timed.
std::optional<std::vector<std::string>> pictureFolders(const Options& o)
{
    std::vector<std::string> dirs;
    if (!o.reportDir.empty() && !makeFolder(o.reportDir))
        return std::nullopt;
    if (!o.pngDir.empty())
        dirs.push_back(o.pngDir);
    if (!o.reportDir.empty())
        dirs.push_back(o.reportDir + "/frames");
    if (!o.reportDir.empty())
        dirs.push_back(o.reportDir);
    // Each folder is tried with a file made and removed at once, so that one
    // that takes no file is named before anything is timed.
    for (const std::string& dir : dirs) {
        std::string error;
        if (!makeFolder(dir))
            return std::nullopt;
        if (!canWriteOutput(dir + "/index.html", {}, error)) {
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
            return std::nullopt;
        }
    }
    if ((o.scaling || o.standardSet) && !makeFolder(o.cacheDir, !o.cacheChosen))
        return std::nullopt;
    if (!o.reportDir.empty())
        dirs.pop_back();
    return dirs;
}

// Where the figures come from, before any of them.
json resultHead(const Options& o)
{
    return {{"schema", resultSchema},
            {"tool", "kestrix-bench"},
            {"label", o.label.empty() ? json() : json(o.label)},
            {"date", isoDate(std::time(nullptr))},
            {"commandLine", o.commandLine},
            {"machine", machineFields()},
            {"build", buildFields()},
            {"options", optionFields(o)},
            {"frameWidth", frameWidth},
            {"frameHeight", frameHeight}};
}

// Every mesh benchmarked into the result's meshes, the scaling family's
// figures kept for its table, and the empty frame measured on the first mesh
// loaded. False when a mesh could not be loaded.
struct RunFigures {
    json meshes = json::array();
    std::vector<MeshFigures> family;
    std::optional<EmptyFrameFigures> empty;
    bool allLoaded = true;
    bool picturesWritten = true;
    bool allCopiesEnded = true;  // every copy of the rate ended with its figures
};

RunFigures benchMeshes(const Options& o, const std::vector<std::string>& paths,
                       const std::vector<std::string>& pictureDirs)
{
    // One set of drawing threads per count, started once for the whole run.
    std::vector<std::unique_ptr<RenderThreads>> pools;
    for (int count : o.threadCounts)
        pools.push_back(std::make_unique<RenderThreads>(count));

    RunFigures run;
    std::vector<std::string> stems;
    const std::size_t stepsPerMesh = o.modes.size() * pools.size() * std::size_t(o.repeats + o.warmups) + rateSteps(o);
    runProgress().start(paths.size() * stepsPerMesh, o.length.frames > 0 ? 0 : o.length.seconds);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string& path = paths[index];
        const std::optional<std::string> sha256 = sha256OfFile(path);
        // Meshes of one file name in two folders keep their pictures apart.
        std::string stem = meshName(path);
        for (int n = 2; std::find(stems.begin(), stems.end(), stem) != stems.end(); ++n)
            stem = meshName(path) + "-" + std::to_string(n);
        stems.push_back(stem);
        json mesh = {
            {"path", path}, {"name", meshName(path)}, {"pictures", stem}, {"sha256", sha256 ? json(*sha256) : json()}};
        std::string failure;
        runProgress().clear();
        std::unique_ptr<Object> object = loadMesh(path, o.quiet, failure);
        if (!object) {
            runProgress().drop(stepsPerMesh);
            std::fflush(stdout);
            std::fprintf(stderr, "kestrix-bench: cannot load %s: %s\n", shownText(path).c_str(), failure.c_str());
            mesh["failure"] = failure;
            run.meshes.push_back(mesh);
            run.allLoaded = false;
            continue;
        }
        std::vector<std::unique_ptr<FrameTeam>> teams;
        for (const std::unique_ptr<RenderThreads>& pool : pools) {
            teams.push_back(std::make_unique<FrameTeam>(*object, *pool));
            // A figure of a count of threads is drawn on that count or not at all.
            if (const std::string fewer = teams.back()->start(); !fewer.empty()) {
                std::fprintf(stderr, "kestrix-bench: cannot measure %d threads: %s\n", pool->count(), fewer.c_str());
                std::exit(1);
            }
        }
        if (!run.empty && o.empty)
            run.empty = measureEmptyFrame(*object, 0.5);
        MeshFigures figures = benchMesh(*object, path, stem, o, teams, pictureDirs);
        run.picturesWritten = run.picturesWritten && figures.picturesWritten;
        mesh["triangles"] = figures.triangles;
        mesh["vertices"] = figures.vertices;
        mesh["failure"] = nullptr;
        json results = json::array();
        for (std::size_t k = 0; k < figures.results.size(); ++k)
            results.push_back(resultFields(figures.results[k], figures.rounds[k], figures.speedups[k]));
        mesh["results"] = results;
        if (!o.rateCopies.empty()) {
            const std::vector<RateRow> rates = benchRate(*object, path, o);
            mesh["rates"] = rateFields(rates);
            run.allCopiesEnded = everyCopyEnded(rates) && run.allCopiesEnded;
        }
        run.meshes.push_back(mesh);
        if (index >= o.meshes.size())
            run.family.push_back(std::move(figures));
    }
    runProgress().clear();
    return run;
}

json printEmptyFrame(const EmptyFrameFigures& empty)
{
    std::printf("\nempty frame (camera, light, clear): %.2f us; memset of %d bytes: %.2f us; ratio %.2f\n",
                empty.frameMicroseconds, frameBytes, empty.memsetMicroseconds,
                empty.memsetMicroseconds > 0 ? empty.frameMicroseconds / empty.memsetMicroseconds : 0.0);
    return {{"microseconds", empty.frameMicroseconds}, {"memsetMicroseconds", empty.memsetMicroseconds}};
}

// The result as JSON, CSV and the report's copy; false when one could not be written.
bool writeResultFiles(const Options& o, const json& result)
{
    const std::string text = result.dump(2) + "\n";
    std::vector<std::pair<std::string, std::string>> files;
    if (!o.jsonFile.empty())
        files.emplace_back(o.jsonFile, text);
    if (!o.csvFile.empty())
        files.emplace_back(o.csvFile, resultCsv(result));
    if (!o.markdownFile.empty())
        files.emplace_back(o.markdownFile, resultMarkdown(result));
    if (!o.reportDir.empty())
        files.emplace_back(o.reportDir + "/result.json", text);
    bool written = true;
    for (const auto& [file, contents] : files)
        written = writeResultText(file, contents, o.meshes) && written;
    return written;
}

// The steps of a run, or of a comparison.
int run(int argc, char** argv)
{
    Options o;
    if (const std::optional<int> status = parseOptions(argc, argv, o))
        return *status;
    if (!o.makeMesh.empty()) {
        std::string error;
        if (writeFamilyMesh(o.makeMesh[1], o.makeMesh[0], error))
            return 0;
        std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
        return 1;
    }
    if (standardOutputClosed()) {
        std::fputs("kestrix-bench: cannot write to standard output: it is closed\n", stderr);
        return 1;
    }
    if (o.jsonFile == "-" || o.csvFile == "-" || o.markdownFile == "-")
        keepStandardOutputApart();
    if (!o.compare.empty())
        return compareFiles(o);
    if (o.standardSet) {
        applyStandardSet(o);
        o.meshes = installedStandardMeshes(o);
    }
    initLineTables();
    static std::uint8_t frame[frameBytes];
    FrameBuffer = frame;
    fillRowOffsetTable();
    const std::optional<std::vector<std::string>> pictureDirs = pictureFolders(o);
    if (!pictureDirs || !outputsWritable(o))
        return 1;

    const MachineMoment start = machineMoment();
    if (o.standardSet)
        o.meshes = standardSetMeshes(o);
    json result = resultHead(o);
    std::vector<std::string> paths = o.meshes;
    if (o.scaling) {
        const std::vector<std::string> family = familyMeshes(o);
        paths.insert(paths.end(), family.begin(), family.end());
    }
    const RunFigures run = benchMeshes(o, paths, *pictureDirs);
    result["meshes"] = run.meshes;
    if (run.empty)
        result["emptyFrame"] = printEmptyFrame(*run.empty);
    if (o.scaling && !run.family.empty())
        result["scaling"] = printScaling(run.family, o, run.empty ? run.empty->frameMicroseconds : 0.0);
    result["conditions"] = runConditions(start, machineMoment());
    if (o.standardSet)
        result["score"] = printStandardScore(run.meshes, o, result["machine"], result["conditions"]);
    std::fflush(stdout);

    int status = run.allLoaded && run.picturesWritten && run.allCopiesEnded ? 0 : 1;
    if (!writeResultFiles(o, result))
        status = 1;
    if (!o.reportDir.empty() && !writeReportPage(o.reportDir + "/result.json", o.reportDir))
        status = 1;
    return status;
}
}

int main(int argc, char** argv)
{
    // Out of memory anywhere (a huge mesh, a result file, a report) is a message, not an abort.
    prepareOutputs();
    try {
        const int status = run(argc, argv);
        std::string error;
        if (!finishStandardOutput(error)) {
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
            return 1;
        }
        return status;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrix-bench: out of memory\n");
        return 1;
    }
}
