// Mode 6: every vertex lit, the ZBuffer cleared, and each front-facing triangle
// handed to the z-buffered rasterizer in list order. The per-pixel depth test
// alone decides what shows, so there is no sort and no limit on depth.
#include "app/camera.h"
#include "raster/depth_triangle.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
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
    for (const Triangle* t = triangles; t; t = t->next) {
        if (!passesNearTest(*t))
            continue;
        if (facesAwayWithNormals(*t, camera.eye))
            continue;
        const DepthPoint p0 = depthPoint(*t->v0);
        const DepthPoint p1 = depthPoint(*t->v1);
        const DepthPoint p2 = depthPoint(*t->v2);
        const DepthPoint* const corners[3] = {&p0, &p1, &p2};
        drawDepthTriangle(corners);
    }
}
