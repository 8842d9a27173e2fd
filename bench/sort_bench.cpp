// Speed of the two line modes and of the depth sort on its own, from the
// start-up view as the program draws it, for each mesh named on the command
// line (or the measuring meshes when none is named), and the share of a
// depth-cued frame that goes to the sort.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/camera.h"
#include "app/viewer.h"
#include "display/frame.h"
#include "raster/lines.h"
#include "scene/object.h"

namespace {
using Clock = std::chrono::steady_clock;

const char* const defaultMeshes[] = {
    "/work/shared/meshes/torus-10k.asc",
    "/work/shared/meshes/terrain-100k.asc",
    "/tmp/blob-1m.asc",
};

// Seconds per run of work, the best of five batches of at least a quarter of a second.
template <typename Work>
double secondsPerRun(Work work)
{
    double best = 1e30;
    for (int batch = 0; batch < 5; ++batch) {
        int runs = 0;
        const Clock::time_point start = Clock::now();
        double elapsed = 0;
        do {
            work();
            ++runs;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.25);
        if (elapsed / runs < best)
            best = elapsed / runs;
    }
    return best;
}

// Loads a mesh with its progress lines kept off the figures.
bool loadQuietly(Object& object, const char* path)
{
    std::fflush(stdout);
    const int saved = dup(1);
    std::freopen("/dev/null", "w", stdout);
    bool loaded = true;
    try {
        object.loadAsc(path, 1.0f);
        object.computeNormals();
    } catch (const RendererException&) {
        loaded = false;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return loaded;
}

void measure(const char* path)
{
    if (access(path, R_OK) != 0) {
        std::printf("%s: not found, skipped\n", path);
        return;
    }
    Object object;
    if (!loadQuietly(object, path)) {
        std::printf("%s: not loaded, skipped\n", path);
        return;
    }
    Viewer viewer;
    viewer.place(object);
    const double triangles = object.triangleCount;

    const double wireframe = secondsPerRun([&] { drawFrame(object, viewer, 1); });
    const double depthCued = secondsPerRun([&] { drawFrame(object, viewer, 2); });
    // The sort alone, on vertices that the depth-cued frames above left transformed.
    Camera camera;
    viewer.aimCamera(camera);
    SortResult placed{};
    const double sort = secondsPerRun([&] { placed = object.sortTriangles(camera); });

    std::printf("%s: %d triangles, %d placed by the sort\n", path, object.triangleCount, placed.visibleCount);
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
    std::vector<std::uint8_t> frame(frameBytes);
    FrameBuffer = frame.data();
    fillRowOffsetTable();
    initLineTables();
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measure(argv[i]);
    } else {
        for (const char* path : defaultMeshes)
            measure(path);
    }
    return 0;
}
