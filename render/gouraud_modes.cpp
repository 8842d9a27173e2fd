// The painter's filled modes: the sorted triangles drawn from the farthest to
// the nearest with the Gouraud rasterizer, in their material's palette index
// (with an outline in the outlined mode) or in the grey levels of the lit vertices.
#include "render/face_projection.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
// The triangles are projected a batch ahead of their fills. Projecting one
// triangle does not depend on the one before, so the vertex loads and the
// divisions of a whole batch overlap instead of each waiting for the previous
// triangle's fill; the triangles are still filled, and outlined, one by one
// from the farthest.
constexpr std::int32_t batchSize = 64;

void drawBackToFront(Triangle* const* sortedTriangles, std::int32_t visibleCount, Shading shading, bool outline)
{
    FilledFace batch[batchSize];
    ShadedWalk walk;
    for (std::int32_t end = visibleCount; end > 0; end -= batchSize) {
        const std::int32_t count = end < batchSize ? end : batchSize;
        for (std::int32_t k = 0; k < count; ++k)
            batch[k] = projectFilled(*sortedTriangles[end - 1 - k], shading);
        for (std::int32_t k = 0; k < count; ++k)
            drawFilled(batch[k], outline, wholeFrame, walk);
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
