// kestrix-bench: loads each mesh with the program's loader and normals, places
// the viewer as the program does at start-up and draws every chosen mode
// headless into a 640 × 480 frame for a fixed number of frames or seconds,
// printing triangles per second as the program defines them, where the frame's
// time goes, and whether a frame allocates. Same command, same figures.
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/frame.h"
#include "raster/lines.h"
#include "render/modes.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/compare.h"
#include "tools/bench/data_paths.h"
#include "tools/bench/file_hash.h"
#include "tools/bench/png_image.h"
#include "tools/bench/provenance.h"
#include "tools/bench/report.h"
#include "tools/bench/result_file.h"
#include "tools/bench/run_program.h"
#include "tools/command_line.h"
#include "version.h"

namespace {
using json = nlohmann::ordered_json;

struct Options {
    std::vector<std::string> meshes;
    std::vector<int> modes{0, 1, 2, 3, 4, 5, 6};
    RunLength length;
    ViewerPath path = ViewerPath::start;
    std::string pathName = "start";
    std::vector<int> threadCounts{1};  // resolved, ascending, each once
    bool threadColumns = false;        // whether the table shows the thread count and the speed-up
    std::string pngDir;
    std::string jsonFile;
    std::string csvFile;
    std::string reportDir;
    bool quiet = false;
    bool split = true;
    int repeats = 1;
    bool empty = true;
    bool scaling = false;
    std::string cacheDir = meshCacheFolder();
    std::string sizes = "1k,10k,100k,1m";
    std::vector<std::string> compare;
    json commandLine = json::array();
};

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

std::optional<int> parseModeNumber(const std::string& text)
{
    char* end = nullptr;
    const long mode = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || mode < 0 || mode > 6)
        return std::nullopt;
    return int(mode);
}

// A size of the scaling family such as 10k or 1m, at least 2 triangles.
std::optional<int> parseSize(const std::string& s)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str())
        return std::nullopt;
    if (*end == 'k' || *end == 'K')
        v *= 1000, ++end;
    else if (*end == 'm' || *end == 'M')
        v *= 1000000, ++end;
    if (*end || !(v >= 2) || v > 1e9)
        return std::nullopt;
    return int(v);
}

// Each item of a comma list through parse; the message names the first item it refuses.
template <class Parse>
std::string listFault(const std::string& text, Parse parse, const std::string& what)
{
    const std::vector<std::string> items = splitList(text);
    if (items.empty())
        return "the list is empty";
    for (const std::string& item : items) {
        if (!parse(item))
            return "not " + what + ": " + item;
    }
    return "";
}

