// The painter's filled modes: the sorted triangles drawn from the farthest to
// the nearest with the Gouraud rasterizer, in their material's palette index
// (with an outline in the outlined mode) or in the grey levels of the lit vertices.
#include "render/face_projection.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
// The triangles' corners are gathered a batch ahead of their fills, from the
// projection of their vertices. Gathering one triangle does not depend on the
// one before, so the scattered loads of a whole batch overlap instead of each
// waiting for the previous triangle's fill; the triangles are still filled,
// and outlined, one by one from the farthest.
constexpr std::int32_t batchSize = 64;
// In depth order the triangle records and their vertices lie anywhere in a
// large mesh: each record is fetched this many triangles ahead, and its
// vertices half as far ahead, once the record has arrived.
constexpr std::int32_t fetchAhead = 32;

void fetchVertices(const Triangle& t)
{
    __builtin_prefetch(t.v0);
    __builtin_prefetch(t.v1);
    __builtin_prefetch(t.v2);
}

void drawBackToFront(Triangle* const* sortedTriangles, std::int32_t visibleCount, Shading shading, bool outline)
{
    FilledFace batch[batchSize];
    for (std::int32_t end = visibleCount; end > 0; end -= batchSize) {
        const std::int32_t count = end < batchSize ? end : batchSize;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t i = end - 1 - k;
            if (i >= fetchAhead) {
                __builtin_prefetch(sortedTriangles[i - fetchAhead]);
                fetchVertices(*sortedTriangles[i - fetchAhead / 2]);
            }
            batch[k] = projectFilled(*sortedTriangles[i], shading);
        }
        for (std::int32_t k = 0; k < count; ++k)
            drawFilled(batch[k], outline, wholeFrame);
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
