// kestrix-bench: loads each mesh with the program's loader and normals, places
// the viewer as the program does at start-up and draws every chosen mode
// headless into a 640 × 480 frame for a fixed number of frames or seconds,
// printing triangles per second as the program defines them, where the frame's
// time goes, and whether a frame allocates. Same command, same figures.
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "display/frame.h"
#include "raster/lines.h"
#include "render/modes.h"
#include "scene/object.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/data_paths.h"
#include "tools/bench/json_out.h"
#include "tools/bench/png_image.h"

namespace {
const char usage[] =
    "usage: kestrix-bench MESH.asc... [options]\n"
    "       kestrix-bench --scaling [options]\n"
    "  --modes LIST    comma list of modes 0 to 6 (default 0,1,2,3,4,5,6)\n"
    "  --frames N      N timed frames per mode\n"
    "  --seconds S     as many frames as fit in S seconds per mode (default 1)\n"
    "  --path P        start (default): the start-up view every frame;\n"
    "                  orbit: the left arrow held; approach: `a` held\n"
    "  --png DIR       each mode's last frame as DIR/MESH-modeN.png in its palette\n"
    "  --json FILE     every figure as JSON\n"
    "  --quiet         without the loader's lines\n"
    "  --repeat R      R rounds over the modes; each row is the run of median speed\n"
    "  --no-split      only the timed frames: no shares, no visible count\n"
    "  --no-empty      without the empty frame against memset (half a second)\n"
    "  --scaling       meshes of 1k, 10k, 100k and 1M triangles from\n"
    "                  scripts/make_mesh_family.py: time per frame against triangles\n"
    "  --cache DIR     where --scaling keeps its meshes (default: the build tree;\n"
    "                  installed: $XDG_CACHE_HOME/kestrix or ~/.cache/kestrix)\n"
    "  --sizes LIST    the --scaling sizes (default 1k,10k,100k,1m)\n";

struct Options {
    std::vector<std::string> meshes;
    std::vector<int> modes{0, 1, 2, 3, 4, 5, 6};
    RunLength length;
    ViewerPath path = ViewerPath::start;
    std::string pathName = "start";
    std::string pngDir;
    std::string jsonFile;
    bool quiet = false;
    bool split = true;
    int repeats = 1;
    bool empty = true;
    bool scaling = false;
    std::string cacheDir = meshCacheFolder();
    std::string sizes = "1k,10k,100k,1m";
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "kestrix-bench: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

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

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (a == "--modes") {
            o.modes.clear();
            for (const std::string& m : splitList(next())) {
                char* end = nullptr;
                const long mode = std::strtol(m.c_str(), &end, 10);
                if (*end || mode < 0 || mode > 6)
                    fail("modes run from 0 to 6, not " + m);
                o.modes.push_back(int(mode));
            }
            if (o.modes.empty())
                fail("--modes names no mode");
        } else if (a == "--frames") {
            o.length.frames = std::atoi(next().c_str());
            if (o.length.frames <= 0)
                fail("--frames needs a count above 0");
        } else if (a == "--seconds") {
            o.length.seconds = std::atof(next().c_str());
            o.length.frames = 0;
            if (!(o.length.seconds > 0))
                fail("--seconds needs a time above 0");
        } else if (a == "--path") {
            o.pathName = next();
            if (o.pathName == "start")
                o.path = ViewerPath::start;
            else if (o.pathName == "orbit")
                o.path = ViewerPath::orbit;
            else if (o.pathName == "approach")
                o.path = ViewerPath::approach;
            else
                fail("unknown path " + o.pathName);
        } else if (a == "--png") {
            o.pngDir = next();
        } else if (a == "--json") {
            o.jsonFile = next();
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--no-empty") {
            o.empty = false;
        } else if (a == "--repeat") {
            o.repeats = std::atoi(next().c_str());
            if (o.repeats <= 0)
                fail("--repeat needs a count above 0");
        } else if (a == "--no-split") {
            o.split = false;
        } else if (a == "--scaling") {
            o.scaling = true;
        } else if (a == "--cache") {
            o.cacheDir = next();
        } else if (a == "--sizes") {
            o.sizes = next();
        } else if (a.size() > 1 && a[0] == '-') {
            fail("unknown option " + a);
        } else {
            o.meshes.push_back(a);
        }
    }
    if (o.meshes.empty() && !o.scaling)
        fail("no mesh given");
    return o;
}

