// The depth sort of the painter's modes: each frame drops the triangles too near
// or facing away, keys the rest by their mean depth and orders them with a
// counting sort over 16384 buckets, so that drawing from the end of
// sortedTriangles to its start paints the farthest first.
#include "render/sorting.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/frame.h"
#include "raster/fixed.h"
#include "render/camera.h"
#include "render/lookahead.h"
#include "render/mode_table.h"
#include "scene/object.h"

namespace {
// 0.33333334 is the float nearest to one third, slightly above it, so that
// three corners at depth 10 key to 10 and not to 9.
constexpr double third = double(0.33333334f);
constexpr std::int32_t largestKey = sortBucketCount - 1;
constexpr SortResult nothingSorted{0, 2100000000, 0};

// Stores a per-frame field only where it changes. A frame of a large mesh
// reads every triangle record; where a record's flag and key stay those of
// the frame before, as most do from one frame to the next, its cache line
// stays clean and is never written back to memory.
inline void keep(std::int32_t& field, std::int32_t value)
{
    if (field != value)
        field = value;
}

// The key of a triangle the sort places, which may lie beyond the table; -1
// for one the mode culls, whose visible flag is then cleared.
template <typename Mode>
std::int32_t keyOf(Triangle& t, const Camera& camera)
{
    if (Mode::culls(t, camera)) {
        keep(t.visible, 0);
        return -1;
    }
    // An infinite depth saturates to the largest integer and is refused like any far key.
    const std::int32_t key =
        truncToInt((double(t.v0->viewDepth) + double(t.v1->viewDepth) + double(t.v2->viewDepth)) * third);
    keep(t.sortKey, key);
    return key;
}

void widen(SortResult& result, std::int32_t key)
{
    if (key > result.maxKey)
        result.maxKey = key;
    if (key < result.minKey)
        result.minKey = key;
}

// The keys of a frame's sort that the offsets cover: its key range widened to
// whole cache lines of counters, so that no two ranges of keys share a
// cache line. A mesh fitted to 250 units keys a few hundred of the table's
// counters, and only those are summed, offset and cleared.
struct KeyRange {
    std::int32_t first;
    std::int32_t end;
};
KeyRange keySpan(const SortResult& sorted)
{
    if (!sorted.visibleCount)
        return {0, 0};
    constexpr std::int32_t line = countersPerLine;
    return {sorted.minKey / line * line, (sorted.maxKey / line + 1) * line};
}
// The keys of one of count ranges of that span.
KeyRange keyRange(int range, int count, const SortResult& sorted)
{
    const KeyRange span = keySpan(sorted);
    constexpr std::int32_t line = countersPerLine;
    const std::int32_t runs = (span.end - span.first) / line;
    return {span.first + range * runs / count * line, span.first + (range + 1) * runs / count * line};
}

// The placement writes all over sortedTriangles in a large mesh: the slot of
// an entry this far ahead is fetched for writing, at the top of its key's
// range as it stands now, which the entries between move down by a few slots
// at most.
constexpr std::int32_t placeAhead = 16;

void placeFromTop(const SortEntry* first, const SortEntry* end, std::int32_t* tops, Triangle** sorted)
{
    const SortEntry* e = first;
    for (; end - e > placeAhead; ++e) {
        __builtin_prefetch(sorted + tops[e[placeAhead].key] - 1, 1);
        sorted[--tops[e->key]] = e->triangle;
    }
    for (; e != end; ++e)
        sorted[--tops[e->key]] = e->triangle;
}

// Tests, keys and counts a chunk's triangles, and gathers the placed ones at
// the chunk's own range of sortEntries.
template <typename Mode>
void countSortKeys(ListChunk& chunk, Object& object, const Camera& camera)
{
    // Zero but for the counters it left as counted: left so by the placement
    // of the frame before, or made so.
    std::int32_t* const buckets = chunk.buckets;
    std::fill(buckets + chunk.countedFirst, buckets + chunk.countedEnd, 0);
    chunk.countedFirst = chunk.countedEnd = 0;
    SortEntry* gathered = object.sortEntries + chunk.triangleStart;
    static_assert(!Mode::projectsInSort || sizeof(typename Mode::Primitive) <= sortPrimitiveBytes);
    // The kept triangles projected by their list positions, where the list is one run of records.
    typename Mode::Primitive* const projected =
        Mode::projectsInSort && object.triangleRun()
            ? reinterpret_cast<typename Mode::Primitive*>(object.sortPrimitives) + chunk.triangleStart
            : nullptr;
    SortResult result = nothingSorted;
    chunk.tooFar = false;
    Triangle* t = chunk.firstTriangle;
    TriangleLookahead ahead(t);
    for (std::int32_t i = 0; i < chunk.triangleCount; ++i, t = t->next, ahead.step()) {
        const std::int32_t key = keyOf<Mode>(*t, camera);
        if (key < 0)
            continue;
        if (key > largestKey) {
            // Raised by the caller once the team has stopped; the frame is not drawn.
            chunk.tooFar = true;
            break;
        }
        ++buckets[key];
        keep(t->visible, 1);
        ++result.visibleCount;
        *gathered++ = {t, key};
        if (projected)
            Mode::projectInSort(*t, key, projected[i]);
        widen(result, key);
    }
    chunk.sorted = result;
}

// Sums the counters of one range of the frame's keys over every chunk.
void totalSortKeys(const ListChunks& work, int range, const SortResult& sorted)
{
    const KeyRange keys = keyRange(range, work.keyRangeCount, sorted);
    std::int32_t total = 0;
    for (int c = 0; c < work.chunkCount; ++c)
        for (std::int32_t k = keys.first; k < keys.end; ++k)
            total += work.chunks[c].buckets[k];
    work.keyTotals[std::size_t(range) * ListChunks::keyTotalStride] = total;
}

// Turns those counters into the slot below which each chunk places its
// triangles of each key: a key's slots in list order from the top, as one
// walk of the whole list fills them.
void offsetSortKeys(const ListChunks& work, int range, const SortResult& sorted)
{
    const KeyRange keys = keyRange(range, work.keyRangeCount, sorted);
    std::int32_t below = 0;  // the placed triangles of every key under this range
    for (int r = 0; r < range; ++r)
        below += work.keyTotals[std::size_t(r) * ListChunks::keyTotalStride];
    for (std::int32_t k = keys.first; k < keys.end; ++k) {
        std::int32_t count = 0;
        for (int c = 0; c < work.chunkCount; ++c)
            count += work.chunks[c].buckets[k];
        // The first chunk's triangles, first in the list, take the key's top slots.
        std::int32_t top = below + count;
        for (int c = 0; c < work.chunkCount; ++c) {
            std::int32_t& counter = work.chunks[c].buckets[k];
            const std::int32_t mine = counter;
            counter = top;
            top -= mine;
        }
        below += count;
    }
}

// Places a chunk's gathered triangles in sortedTriangles, and zeroes its
// counters for the next frame.
void placeSortedTriangles(ListChunk& chunk, Object& object, const SortResult& frameSort)
{
    std::int32_t* const slots = chunk.buckets;
    const SortEntry* const first = object.sortEntries + chunk.triangleStart;
    placeFromTop(first, first + chunk.sorted.visibleCount, slots, object.sortedTriangles);
    // The offsets wrote the whole span, keys this chunk has none of too.
    const KeyRange span = keySpan(frameSort);
    std::fill(slots + span.first, slots + span.end, 0);
}

// The most counters (keys of the frame's span × chunks) that every thread of a
// team reads for itself, so that no thread waits for the totals and the
// offsets of other threads: a mesh fitted to 250 units keys a few hundred
// keys, whose counters over the chunks are read in microseconds.
constexpr std::int64_t readByEveryThread = std::int64_t(1) << 16;

// The tops of each key for chunk first of the frame (chunk by chunk they move
// down as offsetSortKeys moves them), from counters that no thread writes
// while they are read, worked out in this thread's own tables.
void topsFrom(const ListChunks& work, int first, std::int32_t* tops, std::int32_t* under, const SortResult& frameSort)
{
    const KeyRange span = keySpan(frameSort);
    std::fill(tops + span.first, tops + span.end, 0);
    std::fill(under + span.first, under + span.end, 0);
    // tops: the key's triangles of chunk first on; under: those of the chunks before.
    for (int c = 0; c < work.chunkCount; ++c) {
        const std::int32_t* const counts = work.chunks[c].buckets;
        std::int32_t* const into = c < first ? under : tops;
        for (std::int32_t k = span.first; k < span.end; ++k)
            into[k] += counts[k];
    }
    std::int32_t below = 0;  // the placed triangles of every key under this one
    for (std::int32_t k = span.first; k < span.end; ++k) {
        const std::int32_t total = under[k] + tops[k];
        tops[k] += below;
        below += total;
    }
}

// The frame's count and key range, from every chunk's, once all have counted.
SortResult combinedSort(const ListChunks& work)
{
    SortResult result = nothingSorted;
    for (int c = 0; c < work.chunkCount; ++c) {
        const SortResult& part = work.chunks[c].sorted;
        result.visibleCount += part.visibleCount;
        if (part.visibleCount) {
            widen(result, part.minKey);
            widen(result, part.maxKey);
        }
    }
    return result;
}
}

