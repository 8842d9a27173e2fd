// Speed of the filled painter's modes 3, 4 and 5, drawn as the program draws a
// frame: triangles and filled pixels per second, and the share of a frame that
// goes to the transform, the lighting, the sort, the fill and, in mode 4, the
// outlines. Small triangles: the terrain from the start-up view; large ones:
// the sphere with the viewer moved forward as by holding the forward key.
// Meshes missing from the measuring set are skipped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/frame.h"
#include "raster/fixed.h"
#include "raster/lines.h"
#include "raster/shaded_triangle.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
using Clock = std::chrono::steady_clock;

struct View {
    std::string path;
    int forwardFrames;  // frames of the forward key held before measuring
};
const View defaultViews[] = {
    {"terrain-100k.asc", 0},
    {"sphere-1k.asc", 0},
    {"sphere-1k.asc", 16},
};

// Seconds per run of each work, the best of eight rounds in which every work
// runs for at least a tenth of a second in turn, so that all of them see the
// same load of a shared machine.
void secondsPerRun(const std::vector<std::function<void()>>& works, std::vector<double>& best)
{
    best.assign(works.size(), 1e30);
    for (int round = 0; round < 8; ++round) {
        for (std::size_t w = 0; w < works.size(); ++w) {
            int runs = 0;
            const Clock::time_point start = Clock::now();
            double elapsed = 0;
            do {
                works[w]();
                ++runs;
                elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            } while (elapsed < 0.1);
            best[w] = std::min(best[w], elapsed / runs);
        }
    }
}

struct Corners {
    ShadedPoint p[3];
};

// This frame's fill work as the mode hands it over: the sorted triangles from
// the farthest, projected and shaded.
std::vector<Corners> sortedCorners(Object& object, const Camera& camera, bool lit)
{
    const SortResult sorted = object.sortTriangles(camera);
    std::vector<Corners> list;
    for (std::int32_t i = sorted.visibleCount - 1; i >= 0; --i) {
        const Triangle& t = *object.sortedTriangles[i];
        Corners c;
        const Vertex* v[3] = {t.v0, t.v1, t.v2};
        for (int k = 0; k < 3; ++k)
            c.p[k] = {truncToInt(projectX(*v[k])), truncToInt(projectY(*v[k])),
                      lit ? v[k]->intensity : std::int32_t(t.material->colorIndex)};
        list.push_back(c);
    }
    return list;
}

void fillAll(const std::vector<Corners>& list)
{
    for (const Corners& c : list) {
        const ShadedPoint* const corners[3] = {&c.p[0], &c.p[1], &c.p[2]};
        drawShadedTriangle(corners);
    }
}

// Pixels the fill writes, overdraw included: the written set does not depend
// on the shades, so each triangle is drawn alone in 1 and counted within its rows.
long long filledPixels(const std::vector<Corners>& list)
{
    long long pixels = 0;
    for (Corners c : list) {
        for (ShadedPoint& p : c.p)
            p.shade = 1;
        const ShadedPoint* const corners[3] = {&c.p[0], &c.p[1], &c.p[2]};
        const int top = std::clamp(std::min({c.p[0].y, c.p[1].y, c.p[2].y}), 0, frameHeight);
        const int bottom = std::clamp(std::max({c.p[0].y, c.p[1].y, c.p[2].y}), 0, frameHeight);
        std::uint8_t* rows = FrameBuffer + top * frameWidth;
        const std::size_t bytes = std::size_t(bottom - top) * frameWidth;
        std::memset(rows, 0, bytes);
        drawShadedTriangle(corners);
        pixels += std::count(rows, rows + bytes, 1);
    }
    return pixels;
}

void measure(const View& view)
{
    Object object;
    if (!loadQuietly(object, view.path))
        return;
    Viewer viewer;
    viewer.place(object);
    viewer.held[heldForward] = 1;
    for (int i = 0; i < view.forwardFrames; ++i)
        viewer.applyHeldKeys();
    viewer.held[heldForward] = 0;
    const FrameSetup setup = startFrame(object, viewer);
    const Camera& camera = setup.camera;
    const Light& light = setup.light;
    const double triangles = object.triangleCount;

    std::printf("%s, forward %d frames (eye at x = %.1f): %d triangles\n", view.path.c_str(), view.forwardFrames,
                double(viewer.eyePosition[0]), object.triangleCount);
    // The corners of the colour modes, which mode 4 fills too, and of the lit mode.
    for (Vertex* v = object.vertices; v; v = v->next) {
        v->transformToView(camera);
        v->computeLighting(light, camera);
    }
    const std::vector<Corners> colourCorners = sortedCorners(object, camera, false);
    const std::vector<Corners> litCorners = sortedCorners(object, camera, true);
    const long long pixels = filledPixels(colourCorners);

    std::vector<std::function<void()>> works;
    for (int mode : {3, 4, 5})
        works.push_back([&, mode] { drawFrame(object, viewer, mode); });
    works.push_back([] { clearFrame(); });
    works.push_back([&] {
        for (Vertex* v = object.vertices; v; v = v->next)
            v->transformToView(camera);
    });
    works.push_back([&] {
        for (Vertex* v = object.vertices; v; v = v->next) {
            v->transformToView(camera);
            v->computeLighting(light, camera);
        }
    });
    works.push_back([&] { object.sortTriangles(camera); });
    works.push_back([&] { fillAll(colourCorners); });
    works.push_back([&] { fillAll(litCorners); });
    std::vector<double> best;
    secondsPerRun(works, best);
    const double clear = best[3], transform = best[4], transformAndLight = best[5], sort = best[6];

    for (int mode : {3, 4, 5}) {
        const bool lit = mode == 5;
        const double frame = best[std::size_t(mode - 3)];
        const double fill = lit ? best[8] : best[7];
        const std::size_t drawn = lit ? litCorners.size() : colourCorners.size();
        const double lighting = lit ? transformAndLight - transform : 0;
        // What is left: projection and the corner records, and in mode 4 the outlines.
        const double rest = frame - clear - transform - lighting - sort - fill;
        std::printf("  mode %d  %10.0f triangles/sec  %8.3f ms/frame  %6zu drawn  %9lld pixels filled\n", mode,
                    triangles / frame, frame * 1e3, drawn, pixels);
        std::printf("          fill alone %10.0f triangles/sec %11.0f pixels/sec\n", double(drawn) / fill,
                    double(pixels) / fill);
        std::printf(
            "          share: clear %4.1f%%  transform %4.1f%%  lighting %4.1f%%  sort %4.1f%%  fill %4.1f%%"
            "  %s %4.1f%%\n",
            100 * clear / frame, 100 * transform / frame, 100 * lighting / frame, 100 * sort / frame,
            100 * fill / frame, mode == 4 ? "projection and outlines" : "projection", 100 * rest / frame);
    }
}
}

int main(int argc, char** argv)
{
    prepareFrame();
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measure({argv[i], 0});
    } else {
        for (const View& view : defaultViews)
            measure({measuringMesh(view.path), view.forwardFrames});
    }
    return 0;
}
