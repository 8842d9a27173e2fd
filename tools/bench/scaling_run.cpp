#include "tools/bench/scaling_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tools/bench/data_paths.h"
#include "tools/bench/run_program.h"

namespace {
using json = nlohmann::ordered_json;
}

std::vector<std::string> familyMeshes(const Options& o)
{
    std::vector<std::string> paths;
    std::string sizes;
    for (const std::string& s : splitList(o.sizes)) {
        paths.push_back(o.cacheDir + "/family-" + s + ".asc");
        sizes += (sizes.empty() ? "" : ",") + s;
    }
    const std::vector<std::string> command = {
        "python3", dataFile("scripts/make_mesh_family.py"), "--out", o.cacheDir, "--sizes", sizes};
    // The generator keeps the meshes it made before (it says when it writes
    // one); its command is shown, whole so that it can be run again by hand,
    // when one is still to be made.
    if (!std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return std::filesystem::exists(p); }))
        std::fprintf(stderr, "kestrix-bench: python3 %s --out %s --sizes %s\n", command[1].c_str(), o.cacheDir.c_str(),
                     sizes.c_str());
    std::fflush(stdout);
    if (runProgram(command) != 0) {
        std::fprintf(stderr, "kestrix-bench: the mesh generator failed\n");
        std::exit(1);
    }
    return paths;
}

nlohmann::ordered_json printScaling(const std::vector<MeshFigures>& meshes, const Options& o, double emptyMicroseconds)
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
            scaling.push_back({{"mode", f.mode},
                               {"threads", f.threads},
                               {"triangles", mesh.triangles},
                               {"microsecondsPerFrame", us},
                               {"nanosecondsPerTriangle", perTriangle}});
            previousWork = work;
            previousTriangles = mesh.triangles;
        }
    }
    return scaling;
}