// The options as the tool takes them; nothing when it is to go on, else the exit status.
std::optional<int> parseOptions(int argc, char** argv, Options& o)
{
    CLI::App app("Draws meshes headless with the program's own frames and prints repeatable speed figures.",
                 "kestrix-bench");
    app.set_version_flag("--version", std::string("kestrix-bench ") + kestrixVersion, "Print the version and exit");
    std::string modes, threads, seconds;
    auto* meshOption = app.add_option("MESH", o.meshes, "The .asc meshes to draw")->type_name("MESH.asc");
    auto* modesOption = app.add_option("--modes", modes, "Comma list of modes 0 to 6 (default 0,1,2,3,4,5,6)")
        ->type_name("LIST")
        ->check(textCheck([](const std::string& text) { return listFault(text, parseModeNumber, "a mode from 0 to 6"); }));
    auto* framesOption = app.add_option("--frames", o.length.frames, "N timed frames per mode")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->type_name("N");
    auto* secondsOption = app.add_option("--seconds", seconds, "As many frames as fit in S seconds per mode (default 1)")
        ->type_name("S")
        ->check(textCheck([](const std::string& text) {
            char* end = nullptr;
            const double s = std::strtod(text.c_str(), &end);
            return end != text.c_str() && !*end && s > 0 && std::isfinite(s) ? std::string()
                                                                              : "a time above 0 seconds, not " + text;
        }));
    framesOption->excludes(secondsOption);
    app.add_option("--path", o.pathName,
                   "start (default): the start-up view every frame; orbit: the left arrow held; approach: `a` held")
        ->check(CLI::IsMember({"start", "orbit", "approach"}))
        ->type_name("PATH");
    auto* threadsOption = app.add_option("--threads", threads,
                                         "Comma list of drawing thread counts, 1 to " + std::to_string(maxThreadCount) +
                                             " or 0 for every CPU; every mode is drawn at each (default 1)")
        ->type_name("LIST")
        ->check(textCheck([](const std::string& text) {
            return listFault(text, parseThreadCount,
                             "a thread count (0 or 1 to " + std::to_string(maxThreadCount) + ")");
        }));
    auto* pngOption = app.add_option("--png", o.pngDir, "Each mode's last frame as DIR/MESH-modeN.png in its palette")
        ->type_name("DIR");
    auto* jsonOption = app.add_option("--json", o.jsonFile, "Every figure, and where it comes from, as JSON")
        ->type_name("FILE");
    auto* csvOption = app.add_option("--csv", o.csvFile, "The figures as CSV: one row per mesh, mode and thread count")
        ->type_name("FILE");
    app.add_option("--report", o.reportDir,
                   "A page to open offline: DIR/index.html with the frames and plots; with --compare, the two side by side")
        ->type_name("DIR");
    app.add_flag("--quiet", o.quiet, "Without the loader's lines");
    auto* repeatOption = app.add_option("--repeat", o.repeats, "R rounds over the modes; each row is the run of median speed")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->type_name("N");
    app.add_flag("--no-split", [&](std::int64_t) { o.split = false; }, "Only the timed frames: no shares, no visible count");
    app.add_flag("--no-empty", [&](std::int64_t) { o.empty = false; }, "Without the empty frame against memset (half a second)");
    auto* scalingOption = app.add_flag("--scaling", o.scaling,
                                       "Meshes of 1k, 10k, 100k and 1M triangles from the mesh generator "
                                       "make_mesh_family.py: time per frame against triangles");
    app.add_option("--cache", o.cacheDir,
                   "Where --scaling keeps its meshes (default: the build tree; installed: $XDG_CACHE_HOME/kestrix or "
                   "~/.cache/kestrix)")
        ->type_name("DIR");
    app.add_option("--sizes", o.sizes, "The --scaling sizes (default 1k,10k,100k,1m)")
        ->type_name("LIST")
        ->check(textCheck([](const std::string& text) { return listFault(text, parseSize, "a size such as 10k or 1m"); }));
    auto* compareOption = app.add_option("--compare", o.compare,
                                         "Two results of --json, A and B: per mesh and mode both rates and B ÷ A, "
                                         "and what differs between them")
        ->expected(2)
        ->type_name("A.json B.json");
    for (CLI::Option* run : {meshOption, modesOption, framesOption, secondsOption, threadsOption, pngOption, jsonOption,
                             csvOption, repeatOption, scalingOption})
        compareOption->excludes(run);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return status;
    for (int i = 0; i < argc; ++i)
        o.commandLine.push_back(argv[i]);
    if (o.compare.empty() && o.meshes.empty() && !o.scaling) {
        std::fprintf(stderr, "kestrix-bench: no mesh given\nRun with --help for the options.\n");
        return commandLineStatus;
    }
    if (o.scaling && o.cacheDir.empty()) {
        std::fprintf(stderr, "kestrix-bench: no home folder to keep the meshes in: give --cache DIR\n");
        return commandLineStatus;
    }
    if (!modes.empty()) {
        o.modes.clear();
        for (const std::string& m : splitList(modes))
            o.modes.push_back(*parseModeNumber(m));
    }
    if (!seconds.empty()) {
        o.length.seconds = std::strtod(seconds.c_str(), nullptr);
        o.length.frames = 0;
    }
    o.path = o.pathName == "orbit" ? ViewerPath::orbit : o.pathName == "approach" ? ViewerPath::approach : ViewerPath::start;
    if (!threads.empty()) {
        o.threadCounts.clear();
        for (const std::string& t : splitList(threads))
            o.threadCounts.push_back(*parseThreadCount(t));
        std::sort(o.threadCounts.begin(), o.threadCounts.end());
        o.threadCounts.erase(std::unique(o.threadCounts.begin(), o.threadCounts.end()), o.threadCounts.end());
        o.threadColumns = o.threadCounts != std::vector<int>{1};
    }
    return std::nullopt;
}

