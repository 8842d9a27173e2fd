#include "render/frame_pipeline.h"

#include <algorithm>
#include <type_traits>

#include "display/frame.h"
#include "raster/depth_buffer.h"
#include "render/band_placement.h"
#include "render/camera.h"
#include "render/frame_storage.h"
#include "render/frame_team.h"
#include "render/lighting.h"
#include "render/lookahead.h"
#include "render/mode_table.h"
#include "render/render_threads.h"
#include "render/sorting.h"
#include "render/team_size.h"
#include "render/transform.h"

namespace {
// A team of one projects this many primitives ahead of drawing them.
// Projecting one does not depend on the drawing of the one before, so the
// scattered loads and the divisions of a whole batch overlap instead of each
// waiting for the previous triangle's pixels; they are still drawn one by one
// in order. A point is one store, with nothing to overlap: it is drawn as it
// is projected.
template <typename Mode>
constexpr int batchSize = Mode::source == PrimitiveSource::vertices ? 1 : 64;
// In depth order the triangle records and their vertices lie anywhere in a
// large mesh: each record is fetched this many places ahead, and its corners
// half as far ahead, once the record has arrived.
constexpr std::int32_t fetchAhead = 32;
// Placed in depth order, a triangle's slot and its primitive lie anywhere in
// a large mesh: both are fetched for writing this many triangles ahead.
constexpr std::int32_t placeAhead = 16;

// One frame of one mode, as every thread of its team sees it.
struct FrameJob {
    Object& object;
    const Camera& camera;
    const Light& light;
    ListChunks lists;
    FrameStorage* storage;  // the team's, for a team of two or more
};

// The triangles the sort projected (projectsInSort), by their positions in
// the list; null where it projected none.
template <typename Mode>
const typename Mode::Primitive* projectedInSort(const Object& object)
{
    if constexpr (Mode::source == PrimitiveSource::sorted && Mode::projectsInSort)
        if (object.triangleRun())
            return reinterpret_cast<const typename Mode::Primitive*>(object.sortPrimitives);
    return nullptr;
}

// The sources from which positions first to end - 1 of the drawing order are
// projected, each handed to visit in that order.
template <typename Mode, typename Visit>
void eachSource(const FrameJob& job, const ListChunk& chunk, const SortResult& sorted, PositionRange positions,
                Visit&& visit)
{
    if constexpr (Mode::source == PrimitiveSource::vertices) {
        Vertex* v = chunk.firstVertex;
        for (std::int32_t i = positions.first; i < positions.end; ++i, v = v->next)
            visit(*v);
    } else if constexpr (Mode::source == PrimitiveSource::triangles) {
        const Triangle* t = chunk.firstTriangle;
        TriangleLookahead ahead(t);
        for (std::int32_t i = positions.first; i < positions.end; ++i, t = t->next, ahead.step())
            visit(*t);
    } else if (const typename Mode::Primitive* const projected = projectedInSort<Mode>(job.object)) {
        // Position i of the drawing order is sortedTriangles[last - i], which
        // the sort projected at its position in the list.
        Triangle* const* const order = job.object.sortedTriangles;
        const Triangle* const run = job.object.triangleRun();
        const std::int32_t last = sorted.visibleCount - 1;
        for (std::int32_t i = positions.first; i < positions.end; ++i) {
            if (i + fetchAhead < positions.end)
                __builtin_prefetch(projected + (order[last - (i + fetchAhead)] - run));
            visit(projected[order[last - i] - run]);
        }
    } else {
        // Position i of the drawing order is sortedTriangles[last - i].
        Triangle* const* const order = job.object.sortedTriangles;
        const std::int32_t last = sorted.visibleCount - 1;
        for (std::int32_t i = positions.first; i < positions.end; ++i) {
            if (i + fetchAhead < positions.end) {
                __builtin_prefetch(order[last - (i + fetchAhead)]);
                const Triangle& ahead = *order[last - (i + fetchAhead / 2)];
                __builtin_prefetch(ahead.v0);
                __builtin_prefetch(ahead.v1);
                __builtin_prefetch(ahead.v2);
            }
            visit(*order[last - i]);
        }
    }
}

// The positions of the drawing order that share c of count projects.
template <typename Mode>
PositionRange positionsOf(const ListChunk& chunk, int c, int count, const SortResult& sorted)
{
    if constexpr (Mode::source == PrimitiveSource::vertices)
        return {chunk.vertexStart, chunk.vertexStart + chunk.vertexCount};
    else if constexpr (Mode::source == PrimitiveSource::triangles)
        return {chunk.triangleStart, chunk.triangleStart + chunk.triangleCount};
    else
        return shareOf(sorted.visibleCount, c, count);
}

// Projects one source into primitive; false where it draws nothing. The list
// modes cull their triangles here, the sorted modes had theirs culled by the
// sort, and a primitive the sort projected is taken from it.
template <typename Mode, typename Source>
bool projectOne(Source& source, const FrameView& view, typename Mode::Primitive& primitive)
{
    if constexpr (std::is_same_v<Source, const typename Mode::Primitive>) {
        Mode::takeFromSort(source, view, primitive);
        return true;
    } else if constexpr (Mode::source == PrimitiveSource::vertices) {
        return Mode::project(source, view, primitive);
    } else {
        if constexpr (Mode::source == PrimitiveSource::triangles)
            if (Mode::culls(source, view.camera))
                return false;
        Mode::project(source, view, primitive);
        return true;
    }
}

template <typename Mode>
void moveVertices(const FrameJob& job, const TeamMember& member)
{
    member.eachPiece(job.lists.chunkCount, [&](int c) {
        const ListChunk& chunk = job.lists.chunks[c];
        if constexpr (Mode::vertices == VertexNeed::lit)
            transformAndLightVertices(chunk.firstVertex, job.camera, job.light, chunk.vertexCount);
        else
            transformVertices(chunk.firstVertex, job.camera, chunk.vertexCount);
    });
}

// A team of one: the primitives projected a batch ahead of their drawing, on
// the whole frame.
template <typename Mode>
void rasterizeInBatches(const FrameJob& job, const FrameView& view)
{
    if constexpr (Mode::clearsDepths)
        clearZBufferRows(wholeFrame);
    typename Mode::Primitive batch[batchSize<Mode>];
    int count = 0;
    const auto drawBatch = [&] {
        for (int k = 0; k < count; ++k)
            Mode::draw(batch[k], wholeFrame);
        count = 0;
    };
    const ListChunk& whole = job.lists.chunks[0];
    eachSource<Mode>(job, whole, view.sorted, positionsOf<Mode>(whole, 0, 1, view.sorted), [&](auto& source) {
        if (projectOne<Mode>(source, view, batch[count]) && ++count == batchSize<Mode>)
            drawBatch();
    });
    drawBatch();
}

// A mode drawn in any order, on a team: each chunk's primitives plotted as
// they are projected, with no storage and no barrier.
template <typename Mode>
void plotChunks(const FrameJob& job, const FrameView& view, const TeamMember& member)
{
    member.eachPiece(job.lists.chunkCount, [&](int c) {
        const ListChunk& chunk = job.lists.chunks[c];
        eachSource<Mode>(job, chunk, view.sorted, positionsOf<Mode>(chunk, c, job.lists.chunkCount, view.sorted),
                         [&](auto& source) {
                             typename Mode::Primitive primitive;
                             if (projectOne<Mode>(source, view, primitive))
                                 Mode::plotOnTeam(primitive);
                         });
    });
}

// Each share of the drawing order projects its primitives into the storage
// and counts the rows they reach.
template <typename Mode>
void projectShares(const FrameJob& job, const FrameView& view, const TeamMember& member)
{
    FrameStorage& storage = *job.storage;
    typename Mode::Primitive* const primitives = storage.primitives<typename Mode::Primitive>();
    member.eachPiece(storage.shareCount, [&](int c) {
        const ListChunk& chunk = storage.chunks[c];
        const PositionRange positions = positionsOf<Mode>(chunk, c, storage.shareCount, view.sorted);
        ProjectedRows rows(storage, c, positions.first);
        eachSource<Mode>(job, chunk, view.sorted, positions, [&](auto& source) {
            typename Mode::Primitive& primitive = primitives[positions.first + rows.next()];
            if (projectOne<Mode>(source, view, primitive))
                rows.add(primitive.rows());
        });
        rows.finish();
    });
}

// The sort's placement and the projection in one stage, where each thread
// places its own chunks (placesOnItsOwn): each triangle projected to its
// position in the drawing order as it is placed, in list order, while its
// record and corners are at hand. Share c of the order is still the c-th
// share of the sorted triangles, and its row counts hold those of the
// triangles of chunk c, which add up over the shares to the same counts.
template <typename Mode>
void placeAndProject(const FrameJob& job, const FrameView& view, const TeamMember& member)
{
    FrameStorage& storage = *job.storage;
    typename Mode::Primitive* const primitives = storage.primitives<typename Mode::Primitive>();
    RowSpan* const spans = storage.spans.get();
    Triangle** const order = job.object.sortedTriangles;
    const std::int32_t last = view.sorted.visibleCount - 1;
    const typename Mode::Primitive* const projected = projectedInSort<Mode>(job.object);
    const Triangle* const run = job.object.triangleRun();
    const OwnChunks own = ownChunks(job.lists, member, view.sorted);
    std::int32_t* const tops = own.tops;
    for (int c = own.first; c < own.end; ++c) {
        const PositionRange positions = shareOf(view.sorted.visibleCount, c, storage.shareCount);
        storage.shares[c].primitiveStart = positions.first;
        storage.shares[c].primitiveCount = positions.end - positions.first;
        RowTally tally(storage, c);
        const SortEntry* e = job.object.sortEntries + job.lists.chunks[c].triangleStart;
        const SortEntry* const end = e + job.lists.chunks[c].sorted.visibleCount;
        for (; e != end; ++e) {
            if (end - e > placeAhead) {
                const std::int32_t ahead = tops[e[placeAhead].key] - 1;
                __builtin_prefetch(order + ahead, 1);
                __builtin_prefetch(primitives + (last - ahead), 1);
            }
            const std::int32_t slot = --tops[e->key];
            order[slot] = e->triangle;
            typename Mode::Primitive& primitive = primitives[last - slot];
            if (projected)
                Mode::takeFromSort(projected[e->triangle - run], view, primitive);
            else
                Mode::project(*e->triangle, view, primitive);
            const RowSpan rows = primitive.rows();
            spans[last - slot] = rows;
            tally.add(rows);
        }
        tally.finish(false);
    }
}

// Each band of rows rasterized by the thread that takes it, with every
// primitive of its bins.
template <typename Mode>
void rasterizeBands(const FrameJob& job, const BandLayout& layout, bool binned, const TeamMember& member)
{
    FrameStorage& storage = *job.storage;
    const typename Mode::Primitive* const primitives = storage.primitives<typename Mode::Primitive>();
    member.eachPiece(storage.bandCount, [&](int b) {
        const RowBand& band = layout.bands[b];
        if (band.last < band.first)
            return;
        if constexpr (Mode::clearsDepths)
            clearZBufferRows(band);
        drawBand(storage, b, band, binned,
                 [&](std::int32_t i, const RowBand& rows) { Mode::draw(primitives[i], rows); });
    });
}

// Every stage of the mode, on one thread of the team.
template <typename Mode>
void drawStages(const FrameJob& job, const TeamMember& member)
{
    if constexpr (Mode::vertices != VertexNeed::none) {
        moveVertices<Mode>(job, member);
        member.sync();
    }
    FrameView view{job.camera, {}};
    if (member.size == 1) {
        if constexpr (Mode::source == PrimitiveSource::sorted)
            if (!sortOnTeam<Mode>(job.lists, job.object, job.camera, member, view.sorted))
                return;
        rasterizeInBatches<Mode>(job, view);
        return;
    }
    if constexpr (Mode::drawsInAnyOrder) {
        plotChunks<Mode>(job, view, member);
        return;
    }
    if constexpr (Mode::source == PrimitiveSource::sorted) {
        if (!countOnTeam<Mode>(job.lists, job.object, job.camera, member, view.sorted))
            return;
        if (placesOnItsOwn(job.lists, member, view.sorted)) {
            placeAndProject<Mode>(job, view, member);
        } else {
            placeInStages(job.lists, job.object, member, view.sorted);
            projectShares<Mode>(job, view, member);
        }
    } else {
        projectShares<Mode>(job, view, member);
    }
    member.sync();
    BandLayout& layout = job.storage->layouts[member.index];
    placeBands(*job.storage, layout);
    const bool binned = !bandsLookThroughAll(*job.storage);
    if (binned) {
        member.eachPiece(job.storage->shareCount, [&](int c) { binShare(*job.storage, c, layout); });
        member.sync();
    }
    rasterizeBands<Mode>(job, layout, binned, member);
}

// The frame of the object on teamSize threads of team, or on this one alone
// without a team.
template <typename Mode>
void drawFrameOf(Object& object, const Camera& camera, const Light& light, FrameTeam* team, int teamSize)
{
    constexpr bool sorts = Mode::source == PrimitiveSource::sorted;
    if (sorts)
        allocateSortStorage(object);
    WholeList whole(object);
    // Made on the team's first frame, whatever its size, so that no later one allocates.
    FrameStorage* const made = team && team->largestTeam > 1 ? &team->storage() : nullptr;
    FrameStorage* const storage = teamSize > 1 ? made : nullptr;
    if (storage)
        storage->setTeam(teamSize);
    const FrameJob job{object, camera, light, storage ? storage->lists() : whole.chunks(), storage};
    if (storage)
        team->threads.run(teamSize, [&](const TeamMember& member) { drawStages<Mode>(job, member); });
    else
        drawStages<Mode>(job, teamOfOne);
    if (sorts && anyTooFar(job.lists)) {
        clearSortKeys(job.lists);
        refuseKey();
    }
}
}

