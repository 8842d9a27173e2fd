// Frames drawn on teams of 2, 3, 7 and 16 threads against the one-thread
// frame, byte for byte, with the ZBuffer of the z-buffered mode and the
// sorted order of the painter's modes: every mode, on the bundled mesh and on
// meshes made here, from the start-up view, turned, tilted and approached.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "raster/depth_span.h"
#include "raster/depth_triangle.h"
#include "render/camera.h"
#include "render/draw_frame.h"
#include "render/frame_pipeline.h"
#include "render/frame_team.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/render_threads.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"
#include "tools/sanitizers.h"

namespace {
const int teamSizes[] = {2, 3, 7, 16};

// A mesh file written for the test, removed when it ends.
struct MeshFile {
    std::string path;
    explicit MeshFile(const std::string& name, const std::string& text) : path(name + ".asc")
    {
        std::ofstream(path) << text;
    }
    ~MeshFile() { std::remove(path.c_str()); }
};

struct AscWriter {
    std::string vertices, faces;
    int vertexCount = 0, faceCount = 0;
    int vertex(double x, double y, double z)
    {
        vertices += "Vertex " + std::to_string(vertexCount) + ": X:" + std::to_string(x) + " Y:" + std::to_string(y) +
                    " Z:" + std::to_string(z) + "\n";
        return vertexCount++;
    }
    void face(int a, int b, int c, const std::string& material)
    {
        faces += "Face " + std::to_string(faceCount++) + ": A:" + std::to_string(a) + " B:" + std::to_string(b) +
                 " C:" + std::to_string(c) + " AB:1 BC:1 CA:1\nMaterial:\"" + material + "\"\n";
    }
    std::string text() const
    {
        return "Named object: \"made\"\nTri-mesh, Vertices: " + std::to_string(vertexCount) +
               " Faces: " + std::to_string(faceCount) + "\nVertex list:\n" + vertices + "Face list:\n" + faces;
    }
};

const char* const materials[] = {"r200g40b40a0", "r40g200b40a0", "r40g40b200a0", "r250g250b10a0"};

// A rolling height field: many small faces, all sizes of overlap in depth;
// rows of quads along x, the start-up view's depth, columns across it.
std::string terrainMesh(int rows = 48, int columns = 48, double rowStep = 4)
{
    AscWriter w;
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= columns; ++j)
            w.vertex(i * rowStep, j * 4.0, 12 * std::sin(i * 0.4) * std::cos(j * 0.3));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const int a = i * (columns + 1) + j, b = a + columns + 1;
            w.face(a, b, a + 1, materials[(i + j) % 4]);
            w.face(a + 1, b, b + 1, materials[(i * j) % 4]);
        }
    return w.text();
}

// Large faces at random, crossing each other and every band edge, with
// repeated corners (faces without a normal) and faces of one key.
std::string soupMesh()
{
    AscWriter w;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(-100, 100);
    for (int i = 0; i < 600; ++i)
        w.vertex(at(random), at(random), at(random));
    for (int i = 0; i < 900; ++i) {
        const int a = int(random() % 600), b = int(random() % 600);
        const int c = i % 50 == 0 ? a : int(random() % 600);
        w.face(a, b, c, materials[i % 4]);
    }
    // Flat faces on one row of the screen, seen from the start-up view.
    const int p = w.vertex(0, -80, 7), q = w.vertex(0, 80, 7), r = w.vertex(-5, 0, 7);
    w.face(p, q, r, materials[0]);
    return w.text();
}

struct View {
    const char* name;
    int key;  // held for frames frames; heldKeyCount for none
    int frames;
};
const View views[] = {
    {"start-up view", heldKeyCount, 0}, {"turned", heldLeft, 50},    {"tilted", heldUp, 40},
    {"approached", heldForward, 7},     {"inside", heldForward, 14},
};

Viewer viewFrom(const Object& object, const View& view)
{
    Viewer viewer;
    viewer.place(object);
    if (view.key != heldKeyCount) {
        viewer.held[view.key] = 1;
        for (int i = 0; i < view.frames; ++i)
            viewer.applyHeldKeys();
        viewer.held[view.key] = 0;
    }
    return viewer;
}

