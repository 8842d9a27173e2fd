// Speed of the two line modes and of the depth sort on its own, from the
// start-up view as the program draws it, for each mesh named on the command
// line (or the measuring meshes when none is named), and the share of a
// depth-cued frame that goes to the sort.
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
const char* const defaultMeshes[] = {"torus-10k.asc", "terrain-100k.asc", "blob-1m.asc"};

void measure(const std::string& path)
{
    Object object;
    if (!loadQuietly(object, path))
        return;
    Viewer viewer;
    viewer.place(object);
    const double triangles = object.triangleCount;

    const double wireframe = secondsPerRun([&] { drawFrame(object, viewer, 1); });
    const double depthCued = secondsPerRun([&] { drawFrame(object, viewer, 2); });
    // The sort alone, on vertices that the depth-cued frames above left transformed.
    const Camera camera = startFrame(object, viewer).camera;
    SortResult placed{};
    const double sort = secondsPerRun([&] { placed = object.sortTriangles(camera); });

    std::printf("%s: %d triangles, %d placed by the sort\n", path.c_str(), object.triangleCount, placed.visibleCount);
    std::printf("  mode 1 antialiased wireframe  %12.0f triangles/sec  %8.3f ms/frame\n", triangles / wireframe,
                wireframe * 1e3);
    std::printf("  mode 2 depth-cued wireframe   %12.0f triangles/sec  %8.3f ms/frame\n", triangles / depthCued,
                depthCued * 1e3);
    std::printf("  depth sort alone              %12.0f triangles/sec  %8.3f ms/sort, %.1f%% of a mode 2 frame\n",
                triangles / sort, sort * 1e3, 100 * sort / depthCued);
}
}

int main(int argc, char** argv)
{
    prepareFrame();
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measure(argv[i]);
    } else {
        for (const char* name : defaultMeshes)
            measure(measuringMesh(name));
    }
    return 0;
}
