#pragma once
// The storage a team of threads draws a mesh's frames with: the chunks the
// lists are cut into, the shares of the drawing order, the projected
// primitives and the bands of rows. Who writes what is said at each field: a
// chunk's or a share's results are written only by the thread that takes it
// in a stage, and read by every thread after the stage's barrier.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/row_band.h"
#include "render/render_threads.h"
#include "scene/object.h"

// The one thread of a team of one: it takes every piece of a stage itself and
// never waits, and draws its primitives as it projects them.
inline constexpr TeamMember teamOfOne{0, 1, nullptr};

// The part of count positions that share index of size takes: [first, end).
struct PositionRange {
    std::int32_t first;
    std::int32_t end;
};
inline PositionRange shareOf(std::int32_t count, int index, int size)
{
    return {std::int32_t(std::int64_t(count) * index / size), std::int32_t(std::int64_t(count) * (index + 1) / size)};
}

// The 32-bit counters that fill one cache line: tables that threads write side
// by side are laid out in whole lines of them.
constexpr std::int32_t countersPerLine = std::int32_t(cacheLineBytes / sizeof(std::int32_t));

// One chunk of the vertex and triangle lists, in a cache line of its own.
struct alignas(cacheLineBytes) ListChunk {
    // count records from first on, the first at position start of its list;
    // set when the chunks are cut, constant after.
    Vertex* firstVertex;
    std::int32_t vertexStart;
    std::int32_t vertexCount;
    Triangle* firstTriangle;
    std::int32_t triangleStart;
    std::int32_t triangleCount;
    // The depth sort of its triangles: sortBucketCount counters of its own
    // (then the slots below which its triangles of each key go), the count
    // and key range it placed, and whether a key lay beyond the table.
    std::int32_t* buckets;
    SortResult sorted;
    bool tooFar;
    // Counters countedFirst to countedEnd - 1 may be other than 0 when its
    // sort begins: those its thread left as counted, for the next sort to clear.
    std::int32_t countedFirst;
    std::int32_t countedEnd;
};

// The chunks of the lists, and the sort's totals per range of keys, one cache
// line apart; a range's total is written by the thread that takes it.
struct ListChunks {
    ListChunk* chunks;
    int chunkCount;
    std::int32_t* keyTotals;
    int keyRangeCount;
    // A team's: two tables of bucketStride counters per thread, in which each
    // thread works out the slots of its own chunks; null for a team of one.
    std::int32_t* slotTables;

    static constexpr std::size_t keyTotalStride = countersPerLine;
    // sortBucketCount counters and a cache line: chunks 64 KiB apart would
    // meet in the same cache sets when a key's counters are read across them.
    static constexpr std::size_t bucketStride = sortBucketCount + countersPerLine;
};

// The whole list as one chunk, as a team of one draws it, with the object's
// own sorting table as its counters.
struct WholeList {
    ListChunk chunk;
    std::int32_t keyTotal[ListChunks::keyTotalStride];

    explicit WholeList(Object& object)
        : chunk{object.vertices,
                0,
                object.vertexCount,
                object.triangles,
                0,
                object.triangleCount,
                object.sortBuckets,
                {},
                false,
                0,
                0},
          keyTotal{}
    {
    }
    ListChunks chunks() { return {&chunk, 1, keyTotal, 1, nullptr}; }
};

// One share of the drawing order, two to a cache line: the primitives it
// projected, at positions primitiveStart to primitiveStart + primitiveCount -
// 1 of the frame's arrays, the counters of its table of row counts that were
// touched, the rows its primitives reach at most, and whether its bins held
// them all. In the list modes share c of the order is chunk c of the lists;
// in the sorted modes it is the c-th share of the frame's sorted triangles.
// Every thread reads every share once the stage that wrote them has ended;
// shares side by side are mostly written by the same thread, whose run of a
// stage's pieces holds both.
struct alignas(cacheLineBytes / 2) OrderShare {
    std::int32_t primitiveStart;
    std::int32_t primitiveCount;
    // Row counts firstCount to endCount - 1 may be other than 0; all others are 0.
    std::int32_t firstCount;
    std::int32_t endCount;
    RowBand reach;
    bool binned;
};
static_assert(sizeof(OrderShare) == cacheLineBytes / 2);

