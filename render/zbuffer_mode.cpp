// Mode 6: every vertex lit, the ZBuffer cleared, and each front-facing triangle
// handed to the z-buffered rasterizer in list order. The per-pixel depth test
// alone decides what shows, so there is no sort and no limit on depth.
#include "raster/depth_triangle.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
// The front-facing triangles' corners are gathered a batch ahead of their
// fills. Gathering one triangle does not depend on the fill of the one
// before, so the vertex loads of a whole batch overlap instead of each waiting
// for the previous triangle's spans; the triangles are still drawn one by one
// in list order, which is all the depth test's ties depend on.
constexpr int batchSize = 64;

DepthPoint depthPoint(const Vertex& v)
{
    return {v.screenX, v.screenY, v.invDepth, v.intensity};
}
}

void Object::drawZBuffered(const Camera& camera, const Light& light)
{
    transformAndLightVertices(vertices, camera, light);
    clearZBuffer();
    DepthPoint batch[batchSize][3];
    const Triangle* t = triangles;
    while (t) {
        int count = 0;
        for (; t && count < batchSize; t = t->next) {
            if (!passesNearTest(*t))
                continue;
            if (facesAwayWithNormals(*t, camera.eye))
                continue;
            batch[count][0] = depthPoint(*t->v0);
            batch[count][1] = depthPoint(*t->v1);
            batch[count][2] = depthPoint(*t->v2);
            ++count;
        }
        for (int k = 0; k < count; ++k) {
            const DepthPoint* const corners[3] = {&batch[k][0], &batch[k][1], &batch[k][2]};
            drawDepthTriangle(corners);
        }
    }
}
