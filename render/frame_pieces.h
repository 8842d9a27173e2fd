#pragma once
// The pieces a frame is cut into, and the storage a team of threads keeps for
// them from one frame of an object to the next. Who writes what is said at
// each field: a piece's results are written only by the thread that takes the
// piece in a stage, and read by every thread after the stage's barrier.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/row_band.h"
#include "render/face_projection.h"
#include "render/render_threads.h"
#include "scene/object.h"

// The 32-bit counters that fill one cache line: tables that threads write side
// by side are laid out in whole lines of them.
constexpr std::int32_t countersPerLine = std::int32_t(cacheLineBytes / sizeof(std::int32_t));

// One piece of the lists, in a cache line of its own.
struct alignas(cacheLineBytes) ListChunk {
    // count records from first on, the first at position start of its list;
    // set when the pieces are made, constant after.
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
};

// One piece of the drawing order, in a cache line of its own: the things
// (faces or points) it projected, at positions thingStart to thingStart +
// thingCount - 1 of the frame's arrays, and whether its bins held them all.
// In the list modes piece c of the order is chunk c of the lists; in the
// sorted modes it is the c-th share of the frame's sorted triangles.
struct alignas(cacheLineBytes) DrawPiece {
    std::int32_t thingStart;
    std::int32_t thingCount;
    bool binned;
};

// The chunks of the lists and the sort's totals per range of keys, one
// cache line apart; a range's total is written by the thread that takes it.
struct ListPieces {
    ListChunk* chunks;
    int chunkCount;
    std::int32_t* keyTotals;
    int keyRangeCount;

    static constexpr std::size_t keyTotalStride = countersPerLine;
};

// The whole list as one piece, as a team of one draws it, with the object's
// own sorting table as its counters.
struct WholeList {
    ListChunk chunk;
    std::int32_t keyTotal[ListPieces::keyTotalStride];

    explicit WholeList(Object& object)
        : chunk{object.vertices,    0,  object.vertexCount,
                object.triangles,   0,  object.triangleCount,
                object.sortBuckets, {}, false},
          keyTotal{}
    {
    }
    ListPieces pieces() { return {&chunk, 1, keyTotal, 1}; }
};

// One projected face of the frame, in the form its mode draws.
union ProjectedFace {
    FilledFace filled;
    DepthFace depth;
    EdgeFace edges;
};

// The bands of rows as one thread of a team works them out from the rows the
// things reach: alike on every thread, each into its own table, so that no
// thread waits for another to place them.
struct alignas(cacheLineBytes) BandLayout {
    RowBand bands[frameHeight];
    std::uint16_t bandOfRow[frameHeight];
};

// Made for one object and the largest team its frames may take when its
// first frame is drawn on a team, and kept for the frames after it, which
// teams of any size up to that draw on: nothing is allocated per frame. The
// lists are cut for the largest team; the bands of rows and the ranges of
// sort keys follow each frame's own team.
struct TeamPieces {
    // What it was made for; another object, or lists that are not these, get new pieces.
    std::uint64_t objectSerial;
    const Vertex* vertices;
    const Triangle* triangles;
    std::int32_t vertexCount;
    std::int32_t triangleCount;
    int largestTeam;
    int chunkCount;  // pieces of the lists and of the drawing order
    // This frame's: set by the thread that asks for the frame, before its team starts.
    int bandCount;
    int keyRangeCount;
    std::unique_ptr<ListChunk[]> chunks;        // chunkCount
    std::unique_ptr<DrawPiece[]> drawPieces;    // chunkCount
    std::unique_ptr<std::int32_t[]> buckets;    // chunkCount × bucketStride: each chunk's counters
    std::unique_ptr<std::int32_t[]> keyTotals;  // up to keyRangeCount × keyTotalStride
    std::unique_ptr<ProjectedFace[]> faces;     // triangleCount, in drawing order
    std::unique_ptr<std::uint32_t[]> pixels;    // vertexCount: the point mode's pixels, in list order
    std::unique_ptr<RowSpan[]> spans;           // the rows each face or pixel reaches, by position
    std::unique_ptr<std::int32_t[]> rowCounts;  // per draw piece: rowStride counters by row
    std::unique_ptr<std::int32_t[]> binStarts;  // per draw piece: binStride bin starts
    std::unique_ptr<std::uint32_t[]> bins;      // 2 entries per thing a piece may project
    std::unique_ptr<BandLayout[]> layouts;      // one per thread, written by that thread alone

    // frameHeight + 1 counters, in whole cache lines.
    static constexpr std::size_t rowStride = (frameHeight + countersPerLine) / countersPerLine * countersPerLine;
    // sortBucketCount counters and a cache line: chunks 64 KiB apart would
    // meet in the same cache sets when a key's counters are read across them.
    static constexpr std::size_t bucketStride = sortBucketCount + countersPerLine;
    // frameHeight + 1 bin starts, in whole cache lines: room for any team's bands.
    static constexpr std::size_t binStride = rowStride;

    ListPieces lists() { return {chunks.get(), chunkCount, keyTotals.get(), keyRangeCount}; }
};