// The frame on a team of teamSize, on storage cut for a team of every thread,
// which smaller teams draw on too.
void drawOnTeam(Object& object, const Viewer& viewer, int mode, RenderThreads& threads, int teamSize)
{
    FrameTeam team(object, threads, threads.count());
    const FrameSetup setup = startFrame(object, viewer);
    drawModeOnTeam(team, mode, setup.camera, setup.light, teamSize);
}

class ThreadedFrameTest : public FrameTest {
protected:
    RenderThreads threads{16};

    // Every mode from every view: the one-thread frame, then each team's,
    // each on storage of its own and on storage kept for every frame of the
    // object, which teams of every size take in turn.
    void expectEveryTeamDrawsTheOneThreadFrame(Object& object)
    {
        FrameTeam kept(object, threads, threads.count());
        for (const View& view : views) {
            SCOPED_TRACE(view.name);
            const Viewer viewer = viewFrom(object, view);
            for (int mode = 0; mode <= 6; ++mode) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                drawFrame(object, viewer, mode);
                const std::vector<std::uint8_t> frame(FrameBuffer, FrameBuffer + frameBytes);
                const std::vector<float> depths(ZBuffer, ZBuffer + frameBytes);
                const std::vector<Triangle*> order = sortedOrder(object, mode);
                EXPECT_FALSE(litPixels().empty());
                for (int teamSize : teamSizes)
                    for (const bool own : {true, false}) {
                        SCOPED_TRACE(std::to_string(teamSize) + " threads" + (own ? "" : ", kept storage"));
                        // A ZBuffer written all over, as a frame that covered it leaves it.
                        std::fill_n(ZBuffer, frameBytes, 0.5f);
                        for (int y = 0; y < frameHeight; ++y)
                            noteDepthsWritten(y, 0, frameWidth - 1);
                        if (own) {
                            drawOnTeam(object, viewer, mode, threads, teamSize);
                        } else {
                            const FrameSetup setup = startFrame(object, viewer);
                            drawModeOnTeam(kept, mode, setup.camera, setup.light, teamSize);
                        }
                        EXPECT_EQ(frameDifference(frame.data(), FrameBuffer, "one thread", "the team"), "");
                        if (mode == 6) {
                            EXPECT_EQ(depthDifference(depths.data(), ZBuffer, "one thread", "the team"), "");
                        }
                        EXPECT_EQ(sortedOrder(object, mode), order);
                    }
            }
        }
    }

    // The painter's modes' order of the frame; none for the others.
    static std::vector<Triangle*> sortedOrder(const Object& object, int mode)
    {
        if (mode < 2 || mode > 5)
            return {};
        std::int32_t visible = 0;
        for (const Triangle* t = object.triangles; t; t = t->next)
            visible += t->visible;
        return {object.sortedTriangles, object.sortedTriangles + visible};
    }
};
}

TEST_F(ThreadedFrameTest, TeamsDrawTheBundledMeshAsOneThread)
{
    Object object;
    loadQuietly(object, sourcePath("assets/sample.asc"));
    expectEveryTeamDrawsTheOneThreadFrame(object);
}

TEST_F(ThreadedFrameTest, TeamsDrawATerrainAsOneThread)
{
    const MeshFile mesh("threaded-terrain", terrainMesh());
    Object object;
    loadQuietly(object, mesh.path);
    expectEveryTeamDrawsTheOneThreadFrame(object);
}

// An object made larger than the loader makes any: every position and bound
// times scale, so that its faces key more depths than a fitted mesh can.
void enlarge(Object& object, float scale)
{
    for (Vertex* v = object.vertices; v; v = v->next) {
        v->x *= scale;
        v->y *= scale;
        v->z *= scale;
    }
    for (Triangle* t = object.triangles; t; t = t->next) {
        t->cx *= scale;
        t->cy *= scale;
        t->cz *= scale;
    }
    for (float* bound : {&object.sizeX, &object.sizeY, &object.sizeZ, &object.minX, &object.maxX, &object.minY,
                         &object.maxY, &object.minZ, &object.maxZ})
        *bound *= scale;
}

