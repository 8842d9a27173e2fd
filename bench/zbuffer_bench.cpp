// Speed of mode 6 against mode 5, the lit painter's mode it stands beside,
// drawn from the start-up view exactly as the program draws a frame, on each
// mesh named on the command line (or the measuring meshes when none is named;
// missing ones are skipped). Also times the parts of a mode 6 frame that do
// not rasterize: lighting every vertex and clearing the ZBuffer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "app/camera.h"
#include "app/viewer.h"
#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "raster/lines.h"
#include "render/lighting.h"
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

// Loads a mesh and its normals with their progress lines kept off the figures.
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
    return loaded && object.vertices;
}

int litPixels()
{
    int lit = 0;
    for (int i = 0; i < frameBytes; ++i)
        lit += FrameBuffer[i] != 0;
    return lit;
}

void measureMesh(const char* path)
{
    if (access(path, R_OK) != 0) {
        std::printf("%s: not found, skipped\n", path);
        return;
    }
    Object object;
    if (!loadQuietly(object, path)) {
        std::printf("%s: no vertices loaded, skipped\n", path);
        return;
    }
    Viewer viewer;
    viewer.place(object);
    Camera camera;
    viewer.aimCamera(camera);
    Light light;
    viewer.placeLight(light, object);
    const double triangles = object.triangleCount;

    std::printf("%s: %d triangles, %d vertices\n", path, object.triangleCount, object.vertexCount);
    for (int mode : {5, 6}) {
        drawFrame(object, viewer, mode);
        const int lit = litPixels();
        const double frame = secondsPerRun([&] { drawFrame(object, viewer, mode); });
        std::printf("  mode %d frame                %12.0f triangles/sec  %8.3f ms/frame  %7d pixels lit\n", mode,
                    triangles / frame, frame * 1e3, lit);
    }
    const double lighting = secondsPerRun([&] {
        for (Vertex* v = object.vertices; v; v = v->next) {
            v->transformToView(camera);
            v->computeLighting(light, camera);
        }
    });
    const double clear = secondsPerRun([] { clearZBuffer(); });
    std::printf("  transform and lighting alone                      %8.3f ms\n", lighting * 1e3);
    std::printf("  ZBuffer clear alone                               %8.3f ms\n", clear * 1e3);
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
            measureMesh(argv[i]);
    } else {
        for (const char* path : defaultMeshes)
            measureMesh(path);
    }
    return 0;
}
