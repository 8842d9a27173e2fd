#include "render/frame_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "render/band_placement.h"
#include "render/camera.h"
#include "render/frame_pieces.h"
#include "render/lighting.h"
#include "render/lookahead.h"
#include "render/mode_steps.h"
#include "render/render_threads.h"
#include "render/sorting.h"
#include "render/transform.h"

namespace {
// Pieces per thread of a stage, and bands of rows per thread: enough for a
// thread that has waited for its processor to fall behind by little, few
// enough that faces crossing band edges are set up only a few more times.
constexpr int chunksPerThread = 4;
constexpr int bandsPerThread = 2;
constexpr int keyRangesPerThread = 2;

// What a frame costs one thread, in nanoseconds, per vertex moved, per
// triangle culled, sorted, projected and set up, and per pixel of the mesh's
// projected bounds: read off kestrix-bench's one-thread times of the shared
// meshes (a 1k sphere, 500 cubes, a 10k torus, a 100k terrain, a 1M blob)
// from the start-up view, mode by mode, where the small meshes give the
// pixels' part and the large ones the records'. A team shares the work out
// at the cost of its stages' barriers and of storing, counting and binning
// what one thread draws as it goes, which bench/team_bench measures against
// every team size: a team of three or more gains from about teamWork, and
// takes a thread for every threadWork; a team of two gains only from
// pairWork, where the work of two threads barely pays for the binning.
struct ModeCosts {
    double perVertex;
    double perTriangle;
    double perPixel;
};
constexpr ModeCosts modeCosts[7] = {
    {12, 0, 0}, {5, 30, 0.3}, {5, 45, 0.1}, {5, 30, 0.3}, {5, 45, 0.35}, {15, 35, 0.35}, {15, 45, 2.5},
};
constexpr double teamWork = 500e3;
constexpr double threadWork = 125e3;
constexpr double pairWork = 1e6;
// Beyond this many threads the bands of 480 rows grow thin, and placing them,
// which every thread does for itself, costs as much as a thread saves.
constexpr int teamLimit = 64;

// The pixels a frame can fill: the frame's part of the box that the projected
// corners of the mesh's bounds span. The whole frame where the viewer is among
// the corners, some in front of the near limit and some not; nothing where
// none is in front, or for a mesh without vertices.
double reachedPixels(const Object& object, const Camera& camera)
{
    if (object.vertexCount == 0)
        return 0;
    double left = frameWidth, right = 0, top = frameHeight, bottom = 0;
    int inFront = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double x = corner & 1 ? object.maxX : object.minX;
        const double y = corner & 2 ? object.maxY : object.minY;
        const double z = corner & 4 ? object.maxZ : object.minZ;
        const auto row = [&](const float axis[3], float offset) {
            return double(axis[0]) * x + double(axis[1]) * y + double(axis[2]) * z + double(offset);
        };
        const double depth = row(camera.forwardAxis, camera.forwardOffset);
        if (!(depth > nearLimit))
            continue;
        ++inFront;
        const double column = screenCentreX + row(camera.rightAxis, camera.rightOffset) * focalLength / depth;
        const double line = screenCentreY - row(camera.upAxis, camera.upOffset) * focalLength / depth;
        left = std::min(left, column);
        right = std::max(right, column);
        top = std::min(top, line);
        bottom = std::max(bottom, line);
    }
    if (inFront < 8)
        return inFront ? double(frameBytes) : 0;
    const double width = std::clamp(right, 0.0, double(frameWidth)) - std::clamp(left, 0.0, double(frameWidth));
    const double height = std::clamp(bottom, 0.0, double(frameHeight)) - std::clamp(top, 0.0, double(frameHeight));
    return std::max(width, 0.0) * std::max(height, 0.0);
}

double frameWork(const Object& object, int mode, double pixels)
{
    const ModeCosts& cost = modeCosts[mode];
    return cost.perVertex * object.vertexCount + cost.perTriangle * object.triangleCount + cost.perPixel * pixels;
}

int teamFor(double work, int threadCount)
{
    const int size = int(std::min({work / threadWork, double(threadCount), double(teamLimit)}));
    if (work < teamWork || size < 2 || (size == 2 && work < pairWork))
        return 1;
    return size;
}