// Runs the loader (on up to threads threads) and the normals with standard output sent nowhere when quiet.
std::unique_ptr<Object> loadMesh(const std::string& path, bool quiet, int threads, std::string& failure)
{
    std::fflush(stdout);
    std::cout.flush();
    int saved = -1;
    if (quiet) {
        saved = dup(STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) {
            dup2(nowhere, STDOUT_FILENO);
            close(nowhere);
        }
    }
    auto object = std::make_unique<Object>();
    try {
        object->loadAsc(path.c_str(), 1.0f, threads);
        object->computeNormals();
    } catch (const RendererException* e) {
        failure = e->message ? e->message : "";
    } catch (const RendererException& e) {
        failure = e.message ? e.message : "";
    }
    std::fflush(stdout);
    std::cout.flush();
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (!failure.empty())
        object.reset();
    return object;
}

std::string meshName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".asc") == 0)
        name.resize(name.size() - 4);
    return name;
}

std::string share(double value, bool measured)
{
    if (!measured)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value * 100.0);
    return text;
}

// Modes 2 to 5 draw through the depth sort; the others have no sort share.
bool sortsTriangles(int mode)
{
    return mode >= 2 && mode <= 5;
}

// The table's columns; the thread count and the speed-up over one thread only
// when the run has other counts than 1, so that a run on one thread reads as before.
void printTableHead(bool threadColumns)
{
    std::printf("%4s ", "mode");
    if (threadColumns)
        std::printf("%7s ", "threads");
    std::printf("%8s %13s ", "frames", "tris/s");
    if (threadColumns)
        std::printf("%7s ", "speedup");
    std::printf("%10s %9s %7s %7s %7s %7s %7s %7s %8s\n", "fps", "visible", "lit", "clear%", "xform%", "sort%",
                "raster%", "allocs", "spread%");
}

