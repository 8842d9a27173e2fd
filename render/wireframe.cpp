// The two line modes: the antialiased edges of the front faces in list order,
// and the depth-cued edges of the sorted faces, back to front, in a grey that
// runs from white at the nearest key of the frame to black at the farthest.
#include "raster/lines.h"
#include "render/camera.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
struct ScreenPoint {
    float x, y;
};

ScreenPoint project(const Vertex& v) { return {v.screenX, v.screenY}; }
}

void Object::drawWireframe(const Camera& camera)
{
    transformVertices(vertices, camera);
    for (const Triangle* t = triangles; t; t = t->next) {
        // Every face is culled here, also one with a corner that has no normal.
        if (!passesNearTest(*t) || facesAway(*t, camera.eye))
            continue;
        const ScreenPoint p0 = project(*t->v0);
        const ScreenPoint p1 = project(*t->v1);
        const ScreenPoint p2 = project(*t->v2);
        drawClippedAALine(p0.x, p0.y, p1.x, p1.y);
        drawClippedAALine(p1.x, p1.y, p2.x, p2.y);
        drawClippedAALine(p2.x, p2.y, p0.x, p0.y);
    }
}

void Object::drawDepthCuedWireframe(const Camera& camera)
{
    transformVertices(vertices, camera);
    const SortResult sorted = sortTriangles(camera);
    const std::int32_t range = sorted.maxKey - sorted.minKey;
    for (std::int32_t i = sorted.visibleCount - 1; i >= 0; --i) {
        const Triangle& t = *sortedTriangles[i];
        // When every face of the frame has the same key there is no depth to
        // cue: all of them are the nearest, and the nearest is white.
        const std::int32_t color = range == 0 ? 255 : 255 - ((t.sortKey - sorted.minKey) * 255) / range;
        const ScreenPoint p0 = project(*t.v0);
        const ScreenPoint p1 = project(*t.v1);
        const ScreenPoint p2 = project(*t.v2);
        drawClippedLine(p0.x, p0.y, p1.x, p1.y, color);
        drawClippedLine(p1.x, p1.y, p2.x, p2.y, color);
        drawClippedLine(p2.x, p2.y, p0.x, p0.y, color);
    }
}