// Runs the loader and the normals with standard output sent nowhere when quiet.
std::unique_ptr<Object> loadMesh(const std::string& path, bool quiet, std::string& failure)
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
        object->loadAsc(path.c_str(), 1.0f);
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

void setModePalette(const Object& object, int mode)
{
    switch (paletteForMode(mode)) {
    case ModePalette::grey: fillGreyPalette(); break;
    case ModePalette::colorTable: fillColorTablePalette(object); break;
    case ModePalette::none: break;
    }
}

std::string share(double value, bool measured)
{
    if (!measured)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value * 100.0);
    return text;
}

void printTableHead()
{
    std::printf("%4s %8s %13s %10s %9s %7s %7s %7s %7s %7s %7s %8s\n", "mode", "frames", "tris/s", "fps", "visible",
                "lit", "clear%", "xform%", "sort%", "raster%", "allocs", "spread%");
}

// spread: (fastest - slowest) / median of the rounds, below 0 for a single run.
void printRow(const ModeFigures& f, double spread)
{
    if (!f.failure.empty()) {
        std::printf("%4d   stopped: %s\n", f.mode, f.failure.c_str());
        return;
    }
    const bool sorted = f.mode >= 2 && f.mode <= 5;
    char visible[32] = "-";
    if (f.split)
        std::snprintf(visible, sizeof visible, "%.1f", f.visiblePerFrame);
    std::printf("%4d %8lld %13.0f %10.1f %9s %7lld %7s %7s %7s %7s %7llu %8s\n", f.mode, (long long)f.frames,
                f.trianglesPerSecond, f.framesPerSecond, visible, (long long)f.litPixels, share(f.clearShare, f.split).c_str(),
                share(f.transformShare, f.split).c_str(), share(f.sortShare, f.split && sorted).c_str(),
                share(f.rasterShare, f.split).c_str(), (unsigned long long)f.allocations,
                share(spread, spread >= 0).c_str());
}

void writeFigures(JsonOut& json, const ModeFigures& f, const std::vector<double>& rounds)
{
    json.beginObject();
    json.value("mode", f.mode);
    if (f.failure.empty())
        json.null("failure");
    else
        json.value("failure", f.failure);
    json.value("frames", (long long)f.frames).value("seconds", f.seconds);
    json.value("trianglesPerSecond", f.trianglesPerSecond).value("framesPerSecond", f.framesPerSecond);
    json.value("microsecondsPerFrame", f.framesPerSecond > 0 ? 1e6 / f.framesPerSecond : 0.0);
    json.value("visiblePerFrame", f.visiblePerFrame).value("litPixels", (long long)f.litPixels);
    json.value("clearShare", f.clearShare).value("transformShare", f.transformShare);
    json.value("sortShare", f.sortShare).value("rasterShare", f.rasterShare);
    json.value("allocations", (long long)f.allocations).value("pathRestarts", f.pathRestarts);
    json.beginArray("trianglesPerSecondRounds");
    for (double r : rounds)
        json.value(nullptr, r);
    json.endArray();
    json.endObject();
}

struct MeshFigures {
    std::string path;
    std::int32_t triangles = 0;
    std::int32_t vertices = 0;
    std::vector<ModeFigures> modes;            // per mode the round of median speed
    std::vector<std::vector<double>> rounds;  // per mode the speed of every round
};

