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
#include "render/transform.h"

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
    try {
        w.threads = std::make_unique<DrawingThread[]>(std::size_t(teamSize));
        w.buckets = std::make_unique<std::int32_t[]>(std::size_t(teamSize) * sortBucketCount);
        w.faces = std::make_unique<ProjectedFace[]>(std::size_t(object.triangleCount));
        w.spans = std::make_unique<RowSpan[]>(std::size_t(object.triangleCount));
        w.pixels = std::make_unique<std::uint32_t[]>(std::size_t(object.vertexCount));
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
        const Share rows = shareOf(frameHeight, i, teamSize);
        d.band = {rows.first, rows.end - 1};
        d.buckets = w.buckets.get() + std::size_t(i) * sortBucketCount;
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
    ::transformVertices(self.firstVertex, camera, self.vertexCount);
}

void transformAndLightVertices(const DrawingThread& self, const Camera& camera, const Light& light)
{
    ::transformAndLightVertices(self.firstVertex, camera, light, self.vertexCount);
}

// Mode 0. Every point is the same white, so only where it lands matters; it
// is still written by the thread whose band holds it.
constexpr std::uint32_t noPixel = ~std::uint32_t(0);

void projectPoints(const DrawingThread& self, std::uint32_t* pixels, const Camera& camera)
{
    Vertex* v = self.firstVertex;
    std::uint32_t* out = pixels + self.vertexStart;
    for (std::int32_t i = 0; i < self.vertexCount; ++i, v = v->next) {
        v->transformToView(camera);
        std::uint32_t at = noPixel;
        if (v->viewDepth > nearLimit) {
            // plotPixel's own bounds: column 0 and row 0 are never written.
            const std::int32_t x = truncToInt(projectX(*v));
            const std::int32_t y = truncToInt(projectY(*v));
            if (x < frameWidth && x > 0 && y > 0 && y < frameHeight)
                at = std::uint32_t(RowOffsetTable[y] + x);
        }
        out[i] = at;
    }
}

void plotPoints(const DrawingThread& self, const std::uint32_t* pixels, std::int32_t count)
{
    if (self.band.last < self.band.first)
        return;
    const std::uint32_t first = std::uint32_t(RowOffsetTable[self.band.first]);
    const std::uint32_t size = std::uint32_t((self.band.last - self.band.first + 1) * frameWidth);
    for (std::int32_t i = 0; i < count; ++i)
        if (pixels[i] - first < size)
            FrameBuffer[pixels[i]] = 255;
}

// Modes 1 and 6: the faces in list order, each thread's at the start of its
// range of triangles.
template <typename Project>
void projectListFaces(DrawingThread& self, FrameWork& work, Project project)
{
    ProjectedFace* faces = work.faces.get() + self.triangleStart;
    RowSpan* spans = work.spans.get() + self.triangleStart;
    std::int32_t count = 0;
    const Triangle* t = self.firstTriangle;
    for (std::int32_t i = 0; i < self.triangleCount; ++i, t = t->next)
        if (project(*t, faces[count], spans[count]))
            ++count;
    self.faceCount = count;
}

template <typename Draw>
void drawListFaces(const DrawingThread& self, const FrameWork& work, Draw draw)
{
    for (int t = 0; t < work.teamSize; ++t) {
        const DrawingThread& range = work.threads[t];
        const ProjectedFace* faces = work.faces.get() + range.triangleStart;
        const RowSpan* spans = work.spans.get() + range.triangleStart;
        for (std::int32_t i = 0; i < range.faceCount; ++i)
            if (spans[i].meets(self.band))
                draw(faces[i]);
    }
}

// Modes 2 to 5: the faces in drawing order, farthest first, projected by
// ranges of that order.
template <typename Project>
void projectSortedFaces(const ThreadTeam& team, FrameWork& work,
                        Triangle* const* sortedTriangles, std::int32_t visibleCount, Project project)
{
    const Share share = shareOf(visibleCount, team.index, team.size);
    for (std::int32_t i = share.first; i < share.end; ++i)
        project(*sortedTriangles[visibleCount - 1 - i], work.faces[i], work.spans[i]);
}

template <typename Draw>
void drawSortedFaces(const DrawingThread& self, const FrameWork& work, std::int32_t visibleCount, Draw draw)
{
    const ProjectedFace* faces = work.faces.get();
    const RowSpan* spans = work.spans.get();
    for (std::int32_t i = 0; i < visibleCount; ++i)
        if (spans[i].meets(self.band))
            draw(faces[i]);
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
    if (job.mode == 2) {
        projectSortedFaces(team, work, order, sorted.visibleCount,
                           [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
                               face.edges = projectEdges(t, depthCue(t.sortKey, sorted));
                               span = rowsReached(face.edges.y[0], face.edges.y[1], face.edges.y[2]);
                           });
        team.sync();
        drawSortedFaces(self, work, sorted.visibleCount,
                        [&](const ProjectedFace& face) { drawSolidEdges(face.edges, self.band); });
        return;
    }
    const Shading shading = job.mode == 5 ? Shading::lit : Shading::material;
    const bool outline = job.mode == 4;
    projectSortedFaces(team, work, order, sorted.visibleCount,
                       [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
                           face.filled = projectFilled(t, shading);
                           span = rowsReached(face.filled.y[0], face.filled.y[1], face.filled.y[2]);
                       });
    team.sync();
    drawSortedFaces(self, work, sorted.visibleCount,
                    [&](const ProjectedFace& face) { drawFilled(face.filled, outline, self.band, self.walk); });
}

void drawFrameStages(void* context, const ThreadTeam& team)
{
    FrameJob& job = *static_cast<FrameJob*>(context);
    FrameWork& work = job.work;
    DrawingThread& self = work.threads[team.index];
    const float* const eye = job.camera.eye;
    switch (job.mode) {
    case 0:
        projectPoints(self, work.pixels.get(), job.camera);
        team.sync();
        plotPoints(self, work.pixels.get(), job.object.vertexCount);
        break;
    case 1:
        transformVertices(self, job.camera);
        team.sync();
        // Every face is culled here, also one with a corner that has no normal.
        projectListFaces(self, work, [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
            if (!passesNearTest(t) || facesAway(t, eye))
                return false;
            face.edges = projectEdges(t, 0);
            span = rowsReached(face.edges.y[0], face.edges.y[1], face.edges.y[2]);
            return true;
        });
        team.sync();
        drawListFaces(self, work, [&](const ProjectedFace& face) { drawAddedEdges(face.edges, self.band); });
        break;
    case 6:
        transformAndLightVertices(self, job.camera, job.light);
        team.sync();
        projectListFaces(self, work, [&](const Triangle& t, ProjectedFace& face, RowSpan& span) {
            if (!passesNearTest(t) || facesAwayWithNormals(t, eye))
                return false;
            face.depth = projectDepth(t);
            span = rowsReached(face.depth.corners[0].y, face.depth.corners[1].y, face.depth.corners[2].y);
            return true;
        });
        // The ZBuffer's rows are cleared by the thread that draws them.
        clearZBufferRows(self.band);
        team.sync();
        drawListFaces(self, work, [&](const ProjectedFace& face) { drawDepth(face.depth, self.band); });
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