[[noreturn]] void refuseKey()
{
    // The frame ends here, undrawn; the surface is released so that the failure can be reported.
    unlockScreen();
    throw RendererException{"Out of radius in sorting table."};
}

void allocateSortStorage(Object& object)
{
    if (object.sortedTriangles)
        return;
    std::fill_n(object.sortBuckets, sortBucketCount, 0);
    // Kept for the rest of the run: the triangle count never changes after
    // loading. Without them no frame can be sorted, so the run ends as it
    // does for a key beyond the table.
    const std::size_t count = std::size_t(object.triangleCount);
    Triangle** order = nullptr;
    try {
        order = new Triangle*[count];
        object.sortEntries = new SortEntry[count];
    } catch (const std::bad_alloc&) {
        delete[] order;
        order = nullptr;
    }
    // Read in depth order, all over the array: in huge pages where it fills
    // some, and taken as it is where it is smaller.
    const std::size_t primitiveBytes = std::max<std::size_t>(count, 1) * sortPrimitiveBytes;
    object.sortPrimitives = static_cast<std::byte*>(
        primitiveBytes >= hugePageBytes ? reserveRecordMemory(primitiveBytes) : std::malloc(primitiveBytes));
    if (!order || !object.sortPrimitives) {
        delete[] order;
        delete[] object.sortEntries;
        std::free(object.sortPrimitives);
        object.sortEntries = nullptr;
        object.sortPrimitives = nullptr;
        unlockScreen();
        throw RendererException{"Not enough memory for the sorting table."};
    }
    object.sortedTriangles = order;
}

