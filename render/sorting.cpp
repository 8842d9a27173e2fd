// The depth sort of the painter's modes: each frame drops the triangles too near
// or facing away, keys the rest by their mean depth and orders them with one
// counting sort over the object's 16384 buckets, so that drawing from the end
// of sortedTriangles to its start paints the farthest first.
#include <cstring>
#include <new>

#include "display/frame.h"
#include "raster/fixed.h"
#include "render/camera.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
// 0.33333334 is the float nearest to one third, slightly above it, so that
// three corners at depth 10 key to 10 and not to 9.
constexpr double third = double(0.33333334f);
constexpr std::int32_t largestKey = sortBucketCount - 1;
}

SortResult Object::sortTriangles(const Camera& camera)
{
    if (!sortedTriangles) {
        // Kept for the rest of the run: the triangle count never changes after
        // loading. Without them no frame can be sorted, so the run ends as it
        // does for a key beyond the table.
        Triangle** order = nullptr;
        try {
            order = new Triangle*[triangleCount];
            sortEntries = new SortEntry[triangleCount];
        } catch (const std::bad_alloc&) {
            delete[] order;
            unlockScreen();
            throw RendererException{"Not enough memory for the sorting table."};
        }
        sortedTriangles = order;
    }
    std::memset(sortBuckets, 0, sortBucketCount * sizeof *sortBuckets);
    std::int32_t* const buckets = sortBuckets;
    Triangle** const sorted = sortedTriangles;
    // The placed triangles are gathered with their keys, in list order, so that
    // the placement reads them from one array instead of walking the list and
    // its scattered records a second time.
    SortEntry* gathered = sortEntries;
    SortResult result{0, 2100000000, 0};

    for (Triangle* t = triangles; t; t = t->next) {
        if (!passesNearTest(*t)) {
            t->visible = 0;
            continue;
        }
        const Vertex& a = *t->v0;
        const Vertex& b = *t->v1;
        const Vertex& c = *t->v2;
        if (facesAwayWithNormals(*t, camera.eye)) {
            t->visible = 0;
            continue;
        }
        // An infinite depth saturates to the largest integer and is refused below like any far key.
        const std::int32_t key =
            truncToInt((double(a.viewDepth) + double(b.viewDepth) + double(c.viewDepth)) * third);
        t->sortKey = key;
        if (key > largestKey) {
            // The frame ends here, undrawn; the surface is released so that the failure can be reported.
            unlockScreen();
            throw RendererException{"Out of radius in sorting table."};
        }
        ++buckets[key];
        t->visible = 1;
        ++result.visibleCount;
        *gathered++ = {t, key};
        if (key > result.maxKey)
            result.maxKey = key;
        if (key < result.minKey)
            result.minKey = key;
    }

    // Each counter becomes the number of placed triangles keyed at or below it.
    for (int k = 1; k < sortBucketCount; ++k)
        buckets[k] += buckets[k - 1];

    // Filling each key's range from its top down puts the first triangle of the
    // list in the key's highest slot, the one drawn first.
    for (const SortEntry* e = sortEntries; e != gathered; ++e)
        sorted[--buckets[e->key]] = e->triangle;
    return result;
}
