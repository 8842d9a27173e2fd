#pragma once
// The modes drawn on a team of threads, stage by stage with a barrier between
// stages: vertices transformed (and lit) by chunks of the list, triangles
// tested, keyed and counted by chunks, the counting sort's offsets by ranges
// of keys, the placement by the chunks that counted, the projection by chunks
// of the drawing order, and each band of rows drawn by one thread with every
// face of the frame that reaches it, in the frame's order.
//
// The work of a stage is cut into more pieces than there are threads, and a
// thread that is done takes the next piece: on a machine shared with other
// work, a thread that has to wait for its processor delays a stage by one
// piece, not by a whole share. What a piece produces is stored by the piece's
// number, so the frame does not depend on which thread took which piece.
#include <atomic>
#include <cstdint>
#include <memory>

#include "raster/row_band.h"
#include "raster/shaded_triangle.h"
#include "render/face_projection.h"
#include "render/render_threads.h"
#include "scene/object.h"

struct Camera;
struct Light;

// One piece of the lists, in a cache line of its own, written only by the
// thread that takes it in a stage.
struct alignas(64) ListChunk {
    // count records from first on, the first at position start of its list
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
    // The faces or points projected in this piece: positions itemStart to
    // itemStart + itemCount - 1 of the frame's arrays, with their rows
    // counted, and whether its bins held them all.
    std::int32_t itemStart;
    std::int32_t itemCount;
    bool binned;
};

// What each thread of a team keeps for itself, in cache lines of its own:
// the bands of the frame as it works them out, alike on every thread, with
// the band of each row.
struct alignas(64) TeamThread {
    RowBand bands[frameHeight];
    std::uint16_t bandOfRow[frameHeight];
};

// One projected face of the frame, in the form its mode draws.
union ProjectedFace {
    FilledFace filled;
    DepthFace depth;
    EdgeFace edges;
};

// The counter from which the threads of a stage take its pieces.
struct alignas(64) PieceCounter {
    std::atomic<std::int32_t> next{0};
};

// Made for one object when its first frame is drawn on a team, and kept for
// the frames after it: nothing is allocated per frame.
//
// The bands follow the work: each piece counts, per row of the frame, the
// things it projected that reach the row; from the sums every thread works
// out the same bands, with about the same count each. Each piece then sorts
// its things into one bin per band they reach, in order, and a band's thread
// draws the band's bins of every piece, in the order of the pieces.
struct FrameWork {
    // What it was made for; an object whose lists are not these gets a new one.
    const Object* object;
    const Vertex* vertices;
    const Triangle* triangles;
    std::int32_t vertexCount;
    std::int32_t triangleCount;
    int teamSize;
    int chunkCount;  // pieces of the lists and of the drawing order
    int bandCount;   // bands of rows
    int keyRangeCount;
    std::unique_ptr<ListChunk[]> chunks;
    std::unique_ptr<TeamThread[]> team;           // one per thread
    std::unique_ptr<std::int32_t[]> buckets;      // chunkCount × bucketStride
    std::unique_ptr<std::int32_t[]> keyedCounts;  // per range of keys, in whole cache lines
    std::unique_ptr<ProjectedFace[]> faces;       // triangleCount, in drawing order
    std::unique_ptr<std::uint32_t[]> pixels;      // vertexCount: mode 0's points
    std::unique_ptr<RowSpan[]> spans;             // the rows each face or point reaches
    std::unique_ptr<std::int32_t[]> rowCounts;    // per chunk: rowStride counters by row
    std::unique_ptr<std::int32_t[]> binStarts;    // per chunk: binStride bin starts
    std::unique_ptr<std::uint32_t[]> bins;        // 2 entries per thing a chunk may project
    std::unique_ptr<PieceCounter[]> counters;     // one per stage of a frame

    static constexpr std::size_t rowStride = 496;  // frameHeight + 1 counters in whole cache lines
    // sortBucketCount counters and a cache line: chunks 64 KiB apart would
    // meet in the same cache sets when a key's counters are read across them.
    static constexpr std::size_t bucketStride = sortBucketCount + 16;
    static constexpr int stageCount = 8;
    std::size_t binStride() const { return (std::size_t(bandCount) + 16) & ~std::size_t(15); }
};

// How many threads draw a frame of this object: one for a small mesh, where
// the wake-up and the barriers of a threaded frame cost more than they save.
// It depends on the sizes alone, so it never changes what is drawn.
int teamSizeFor(const Object& object, int threadCount);

// Draws the mode on the run's threads; byte for byte drawMode's frame.
void drawModeOnThreads(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads);
// The same on a team of teamSize threads of the run, whatever the mesh's size.
void drawModeOnTeam(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads,
                    int teamSize);

// The depth sort by pieces (sorting.cpp), stage by stage; each stage starts
// once the one before has ended on every thread.
// 1. Tests, keys and counts a chunk's triangles, and gathers the placed ones
//    at the chunk's own range of sortEntries. Its counters are zero before.
void countSortKeys(ListChunk& chunk, Object& object, const Camera& camera);
// The frame's count and key range, from every chunk's, once all have counted.
SortResult combinedSort(const FrameWork& work);
// 2. Sums the counters of one range of the frame's keys over every chunk.
void totalSortKeys(FrameWork& work, int keyRange, const SortResult& sorted);
// 3. Turns those counters into the slot below which each chunk places its
//    triangles of each key: a key's slots in list order from the top, as the
//    one-thread sort fills them.
void offsetSortKeys(FrameWork& work, int keyRange, const SortResult& sorted);
// 4. Places a chunk's gathered triangles in sortedTriangles, and zeroes its
//    counters for the next frame.
void placeSortedTriangles(ListChunk& chunk, Object& object, const SortResult& sorted);
// Zeroes every chunk's counters after a frame whose sort was given up.
void clearSortKeys(FrameWork& work);
// Allocates sortedTriangles and sortEntries on the first sort of the run.
void allocateSortStorage(Object& object);
// Ends a frame in which a key lies beyond the sorting table.
[[noreturn]] void refuseKey();