void drawMode(Object& object, int mode, const Camera& camera, const Light& light)
{
    withMode(mode, [&](auto record) { drawFrameOf<decltype(record)>(object, camera, light, nullptr, 1); });
}

void drawMode(FrameTeam& team, int mode, const Camera& camera, const Light& light)
{
    drawModeOnTeam(team, mode, camera, light, teamSizeFor(team.object, mode, camera, team.threads.count()));
}

void drawModeOnTeam(FrameTeam& team, int mode, const Camera& camera, const Light& light, int teamSize)
{
    teamSize = std::clamp(teamSize, 1, team.largestTeam);
    withMode(mode, [&](auto record) { drawFrameOf<decltype(record)>(team.object, camera, light, &team, teamSize); });
}

void Object::drawPoints(const Camera& camera)
{
    drawMode(*this, 0, camera, Light{});
}
void Object::drawWireframe(const Camera& camera)
{
    drawMode(*this, 1, camera, Light{});
}
void Object::drawDepthCuedWireframe(const Camera& camera)
{
    drawMode(*this, 2, camera, Light{});
}
void Object::drawSortedTriangles(const Camera& camera, bool outline)
{
    drawMode(*this, outline ? 4 : 3, camera, Light{});
}
void Object::drawLitTriangles(const Camera& camera, const Light& light)
{
    drawMode(*this, 5, camera, light);
}
void Object::drawZBuffered(const Camera& camera, const Light& light)
{
    drawMode(*this, 6, camera, light);
}
