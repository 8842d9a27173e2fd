// The modes on a team of threads. Every stage splits its work in ranges that
// one thread owns (vertices, triangles, keys, faces in drawing order, rows of
// the frame), and each thread draws all faces of the frame, in the order one
// thread draws them, into its band of rows: every pixel gets the writes of
// the one-thread frame in the same order, so the frame comes out byte for byte.
#include "render/frame_stages.h"

#include <algorithm>
#include <new>

#include "display/frame.h"
#include "raster/lines.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/render_threads.h"

namespace {
// Records per thread below which a frame is split among fewer threads: each
// thread of a team then has this many vertices and triangles at least.
constexpr std::int32_t recordsPerThread = 4096;

// The part of count things that the thread of index takes: [first, end).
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

// Splits the lists among the team, walking them once, and makes the arrays
// of a threaded frame of the object.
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
    const std::size_t team = std::size_t(teamSize);
    const std::size_t things = std::size_t(std::max(object.vertexCount, object.triangleCount));
    try {
        w.threads = std::make_unique<DrawingThread[]>(team);
        w.buckets = std::make_unique<std::int32_t[]>(team * sortBucketCount);
        w.faces = std::make_unique<ProjectedFace[]>(std::size_t(object.triangleCount));
        w.pixels = std::make_unique<std::uint32_t[]>(std::size_t(object.vertexCount));
        w.spans = std::make_unique<RowSpan[]>(things);
        w.rowCounts = std::make_unique<std::int32_t[]>(team * FrameWork::weightStride);
        w.bandOfRow = std::make_unique<std::uint16_t[]>(team * frameHeight);
        w.binStarts = std::make_unique<std::int32_t[]>(team * w.binStride());
        w.bins = std::make_unique<std::uint32_t[]>(2 * things);
    } catch (const std::bad_alloc&) {
        unlockScreen();
        throw RendererException{"Not enough memory for the drawing threads."};
    }
    Vertex* v = object.vertices;
    Triangle* t = object.triangles;
    std::int32_t vertexAt = 0;
    std::int32_t triangleAt = 0;
    for (int i = 0; i < teamSize; ++i) {
        DrawingThread& d = w.threads[i];
        const Share vertices = shareOf(object.vertexCount, i, teamSize);
        const Share triangles = shareOf(object.triangleCount, i, teamSize);
        for (; vertexAt < vertices.first; ++vertexAt)
            v = v->next;
        for (; triangleAt < triangles.first; ++triangleAt)
            t = t->next;
        d.firstVertex = v;
        d.vertexStart = vertices.first;
        d.vertexCount = vertices.end - vertices.first;
        d.firstTriangle = t;
        d.triangleStart = triangles.first;
        d.triangleCount = triangles.end - triangles.first;
        d.buckets = w.buckets.get() + i * std::size_t(sortBucketCount);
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

void transformVertices(const DrawingThread& self, const Camera& camera)
{
    Vertex* v = self.firstVertex;
    for (std::int32_t i = 0; i < self.vertexCount; ++i, v = v->next)
        v->transformToView(camera);
}

void transformAndLightVertices(const DrawingThread& self, const Camera& camera, const Light& light)
{
    Vertex* v = self.firstVertex;
    for (std::int32_t i = 0; i < self.vertexCount; ++i, v = v->next) {
        v->transformToView(camera);
        v->computeLighting(light, camera);
    }
}

// The things a thread projects, with the rows each reaches counted by row:
// +1 where its rows begin and -1 below where they end.
class Projection {
public:
    Projection(FrameWork& work, DrawingThread& self, int index, std::int32_t start)
        : self(self), spans(work.spans.get() + start),
          counts(work.rowCounts.get() + std::size_t(index) * FrameWork::weightStride)
    {
        std::fill_n(counts, frameHeight + 1, 0);
        self.itemStart = start;
        self.itemCount = 0;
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
    DrawingThread& self;
    RowSpan* spans;
    std::int32_t* counts;
    std::int32_t count = 0;
};

// Bands of rows with about the same count of things each, the same on every
// thread, and this thread's band among them. A row goes to the band in which
// the middle of its count falls; with nothing to draw the bands are even.
void placeBands(FrameWork& work, DrawingThread& self, int index)
{
    const int size = work.teamSize;
    std::int64_t reaching[frameHeight];
    std::int64_t total = 0;
    std::int64_t running = 0;
    for (int y = 0; y < frameHeight; ++y) {
        for (int t = 0; t < size; ++t)
            running += work.rowCounts[std::size_t(t) * FrameWork::weightStride + std::size_t(y)];
        reaching[y] = running;
        total += running;
    }
    std::uint16_t* const bandOf = work.bandOfRow.get() + std::size_t(index) * frameHeight;
    std::int64_t before = 0;
    for (int y = 0; y < frameHeight; ++y) {
        const std::int64_t band = total ? (2 * before + reaching[y]) * size / (2 * total) : std::int64_t(y) * size / frameHeight;
        bandOf[y] = std::uint16_t(std::min<std::int64_t>(band, size - 1));
        before += reaching[y];
    }
    RowBand band{frameHeight, -1};
    for (int y = 0; y < frameHeight; ++y)
        if (bandOf[y] == index) {
            band.first = std::min(band.first, y);
            band.last = y;
        }
    self.band = band;
}

// Sorts the thread's things into one bin per band they reach, each bin in
// the order of the things. Where they reach more bands than the bins hold,
// the thread's things are left unbinned and each band looks through them all.
void binItems(FrameWork& work, DrawingThread& self, int index)
{
    const int size = work.teamSize;
    const std::uint16_t* const bandOf = work.bandOfRow.get() + std::size_t(index) * frameHeight;
    std::int32_t* const starts = work.binStarts.get() + std::size_t(index) * work.binStride();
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

// Draws, for the thread's band, every thing of every thread that reaches it,
// in the order of the threads and of their things: draw(position).
template <typename Draw>
void drawBand(const FrameWork& work, const DrawingThread& self, int index, Draw draw)
{
    if (self.band.last < self.band.first)
        return;
    for (int t = 0; t < work.teamSize; ++t) {
        const DrawingThread& from = work.threads[t];
        if (from.binned) {
            const std::int32_t* const starts = work.binStarts.get() + std::size_t(t) * work.binStride();
            const std::uint32_t* const bins = work.bins.get() + 2 * std::size_t(from.itemStart);
            for (std::int32_t k = starts[index]; k < starts[index + 1]; ++k)
                draw(from.itemStart + std::int32_t(bins[k]));
        } else {
            const RowSpan* const spans = work.spans.get() + from.itemStart;
            for (std::int32_t i = 0; i < from.itemCount; ++i)
                if (spans[i].meets(self.band))
                    draw(from.itemStart + i);
        }
    }
}

// Mode 0: each vertex's pixel, where plotPixel would write it. Every point
// is the same white; it is still written by the thread whose band holds it.
void projectPoints(FrameWork& work, DrawingThread& self, int index, const Camera& camera)
{
    Projection projection(work, self, index, self.vertexStart);
    std::uint32_t* const pixels = work.pixels.get() + self.vertexStart;
    Vertex* v = self.firstVertex;
    for (std::int32_t i = 0; i < self.vertexCount; ++i, v = v->next) {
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
}

// Modes 1 and 6: the faces of the thread's range of triangles, in list order.
template <typename Project>
void projectListFaces(FrameWork& work, DrawingThread& self, int index, Project project)
{
    Projection projection(work, self, index, self.triangleStart);
    ProjectedFace* const faces = work.faces.get() + self.triangleStart;
    const Triangle* t = self.firstTriangle;
    RowSpan span;
    for (std::int32_t i = 0; i < self.triangleCount; ++i, t = t->next)
        if (project(*t, faces[projection.next()], span))
            projection.add(span);
}

// Modes 2 to 5: the thread's range of the drawing order, farthest first.
template <typename Project>
void projectSortedFaces(FrameWork& work, DrawingThread& self, const ThreadTeam& team,
                        Triangle* const* sortedTriangles, std::int32_t visibleCount, Project project)
{
    const Share share = shareOf(visibleCount, team.index, team.size);
    Projection projection(work, self, team.index, share.first);
    for (std::int32_t i = share.first; i < share.end; ++i)
        projection.add(project(*sortedTriangles[visibleCount - 1 - i], work.faces[i]));
}

bool anyTooFar(const FrameWork& work)
{
    for (int t = 0; t < work.teamSize; ++t)
        if (work.threads[t].tooFar)
            return true;
    return false;
}

// The sort on the team; false when a key lies beyond the table, and then no
// thread has placed anything.
bool sortOnTeam(FrameJob& job, DrawingThread& self, const ThreadTeam& team)
{
    DrawingThread* const threads = job.work.threads.get();
    countSortKeys(self, job.object, job.camera);
    team.sync();
    if (anyTooFar(job.work))
        return false;
    totalSortKeys(threads, team);
    team.sync();
    offsetSortKeys(threads, team);
    team.sync();
    placeSortedTriangles(self, job.object);
    team.sync();
    return true;
}

// After the projection: the bands, the bins, and each band drawn.
template <typename Draw>
void drawBands(FrameWork& work, DrawingThread& self, const ThreadTeam& team, bool clearsDepths, Draw draw)
{
    team.sync();
    placeBands(work, self, team.index);
    binItems(work, self, team.index);
    if (clearsDepths) {
        // The ZBuffer's rows are cleared by the thread that draws them.
        clearZBufferRows(self.band);
    }
    team.sync();
    drawBand(work, self, team.index, draw);
}

void drawSortedModes(FrameJob& job, DrawingThread& self, const ThreadTeam& team)
{
    FrameWork& work = job.work;
    if (job.mode == 5)
        transformAndLightVertices(self, job.camera, job.light);
    else
        transformVertices(self, job.camera);
    team.sync();
    if (!sortOnTeam(job, self, team))
        return;
    // Every thread works out the same count and key range from the team's.
    const SortResult sorted = combinedSort(work.threads.get(), team.size);
    Triangle* const* order = job.object.sortedTriangles;
    const ProjectedFace* const faces = work.faces.get();
    if (job.mode == 2) {
        projectSortedFaces(work, self, team, order, sorted.visibleCount, [&](const Triangle& t, ProjectedFace& face) {
            face.edges = projectEdges(t, depthCue(t.sortKey, sorted));
            return rowsReached(face.edges.y[0], face.edges.y[1], face.edges.y[2]);
        });
        drawBands(work, self, team, false, [&](std::int32_t i) { drawSolidEdges(faces[i].edges, self.band); });
        return;
    }
    const Shading shading = job.mode == 5 ? Shading::lit : Shading::material;
    const bool outline = job.mode == 4;
    projectSortedFaces(work, self, team, order, sorted.visibleCount, [&](const Triangle& t, ProjectedFace& face) {
        face.filled = projectFilled(t, shading);
        return rowsReached(face.filled.y[0], face.filled.y[1], face.filled.y[2]);
    });
    drawBands(work, self, team, false,
              [&](std::int32_t i) { drawFilled(faces[i].filled, outline, self.band, self.walk); });
}

void drawFrameStages(void* context, const ThreadTeam& team)
{
    FrameJob& job = *static_cast<FrameJob*>(context);
    FrameWork& work = job.work;
    DrawingThread& self = work.threads[team.index];
    const float* const eye = job.camera.eye;
    const ProjectedFace* const faces = work.faces.get();
    switch (job.mode) {
    case 0: {
        projectPoints(work, self, team.index, job.camera);
        std::uint8_t* const frame = FrameBuffer;
        const std::uint32_t* const pixels = work.pixels.get();
        drawBands(work, self, team, false, [&](std::int32_t i) { frame[pixels[i]] = 255; });
        break;
    }
    case 1:
        transformVertices(self, job.camera);
        team.sync();
        // Every face is culled here, also one with a corner that has no normal.
        projectListFaces(work, self, team.index, [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
            if (!passesNearTest(t) || facesAway(t, eye))
                return false;
            face.edges = projectEdges(t, 0);
            span = rowsReached(face.edges.y[0], face.edges.y[1], face.edges.y[2]);
            return true;
        });
        drawBands(work, self, team, false, [&](std::int32_t i) { drawAddedEdges(faces[i].edges, self.band); });
        break;
    case 6:
        transformAndLightVertices(self, job.camera, job.light);
        team.sync();
        projectListFaces(work, self, team.index, [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
            if (!passesNearTest(t) || facesAwayWithNormals(t, eye))
                return false;
            face.depth = projectDepth(t);
            span = rowsReached(face.depth.corners[0].y, face.depth.corners[1].y, face.depth.corners[2].y);
            return true;
        });
        drawBands(work, self, team, true, [&](std::int32_t i) { drawDepth(faces[i].depth, self.band); });
        break;
    default:
        drawSortedModes(job, self, team);
        break;
    }
}
}

int teamSizeFor(const Object& object, int threadCount)
{
    const std::int32_t records = std::min(object.vertexCount, object.triangleCount);
    const int byRecords = std::max(1, records / recordsPerThread);
    // A band holds one row at least.
    return std::min({threadCount, byRecords, frameHeight});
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
    if (mode >= 2 && mode <= 5)
        allocateSortStorage(object);
    FrameJob job{*threads.frameWork, object, camera, light, mode};
    threads.run(teamSize, drawFrameStages, &job);
    if (mode >= 2 && mode <= 5 && anyTooFar(*threads.frameWork))
        refuseKey();
}
