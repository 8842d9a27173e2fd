// Speed of the line primitives on their own (short and long segments, solid
// and antialiased, straight to the drawers, through the clipping with both
// ends inside, and cut at the frame edges), and of the vertex transform and
// the point mode on each mesh named on the command line (or the measuring
// meshes when none is named; missing ones are skipped).
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/frame.h"
#include "raster/fixed.h"
#include "raster/lines.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
const char* const defaultMeshes[] = {"terrain-100k.asc", "blob-1m.asc"};

struct Segment {
    float x0, y0, x1, y1;
};

// count segments of about length pixels in every direction. Inside: both ends
// in the frame. Cut: the middle in the frame and the ends pushed out past the
// edges along the same line, so that every segment needs one or two cuts.
std::vector<Segment> makeSegments(int count, double length, bool cut)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Segment> segments;
    while (int(segments.size()) < count) {
        const double angle = unit(random) * 6.283185307179586;
        const double dx = std::cos(angle) * length;
        const double dy = std::sin(angle) * length;
        const double cx = unit(random) * 639;
        const double cy = unit(random) * 479;
        // The drawn part is about length pixels; cut segments reach up to half as far again beyond it.
        const double reach = 0.5 * (cut ? 1.0 + unit(random) : 1.0);
        const Segment s{float(cx - dx * reach), float(cy - dy * reach), float(cx + dx * reach), float(cy + dy * reach)};
        const bool inside = !computeOutcode(s.x0, s.y0) && !computeOutcode(s.x1, s.y1);
        if (inside != cut)
            segments.push_back(s);
    }
    return segments;
}

void measureLines(const char* name, double length)
{
    constexpr int count = 4096;
    const std::vector<Segment> inside = makeSegments(count, length, false);
    const std::vector<Segment> cut = makeSegments(count, length, true);
    struct Integer {
        std::int32_t x0, y0, x1, y1;
    };
    std::vector<Integer> whole;
    for (const Segment& s : inside)
        whole.push_back({truncToInt(s.x0), truncToInt(s.y0), truncToInt(s.x1), truncToInt(s.y1)});

    const auto report = [&](const char* what, double seconds) {
        std::printf("  %-6s %-34s %12.0f lines/sec\n", name, what, count / seconds);
    };
    clearFrame();
    report("solid, drawLine", secondsPerRun([&] {
               for (const Integer& s : whole)
                   drawLine(s.x0, s.y0, s.x1, s.y1, 7, FrameBuffer);
           }));
    report("solid, clipped, ends inside", secondsPerRun([&] {
               for (const Segment& s : inside)
                   drawClippedLine(s.x0, s.y0, s.x1, s.y1, 7);
           }));
    report("solid, clipped, ends cut", secondsPerRun([&] {
               for (const Segment& s : cut)
                   drawClippedLine(s.x0, s.y0, s.x1, s.y1, 7);
           }));
    report("antialiased, drawAALine", secondsPerRun([&] {
               for (const Integer& s : whole)
                   drawAALine(FrameBuffer, s.x0, s.y0, s.x1, s.y1, 0, 64, 6);
           }));
    report("antialiased, clipped, ends inside", secondsPerRun([&] {
               for (const Segment& s : inside)
                   drawClippedAALine(s.x0, s.y0, s.x1, s.y1);
           }));
    report("antialiased, clipped, ends cut", secondsPerRun([&] {
               for (const Segment& s : cut)
                   drawClippedAALine(s.x0, s.y0, s.x1, s.y1);
           }));
}

void measureMesh(const std::string& path)
{
    Object object;
    if (!loadQuietly(object, path))
        return;
    Viewer viewer;
    viewer.place(object);
    const Camera camera = startFrame(object, viewer).camera;
    const double vertices = object.vertexCount;

    const double transform = secondsPerRun([&] {
        for (Vertex* v = object.vertices; v; v = v->next)
            v->transformToView(camera);
    });
    const double points = secondsPerRun([&] { object.drawPoints(camera); });
    clearFrame();
    object.drawPoints(camera);
    int lit = 0;
    for (int i = 0; i < frameBytes; ++i)
        lit += FrameBuffer[i] != 0;
    const double frame = secondsPerRun([&] { drawFrame(object, viewer, 0); });

    std::printf("%s: %d vertices, %d pixels lit from the start-up view\n", path.c_str(), object.vertexCount, lit);
    std::printf("  transform alone             %12.0f vertices/sec  %8.3f ms\n", vertices / transform, transform * 1e3);
    std::printf("  mode 0 points               %12.0f vertices/sec  %8.3f ms\n", vertices / points, points * 1e3);
    std::printf("  mode 0 frame with clear     %12.0f vertices/sec  %8.3f ms/frame\n", vertices / frame, frame * 1e3);
}
}

int main(int argc, char** argv)
{
    prepareFrame();
    std::printf("lines, 4096 segments a run in every direction\n");
    measureLines("short", 8);
    measureLines("long", 400);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measureMesh(argv[i]);
    } else {
        for (const char* name : defaultMeshes)
            measureMesh(measuringMesh(name));
    }
    return 0;
}
