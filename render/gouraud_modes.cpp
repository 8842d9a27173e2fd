// The painter's filled modes: the sorted triangles drawn from the farthest to
// the nearest with the Gouraud rasterizer, in their material's palette index
// (with an outline in the outlined mode) or in the grey levels of the lit vertices.
#include "raster/fixed.h"
#include "raster/lines.h"
#include "raster/shaded_triangle.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
constexpr std::int32_t outlineIndex = 255;  // the colour table's outline grey

// The triangles' corners are gathered a batch ahead of their fills. Gathering
// one triangle does not depend on the one before, so the scattered loads of
// its vertices, projected by the vertex pass, overlap for a whole batch instead
// of each waiting for the previous triangle's fill; the triangles are still
// filled, and outlined, one by one from the farthest.
constexpr std::int32_t batchSize = 64;

struct ProjectedTriangle {
    ShadedPoint corners[3];  // the projection truncated toward zero
    float x[3], y[3];        // the projection rounded to floats, for the outline
};

enum class Shading { material, lit };

void project(const Vertex& v, std::int32_t shade, ShadedPoint& corner, float& x, float& y)
{
    corner = {v.screenColumn, v.screenRow, shade};
    x = v.screenX;
    y = v.screenY;
}

void drawBackToFront(Triangle* const* sortedTriangles, std::int32_t visibleCount, Shading shading, bool outline)
{
    ProjectedTriangle batch[batchSize];
    for (std::int32_t end = visibleCount; end > 0; end -= batchSize) {
        const std::int32_t count = end < batchSize ? end : batchSize;
        for (std::int32_t k = 0; k < count; ++k) {
            const Triangle& t = *sortedTriangles[end - 1 - k];
            ProjectedTriangle& p = batch[k];
            const bool lit = shading == Shading::lit;
            const std::int32_t colour = t.material->colorIndex;
            project(*t.v0, lit ? t.v0->intensity : colour, p.corners[0], p.x[0], p.y[0]);
            project(*t.v1, lit ? t.v1->intensity : colour, p.corners[1], p.x[1], p.y[1]);
            project(*t.v2, lit ? t.v2->intensity : colour, p.corners[2], p.x[2], p.y[2]);
        }
        for (std::int32_t k = 0; k < count; ++k) {
            const ProjectedTriangle& p = batch[k];
            const ShadedPoint* const corners[3] = {&p.corners[0], &p.corners[1], &p.corners[2]};
            drawShadedTriangle(corners);
            if (outline) {
                // The outline follows the projection itself, not the truncated corners of the fill.
                drawClippedLine(p.x[0], p.y[0], p.x[1], p.y[1], outlineIndex);
                drawClippedLine(p.x[1], p.y[1], p.x[2], p.y[2], outlineIndex);
                drawClippedLine(p.x[2], p.y[2], p.x[0], p.y[0], outlineIndex);
            }
        }
    }
}
}

void Object::drawSortedTriangles(const Camera& camera, bool outline)
{
    transformVertices(vertices, camera);
    const SortResult sorted = sortTriangles(camera);
    drawBackToFront(sortedTriangles, sorted.visibleCount, Shading::material, outline);
}

void Object::drawLitTriangles(const Camera& camera, const Light& light)
{
    transformAndLightVertices(vertices, camera, light);
    const SortResult sorted = sortTriangles(camera);
    drawBackToFront(sortedTriangles, sorted.visibleCount, Shading::lit, false);
}