// Every chosen mode of one loaded mesh, in rounds over the modes so that a
// slow moment of the machine spreads over all of them. With one round the
// table is printed as it goes.
MeshFigures benchMesh(Object& object, const std::string& path, const Options& o)
{
    MeshFigures mesh{path, object.triangleCount, object.vertexCount, {}, {}};
    std::printf("\nmesh %s: %d triangles, %d vertexes; path %s; ", path.c_str(), object.triangleCount,
                object.vertexCount, o.pathName.c_str());
    if (o.length.frames > 0)
        std::printf("%d frames per mode", o.length.frames);
    else
        std::printf("%g s per mode", o.length.seconds);
    if (o.repeats > 1)
        std::printf(", %d rounds", o.repeats);
    std::printf("\n");
    printTableHead();
    std::fflush(stdout);
    std::vector<std::vector<ModeFigures>> runs(o.modes.size());
    for (int round = 0; round < o.repeats; ++round) {
        for (std::size_t k = 0; k < o.modes.size(); ++k) {
            const int mode = o.modes[k];
            std::fprintf(stderr, "kestrix-bench: %s mode %d (%zu of %zu, round %d of %d)\n", meshName(path).c_str(),
                         mode, k + 1, o.modes.size(), round + 1, o.repeats);
            const bool last = round + 1 == o.repeats;
            runs[k].push_back(measureMode(object, mode, o.path, o.length, o.split, [&] {
                if (o.pngDir.empty() || !last)
                    return;
                setModePalette(object, mode);
                const std::string file = o.pngDir + "/" + meshName(path) + "-mode" + std::to_string(mode) + ".png";
                if (!writePalettePng(file, FrameBuffer, paletteColors))
                    std::fprintf(stderr, "kestrix-bench: cannot write %s\n", file.c_str());
            }));
            if (o.repeats == 1) {
                printRow(runs[k].back(), -1);
                std::fflush(stdout);
            }
        }
    }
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
        if (o.repeats > 1) {
            const double spread = median.trianglesPerSecond > 0 ? (ordered.back().trianglesPerSecond -
                                                                   ordered.front().trianglesPerSecond) /
                                                                      median.trianglesPerSecond
                                                                : 0;
            printRow(chosen, spread);
        }
        mesh.modes.push_back(chosen);
        mesh.rounds.push_back(speeds);
    }
    std::fflush(stdout);
    return mesh;
}

int parseSize(const std::string& s)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (*end == 'k' || *end == 'K')
        v *= 1000, ++end;
    else if (*end == 'm' || *end == 'M')
        v *= 1000000, ++end;
    if (*end || !(v >= 2))
        fail("a size such as 10k or 1m, not " + s);
    return int(v);
}

// The mesh family of the scaling run, made by the project's generator where it is not cached yet.
std::vector<std::string> familyMeshes(const Options& o)
{
    if (o.cacheDir.empty())
        fail("no home folder to keep the meshes in: give --cache DIR");
    std::filesystem::create_directories(o.cacheDir);
    std::vector<std::string> paths;
    std::string sizes;
    for (const std::string& s : splitList(o.sizes)) {
        parseSize(s);
        paths.push_back(o.cacheDir + "/family-" + s + ".asc");
        sizes += (sizes.empty() ? "" : ",") + s;
    }
    const std::string command = "python3 " + shellWord(dataFile("scripts/make_mesh_family.py")) + " --out " +
                                shellWord(o.cacheDir) + " --sizes " + shellWord(sizes) + " >&2";
    std::fprintf(stderr, "kestrix-bench: %s\n", command.c_str());
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "kestrix-bench: the mesh generator failed\n");
        std::exit(1);
    }
    return paths;
}

