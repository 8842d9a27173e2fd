// The frame on teams of every size, against the team the pipeline picks: the
// figures behind the rule that chooses how many threads draw a frame
// (render/team_size.cpp). First the team's own cost: a frame with nothing to
// draw (the sample seen with its back to the viewer, every vertex behind the
// eye) on teams of each size, beside one thread, and a job of the barriers alone.
//   team_bench [MESH...] [--sizes 1,2,4,8,15] [--modes 0,...,6]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "render/draw_frame.h"
#include "render/frame_pipeline.h"
#include "render/frame_team.h"
#include "render/render_threads.h"
#include "render/team_size.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
// Cuts the list at its commas, so "1,2,4" gives 1, 2 and 4. An empty list gives no values, and a
// piece that does not start with a number reads as 0.
std::vector<int> numbers(const std::string& list)
{
    std::vector<int> values;
    for (std::size_t at = 0; at < list.size();) {
        // With no comma left, find gives npos, which min brings down to the list's length. The
        // last piece then ends there, and the step past it ends the loop.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        values.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return values;
}

// Microseconds per frame: the median of seven batches of at least 40 ms.
template <typename Draw>
double microsecondsPerFrame(Draw draw)
{
    using Clock = std::chrono::steady_clock;
    // One draw goes untimed, so that the costs of a first run do not land in the first batch.
    draw();
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        int frames = 0;
        const Clock::time_point start = Clock::now();
        double elapsed = 0;
        // The test comes after the draw, so a batch holds at least one frame and the division
        // below is never by zero. A 10 µs frame is drawn up to about 4000 times, a 50 ms frame
        // once.
        do {
            draw();
            ++frames;
            elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        } while (elapsed < 40000);
        batches.push_back(elapsed / frames);
    }
    std::sort(batches.begin(), batches.end());
    // Of seven sorted batches this is the fourth, so a few disturbed ones do not shift the result.
    return batches[batches.size() / 2];
}

void printTeamCost(RenderThreads& threads, const std::vector<int>& sizes, const std::vector<int>& modes)
{
    Object object;
    if (!loadQuietly(object, std::string(KESTRIX_SOURCE_DIR) + "/assets/sample.asc"))
        return;
    Viewer viewer;
    viewer.place(object);
    // Set up once, outside the timing, and kept changeable so that the camera can be turned.
    FrameSetup setup = startFrame(object, viewer);
    // The same eye, looking the other way: every vertex lies behind it.
    const float* eye = setup.camera.eye;
    const float* target = setup.camera.target;
    // The target is mirrored through the eye: with the eye at 5 and the target at 2 on one axis,
    // the new target is 8, as far away on the other side.
    setup.camera.setLookAt(eye[0], eye[1], eye[2], 2 * eye[0] - target[0], 2 * eye[1] - target[1],
                           2 * eye[2] - target[2]);
    FrameTeam team(object, threads, threads.count());
    std::printf("the team's own cost: microseconds per frame with nothing to draw, by team size\n");
    std::printf("mode");
    for (int size : sizes)
        std::printf(" %8d", size);
    std::printf("\n");
    for (int mode : modes) {
        std::printf("%4d", mode);
        for (int size : sizes)
            std::printf(" %8.2f",
                        microsecondsPerFrame([&] { drawModeOnTeam(team, mode, setup.camera, setup.light, size); }));
        std::printf("\n");
    }
    constexpr int stages = 8;
    std::printf("jobs of %d barriers", stages);
    for (int size : sizes)
        std::printf(" %8.2f", microsecondsPerFrame([&] {
                        // Each member does nothing but sync eight times, so the figure is the cost
                        // of handing out and ending a job plus eight barriers.
                        threads.run(size, [](const TeamMember& member) {
                            for (int s = 0; s < stages; ++s)
                                member.sync();
                        });
                    }));
    std::printf("\n\n");
}
}

int main(int argc, char** argv)
{
    std::vector<std::string> meshes;
    std::vector<int> sizes{1, 2, 3, 4, 6, 8, 12, 15};
    std::vector<int> modes{0, 1, 2, 3, 4, 5, 6};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, with no value after it, falls through and is taken as a mesh name.
        if (arg == "--sizes" && i + 1 < argc)
            sizes = numbers(argv[++i]);
        else if (arg == "--modes" && i + 1 < argc)
            modes = numbers(argv[++i]);
        else
            meshes.push_back(arg);
    }
    if (meshes.empty())
        for (const char* name : {"sphere-1k.asc", "cubes-500.asc", "torus-10k.asc", "terrain-100k.asc", "blob-1m.asc"})
            meshes.push_back(measuringMesh(name));
    prepareFrame();
    // Made for the largest size asked for, in whatever order the sizes come: 8,1,4 makes room for
    // 8.
    RenderThreads threads(*std::max_element(sizes.begin(), sizes.end()));
    // Started before the first measurement, so this call's cost is in none of the figures.
    threads.start(threads.count());
    printTeamCost(threads, sizes, modes);
    // Only the variable's presence counts; even a value of 0 stops here.
    if (std::getenv("KESTRIX_TEAM_COST_ONLY"))
        return 0;
    for (const std::string& path : meshes) {
        Object object;
        if (!loadQuietly(object, path))
            continue;
        FrameTeam team(object, threads, threads.count());
        Viewer viewer;
        viewer.place(object);
        std::printf("%s: %d triangles, %d vertices; microseconds per frame by team size, and the team picked\n",
                    path.c_str(), object.triangleCount, object.vertexCount);
        std::printf("mode");
        for (int size : sizes)
            std::printf(" %8d", size);
        std::printf("   picked  its us  best/picked\n");
        for (int mode : modes) {
            std::printf("%4d", mode);
            double best = 1e30;
            for (int size : sizes) {
                // The frame's setup is timed too, unlike in the team cost table.
                const double us = microsecondsPerFrame([&] {
                    const FrameSetup setup = startFrame(object, viewer);
                    drawModeOnTeam(team, mode, setup.camera, setup.light, size);
                });
                best = std::min(best, us);
                std::printf(" %8.1f", us);
            }
            // No size is passed here, so the pipeline's own choice is what gets timed.
            const double picked = microsecondsPerFrame([&] { drawFrame(object, viewer, mode, team); });
            // The size is worked out again just to be printed. A best of 900 against 1000 picked
            // prints 0.90; near 1, the pick matches the fastest size tried.
            std::printf("   %6d %7.1f %6.2f\n",
                        teamSizeFor(object, mode, startFrame(object, viewer).camera, threads.count()), picked,
                        best / picked);
        }
    }
}
