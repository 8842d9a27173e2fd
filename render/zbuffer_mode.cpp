// Mode 6: every vertex lit, the ZBuffer cleared, and each front-facing triangle
// handed to the z-buffered rasterizer in list order. The per-pixel depth test
// alone decides what shows, so there is no sort and no limit on depth.
#include "raster/depth_triangle.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
// The front-facing triangles are projected a batch ahead of their fills.
// Projecting one triangle does not depend on the fill of the one before, so
// the vertex loads and the divisions of a whole batch overlap instead of each
// waiting for the previous triangle's spans; the triangles are still drawn one
// by one in list order, which is all the depth test's ties depend on.
constexpr int batchSize = 64;

DepthPoint depthPoint(const Vertex& v)
{
    return {float(projectX(v)), float(projectY(v)), float(1.0 / double(v.viewDepth)), v.intensity};
}
}

void Object::drawZBuffered(const Camera& camera, const Light& light)
{
    for (Vertex* v = vertices; v; v = v->next) {
        v->transformToView(camera);
        v->computeLighting(light, camera);
    }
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
