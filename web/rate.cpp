// The rate of the web build under node, as kestrix-bench measures it natively
// (tools/bench/bench_run.h): node rate.js MESH SECONDS ROUNDS [MODE...] draws
// each mode from the start-up view on one thread for SECONDS, in ROUNDS
// rounds over the modes, and prints per mode the median triangles per second,
// for setting the WebAssembly rate beside the native one (README, "In a
// browser"). The kernels are those of the build: rate-simd.js takes SIMD's,
// or the generic ones where "generic" is among the arguments.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/frame.h"
#include "raster/cpu_path.h"
#include "raster/lines.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/bench_table.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: rate.js MESH SECONDS ROUNDS [MODE...]\n");
        return 2;
    }
    const double seconds = std::strtod(argv[2], nullptr);
    const int rounds = std::atoi(argv[3]);
    std::vector<int> modes;
    for (int i = 4; i < argc; ++i) {
        if (std::string(argv[i]) == "generic")
            useCpuPath(CpuPath::generic);
        else
            modes.push_back(std::atoi(argv[i]));
    }
    if (modes.empty())
        modes = {0, 1, 2, 3, 4, 5, 6};
    initLineTables();
    static std::uint8_t frame[frameBytes];
    FrameBuffer = frame;
    fillRowOffsetTable();
    Object object;
    try {
        object.loadAsc(argv[1], 1.0f);
        object.computeNormals();
    } catch (const RendererException& failure) {
        std::fprintf(stderr, "rate: %s\n", failure.message ? failure.message : "");
        return 1;
    }
    RenderThreads threads(1);
    FrameTeam team(object, threads);
    std::vector<std::vector<ModeFigures>> runs(modes.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < modes.size(); ++k)
            runs[k].push_back(measureMode(
                object, modes[k], ViewerPath::start, RunLength{0, seconds}, false, team, [] {}, [] {}));
    std::printf("path %s\n", cpuPathName(activeCpuPath()));
    for (std::size_t k = 0; k < modes.size(); ++k)
        std::printf("%d %.0f\n", modes[k], medianRound(runs[k]).trianglesPerSecond);
    return 0;
}