template <typename Mode>
bool countOnTeam(const ListChunks& lists, Object& object, const Camera& camera, const TeamMember& member,
                 SortResult& sorted)
{
    member.eachPiece(lists.chunkCount, [&](int c) { countSortKeys<Mode>(lists.chunks[c], object, camera); });
    member.sync();
    if (anyTooFar(lists))
        return false;
    // Every thread works out the same frame's count and key range.
    sorted = combinedSort(lists);
    return true;
}

OwnChunks ownChunks(const ListChunks& lists, const TeamMember& member, const SortResult& sorted)
{
    OwnChunks own{int(std::int64_t(lists.chunkCount) * member.index / member.size),
                  int(std::int64_t(lists.chunkCount) * (member.index + 1) / member.size),
                  lists.slotTables + std::size_t(member.index) * 2 * ListChunks::bucketStride};
    topsFrom(lists, own.first, own.tops, own.tops + ListChunks::bucketStride, sorted);
    // Read by every thread until the stage ends: cleared by the next sort.
    const KeyRange span = keySpan(sorted);
    for (int c = own.first; c < own.end; ++c) {
        lists.chunks[c].countedFirst = span.first;
        lists.chunks[c].countedEnd = span.end;
    }
    return own;
}

void placeInStages(const ListChunks& lists, Object& object, const TeamMember& member, const SortResult& sorted)
{
    member.eachPiece(lists.keyRangeCount, [&](int r) { totalSortKeys(lists, r, sorted); });
    member.sync();
    member.eachPiece(lists.keyRangeCount, [&](int r) { offsetSortKeys(lists, r, sorted); });
    member.sync();
    member.eachPiece(lists.chunkCount, [&](int c) { placeSortedTriangles(lists.chunks[c], object, sorted); });
    member.sync();
}