// The bands of rows as one thread of a team works them out from the rows the
// primitives reach: alike on every thread, each into its own table, so that
// no thread waits for another to place them.
struct alignas(cacheLineBytes) BandLayout {
    RowBand bands[frameHeight];
    std::uint16_t bandOfRow[frameHeight];
};

// Made for one object and the largest team its frames may take, and kept for
// its frames, which teams of any size up to that draw on: nothing is
// allocated per frame. The lists are cut for every team size, into as many
// chunks per thread for each, so that a small team takes as few pieces of a
// stage as a large one and reads as few shares; the bands of rows and the
// ranges of sort keys follow each frame's own team too. Two of them, for two
// objects or for one, never share a byte.
struct FrameStorage {
    // Cuts the object's lists for every team size, walking them once, and
    // makes the arrays of a frame on a team of up to largestTeam. Throws
    // RendererException when the memory cannot be had.
    FrameStorage(Object& object, int largestTeam);

    // The cut of the lists, the bands of rows and the ranges of sort keys of
    // a frame on a team of teamSize, at most largestTeam; set before the team
    // starts.
    void setTeam(int teamSize);

    int largestTeam;
    // This frame's (setTeam).
    int shareCount;  // chunks of the lists, and shares of the drawing order
    int bandCount;
    int keyRangeCount;
    ListChunk* chunks;  // shareCount, of cuts
    // The cuts of the lists for teams of 1 to largestTeam, one after the
    // other, chunksPerThread chunks per thread each. Chunk c of every cut
    // counts its sort keys in the same table of buckets; only the cut in use
    // leaves counters as counted, and setTeam clears them before it changes cuts.
    std::unique_ptr<ListChunk[]> cuts;
    std::unique_ptr<OrderShare[]> shares;        // chunksPerThread × largestTeam
    std::unique_ptr<std::int32_t[]> buckets;     // as many × bucketStride: the chunks' counters
    std::unique_ptr<std::int32_t[]> keyTotals;   // up to keyRangeCount × keyTotalStride
    std::unique_ptr<std::int32_t[]> slotTables;  // largestTeam × 2 × bucketStride
    // The frame's projected primitives in drawing order, as an array of the
    // mode's own primitive record: room for the largest mode's.
    std::unique_ptr<std::byte[]> primitiveBytes;
    std::unique_ptr<RowSpan[]> spans;           // the rows each primitive reaches, by position
    std::unique_ptr<std::int32_t[]> rowCounts;  // per share: rowStride counters by row
    std::unique_ptr<std::int32_t[]> binStarts;  // per share: binStride bin starts
    std::unique_ptr<std::uint32_t[]> bins;      // 2 entries per primitive a share may project
    std::unique_ptr<BandLayout[]> layouts;      // one per thread, written by that thread alone

    // frameHeight + 1 counters, in whole cache lines.
    static constexpr std::size_t rowStride = (frameHeight + countersPerLine) / countersPerLine * countersPerLine;
    static constexpr std::size_t bucketStride = ListChunks::bucketStride;
    // frameHeight + 1 bin starts, in whole cache lines: room for any team's bands.
    static constexpr std::size_t binStride = rowStride;

    // Chunks per thread of a stage: enough for a thread that has waited for
    // its processor to fall behind by little, few enough that triangles
    // crossing band edges are set up only a few more times.
    static constexpr int chunksPerThread = 4;

    ListChunks lists() { return {chunks, shareCount, keyTotals.get(), keyRangeCount, slotTables.get()}; }
    // The primitives of a mode, whose record is Primitive.
    template <typename Primitive>
    Primitive* primitives()
    {
        return reinterpret_cast<Primitive*>(primitiveBytes.get());
    }
};