// A team of one projects this many faces ahead of drawing them. Projecting
// one does not depend on the drawing of the one before, so the scattered
// loads and the divisions of a whole batch overlap instead of each waiting
// for the previous face's pixels; they are still drawn one by one in order.
// A point is one store, with nothing to overlap: it is drawn as it is projected.
template <typename Steps>
constexpr int batchSize = Steps::source == ThingSource::vertices ? 1 : 64;
// In depth order the triangle records and their vertices lie anywhere in a
// large mesh: each record is fetched this many places ahead, and its corners
// half as far ahead, once the record has arrived.
constexpr std::int32_t fetchAhead = 32;

// The part of count things that piece index of size takes: [first, end).
struct Share {
    std::int32_t first;
    std::int32_t end;
};
Share shareOf(std::int32_t count, int index, int size)
{
    return {std::int32_t(std::int64_t(count) * index / size), std::int32_t(std::int64_t(count) * (index + 1) / size)};
}

// The pieces of a team: kept by the pipeline for the object it drew last,
// since one frame is drawn at a time. They are cut for the largest team the
// object's frames may take, and every smaller team draws on them too, so that
// a frame whose team differs from the last one's allocates nothing.
std::unique_ptr<TeamPieces> teamPieces;

bool madeFor(const TeamPieces& pieces, const Object& object, int teamSize)
{
    return pieces.objectSerial == object.serial && pieces.vertices == object.vertices &&
           pieces.triangles == object.triangles && pieces.vertexCount == object.vertexCount &&
           pieces.triangleCount == object.triangleCount && pieces.largestTeam >= teamSize;
}

// Cuts the lists into chunks, walking them once, and makes the arrays of a
// frame of the object on a team of up to teamSize.
TeamPieces& piecesFor(const Object& object, int teamSize)
{
    if (teamPieces && madeFor(*teamPieces, object, teamSize))
        return *teamPieces;
    teamPieces.reset();
    auto made = std::make_unique<TeamPieces>();
    TeamPieces& p = *made;
    p.objectSerial = object.serial;
    p.vertices = object.vertices;
    p.triangles = object.triangles;
    p.vertexCount = object.vertexCount;
    p.triangleCount = object.triangleCount;
    p.largestTeam = teamSize;
    p.chunkCount = teamSize * chunksPerThread;
    const std::size_t chunks = std::size_t(p.chunkCount);
    const std::size_t things = std::size_t(std::max(object.vertexCount, object.triangleCount));
    try {
        p.chunks = std::make_unique<ListChunk[]>(chunks);
        p.drawPieces = std::make_unique<DrawPiece[]>(chunks);
        p.layouts = std::make_unique<BandLayout[]>(std::size_t(teamSize));
        p.buckets = std::make_unique<std::int32_t[]>(chunks * TeamPieces::bucketStride);
        p.keyTotals =
            std::make_unique<std::int32_t[]>(std::size_t(teamSize * keyRangesPerThread) * ListPieces::keyTotalStride);
        p.faces = std::make_unique<ProjectedFace[]>(std::size_t(object.triangleCount));
        p.pixels = std::make_unique<std::uint32_t[]>(std::size_t(object.vertexCount));
        p.spans = std::make_unique<RowSpan[]>(things);
        p.rowCounts = std::make_unique<std::int32_t[]>(chunks * TeamPieces::rowStride);
        p.binStarts = std::make_unique<std::int32_t[]>(chunks * TeamPieces::binStride);
        p.bins = std::make_unique<std::uint32_t[]>(2 * things);
    } catch (const std::bad_alloc&) {
        unlockScreen();
        throw RendererException{"Not enough memory for the drawing threads."};
    }
    Vertex* v = object.vertices;
    Triangle* t = object.triangles;
    std::int32_t vertexAt = 0;
    std::int32_t triangleAt = 0;
    for (int i = 0; i < p.chunkCount; ++i) {
        ListChunk& c = p.chunks[i];
        const Share vertices = shareOf(object.vertexCount, i, p.chunkCount);
        const Share triangles = shareOf(object.triangleCount, i, p.chunkCount);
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
        c.buckets = p.buckets.get() + i * TeamPieces::bucketStride;
    }
    teamPieces = std::move(made);
    return *teamPieces;
}