// Of more primitives than each band looks through, so that the shares are
// binned: as loaded, of a few hundred keys, whose triangles the sort places
// and projects in one stage, and enlarged, of more keys than every thread
// reads for itself, which the sort sums and offsets in stages of their own.
TEST_F(ThreadedFrameTest, TeamsDrawATerrainOfManyFacesAsOneThread)
{
    const MeshFile mesh("threaded-fine-terrain", terrainMesh(128, 48, 1.5));
    for (const float scale : {1.0f, 6.0f}) {
        SCOPED_TRACE("enlarged " + std::to_string(scale) + " times");
        Object object;
        loadQuietly(object, mesh.path);
        enlarge(object, scale);
        expectEveryTeamDrawsTheOneThreadFrame(object);
    }
}

TEST_F(ThreadedFrameTest, TeamsDrawCrossingFacesAsOneThread)
{
    const MeshFile mesh("threaded-soup", soupMesh());
    Object object;
    loadQuietly(object, mesh.path);
    expectEveryTeamDrawsTheOneThreadFrame(object);
}

// The loaded object made again record by record, each with new, in the same
// list order: its triangles lie apart in memory, as no loaded mesh's do.
void copyRecordByRecord(const Object& loaded, Object& copy)
{
    std::vector<const Material*> materials;
    for (const Material* m = loaded.materials; m != loaded.defaultMaterial; m = m->next)
        materials.push_back(m);
    std::vector<std::pair<const Material*, Material*>> madeMaterials{{loaded.defaultMaterial, copy.defaultMaterial}};
    for (auto m = materials.rbegin(); m != materials.rend(); ++m)
        madeMaterials.push_back({*m, new Material(copy, (*m)->name.c_str())});
    std::vector<const Vertex*> vertices;
    for (const Vertex* v = loaded.vertices; v; v = v->next)
        vertices.push_back(v);
    std::vector<std::pair<const Vertex*, Vertex*>> madeVertices;
    for (auto v = vertices.rbegin(); v != vertices.rend(); ++v) {
        Vertex* made = new Vertex(copy, (*v)->x, (*v)->y, (*v)->z);
        made->nx = (*v)->nx;
        made->ny = (*v)->ny;
        made->nz = (*v)->nz;
        made->noNormal = (*v)->noNormal;
        madeVertices.push_back({*v, made});
    }
    const auto made = [](const auto& pairs, const auto* record) {
        return std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == record; })->second;
    };
    std::vector<const Triangle*> triangles;
    for (const Triangle* t = loaded.triangles; t; t = t->next)
        triangles.push_back(t);
    for (auto t = triangles.rbegin(); t != triangles.rend(); ++t) {
        Triangle* face = new Triangle(copy, made(madeVertices, (*t)->v0), made(madeVertices, (*t)->v1),
                                      made(madeVertices, (*t)->v2), made(madeMaterials, (*t)->material));
        face->nx = (*t)->nx;
        face->ny = (*t)->ny;
        face->nz = (*t)->nz;
    }
    copy.vertexCount = loaded.vertexCount;
    copy.triangleCount = loaded.triangleCount;
    copy.sizeX = loaded.sizeX;
    copy.sizeY = loaded.sizeY;
    copy.sizeZ = loaded.sizeZ;
    copy.minX = loaded.minX;
    copy.maxX = loaded.maxX;
    copy.minY = loaded.minY;
    copy.maxY = loaded.maxY;
    copy.minZ = loaded.minZ;
    copy.maxZ = loaded.maxZ;
}

// A loaded mesh's triangles lie in one run of records, which the filled modes'
// sort projects by list position; a mesh made otherwise is projected from its
// records in depth order. Both give the same frames, on one thread and on teams.
TEST_F(ThreadedFrameTest, AMeshMadeRecordByRecordDrawsTheFramesOfTheLoadedOne)
{
    const MeshFile mesh("threaded-records", soupMesh());
    Object loaded;
    loadQuietly(loaded, mesh.path);
    ASSERT_NE(loaded.triangleRun(), nullptr);
    Object copy;
    copyRecordByRecord(loaded, copy);
    ASSERT_EQ(copy.triangleRun(), nullptr);
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        const Viewer viewer = viewFrom(loaded, view);
        for (int mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            drawFrame(loaded, viewer, mode);
            const std::vector<std::uint8_t> frame(FrameBuffer, FrameBuffer + frameBytes);
            drawFrame(copy, viewer, mode);
            EXPECT_EQ(frameDifference(frame.data(), FrameBuffer, "the loaded mesh", "its copy"), "");
        }
    }
    expectEveryTeamDrawsTheOneThreadFrame(copy);
}

