#include "render/frame_storage.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "display/frame.h"
#include "render/mode_table.h"

namespace {
constexpr int chunksPerThread = FrameStorage::chunksPerThread;
// Bands of rows per thread, and ranges of sort keys, for the same reason as
// the chunks (FrameStorage::chunksPerThread).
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

// The first chunk of the cut for a team of size.
std::size_t cutStart(int size)
{
    return std::size_t(chunksPerThread) * std::size_t(size - 1) * std::size_t(size) / 2;
}

// Walks a list once, giving each chunk of every cut its first record: the
// record at position first(chunk) of the list, whose head is head.
template <typename Record, typename First, typename Set>
void findFirsts(Record* head, std::size_t chunkCount, First&& first, Set&& set)
{
    std::vector<std::pair<std::int32_t, std::size_t>> wanted(chunkCount);
    for (std::size_t k = 0; k < chunkCount; ++k)
        wanted[k] = {first(k), k};
    std::sort(wanted.begin(), wanted.end());
    Record* record = head;
    std::int32_t at = 0;
    for (const auto& [position, chunk] : wanted) {
        for (; at < position; ++at)
            record = record->next;
        set(chunk, record);
    }
}
}

FrameStorage::FrameStorage(Object& object, int largestTeam)
    : largestTeam(largestTeam), shareCount(largestTeam * chunksPerThread), bandCount(0), keyRangeCount(0),
      chunks(nullptr)
{
    const std::size_t count = std::size_t(shareCount);
    const std::size_t cutChunks = cutStart(largestTeam + 1);
    const std::size_t primitives = std::size_t(std::max(object.vertexCount, object.triangleCount));
    try {
        cuts = std::make_unique<ListChunk[]>(cutChunks);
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
        // Each cut's chunks, and their first records, found in one walk of
        // each list; that walk's own table is memory to be had too.
        for (int size = 1; size <= largestTeam; ++size) {
            const int pieces = size * chunksPerThread;
            for (int place = 0; place < pieces; ++place) {
                ListChunk& c = cuts[cutStart(size) + std::size_t(place)];
                const PositionRange vertices = shareOf(object.vertexCount, place, pieces);
                const PositionRange triangles = shareOf(object.triangleCount, place, pieces);
                c.vertexStart = vertices.first;
                c.vertexCount = vertices.end - vertices.first;
                c.triangleStart = triangles.first;
                c.triangleCount = triangles.end - triangles.first;
                c.buckets = buckets.get() + std::size_t(place) * bucketStride;
                c.sorted = {};
                c.tooFar = false;
                c.countedFirst = 0;
                c.countedEnd = 0;
            }
        }
        findFirsts(
            object.vertices, cutChunks, [&](std::size_t k) { return cuts[k].vertexStart; },
            [&](std::size_t k, Vertex* v) { cuts[k].firstVertex = v; });
        findFirsts(
            object.triangles, cutChunks, [&](std::size_t k) { return cuts[k].triangleStart; },
            [&](std::size_t k, Triangle* t) { cuts[k].firstTriangle = t; });
    } catch (const std::bad_alloc&) {
        unlockScreen();
        throw RendererException{"Not enough memory for the drawing threads."};
    }
    chunks = cuts.get() + cutStart(largestTeam);
}

void FrameStorage::setTeam(int teamSize)
{
    bandCount = std::min(teamSize * bandsPerThread, frameHeight);
    keyRangeCount = teamSize * keyRangesPerThread;
    ListChunk* const cut = cuts.get() + cutStart(teamSize);
    if (cut != chunks) {
        // The counters the cut in use left as counted are cleared: chunk c of
        // the next cut counts in the same table, from zero but for its own.
        for (int c = 0; c < shareCount; ++c) {
            std::fill(chunks[c].buckets + chunks[c].countedFirst, chunks[c].buckets + chunks[c].countedEnd, 0);
            chunks[c].countedFirst = chunks[c].countedEnd = 0;
        }
        chunks = cut;
        shareCount = teamSize * chunksPerThread;
    }
}
