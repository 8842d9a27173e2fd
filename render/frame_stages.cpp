// The modes on a team of threads. Every stage cuts its work in pieces (chunks
// of the lists, ranges of keys, chunks of the drawing order, bands of rows)
// whose results are stored by the piece's number, and each band of rows is
// drawn by one thread with all faces of the frame that reach it, in the order
// one thread draws them: every pixel gets the writes of the one-thread frame
// in the same order, so the frame comes out byte for byte.
#include "render/frame_stages.h"

#include <algorithm>
#include <new>

#include "display/frame.h"
#include "raster/depth_triangle.h"
#include "raster/lines.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/transform.h"

namespace {
// Records per thread below which a frame is split among fewer threads: each
// thread of a team then has this many vertices and triangles at least.
constexpr std::int32_t recordsPerThread = 4096;
// Pieces per thread of a stage, and bands of rows per thread: enough for a
// thread that has waited for its processor to fall behind by little, few
// enough that faces crossing band edges are set up only a few more times.
constexpr int chunksPerThread = 4;
constexpr int bandsPerThread = 2;
constexpr int keyRangesPerThread = 2;
// A team stores, counts and bins what one thread draws as it goes, and its
// stages wait for each other: on terrain-100k (50k vertices) two threads drew
// the points, the plain wireframe and the flat fills at 0.7 to 0.8 times one
// thread's speed, three at 0.85 to 1. A team of fewer than smallTeam threads
// draws only a mesh that gives each of them this many records.
constexpr int smallTeam = 4;
constexpr std::int32_t recordsPerSmallTeamThread = 65536;

// The part of count things that piece index of size takes: [first, end).
struct Share {
    std::int32_t first;
    std::int32_t end;
};
Share shareOf(std::int32_t count, int index, int size)
{
    return {std::int32_t(std::int64_t(count) * index / size), std::int32_t(std::int64_t(count) * (index + 1) / size)};
}

bool madeFor(const FrameWork& work, const Object& object, int teamSize)
{
    return work.object == &object && work.vertices == object.vertices && work.triangles == object.triangles &&
           work.vertexCount == object.vertexCount && work.triangleCount == object.triangleCount &&
           work.teamSize == teamSize;
}

// Cuts the lists into chunks, walking them once, and makes the arrays of a
// threaded frame of the object.
void prepare(std::unique_ptr<FrameWork>& work, const Object& object, int teamSize)
{
    if (work && madeFor(*work, object, teamSize))
        return;
    work.reset();
    auto made = std::make_unique<FrameWork>();
    FrameWork& w = *made;
    w.object = &object;
    w.vertices = object.vertices;
    w.triangles = object.triangles;
    w.vertexCount = object.vertexCount;
    w.triangleCount = object.triangleCount;
    w.teamSize = teamSize;
    w.chunkCount = teamSize * chunksPerThread;
    w.bandCount = std::min(teamSize * bandsPerThread, frameHeight);
    w.keyRangeCount = teamSize * keyRangesPerThread;
    const std::size_t chunks = std::size_t(w.chunkCount);
    const std::size_t team = std::size_t(teamSize);
    const std::size_t things = std::size_t(std::max(object.vertexCount, object.triangleCount));
    try {
        w.chunks = std::make_unique<ListChunk[]>(chunks);
        w.team = std::make_unique<TeamThread[]>(team);
        w.buckets = std::make_unique<std::int32_t[]>(chunks * FrameWork::bucketStride);
        w.keyedCounts = std::make_unique<std::int32_t[]>(std::size_t(w.keyRangeCount) * 16);
        w.faces = std::make_unique<ProjectedFace[]>(std::size_t(object.triangleCount));
        w.pixels = std::make_unique<std::uint32_t[]>(std::size_t(object.vertexCount));
        w.spans = std::make_unique<RowSpan[]>(things);
        w.rowCounts = std::make_unique<std::int32_t[]>(chunks * FrameWork::rowStride);
        w.binStarts = std::make_unique<std::int32_t[]>(chunks * w.binStride());
        w.bins = std::make_unique<std::uint32_t[]>(2 * things);
        w.counters = std::make_unique<PieceCounter[]>(FrameWork::stageCount);
    } catch (const std::bad_alloc&) {
        unlockScreen();
        throw RendererException{"Not enough memory for the drawing threads."};
    }
    Vertex* v = object.vertices;
    Triangle* t = object.triangles;
    std::int32_t vertexAt = 0;
    std::int32_t triangleAt = 0;
    for (int i = 0; i < w.chunkCount; ++i) {
        ListChunk& c = w.chunks[i];
        const Share vertices = shareOf(object.vertexCount, i, w.chunkCount);
        const Share triangles = shareOf(object.triangleCount, i, w.chunkCount);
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
        c.buckets = w.buckets.get() + i * FrameWork::bucketStride;
    }
    work = std::move(made);
}

struct FrameJob {
    FrameWork& work;
    Object& object;
    const Camera& camera;
    const Light& light;
    int mode;
};

// What one thread of the team is: its number and its place in the team's stages.
struct Member {
    FrameJob& job;
    FrameWork& work;
    const ThreadTeam& team;
    int stage = 0;

