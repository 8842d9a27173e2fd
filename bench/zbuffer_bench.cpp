// Speed of mode 6 against mode 5, the lit painter's mode it stands beside,
// drawn from the start-up view exactly as the program draws a frame, on each
// mesh named on the command line (or the measuring meshes when none is named;
// missing ones are skipped). Also times the parts of a mode 6 frame that do
// not rasterize: lighting every vertex and clearing the ZBuffer.
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/lighting.h"
#include "render/viewer.h"
#include "scene/object.h"

namespace {
const char* const defaultMeshes[] = {"torus-10k.asc", "terrain-100k.asc", "blob-1m.asc"};

int litPixels()
{
    int lit = 0;
    for (int i = 0; i < frameBytes; ++i)
        lit += FrameBuffer[i] != 0;
    return lit;
}

void measureMesh(const std::string& path)
{
    Object object;
    if (!loadQuietly(object, path))
        return;
    Viewer viewer;
    viewer.place(object);
    const FrameSetup setup = startFrame(object, viewer);
    const Camera& camera = setup.camera;
    const Light& light = setup.light;
    const double triangles = object.triangleCount;

    std::printf("%s: %d triangles, %d vertices\n", path.c_str(), object.triangleCount, object.vertexCount);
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
    prepareFrame();
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            measureMesh(argv[i]);
    } else {
        for (const char* name : defaultMeshes)
            measureMesh(measuringMesh(name));
    }
    return 0;
}
