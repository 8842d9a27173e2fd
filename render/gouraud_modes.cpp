// The painter's filled modes: the sorted triangles drawn from the farthest to
// the nearest with the Gouraud rasterizer, in their material's palette index
// (with an outline in the outlined mode) or in the grey levels of the lit vertices.
#include "raster/fixed.h"
#include "raster/lines.h"
#include "raster/shaded_triangle.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
constexpr std::int32_t outlineIndex = 255;  // the colour table's outline grey

// A corner on the frame: the projection truncated toward zero.
ShadedPoint cornerAt(double x, double y, std::int32_t shade) { return {truncToInt(x), truncToInt(y), shade}; }
}

void Object::drawSortedTriangles(const Camera& camera, bool outline)
{
    for (Vertex* v = vertices; v; v = v->next)
        v->transformToView(camera);
    const SortResult sorted = sortTriangles(camera);
    for (std::int32_t i = sorted.visibleCount - 1; i >= 0; --i) {
        const Triangle& t = *sortedTriangles[i];
        const double x0 = projectX(*t.v0), y0 = projectY(*t.v0);
        const double x1 = projectX(*t.v1), y1 = projectY(*t.v1);
        const double x2 = projectX(*t.v2), y2 = projectY(*t.v2);
        const std::int32_t shade = t.material->colorIndex;
        const ShadedPoint p0 = cornerAt(x0, y0, shade), p1 = cornerAt(x1, y1, shade), p2 = cornerAt(x2, y2, shade);
        const ShadedPoint* const corners[3] = {&p0, &p1, &p2};
        drawShadedTriangle(corners);
        if (outline) {
            // The outline follows the projection itself, not the truncated corners of the fill.
            drawClippedLine(float(x0), float(y0), float(x1), float(y1), outlineIndex);
            drawClippedLine(float(x1), float(y1), float(x2), float(y2), outlineIndex);
            drawClippedLine(float(x2), float(y2), float(x0), float(y0), outlineIndex);
        }
    }
}

void Object::drawLitTriangles(const Camera& camera, const Light& light)
{
    for (Vertex* v = vertices; v; v = v->next) {
        v->transformToView(camera);
        v->computeLighting(light, camera);
    }
    const SortResult sorted = sortTriangles(camera);
    for (std::int32_t i = sorted.visibleCount - 1; i >= 0; --i) {
        const Triangle& t = *sortedTriangles[i];
        const ShadedPoint p0 = cornerAt(projectX(*t.v0), projectY(*t.v0), t.v0->intensity);
        const ShadedPoint p1 = cornerAt(projectX(*t.v1), projectY(*t.v1), t.v1->intensity);
        const ShadedPoint p2 = cornerAt(projectX(*t.v2), projectY(*t.v2), t.v2->intensity);
        const ShadedPoint* const corners[3] = {&p0, &p1, &p2};
        drawShadedTriangle(corners);
    }
}