    // Runs piece(p) for every piece p of count that this thread takes in the
    // next stage; the stage ends at the barrier after it.
    template <typename Piece>
    void eachPiece(int count, Piece piece)
    {
        std::atomic<std::int32_t>& next = work.counters[stage++].next;
        for (std::int32_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            piece(p);
    }
    void sync() const { team.sync(); }
};

// The things a chunk projects, with the rows each reaches counted by row:
// +1 where its rows begin and -1 below where they end.
class Projection {
public:
    Projection(FrameWork& work, int chunk, std::int32_t start)
        : self(work.chunks[chunk]), spans(work.spans.get() + start),
          counts(work.rowCounts.get() + std::size_t(chunk) * FrameWork::rowStride)
    {
        std::fill_n(counts, frameHeight + 1, 0);
        self.itemStart = start;
    }
    ~Projection() { self.itemCount = count; }

    std::int32_t next() const { return count; }
    void add(RowSpan span)
    {
        spans[count++] = span;
        ++counts[span.first];
        --counts[span.last + 1];
    }

private:
    ListChunk& self;
    RowSpan* spans;
    std::int32_t* counts;
    std::int32_t count = 0;
};

// Bands of rows with about the same count of things each, worked out alike on
// every thread into its own tables. A row goes to the band in which the
// middle of its count falls; with nothing to draw the bands are even.
void placeBands(FrameWork& work, TeamThread& self)
{
    const int size = work.bandCount;
    std::int64_t reaching[frameHeight];
    std::int64_t total = 0;
    std::int64_t running = 0;
    for (int y = 0; y < frameHeight; ++y) {
        for (int c = 0; c < work.chunkCount; ++c)
            running += work.rowCounts[std::size_t(c) * FrameWork::rowStride + std::size_t(y)];
        reaching[y] = running;
        total += running;
    }
    std::uint16_t* const bandOf = self.bandOfRow;
    RowBand* const bands = self.bands;
    std::fill_n(bands, size, RowBand{frameHeight, -1});
    std::int64_t before = 0;
    for (int y = 0; y < frameHeight; ++y) {
        const std::int64_t band =
            total ? (2 * before + reaching[y]) * size / (2 * total) : std::int64_t(y) * size / frameHeight;
        const int b = int(std::min<std::int64_t>(band, size - 1));
        bandOf[y] = std::uint16_t(b);
        bands[b].first = std::min(bands[b].first, y);
        bands[b].last = y;
        before += reaching[y];
    }
}

// Sorts a chunk's things into one bin per band they reach, each bin in the
// order of the things. Where they reach more bands than the bins hold, the
// chunk is left unbinned and each band looks through all its things.
void binChunk(FrameWork& work, int chunk, const TeamThread& thread)
{
    ListChunk& self = work.chunks[chunk];
    const int size = work.bandCount;
    const std::uint16_t* const bandOf = thread.bandOfRow;
    std::int32_t* const starts = work.binStarts.get() + std::size_t(chunk) * work.binStride();
    const RowSpan* const spans = work.spans.get() + self.itemStart;
    std::fill_n(starts, size + 1, 0);
    for (std::int32_t i = 0; i < self.itemCount; ++i)
        for (int b = bandOf[spans[i].first]; b <= bandOf[spans[i].last]; ++b)
            ++starts[b + 1];
    for (int b = 0; b < size; ++b)
        starts[b + 1] += starts[b];
    self.binned = starts[size] <= 2 * self.itemCount;
    if (!self.binned)
        return;
    std::uint32_t* const bins = work.bins.get() + 2 * std::size_t(self.itemStart);
    for (std::int32_t i = 0; i < self.itemCount; ++i)
        for (int b = bandOf[spans[i].first]; b <= bandOf[spans[i].last]; ++b)
            bins[starts[b]++] = std::uint32_t(i);
    // Each start has moved on to the next bin's; move them back.
    for (int b = size; b > 0; --b)
        starts[b] = starts[b - 1];
    starts[0] = 0;
}

// Draws one band: every thing of every chunk that reaches it, in the order of
// the chunks and of their things, as draw(position, band).
template <typename Draw>
void drawBand(const FrameWork& work, int band, const RowBand& rows, Draw draw)
{
    for (int c = 0; c < work.chunkCount; ++c) {
        const ListChunk& from = work.chunks[c];
        if (from.binned) {
            const std::int32_t* const starts = work.binStarts.get() + std::size_t(c) * work.binStride();
            const std::uint32_t* const bins = work.bins.get() + 2 * std::size_t(from.itemStart);
            const std::int32_t end = starts[band + 1];
            for (std::int32_t k = starts[band]; k < end; ++k)
                draw(from.itemStart + std::int32_t(bins[k]), rows);
        } else {
            const RowSpan* const spans = work.spans.get() + from.itemStart;
            for (std::int32_t i = 0; i < from.itemCount; ++i)
                if (spans[i].meets(rows))
                    draw(from.itemStart + i, rows);
        }
    }
}

// After the projection: the bands, the bins, and each band drawn by the
// thread that takes it. In the z-buffered mode that thread clears the band's
// rows of the ZBuffer first.
template <typename Draw>
void drawBands(Member& m, bool clearsDepths, Draw draw)
{
    FrameWork& work = m.work;
    TeamThread& self = work.team[m.team.index];
    m.sync();
    placeBands(work, self);
    m.eachPiece(work.chunkCount, [&](int c) { binChunk(work, c, self); });
    m.sync();
    const RowBand* const bands = self.bands;
    m.eachPiece(work.bandCount, [&](int b) {
        if (bands[b].last < bands[b].first)
            return;
        if (clearsDepths)
            clearZBufferRows(bands[b]);
        drawBand(work, b, bands[b], draw);
    });
}

void transformVertices(Member& m)
{
    const Camera& camera = m.job.camera;
    m.eachPiece(m.work.chunkCount, [&](int c) {
        const ListChunk& chunk = m.work.chunks[c];
        ::transformVertices(chunk.firstVertex, camera, chunk.vertexCount);
    });
}

void transformAndLightVertices(Member& m)
{
    const Camera& camera = m.job.camera;
    const Light& light = m.job.light;
    m.eachPiece(m.work.chunkCount, [&](int c) {
        const ListChunk& chunk = m.work.chunks[c];
        ::transformAndLightVertices(chunk.firstVertex, camera, light, chunk.vertexCount);
    });
}

// Mode 0: each vertex's pixel where plotPixel would write it. Every point is
// the same white; it is still written by the thread whose band holds it.
void drawPointsOnTeam(Member& m)
{
    FrameWork& work = m.work;
    const Camera& camera = m.job.camera;
    m.eachPiece(work.chunkCount, [&](int c) {
        const ListChunk& chunk = work.chunks[c];
        Projection projection(work, c, chunk.vertexStart);
        std::uint32_t* const pixels = work.pixels.get() + chunk.vertexStart;
        Vertex* v = chunk.firstVertex;
        for (std::int32_t i = 0; i < chunk.vertexCount; ++i, v = v->next) {
            v->transformToView(camera);
            if (!(v->viewDepth > nearLimit))
                continue;
            // plotPixel's own bounds: column 0 and row 0 are never written.
            const std::int32_t x = truncToInt(projectX(*v));
            const std::int32_t y = truncToInt(projectY(*v));
            if (x < frameWidth && x > 0 && y > 0 && y < frameHeight) {
                pixels[projection.next()] = std::uint32_t(RowOffsetTable[y] + x);
                projection.add({std::int16_t(y), std::int16_t(y)});
            }
        }
    });
    std::uint8_t* const frame = FrameBuffer;
    const std::uint32_t* const pixels = work.pixels.get();
    drawBands(m, false, [&](std::int32_t i, const RowBand&) { frame[pixels[i]] = 255; });
}

// Modes 1 and 6: the faces of each chunk of triangles, in list order.
template <typename Project, typename Draw>
void drawListFaces(Member& m, bool clearsDepths, Project project, Draw draw)
{
    FrameWork& work = m.work;
    m.eachPiece(work.chunkCount, [&](int c) {
        const ListChunk& chunk = work.chunks[c];
        Projection projection(work, c, chunk.triangleStart);
        ProjectedFace* const faces = work.faces.get() + chunk.triangleStart;
        const Triangle* t = chunk.firstTriangle;
        RowSpan span;
        for (std::int32_t i = 0; i < chunk.triangleCount; ++i, t = t->next)
            if (project(*t, faces[projection.next()], span))
                projection.add(span);
    });
    drawBands(m, clearsDepths, draw);
}

bool anyTooFar(const FrameWork& work)
{
    for (int c = 0; c < work.chunkCount; ++c)
        if (work.chunks[c].tooFar)
            return true;
    return false;
}

// The sort on the team, with the frame's count and key range, which every
// thread works out alike from the chunks'; false when a key lies beyond the
// table, and then nothing has been placed.
bool sortOnTeam(Member& m, SortResult& sorted)
{
    FrameWork& work = m.work;
    m.eachPiece(work.chunkCount, [&](int c) { countSortKeys(work.chunks[c], m.job.object, m.job.camera); });
    m.sync();
    if (anyTooFar(work))
        return false;
    sorted = combinedSort(work);
    m.eachPiece(work.keyRangeCount, [&](int r) { totalSortKeys(work, r, sorted); });
    m.sync();
    m.eachPiece(work.keyRangeCount, [&](int r) { offsetSortKeys(work, r, sorted); });
    m.sync();
    m.eachPiece(work.chunkCount, [&](int c) { placeSortedTriangles(work.chunks[c], m.job.object, sorted); });
    m.sync();
    return true;
}

// Modes 2 to 5: the faces in drawing order, farthest first, projected by
// chunks of that order.
template <typename Project, typename Draw>
void drawSortedFaces(Member& m, Project project, Draw draw)
{
    FrameWork& work = m.work;
    SortResult sorted;
    if (!sortOnTeam(m, sorted))
        return;
    Triangle* const* const order = m.job.object.sortedTriangles;
    m.eachPiece(work.chunkCount, [&](int c) {
        const Share share = shareOf(sorted.visibleCount, c, work.chunkCount);
        Projection projection(work, c, share.first);
        // The triangles come in no order of memory: their records and corners
        // are fetched some faces ahead, so that the misses overlap.
        Triangle* const* const from = order + (sorted.visibleCount - 1);
        for (std::int32_t i = share.first; i < share.end; ++i) {
            if (i + 16 < share.end)
                __builtin_prefetch(from[-(i + 16)]);
            if (i + 8 < share.end) {
                const Triangle& ahead = *from[-(i + 8)];
                __builtin_prefetch(ahead.v0);
                __builtin_prefetch(ahead.v1);
                __builtin_prefetch(ahead.v2);
            }
            projection.add(project(*from[-i], work.faces[i], sorted));
        }
    });
    drawBands(m, false, draw);
}

void drawFrameStages(void* context, const ThreadTeam& team)
{
    FrameJob& job = *static_cast<FrameJob*>(context);
    Member m{job, job.work, team};
    const float* const eye = job.camera.eye;
    const ProjectedFace* const faces = job.work.faces.get();
    switch (job.mode) {
    case 0:
        drawPointsOnTeam(m);
        break;
    case 1:
        transformVertices(m);
        m.sync();
        drawListFaces(
            m, false,
            [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
                // Every face is culled here, also one with a corner that has no normal.
                if (!passesNearTest(t) || facesAway(t, eye))
                    return false;
                face.edges = projectEdges(t, 0);
                span = rowsReached(face.edges.y[0], face.edges.y[1], face.edges.y[2]);
                return true;
            },
            [&](std::int32_t i, const RowBand& band) { drawAddedEdges(faces[i].edges, band); });
        break;
    case 2:
        transformVertices(m);
        m.sync();
        drawSortedFaces(
            m,
            [](const Triangle& t, ProjectedFace& face, const SortResult& sorted) {
                face.edges = projectEdges(t, depthCue(t.sortKey, sorted));
                return rowsReached(face.edges.y[0], face.edges.y[1], face.edges.y[2]);
            },
            [&](std::int32_t i, const RowBand& band) { drawSolidEdges(faces[i].edges, band); });
        break;
    case 3:
    case 4:
    case 5: {
        if (job.mode == 5)
            transformAndLightVertices(m);
        else
            transformVertices(m);
        m.sync();
        const Shading shading = job.mode == 5 ? Shading::lit : Shading::material;
        const bool outline = job.mode == 4;
        drawSortedFaces(
            m,
            [&](const Triangle& t, ProjectedFace& face, const SortResult&) {
                face.filled = projectFilled(t, shading);
                return rowsReached(face.filled.y[0], face.filled.y[1], face.filled.y[2]);
            },
            [&](std::int32_t i, const RowBand& band) { drawFilled(faces[i].filled, outline, band); });
        break;
    }
    case 6:
        transformAndLightVertices(m);
        m.sync();
        drawListFaces(
            m, true,
            [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
                if (!passesNearTest(t) || facesAwayWithNormals(t, eye))
                    return false;
                face.depth = projectDepth(t);
                span = rowsReached(face.depth.corners[0].y, face.depth.corners[1].y, face.depth.corners[2].y);
                return true;
            },
            [&](std::int32_t i, const RowBand& band) { drawDepth(faces[i].depth, band); });
        break;
    default:
        break;
    }
}

}

int teamSizeFor(const Object& object, int threadCount)
{
    const std::int32_t records = std::min(object.vertexCount, object.triangleCount);
    const int size = std::min(threadCount, std::max(1, records / recordsPerThread));
    if (size < smallTeam && records / size < recordsPerSmallTeamThread)
        return 1;
    return size;
}

void drawModeOnThreads(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads)
{
    drawModeOnTeam(object, mode, camera, light, threads, teamSizeFor(object, threads.count()));
}

void drawModeOnTeam(Object& object, int mode, const Camera& camera, const Light& light, RenderThreads& threads,
                    int teamSize)
{
    teamSize = std::min({teamSize, threads.count(), frameHeight});
    if (teamSize <= 1 || mode < 0 || mode > 6) {
        drawMode(object, mode, camera, light);
        return;
    }
    prepare(threads.frameWork, object, teamSize);
    const bool sorted = mode >= 2 && mode <= 5;
    if (sorted)
        allocateSortStorage(object);
    FrameWork& work = *threads.frameWork;
    for (int s = 0; s < FrameWork::stageCount; ++s)
        work.counters[s].next.store(0, std::memory_order_relaxed);
    FrameJob job{work, object, camera, light, mode};
    threads.run(teamSize, drawFrameStages, &job);
    if (sorted && anyTooFar(work)) {
        clearSortKeys(work);
        refuseKey();
    }
}