// Time per frame against triangles, per mode: the cost grows linearly when the
// time above the empty frame grows ten times for ten times the triangles. The
// step column is the time added per triangle added since the size before, which
// leaves out what every size costs alike (the pixels filled, the clear).
void printScaling(const std::vector<MeshFigures>& meshes, const Options& o, double emptyMicroseconds, JsonOut& json)
{
    const std::vector<int>& modes = o.modes;
    std::printf("\nscaling, path %s: time per frame against triangles (empty frame %.1f us)\n", o.pathName.c_str(),
                emptyMicroseconds);
    std::printf("%4s %10s %12s %12s %12s %10s\n", "mode", "triangles", "us/frame", "ns/triangle", "ns/step", "x per 10x");
    json.beginArray("scaling");
    for (std::size_t k = 0; k < modes.size(); ++k) {
        double previousWork = 0;
        double previousTriangles = 0;
        for (const MeshFigures& mesh : meshes) {
            const ModeFigures& f = mesh.modes[k];
            if (!f.failure.empty() || f.framesPerSecond <= 0) {
                std::printf("%4d %10d   stopped: %s\n", f.mode, mesh.triangles, f.failure.c_str());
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
            std::printf("%4d %10d %12.1f %12.2f %12s %10s\n", f.mode, mesh.triangles, us, perTriangle, step, growth);
            json.beginObject().value("mode", f.mode).value("triangles", mesh.triangles);
            json.value("microsecondsPerFrame", us).value("nanosecondsPerTriangle", perTriangle).endObject();
            previousWork = work;
            previousTriangles = mesh.triangles;
        }
    }
    json.endArray();
}
}

int main(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);
    initLineTables();
    static std::uint8_t frame[frameBytes];
    FrameBuffer = frame;
    fillRowOffsetTable();
    if (!o.pngDir.empty())
        std::filesystem::create_directories(o.pngDir);

    std::vector<std::string> paths = o.meshes;
    if (o.scaling) {
        const std::vector<std::string> family = familyMeshes(o);
        paths.insert(paths.end(), family.begin(), family.end());
    }

    JsonOut json;
    json.beginObject();
    json.value("frameWidth", frameWidth).value("frameHeight", frameHeight).value("path", o.pathName);
    json.value("rounds", o.repeats);
    if (o.length.frames > 0)
        json.value("framesPerMode", o.length.frames);
    else
        json.value("secondsPerMode", o.length.seconds);
    json.beginArray("meshes");
    int status = 0;
    bool emptyMeasured = false;
    EmptyFrameFigures empty;
    std::vector<MeshFigures> family;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string& path = paths[index];
        std::string failure;
        std::unique_ptr<Object> object = loadMesh(path, o.quiet, failure);
        if (!object) {
            std::printf("\nmesh %s: not loaded: %s\n", path.c_str(), failure.c_str());
            json.beginObject().value("file", path).value("failure", failure).endObject();
            status = 1;
            continue;
        }
        if (!emptyMeasured && o.empty) {
            empty = measureEmptyFrame(*object, 0.5);
            emptyMeasured = true;
        }
        MeshFigures mesh = benchMesh(*object, path, o);
        json.beginObject().value("file", path).null("failure");
        json.value("triangles", mesh.triangles).value("vertices", mesh.vertices);
        json.beginArray("modes");
        for (std::size_t k = 0; k < mesh.modes.size(); ++k)
            writeFigures(json, mesh.modes[k], mesh.rounds[k]);
        json.endArray().endObject();
        if (index >= o.meshes.size())
            family.push_back(std::move(mesh));
    }
    json.endArray();
    if (emptyMeasured) {
        std::printf("\nempty frame (camera, light, clear): %.2f us; memset of %d bytes: %.2f us; ratio %.2f\n",
                    empty.frameMicroseconds, frameBytes, empty.memsetMicroseconds,
                    empty.memsetMicroseconds > 0 ? empty.frameMicroseconds / empty.memsetMicroseconds : 0.0);
        json.beginObject("emptyFrame").value("microseconds", empty.frameMicroseconds);
        json.value("memsetMicroseconds", empty.memsetMicroseconds).endObject();
    }
    if (o.scaling && !family.empty())
        printScaling(family, o, empty.frameMicroseconds, json);
    json.endObject();
    std::fflush(stdout);
    if (!o.jsonFile.empty()) {
        std::ofstream out(o.jsonFile);
        out << json.text();
        if (!out) {
            std::fprintf(stderr, "kestrix-bench: cannot write %s\n", o.jsonFile.c_str());
            status = 1;
        }
    }
    return status;
}