// spread: (fastest - slowest) / median of the rounds, below 0 for a single run;
// speedup: over the same mode on one thread, below 0 where there is none.
void printRow(const ModeFigures& f, double spread, double speedup, bool threadColumns)
{
    std::printf("%4d ", f.mode);
    if (threadColumns)
        std::printf("%7d ", f.threads);
    if (!f.failure.empty()) {
        std::printf("  stopped: %s\n", f.failure.c_str());
        return;
    }
    char visible[32] = "-";
    if (f.split)
        std::snprintf(visible, sizeof visible, "%.1f", f.visiblePerFrame);
    std::printf("%8lld %13.0f ", (long long)f.frames, f.trianglesPerSecond);
    if (threadColumns) {
        char ratio[32] = "-";
        if (speedup >= 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", speedup);
        std::printf("%7s ", ratio);
    }
    std::printf("%10.1f %9s %7lld %7s %7s %7s %7s %7llu %8s\n", f.framesPerSecond, visible, (long long)f.litPixels,
                share(f.clearShare, f.shares).c_str(), share(f.transformShare, f.shares).c_str(),
                share(f.sortShare, f.shares && sortsTriangles(f.mode)).c_str(), share(f.rasterShare, f.shares).c_str(),
                (unsigned long long)f.allocations, share(spread, spread >= 0).c_str());
}

json measuredOrNull(double value, bool measured)
{
    return measured ? json(value) : json();
}

json resultFields(const ModeFigures& f, const std::vector<double>& rounds, double speedup)
{
    return {{"mode", f.mode},
            {"threads", f.threads},
            {"failure", f.failure.empty() ? json() : json(f.failure)},
            {"frames", f.frames},
            {"seconds", f.seconds},
            {"trianglesPerSecond", f.trianglesPerSecond},
            {"speedup", speedup >= 0 ? json(speedup) : json()},
            {"framesPerSecond", f.framesPerSecond},
            {"microsecondsPerFrame", f.framesPerSecond > 0 ? json(1e6 / f.framesPerSecond) : json()},
            {"visiblePerFrame", measuredOrNull(f.visiblePerFrame, f.split)},
            {"litPixels", f.litPixels},
            {"clearShare", measuredOrNull(f.clearShare, f.shares)},
            {"transformShare", measuredOrNull(f.transformShare, f.shares)},
            {"sortShare", measuredOrNull(f.sortShare, f.shares && sortsTriangles(f.mode))},
            {"rasterShare", measuredOrNull(f.rasterShare, f.shares)},
            {"allocations", f.allocations},
            {"pathRestarts", f.pathRestarts},
            {"trianglesPerSecondRounds", rounds}};
}

// The options that shape the figures, as the result records them.
json optionFields(const Options& o)
{
    json options = {{"frames", o.length.frames > 0 ? json(o.length.frames) : json()},
                    {"seconds", o.length.frames > 0 ? json() : json(o.length.seconds)},
                    {"path", o.pathName},
                    {"threads", o.threadCounts},
                    {"modes", o.modes},
                    {"rounds", o.repeats},
                    {"split", o.split},
                    {"scaling", o.scaling}};
    if (o.scaling)
        options["sizes"] = o.sizes;
    return options;
}

struct MeshFigures {
    std::string path;
    std::int32_t triangles = 0;
    std::int32_t vertices = 0;
    // Per mode and thread count, modes outside: the round of median speed, the
    // speed of every round, and the speed-up over one thread (below 0 without one).
    std::vector<ModeFigures> results;
    std::vector<std::vector<double>> rounds;
    std::vector<double> speedups;
};

// The speed-up of each result over the same mode's result on one thread.
std::vector<double> speedupsOver(const std::vector<ModeFigures>& results)
{
    std::vector<double> speedups;
    for (const ModeFigures& f : results) {
        double speedup = -1;
        for (const ModeFigures& one : results) {
            if (one.mode == f.mode && one.threads == 1 && one.failure.empty() && f.failure.empty() &&
                one.trianglesPerSecond > 0)
                speedup = f.trianglesPerSecond / one.trianglesPerSecond;
        }
        speedups.push_back(speedup);
    }
    return speedups;
}

// Each mode's last frame as a palette PNG into every folder that wants one.
void writeFramePictures(const Object& object, const std::string& path, int mode, const std::vector<std::string>& dirs)
{
    if (dirs.empty())
        return;
    fillModePalette(object, mode);
    for (const std::string& dir : dirs) {
        const std::string file = dir + "/" + meshName(path) + "-mode" + std::to_string(mode) + ".png";
        if (!writePalettePng(file, FrameBuffer, paletteColors))
            std::fprintf(stderr, "kestrix-bench: cannot write %s\n", file.c_str());
    }
}

// Every chosen mode of one loaded mesh at every thread count, in rounds over
// the modes so that a slow moment of the machine spreads over all of them, and
// the counts of one mode one after the other, so that their ratio is measured
// in the same moment. With one round the table is printed as it goes.
MeshFigures benchMesh(Object& object, const std::string& path, const Options& o,
                      const std::vector<std::unique_ptr<RenderThreads>>& pools, const std::vector<std::string>& pictureDirs)
{
    MeshFigures mesh{path, object.triangleCount, object.vertexCount, {}, {}, {}};
    std::printf("\nmesh %s: %d triangles, %d vertexes; path %s; ", path.c_str(), object.triangleCount,
                object.vertexCount, o.pathName.c_str());
    if (o.length.frames > 0)
        std::printf("%d frames per mode", o.length.frames);
    else
        std::printf("%g s per mode", o.length.seconds);
    if (o.repeats > 1)
        std::printf(", %d rounds", o.repeats);
    if (o.threadColumns) {
        std::printf(", threads");
        for (std::size_t t = 0; t < pools.size(); ++t)
            std::printf("%s%d", t ? "," : " ", pools[t]->count());
    }
    std::printf("\n");
    printTableHead(o.threadColumns);
    std::fflush(stdout);
    const std::size_t counts = pools.size();
    std::vector<std::vector<ModeFigures>> runs(o.modes.size() * counts);
    for (int round = 0; round < o.repeats; ++round) {
        for (std::size_t k = 0; k < o.modes.size(); ++k) {
            const int mode = o.modes[k];
            for (std::size_t t = 0; t < counts; ++t) {
                const int count = pools[t]->count();
                const std::string threads =
                    o.threadColumns ? ", " + std::to_string(count) + (count == 1 ? " thread" : " threads") : "";
                std::fprintf(stderr, "kestrix-bench: %s mode %d%s (%zu of %zu, round %d of %d)\n",
                             meshName(path).c_str(), mode, threads.c_str(), k * counts + t + 1, runs.size(), round + 1,
                             o.repeats);
                // Every count draws the same frame: it is written once, from the first.
                const bool pictures = round + 1 == o.repeats && t == 0;
                std::vector<ModeFigures>& run = runs[k * counts + t];
                run.push_back(measureMode(object, mode, o.path, o.length, o.split, *pools[t], [&] {
                    if (pictures)
                        writeFramePictures(object, path, mode, pictureDirs);
                }));
                if (o.repeats == 1) {
                    printRow(run.back(), -1, speedupsOver({runs[k * counts].back(), run.back()})[1], o.threadColumns);
                    std::fflush(stdout);
                }
            }
        }
    }
    std::vector<double> spreads;
    for (std::vector<ModeFigures>& r : runs) {
        std::vector<double> speeds;
        for (const ModeFigures& f : r)
            speeds.push_back(f.trianglesPerSecond);
        std::vector<ModeFigures> ordered = r;
        std::sort(ordered.begin(), ordered.end(),
                  [](const ModeFigures& a, const ModeFigures& b) { return a.trianglesPerSecond < b.trianglesPerSecond; });
        const ModeFigures& median = ordered[ordered.size() / 2];
        std::uint64_t allocations = 0;
        std::string failure;
        for (const ModeFigures& f : r) {
            allocations += f.allocations;
            if (failure.empty())
                failure = f.failure;
        }
        ModeFigures chosen = median;
        chosen.allocations = allocations;
        chosen.failure = failure;
        spreads.push_back(median.trianglesPerSecond > 0
                              ? (ordered.back().trianglesPerSecond - ordered.front().trianglesPerSecond) /
                                    median.trianglesPerSecond
                              : 0);
        mesh.results.push_back(chosen);
        mesh.rounds.push_back(speeds);
    }
    mesh.speedups = speedupsOver(mesh.results);
    if (o.repeats > 1) {
        for (std::size_t i = 0; i < mesh.results.size(); ++i)
            printRow(mesh.results[i], spreads[i], mesh.speedups[i], o.threadColumns);
    }
    std::fflush(stdout);
    return mesh;
}

// The mesh family of the scaling run, made by the project's generator where it is not cached yet.
std::vector<std::string> familyMeshes(const Options& o)
{
    std::vector<std::string> paths;
    std::string sizes;
    for (const std::string& s : splitList(o.sizes)) {
        paths.push_back(o.cacheDir + "/family-" + s + ".asc");
        sizes += (sizes.empty() ? "" : ",") + s;
    }
    const std::vector<std::string> command = {"python3", dataFile("scripts/make_mesh_family.py"), "--out",
                                              o.cacheDir, "--sizes", sizes};
    std::fprintf(stderr, "kestrix-bench: python3 %s --out %s --sizes %s\n", command[1].c_str(), o.cacheDir.c_str(),
                 sizes.c_str());
    std::fflush(stdout);
    if (runProgram(command) != 0) {
        std::fprintf(stderr, "kestrix-bench: the mesh generator failed\n");
        std::exit(1);
    }
    return paths;
}

// Time per frame against triangles, per mode: the cost grows linearly when the
// time above the empty frame grows ten times for ten times the triangles. The
// step column is the time added per triangle added since the size before, which
// leaves out what every size costs alike (the pixels filled, the clear).
json printScaling(const std::vector<MeshFigures>& meshes, const Options& o, double emptyMicroseconds)
{
    std::printf("\nscaling, path %s: time per frame against triangles (empty frame %.1f us)\n", o.pathName.c_str(),
                emptyMicroseconds);
    std::printf("%4s ", "mode");
    if (o.threadColumns)
        std::printf("%7s ", "threads");
    std::printf("%10s %12s %12s %12s %10s\n", "triangles", "us/frame", "ns/triangle", "ns/step", "x per 10x");
    json scaling = json::array();
    for (std::size_t k = 0; k < meshes.front().results.size(); ++k) {
        double previousWork = 0;
        double previousTriangles = 0;
        for (const MeshFigures& mesh : meshes) {
            const ModeFigures& f = mesh.results[k];
            std::printf("%4d ", f.mode);
            if (o.threadColumns)
                std::printf("%7d ", f.threads);
            if (!f.failure.empty() || f.framesPerSecond <= 0) {
                std::printf("%10d   stopped: %s\n", mesh.triangles, f.failure.c_str());
                previousTriangles = 0;
                continue;
            }
            const double us = 1e6 / f.framesPerSecond;
            const double work = std::max(0.0, us - emptyMicroseconds);
            const double perTriangle = mesh.triangles > 0 ? work * 1000.0 / mesh.triangles : 0;
            char growth[32] = "-";
            char step[32] = "-";
            if (previousTriangles > 0 && previousWork > 0 && mesh.triangles > previousTriangles) {
                std::snprintf(growth, sizeof growth, "%.2f",
                              (work / previousWork) * (10.0 * previousTriangles / double(mesh.triangles)));
                std::snprintf(step, sizeof step, "%.2f",
                              (work - previousWork) * 1000.0 / (double(mesh.triangles) - previousTriangles));
            }
            std::printf("%10d %12.1f %12.2f %12s %10s\n", mesh.triangles, us, perTriangle, step, growth);
            scaling.push_back({{"mode", f.mode}, {"threads", f.threads}, {"triangles", mesh.triangles},
                               {"microsecondsPerFrame", us}, {"nanosecondsPerTriangle", perTriangle}});
            previousWork = work;
            previousTriangles = mesh.triangles;
        }
    }
    return scaling;
}

bool makeFolder(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "kestrix-bench: cannot make the folder %s: %s\n", dir.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

// --compare: both results read, the comparison printed and, with --report, drawn.
int compareFiles(const Options& o)
{
    std::string error;
    const std::optional<json> a = readResult(o.compare[0], error);
    const std::optional<json> b = a ? readResult(o.compare[1], error) : std::nullopt;
    if (!b) {
        std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
        return 1;
    }
    const json comparison = compareResults(*a, o.compare[0], *b, o.compare[1]);
    printComparison(comparison, std::cout);
    std::cout.flush();
    if (o.reportDir.empty())
        return 0;
    const std::string file = o.reportDir + "/comparison.json";
    if (!makeFolder(o.reportDir) || !writeTextFile(file, comparison.dump(2) + "\n")) {
        std::fprintf(stderr, "kestrix-bench: cannot write %s\n", file.c_str());
        return 1;
    }
    if (!writeReport(file, o.reportDir, error)) {
        std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "kestrix-bench: the report is %s/index.html\n", o.reportDir.c_str());
    return 0;
}
}

int main(int argc, char** argv)
{
    Options o;
    if (const std::optional<int> status = parseOptions(argc, argv, o))
        return *status;
    if (!o.compare.empty())
        return compareFiles(o);
    initLineTables();
    static std::uint8_t frame[frameBytes];
    FrameBuffer = frame;
    fillRowOffsetTable();

    std::vector<std::string> pictureDirs;
    if (!o.pngDir.empty())
        pictureDirs.push_back(o.pngDir);
    if (!o.reportDir.empty())
        pictureDirs.push_back(o.reportDir + "/frames");
    for (const std::string& dir : pictureDirs) {
        if (!makeFolder(dir))
            return 1;
    }
    if (o.scaling && !makeFolder(o.cacheDir))
        return 1;

    json result = {{"schema", resultSchema},
                   {"tool", "kestrix-bench"},
                   {"date", isoDate(std::time(nullptr))},
                   {"commandLine", o.commandLine},
                   {"machine", machineFields()},
                   {"build", buildFields()},
                   {"options", optionFields(o)},
                   {"frameWidth", frameWidth},
                   {"frameHeight", frameHeight}};

    std::vector<std::string> paths = o.meshes;
    if (o.scaling) {
        const std::vector<std::string> family = familyMeshes(o);
        paths.insert(paths.end(), family.begin(), family.end());
    }
    // One set of drawing threads per count, started once for the whole run.
    std::vector<std::unique_ptr<RenderThreads>> pools;
    for (int count : o.threadCounts)
        pools.push_back(std::make_unique<RenderThreads>(count));

    json meshes = json::array();
    int status = 0;
    bool emptyMeasured = false;
    EmptyFrameFigures empty;
    std::vector<MeshFigures> family;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string& path = paths[index];
        const std::optional<std::string> sha256 = sha256OfFile(path);
        json mesh = {{"path", path}, {"name", meshName(path)}, {"sha256", sha256 ? json(*sha256) : json()}};
        std::string failure;
        std::unique_ptr<Object> object = loadMesh(path, o.quiet, o.threadCounts.back(), failure);
        if (!object) {
            std::printf("\nmesh %s: not loaded: %s\n", path.c_str(), failure.c_str());
            mesh["failure"] = failure;
            meshes.push_back(mesh);
            status = 1;
            continue;
        }
        if (!emptyMeasured && o.empty) {
            empty = measureEmptyFrame(*object, 0.5);
            emptyMeasured = true;
        }
        MeshFigures figures = benchMesh(*object, path, o, pools, pictureDirs);
        mesh["triangles"] = figures.triangles;
        mesh["vertices"] = figures.vertices;
        mesh["failure"] = nullptr;
        json results = json::array();
        for (std::size_t k = 0; k < figures.results.size(); ++k)
            results.push_back(resultFields(figures.results[k], figures.rounds[k], figures.speedups[k]));
        mesh["results"] = results;
        meshes.push_back(mesh);
        if (index >= o.meshes.size())
            family.push_back(std::move(figures));
    }
    result["meshes"] = meshes;
    if (emptyMeasured) {
        std::printf("\nempty frame (camera, light, clear): %.2f us; memset of %d bytes: %.2f us; ratio %.2f\n",
                    empty.frameMicroseconds, frameBytes, empty.memsetMicroseconds,
                    empty.memsetMicroseconds > 0 ? empty.frameMicroseconds / empty.memsetMicroseconds : 0.0);
        result["emptyFrame"] = {{"microseconds", empty.frameMicroseconds},
                                {"memsetMicroseconds", empty.memsetMicroseconds}};
    }
    if (o.scaling && !family.empty())
        result["scaling"] = printScaling(family, o, empty.frameMicroseconds);
    std::fflush(stdout);

    const std::string text = result.dump(2) + "\n";
    std::vector<std::pair<std::string, std::string>> files;
    if (!o.jsonFile.empty())
        files.emplace_back(o.jsonFile, text);
    if (!o.csvFile.empty())
        files.emplace_back(o.csvFile, resultCsv(result));
    if (!o.reportDir.empty())
        files.emplace_back(o.reportDir + "/result.json", text);
    for (const auto& [file, contents] : files) {
        if (!writeTextFile(file, contents)) {
            std::fprintf(stderr, "kestrix-bench: cannot write %s\n", file.c_str());
            status = 1;
        }
    }
    if (!o.reportDir.empty()) {
        std::string error;
        if (writeReport(o.reportDir + "/result.json", o.reportDir, error)) {
            std::fprintf(stderr, "kestrix-bench: the report is %s/index.html\n", o.reportDir.c_str());
        } else {
            std::fprintf(stderr, "kestrix-bench: %s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}