// Where a team keeps the projected thing at a position of the frame.
std::uint32_t& stored(TeamPieces& p, std::int32_t i, std::uint32_t*)
{
    return p.pixels[i];
}
EdgeFace& stored(TeamPieces& p, std::int32_t i, EdgeFace*)
{
    return p.faces[i].edges;
}
FilledFace& stored(TeamPieces& p, std::int32_t i, FilledFace*)
{
    return p.faces[i].filled;
}
DepthFace& stored(TeamPieces& p, std::int32_t i, DepthFace*)
{
    return p.faces[i].depth;
}
template <typename Steps>
typename Steps::Thing& storedThing(TeamPieces& p, std::int32_t i)
{
    return stored(p, i, static_cast<typename Steps::Thing*>(nullptr));
}

// One frame of one mode, as every thread of its team sees it.
struct FrameJob {
    Object& object;
    const Camera& camera;
    const Light& light;
    ListPieces lists;
    TeamPieces* team;  // null for a team of one
};

// The things from which positions first to end - 1 of the drawing order are
// projected, each handed to visit in that order.
template <typename Steps, typename Visit>
void eachSource(const FrameJob& job, const ListChunk& chunk, const SortResult& sorted, Share positions, Visit&& visit)
{
    if constexpr (Steps::source == ThingSource::vertices) {
        Vertex* v = chunk.firstVertex;
        for (std::int32_t i = positions.first; i < positions.end; ++i, v = v->next)
            visit(*v);
    } else if constexpr (Steps::source == ThingSource::triangles) {
        const Triangle* t = chunk.firstTriangle;
        TriangleLookahead ahead(t);
        for (std::int32_t i = positions.first; i < positions.end; ++i, t = t->next, ahead.step())
            visit(*t);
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

// The positions of the drawing order that a chunk projects.
template <typename Steps>
Share positionsOf(const ListChunk& chunk, int c, int chunkCount, const SortResult& sorted)
{
    if constexpr (Steps::source == ThingSource::vertices)
        return {chunk.vertexStart, chunk.vertexStart + chunk.vertexCount};
    else if constexpr (Steps::source == ThingSource::triangles)
        return {chunk.triangleStart, chunk.triangleStart + chunk.triangleCount};
    else
        return shareOf(sorted.visibleCount, c, chunkCount);
}

template <typename Steps>
void moveVertices(const FrameJob& job, const TeamMember& member)
{
    member.eachPiece(job.lists.chunkCount, [&](int c) {
        const ListChunk& chunk = job.lists.chunks[c];
        if constexpr (Steps::vertices == VertexNeed::lit)
            transformAndLightVertices(chunk.firstVertex, job.camera, job.light, chunk.vertexCount);
        else
            transformVertices(chunk.firstVertex, job.camera, chunk.vertexCount);
    });
}

// A team of one: the things projected a batch ahead of their drawing, on the
// whole frame.
template <typename Steps>
void drawInBatches(const FrameJob& job, const FrameView& view)
{
    if constexpr (Steps::clearsDepths)
        clearZBufferRows(wholeFrame);
    typename Steps::Thing batch[batchSize<Steps>];
    int count = 0;
    const auto drawBatch = [&] {
        for (int k = 0; k < count; ++k)
            Steps::draw(batch[k], wholeFrame);
        count = 0;
    };
    const ListChunk& whole = job.lists.chunks[0];
    eachSource<Steps>(job, whole, view.sorted, positionsOf<Steps>(whole, 0, 1, view.sorted), [&](auto& source) {
        if (Steps::project(source, view, batch[count]) && ++count == batchSize<Steps>)
            drawBatch();
    });
    drawBatch();
}

// A larger team: every thing projected and its rows counted, then the bands
// placed, the things binned, and each band drawn by the thread that takes it.
template <typename Steps>
void drawInBands(const FrameJob& job, const FrameView& view, const TeamMember& member)
{
    TeamPieces& pieces = *job.team;
    member.eachPiece(pieces.chunkCount, [&](int c) {
        const ListChunk& chunk = pieces.chunks[c];
        const Share positions = positionsOf<Steps>(chunk, c, pieces.chunkCount, view.sorted);
        ProjectedRows rows(pieces, c, positions.first);
        eachSource<Steps>(job, chunk, view.sorted, positions, [&](auto& source) {
            typename Steps::Thing& thing = storedThing<Steps>(pieces, positions.first + rows.next());
            if (Steps::project(source, view, thing))
                rows.add(Steps::rows(thing));
        });
        rows.finish();
    });
    member.sync();
    BandLayout& layout = pieces.layouts[member.index];
    placeBands(pieces, layout);
    member.eachPiece(pieces.chunkCount, [&](int c) { binPiece(pieces, c, layout); });
    member.sync();
    member.eachPiece(pieces.bandCount, [&](int b) {
        const RowBand& band = layout.bands[b];
        if (band.last < band.first)
            return;
        if constexpr (Steps::clearsDepths)
            clearZBufferRows(band);
        drawBand(pieces, b, band,
                 [&](std::int32_t i, const RowBand& rows) { Steps::draw(storedThing<Steps>(pieces, i), rows); });
    });
}

// Every stage of the mode, on one thread of the team.
template <typename Steps>
void drawStages(const FrameJob& job, const TeamMember& member)
{
    if constexpr (Steps::vertices != VertexNeed::none) {
        moveVertices<Steps>(job, member);
        member.sync();
    }
    FrameView view{job.camera, {}};
    if constexpr (Steps::source == ThingSource::sorted)
        if (!sortOnTeam(job.lists, job.object, job.camera, member, view.sorted))
            return;
    if (job.team)
        drawInBands<Steps>(job, view, member);
    else
        drawInBatches<Steps>(job, view);
}

// The frame on a team of teamSize, on pieces cut for a team of piecesTeam or more.
template <typename Steps>
void drawWith(Object& object, const Camera& camera, const Light& light, RenderThreads* threads, int teamSize,
              int piecesTeam)
{
    constexpr bool sorts = Steps::source == ThingSource::sorted;
    if (sorts)
        allocateSortStorage(object);
    WholeList whole(object);
    // Cut on the first frame that may be drawn on a team, whatever this one's.
    const int cutFor = std::max(teamSize, piecesTeam);
    TeamPieces* const pieces = threads && cutFor > 1 ? &piecesFor(object, cutFor) : nullptr;
    TeamPieces* const team = threads && teamSize > 1 ? pieces : nullptr;
    if (team) {
        team->bandCount = std::min(teamSize * bandsPerThread, frameHeight);
        team->keyRangeCount = teamSize * keyRangesPerThread;
    }
    const FrameJob job{object, camera, light, team ? team->lists() : whole.pieces(), team};
    if (team) {
        const auto stages = [&](const TeamMember& member) { drawStages<Steps>(job, member); };
        threads->run(teamSize, stages);
    } else {
        drawStages<Steps>(job, TeamMember{0, 1, nullptr});
    }
    if (sorts && anyTooFar(job.lists)) {
        clearSortKeys(job.lists);
        refuseKey();
    }
}
}

int largestTeamFor(const Object& object, int threadCount)
{
    double work = 0;
    for (int mode = 0; mode <= 6; ++mode)
        work = std::max(work, frameWork(object, mode, double(frameBytes)));
    return teamFor(work, std::min(threadCount, frameHeight));
}

int teamSizeFor(const Object& object, int mode, const Camera& camera, int threadCount)
{
    if (mode < 0 || mode > 6)
        return 1;
    return teamFor(frameWork(object, mode, reachedPixels(object, camera)), std::min(threadCount, frameHeight));
}

std::string startThreadsFor(const Object& object, RenderThreads& threads)
{
    const int teamSize = largestTeamFor(object, threads.count());
    try {
        threads.start(teamSize);
    } catch (const std::system_error& failure) {
        return "cannot start " + std::to_string(teamSize) + " drawing threads: " + failure.code().message();
    }
    return {};
}

void drawMode(Object& object, int mode, const Camera& camera, const Light& light)
{
    withModeSteps(mode, [&](auto steps) { drawWith<decltype(steps)>(object, camera, light, nullptr, 1, 1); });
}

void drawMode(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads)
{
    const int teamSize = teamSizeFor(object, mode, camera, threads.count());
    const int piecesTeam = largestTeamFor(object, threads.count());
    withModeSteps(
        mode, [&](auto steps) { drawWith<decltype(steps)>(object, camera, light, &threads, teamSize, piecesTeam); });
}

void drawModeOnTeam(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads,
                    int teamSize)
{
    teamSize = std::min({teamSize, threads.count(), frameHeight});
    withModeSteps(mode,
                  [&](auto steps) { drawWith<decltype(steps)>(object, camera, light, &threads, teamSize, teamSize); });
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
