#pragma once
// The modes drawn on the run's threads, stage by stage with a barrier between
// stages: vertices transformed (and lit) by ranges of the list, triangles
// tested, keyed and counted by ranges, the counting sort's offsets by ranges
// of keys, the placement by the ranges that counted, the projection by ranges
// of the drawing order, and then each thread draws every face of the frame in
// that order into its own band of rows. What a thread writes in a stage is
// its own: its ranges of the lists, of the arrays below and of the frame.
#include <cstdint>
#include <memory>

#include "raster/depth_triangle.h"
#include "raster/row_band.h"
#include "raster/shaded_triangle.h"
#include "render/face_projection.h"
#include "render/render_threads.h"
#include "scene/object.h"

struct Camera;
struct Light;

// What one drawing thread owns, in a cache line of its own. Each field is
// written by its thread alone, except that the sort's offsets turn its
// buckets into placement positions by ranges of keys.
struct alignas(64) DrawingThread {
    // Its ranges of the object's lists: count records from first on, the
    // first at position start of the list.
    Vertex* firstVertex;
    std::int32_t vertexStart;
    std::int32_t vertexCount;
    Triangle* firstTriangle;
    std::int32_t triangleStart;
    std::int32_t triangleCount;
    RowBand band;     // the rows it draws
    ShadedWalk walk;  // the Gouraud rasterizer's running values
    // The depth sort of its triangles: a sortBucketCount counters of its own,
    // its placed triangles' count and key range, a key beyond the table, and
    // the placed triangles of its range of keys.
    std::int32_t* buckets;
    SortResult sorted;
    bool tooFar;
    std::int32_t keyedCount;
    // The faces it projected from its range of triangles (the unsorted modes).
    std::int32_t faceCount;
};

// One projected face of the frame, in the form its mode draws.
union ProjectedFace {
    FilledFace filled;
    DepthFace depth;
    EdgeFace edges;
};

// Made for one object when its first frame is drawn on threads, and kept for
// the frames after it: nothing is allocated per frame.
struct FrameWork {
    // What it was made for; an object whose lists are not these gets a new one.
    const Object* object;
    const Vertex* vertices;
    const Triangle* triangles;
    std::int32_t vertexCount;
    std::int32_t triangleCount;
    int teamSize;
    std::unique_ptr<DrawingThread[]> threads;
    std::unique_ptr<std::int32_t[]> buckets;    // teamSize × sortBucketCount
    std::unique_ptr<ProjectedFace[]> faces;     // triangleCount, in drawing order
    std::unique_ptr<RowSpan[]> spans;           // the rows of each face
    std::unique_ptr<std::uint32_t[]> pixels;    // vertexCount: mode 0's point of each vertex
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

// The depth sort on a team (sorting.cpp), stage by stage; each runs on every
// thread of the team, and each after the one before has ended on all of them.
// 1. Tests, keys and counts the thread's triangles, and gathers the placed
//    ones at its own range of sortEntries.
void countSortKeys(DrawingThread& self, Object& object, const Camera& camera);
// 2. Sums the counters of the thread's range of keys over every thread.
void totalSortKeys(DrawingThread* threads, const ThreadTeam& team);
// 3. Turns those counters into the slot below which each thread places its
//    triangles of each key: a key's slots in list order from the top, as the
//    one-thread sort fills them.
void offsetSortKeys(DrawingThread* threads, const ThreadTeam& team);
// 4. Places the thread's gathered triangles in sortedTriangles.
void placeSortedTriangles(DrawingThread& self, Object& object);
// The frame's count and key range, from every thread's.
SortResult combinedSort(const DrawingThread* threads, int teamSize);
// Allocates sortedTriangles and sortEntries on the first sort of the run.
void allocateSortStorage(Object& object);
// Ends a frame in which a key lies beyond the sorting table.
[[noreturn]] void refuseKey();