TEST_F(ThreadedFrameTest, AKeyBeyondTheTableEndsTheFrameUndrawnOnATeam)
{
    Object object;
    loadQuietly(object, sourcePath("assets/sample.asc"));
    Viewer viewer;
    viewer.place(object);
    // Far back: the sorted modes' keys pass 16383, mode 6 still draws.
    viewer.eyePosition[0] = 60000;
    for (int mode = 2; mode <= 5; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        for (int teamSize : teamSizes) {
            try {
                drawOnTeam(object, viewer, mode, threads, teamSize);
                ADD_FAILURE() << "drawn on " << teamSize << " threads";
            } catch (const RendererException& failure) {
                EXPECT_STREQ(failure.message, "Out of radius in sorting table.");
            }
            EXPECT_TRUE(litPixels().empty());
        }
    }
    drawFrame(object, viewer, 6);
    const std::vector<std::uint8_t> frame(FrameBuffer, FrameBuffer + frameBytes);
    drawOnTeam(object, viewer, 6, threads, 7);
    EXPECT_EQ(frameDifference(frame.data(), FrameBuffer, "one thread", "the team"), "");

    // At the edge of the table the nearer half of the mesh is counted before
    // the farther half is refused; the team's next frame, from a little
    // nearer, sorts as one thread does: nothing counted is left over.
    viewer.eyePosition[0] = 16383;
    Viewer nearer = viewer;
    nearer.eyePosition[0] = 16310;
    for (int mode = 2; mode <= 5; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " after a refusal");
        drawFrame(object, nearer, mode);
        const std::vector<std::uint8_t> sorted(FrameBuffer, FrameBuffer + frameBytes);
        const std::vector<Triangle*> order = sortedOrder(object, mode);
        for (int teamSize : teamSizes) {
            SCOPED_TRACE(std::to_string(teamSize) + " threads");
            EXPECT_THROW(drawOnTeam(object, viewer, mode, threads, teamSize), RendererException);
            drawOnTeam(object, nearer, mode, threads, teamSize);
            EXPECT_EQ(frameDifference(sorted.data(), FrameBuffer, "one thread", "the team"), "");
            EXPECT_EQ(sortedOrder(object, mode), order);
        }
    }
}

#if !KESTRIX_SANITIZED
TEST_F(ThreadedFrameTest, ThreadsTheSystemCannotGiveLeaveATeamThatDrawsTheOneThreadFrame)
{
    Object object;
    loadQuietly(object, sourcePath("assets/sample.asc"));
    const Viewer viewer = viewFrom(object, views[0]);
    drawFrame(object, viewer, 6);
    const std::vector<std::uint8_t> frame(FrameBuffer, FrameBuffer + frameBytes);
    // In a child whose address space leaves room for a few threads' stacks
    // and arenas at most: the team starts those it can have and draws on them.
    // Its storage is made by a first frame, on one thread, before the limit.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        RenderThreads pool(64);
        FrameTeam team(object, pool, 64);
        const FrameSetup setup = startFrame(object, viewer);
        drawModeOnTeam(team, 6, setup.camera, setup.light, 1);
        std::FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || std::fscanf(status, "%lu", &pages) != 1)
            _exit(3);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * 4096 + (64ul << 20);
        setrlimit(RLIMIT_AS, &limit);
        const std::string fewer = team.start();
        if (fewer.rfind("drawing on ", 0) != 0 || fewer.find("address space is limited to") == std::string::npos) {
            std::fprintf(stderr, "told: \"%s\"\n", fewer.c_str());
            _exit(1);
        }
        startFrame(object, viewer);
        drawModeOnTeam(team, 6, setup.camera, setup.light, 64);
        const std::string difference = frameDifference(frame.data(), FrameBuffer, "one thread", "the team");
        std::fprintf(stderr, "%s%s\n", fewer.c_str(), difference.c_str());
        _exit(difference.empty() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not told of the threads it could not have; 2: another frame";
}
#endif