template <typename Mode>
bool sortOnTeam(const ListChunks& lists, Object& object, const Camera& camera, const TeamMember& member,
                SortResult& sorted)
{
    if (!countOnTeam<Mode>(lists, object, camera, member, sorted))
        return false;
    if (!placesOnItsOwn(lists, member, sorted)) {
        placeInStages(lists, object, member, sorted);
        return true;
    }
    const OwnChunks own = ownChunks(lists, member, sorted);
    // Each chunk takes its slots below those of the chunks before it, which
    // leaves the tops where the next chunk's begin.
    for (int c = own.first; c < own.end; ++c) {
        const SortEntry* const entries = object.sortEntries + lists.chunks[c].triangleStart;
        placeFromTop(entries, entries + lists.chunks[c].sorted.visibleCount, own.tops, object.sortedTriangles);
    }
    member.sync();
    return true;
}

template bool sortOnTeam<DepthCuedWireframeMode>(const ListChunks&, Object&, const Camera&, const TeamMember&,
                                                 SortResult&);
template bool sortOnTeam<SortedTrianglesMode>(const ListChunks&, Object&, const Camera&, const TeamMember&,
                                              SortResult&);
template bool sortOnTeam<OutlinedTrianglesMode>(const ListChunks&, Object&, const Camera&, const TeamMember&,
                                                SortResult&);
template bool sortOnTeam<LitTrianglesMode>(const ListChunks&, Object&, const Camera&, const TeamMember&, SortResult&);
template bool countOnTeam<DepthCuedWireframeMode>(const ListChunks&, Object&, const Camera&, const TeamMember&,
                                                  SortResult&);
template bool countOnTeam<SortedTrianglesMode>(const ListChunks&, Object&, const Camera&, const TeamMember&,
                                               SortResult&);
template bool countOnTeam<OutlinedTrianglesMode>(const ListChunks&, Object&, const Camera&, const TeamMember&,
                                                 SortResult&);
template bool countOnTeam<LitTrianglesMode>(const ListChunks&, Object&, const Camera&, const TeamMember&, SortResult&);

bool placesOnItsOwn(const ListChunks& lists, const TeamMember& member, const SortResult& sorted)
{
    const KeyRange span = keySpan(sorted);
    return member.size > 1 && lists.slotTables &&
           std::int64_t(span.end - span.first) * lists.chunkCount <= readByEveryThread;
}

bool anyTooFar(const ListChunks& lists)
{
    for (int c = 0; c < lists.chunkCount; ++c)
        if (lists.chunks[c].tooFar)
            return true;
    return false;
}

void clearSortKeys(const ListChunks& lists)
{
    for (int c = 0; c < lists.chunkCount; ++c) {
        std::fill_n(lists.chunks[c].buckets, sortBucketCount, 0);
        lists.chunks[c].countedFirst = lists.chunks[c].countedEnd = 0;
    }
}

SortResult Object::sortTriangles(const Camera& camera)
{
    allocateSortStorage(*this);
    WholeList whole(*this);
    ListChunks lists = whole.chunks();
    SortResult sorted;
    // Culled as the painter's modes cull.
    if (!sortOnTeam<SortedTrianglesMode>(lists, *this, camera, teamOfOne, sorted)) {
        clearSortKeys(lists);
        refuseKey();
    }
    return sorted;
}
