// Mode 6: every vertex lit, the ZBuffer cleared, and each front-facing triangle
// handed to the z-buffered rasterizer in list order. The per-pixel depth test
// alone decides what shows, so there is no sort and no limit on depth.
#include "app/camera.h"
#include "raster/depth_triangle.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
// The painter's modes cull with the same test: a product that is not a number
// counts as turned away, one of exactly 0 (seen edge-on) does not.
bool facesAway(const Triangle& t, const float eye[3])
{
    const double dx = double(eye[0]) - double(t.cx);
    const double dy = double(eye[1]) - double(t.cy);
    const double dz = double(eye[2]) - double(t.cz);
    return !(dx * double(t.nx) + dy * double(t.ny) + dz * double(t.nz) >= 0);
}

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
        // A corner without a normal exempts the whole face: it is drawn whichever way it faces.
        if (!(t->v0->noNormal | t->v1->noNormal | t->v2->noNormal) && facesAway(*t, camera.eye))
            continue;
        const DepthPoint p0 = depthPoint(*t->v0);
        const DepthPoint p1 = depthPoint(*t->v1);
        const DepthPoint p2 = depthPoint(*t->v2);
        const DepthPoint* const corners[3] = {&p0, &p1, &p2};
        drawDepthTriangle(corners);
    }
}
