#include "render/frame_storage.h"

#include <algorithm>
#include <new>

#include "display/frame.h"
#include "render/mode_table.h"

namespace {
// Chunks per thread of a stage: enough for a thread that has waited for its
// processor to fall behind by little, few enough that triangles crossing band
// edges are set up only a few more times.
constexpr int chunksPerThread = 4;
// Bands of rows per thread, and ranges of sort keys, for the same reason.
constexpr int bandsPerThread = 2;
constexpr int keyRangesPerThread = 2;

// The bytes of the largest mode's primitives for the object.
std::size_t primitiveBytesFor(const Object& object)
{
    std::size_t bytes = 0;
    for (int mode = 0; mode < modeCount; ++mode)
        withMode(mode, [&](auto record) {
            using Mode = decltype(record);
            const std::int32_t count =
                Mode::source == PrimitiveSource::vertices ? object.vertexCount : object.triangleCount;
            bytes = std::max(bytes, std::size_t(count) * sizeof(typename Mode::Primitive));
        });
    return bytes;
}
}

FrameStorage::FrameStorage(Object& object, int largestTeam)
    : largestTeam(largestTeam), shareCount(largestTeam * chunksPerThread), bandCount(0), keyRangeCount(0)
{
    const std::size_t count = std::size_t(shareCount);
    const std::size_t primitives = std::size_t(std::max(object.vertexCount, object.triangleCount));
    try {
        chunks = std::make_unique<ListChunk[]>(count);
        shares = std::make_unique<OrderShare[]>(count);
        layouts = std::make_unique<BandLayout[]>(std::size_t(largestTeam));
        buckets = std::make_unique<std::int32_t[]>(count * bucketStride);
        keyTotals = std::make_unique<std::int32_t[]>(std::size_t(largestTeam * keyRangesPerThread) *
                                                     ListChunks::keyTotalStride);
        slotTables = std::make_unique<std::int32_t[]>(std::size_t(largestTeam) * 2 * bucketStride);
        primitiveBytes = std::make_unique<std::byte[]>(primitiveBytesFor(object));
        spans = std::make_unique<RowSpan[]>(primitives);
        rowCounts = std::make_unique<std::int32_t[]>(count * rowStride);
        binStarts = std::make_unique<std::int32_t[]>(count * binStride);
        bins = std::make_unique<std::uint32_t[]>(2 * primitives);
    } catch (const std::bad_alloc&) {
        unlockScreen();
        throw RendererException{"Not enough memory for the drawing threads."};
    }
    Vertex* v = object.vertices;
    Triangle* t = object.triangles;
    std::int32_t vertexAt = 0;
    std::int32_t triangleAt = 0;
    for (int i = 0; i < shareCount; ++i) {
        ListChunk& c = chunks[i];
        const PositionRange vertices = shareOf(object.vertexCount, i, shareCount);
        const PositionRange triangles = shareOf(object.triangleCount, i, shareCount);
        for (; vertexAt < vertices.first; ++vertexAt)
            v = v->next;
        for (; triangleAt < triangles.first; ++triangleAt)
            t = t->next;
        c.firstVertex = v;
        c.vertexStart = vertices.first;
        c.vertexCount = vertices.end - vertices.first;
        c.firstTriangle = t;
        c.triangleStart = triangles.first;
        c.triangleCount = triangles.end - triangles.first;
        c.buckets = buckets.get() + i * bucketStride;
        c.sorted = {};
        c.tooFar = false;
        c.countedFirst = 0;
        c.countedEnd = 0;
    }
}

void FrameStorage::setTeam(int teamSize)
{
    bandCount = std::min(teamSize * bandsPerThread, frameHeight);
    keyRangeCount = teamSize * keyRangesPerThread;
}
