/*
 * Writes small mesh texts to temporary files, loads them into an Object and checks what the load
 * prints, the message it throws and the lists, bounds and colours it leaves. Builders turn cubes
 * and triangles into mesh text, loadText puts a text on disk, and loadFile runs the load with
 * standard output captured. Most tests compare with results written out by hand, most of them
 * resting on the rule that the largest extent is scaled to 250. The last comparisons have a
 * reference load instead: another spelling of the numbers or another share count must leave
 * bit-equal values.
 */
#include "scene/object.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "scene/asc_scanner.h"
#include "tests/support/frame_test.h"

namespace {
// What one load printed, and the message it ended with if it threw.
struct Load {
    // Also holds what was printed before a throw, so a failing load shows how many passes it got
    // through.
    std::string output;
    // Stays empty when nothing was thrown, so comparing it with "" checks that the load completed.
    std::string error;
};

// threads and bytesPerThread as loadAsc takes them: 1 loads on the calling thread.
Load loadFile(Object& object, const std::string& path, int threads = 1, std::size_t bytesPerThread = 1)
{
    Load load;
    // The capture is ended below on both ways out of the load. Googletest allows one capture of
    // standard output at a time, so a capture left open would abort the next one.
    testing::internal::CaptureStdout();
    try {
        object.loadAsc(path.c_str(), 1.0f, threads, bytesPerThread);
    } catch (RendererException e) {
        load.error = e.message;
    }
    load.output = testing::internal::GetCapturedStdout();
    return load;
}

// A path of this test's own below the temporary directory, so that tests run
// side by side do not share files. name holds no dot unless given one.
std::string tempPath(const std::string& name)
{
    // current_test_info() is null outside a running test, so this may be called only from within
    // one. Two calls with the same name in one test give the same path, which lets a test write a
    // file and name it again later.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "kestrix-" + test->name() + "-" + std::to_string(getpid()) + "-" + name;
}

void writeFile(const std::string& path, const std::string& text)
{
    // Binary mode and the explicit size write CR, LF and NUL bytes just as the text holds them. An
    // existing file of that name is replaced.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this function, which has to return void for it; the caller goes
    // on and then fails on the missing file.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The file is removed after failed loads too, because loadFile turns the exception into a Load.
// Every call within a test uses the same path, so calls must follow one another.
Load loadText(Object& object, const std::string& text, int threads = 1, std::size_t bytesPerThread = 1)
{
    const std::string path = tempPath("mesh.asc");
    writeFile(path, text);
    Load load = loadFile(object, path, threads, bytesPerThread);
    std::remove(path.c_str());
    return load;
}

// Compares exactly, without tolerance: -0 equals 0 and a value that is not a number equals
// nothing. Where the sign of zero matters, loadedValues compares bits instead.
struct Position {
    float x, y, z;
    bool operator==(const Position&) const = default;
};
// Lets googletest print positions when a comparison fails. It stands in the namespace of Position
// so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Position& p)
{
    return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

// The corners count from 0 within the face's own sub-object, and some tests put them out of range
// on purpose. The name goes without quotes here; meshText adds them.
struct Face {
    int a, b, c;
    std::string name;
};

struct SubObject {
    std::vector<Position> vertices;
    std::vector<Face> faces;
};

// Sub-objects in the layout that mesh files are written in.
std::string meshText(const std::vector<SubObject>& subObjects)
{
    // This line starts no sub-object, so every text made here also has the loader pass over words
    // before the first header.
    std::string text = "Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216\n\n";
    // Wide enough for any float under %f: the longest has 47 characters, so a vertex line takes at
    // most 3 * 47 for its numbers, 20 for the index and 27 for the rest, 188 in all.
    char line[200];
    for (const SubObject& s : subObjects) {
        // The counts come from the vectors and so agree with the lines that follow. Tests that
        // need a false count change the finished text or write their own.
        std::snprintf(line, sizeof line,
                      "Named object: \"Part\"\nTri-mesh, Vertices: %zu     Faces: %zu\nVertex list:\n",
                      s.vertices.size(), s.faces.size());
        text += line;
        for (std::size_t j = 0; j < s.vertices.size(); ++j) {
            const Position& p = s.vertices[j];
            // %f writes six decimals, so 0.000001 is the smallest step between coordinates that
            // survives in the file; anything below half of it is written as zero.
            std::snprintf(line, sizeof line, "Vertex %zu:  X:%f     Y:%f     Z:%f\n", j, p.x, p.y, p.z);
            text += line;
        }
        text += "Face list:\n";
        for (std::size_t i = 0; i < s.faces.size(); ++i) {
            const Face& f = s.faces[i];
            std::snprintf(line, sizeof line, "Face %zu:    A:%d B:%d C:%d AB:1 BC:1 CA:1\n", i, f.a, f.b, f.c);
            // The name bypasses the line buffer, so names of any length reach the file whole. The
            // parentheses make a std::string first, since two character arrays cannot be added.
            text += line + ("Material:\"" + f.name + "\"\n");
        }
    }
    return text;
}

// The corner A, B and C of the triangle in the file, by a right-angled corner
// at the origin and the two legs along x and y.
SubObject rightTriangle(float legX, float legY, const std::string& name = "r128g128b128a0")
{
    // The longer leg is the largest extent and so decides the expected scale: legs 100 and 50 give
    // 250 / 100 = 2.5. The default name is the colour of the default material, so such a triangle
    // adds no material.
    return {{{0, 0, 0}, {legX, 0, 0}, {0, legY, 0}}, {{0, 1, 2, name}}};
}

// A cube of side 5 with its lowest corner at (at, at, at), in twelve faces.
SubObject cube(float at, const std::string& name = "r255g0b0a0")
{
    SubObject s;
    // The bits of k pick the corner: bit 0 moves along x, bit 1 along y and bit 2 along z. Corner
    // 3, binary 011, is (at + 5, at + 5, at).
    for (int k = 0; k < 8; ++k)
        s.vertices.push_back({at + 5 * float(k & 1), at + 5 * float((k >> 1) & 1), at + 5 * float((k >> 2) & 1)});
    // Each row walks round one side of the cube so that (b - a) x (c - a) points outwards. For 0,
    // 2, 3 on the lowest z side that product points to -z. A new order of corners must keep this
    // turn.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // The side is cut along the diagonal from q[0] to q[2], and both halves keep its turn. The
        // row 0, 2, 3, 1 becomes the faces 0, 2, 3 and 0, 3, 1.
        s.faces.push_back({q[0], q[1], q[2], name});
        s.faces.push_back({q[0], q[2], q[3], name});
    }
    return s;
}

// The vertex positions in file order (the list runs newest first).
std::vector<Position> positions(const Object& object)
{
    // Inserting each vertex at the front turns the newest-first list back into file order. The
    // cost grows with the square of the length, so this suits small meshes.
    std::vector<Position> found;
    for (const Vertex* v = object.vertices; v; v = v->next)
        found.insert(found.begin(), {v->x, v->y, v->z});
    return found;
}

// The pointers belong to the object and are valid only as long as it lives.
std::vector<const Triangle*> trianglesInFileOrder(const Object& object)
{
    std::vector<const Triangle*> found;
    for (const Triangle* t = object.triangles; t; t = t->next)
        found.insert(found.begin(), t);
    return found;
}

// Keeps the order of the list, newest first, unlike the two functions above. The default material
// is there before any load and therefore comes last.
std::vector<std::string> materialNames(const Object& object)
{
    std::vector<std::string> names;
    for (const Material* m = object.materials; m; m = m->next)
        names.push_back(m->name);
    return names;
}

// Counts by following the links, as a check independent of vertexCount. The two differ once an
// object holds records from more than its latest load.
int listLength(const Vertex* v)
{
    int n = 0;
    for (; v; v = v->next)
        ++n;
    return n;
}

int listLength(const Triangle* t)
{
    int n = 0;
    for (; t; t = t->next)
        ++n;
    return n;
}

// Printed before the file is opened, so it begins the output even of a load that cannot open its
// file.
const std::string preparing = "Preparing Object Loading...\n";

// Every value a load and the normals leave in the object, as bits: counts,
// bounds, colours, each vertex and triangle in list order with its corners and
// material by their places in the lists, and each material.
std::vector<std::uint32_t> loadedValues(const Object& object)
{
    std::vector<std::uint32_t> values;
    // Bits tell apart what == would not, such as -0 and 0, and let two equal not-a-number patterns
    // match where == would call them different.
    const auto add = [&](float f) { values.push_back(std::bit_cast<std::uint32_t>(f)); };
    values.push_back(std::uint32_t(object.vertexCount));
    values.push_back(std::uint32_t(object.triangleCount));
    values.push_back(std::uint32_t(object.colorCount));
    for (float f : {object.sizeX, object.sizeY, object.sizeZ, object.minX, object.maxX, object.minY, object.maxY,
                    object.minZ, object.maxZ})
        add(f);
    for (const ColorEntry& c : object.colorTable)
        values.push_back(std::uint32_t(c.red << 16 | c.green << 8 | c.blue));
    // Kept in list order, so that the corners of a triangle can be written below as places in this
    // list.
    std::vector<const Vertex*> vertices;
    for (const Vertex* v = object.vertices; v; v = v->next) {
        vertices.push_back(v);
        for (float f : {v->x, v->y, v->z, v->nx, v->ny, v->nz})
            add(f);
        values.push_back(std::uint32_t(v->noNormal));
    }
    std::vector<const Material*> materials;
    for (const Material* m = object.materials; m; m = m->next) {
        materials.push_back(m);
        values.push_back(std::uint32_t(m->red << 24 | m->green << 16 | m->blue << 8 | m->colorIndex));
        for (char c : m->name)
            values.push_back(std::uint8_t(c));
    }
    // Addresses differ from one object to the next, so a pointer is recorded as its index in the
    // list. A pointer that is not in the list gives the length of the list, one past the last
    // valid index. The search is linear, which makes many triangles on many vertices slow.
    const auto place = [](const auto& list, const auto* record) {
        return std::uint32_t(std::find(list.begin(), list.end(), record) - list.begin());
    };
    for (const Triangle* t = object.triangles; t; t = t->next) {
        for (const Vertex* v : {t->v0, t->v1, t->v2})
            values.push_back(place(vertices, v));
        for (float f : {t->cx, t->cy, t->cz, t->nx, t->ny, t->nz})
            add(f);
        values.push_back(place(materials, t->material));
    }
    return values;
}
}

// The legs are 10 long, so the scale is 250 / 10 = 25 and the corners at 10 move to 250. The mesh
// is flat, and its z size must stay 0.
TEST(AscLoaderTest, SampleTriangleIsFittedTo250)
{
    Object object;
    const Load load = loadFile(object, sourcePath("tests/data/asc/triangle.asc"));
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(load.output, preparing +
                               "Recalculating object with fScale: 25\n"
                               "Final pass with fScale: 25\n"
                               "Vertexes: 3 Triangles: 1\n");
    EXPECT_EQ(positions(object), (std::vector<Position>{{0, 0, 0}, {250, 0, 0}, {0, 250, 0}}));
    EXPECT_EQ(object.sizeX, 250.0f);
    EXPECT_EQ(object.sizeY, 250.0f);
    EXPECT_EQ(object.sizeZ, 0.0f);
    EXPECT_EQ(object.minX, 0.0f);
    EXPECT_EQ(object.maxY, 250.0f);
    EXPECT_EQ(object.vertexCount, 3);
    EXPECT_EQ(object.triangleCount, 1);
    ASSERT_EQ(listLength(object.triangles), 1);
    const Triangle* t = object.triangles;
    // The face names vertices 0, 1 and 2 in that order, so its corners must equal the positions in
    // file order.
    EXPECT_EQ(std::vector<Position>(
                  {{t->v0->x, t->v0->y, t->v0->z}, {t->v1->x, t->v1->y, t->v1->z}, {t->v2->x, t->v2->y, t->v2->z}}),
              positions(object));
    // The face's name spells the default colour, so it gets the default material itself and the
    // list keeps one entry. Names are stored with their quotes.
    EXPECT_EQ(t->material, object.defaultMaterial);
    EXPECT_EQ(materialNames(object), std::vector<std::string>{"\"r128g128b128a0\""});
    // The default material has colour index 1, so one material makes a count of 2; every further
    // material adds one.
    EXPECT_EQ(object.colorCount, 2);
}

// Checks relations between the counts, the lists and the fitted size instead of fixed numbers, so
// another mesh with faces would pass as well. The float comparison leaves room for rounding in the
// scaling.
TEST(AscLoaderTest, BundledSampleMeshLoads)
{
    Object object;
    const Load load = loadFile(object, sourcePath("assets/sample.asc"));
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(object.vertexCount, listLength(object.vertices));
    EXPECT_EQ(object.triangleCount, listLength(object.triangles));
    EXPECT_GT(object.triangleCount, 0);
    EXPECT_FLOAT_EQ(std::max({object.sizeX, object.sizeY, object.sizeZ}), 250.0f);
}

// Files whose whole load output is known. error is the message the load ends
// with, or empty for a load that completes.
struct OutputCase {
    const char* name;
    std::string text;
    std::string output;
    std::string error;
};

// Loads the case's text into object, which prints the case's output and ends with its error.
void expectLoadPrints(Object& object, const OutputCase& c)
{
    // The object comes from the caller, so that the test can look at what the load left in it.
    const Load load = loadText(object, c.text);
    EXPECT_EQ(load.output, c.output);
    EXPECT_EQ(load.error, c.error);
}

// The first pass measures the mesh at scale 1, and the next uses the scale that should bring its
// largest extent to 250. An extent of 240 is near enough for the second pass to be final, at 250 /
// 240 = 1.04167. An extent of 100 needs one more: the second pass at 2.5 measures 250, and the
// third is final at the same scale.
TEST(AscLoaderTest, LoadPrintsItsPassesAndSubObjects)
{
    const std::string crlfSample =
        "Tri-mesh, Vertices: 3\tFaces: 1\r\nVertex list:\r\n"
        "Vertex 0:\tX:0.0\tY:0.0\tZ:0.0\r\nVertex 1:  X:10.0  Y:0.0  Z:0.0\r\n"
        "Vertex 2:  X:0.0  Y:10.0  Z:0.0\r\nFace list:\r\n"
        "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\r\nMaterial:\"r128g128b128a0\"\r\n";
    // In the case beyond 1000000, x runs from 2000000 to 3000000, but the lower bound starts at
    // 1000000. The first pass therefore measures 2000000 and sets 250 / 2000000 = 0.000125. At
    // that scale x runs from 250 to 375, an extent of 125, which doubles the scale to 0.00025; the
    // next pass measures 250 and the last is final. The two cubes span 0 to 125 and so get scale
    // 2.
    const OutputCase cases[] = {
        {"largest extent 240: the second pass is the final one", meshText({rightTriangle(240, 10)}),
         preparing + "Final pass with fScale: 1.04167\nVertexes: 3 Triangles: 1\n", ""},
        {"largest extent 100: three passes", meshText({rightTriangle(100, 50)}),
         preparing + "Recalculating object with fScale: 2.5\nFinal pass with fScale: 2.5\nVertexes: 3 Triangles: 1\n",
         ""},
        {"two sub-objects: running totals", meshText({cube(0), cube(120)}),
         preparing + "Recalculating object with fScale: 2\nFinal pass with fScale: 2\n"
                     "Vertexes: 8 Triangles: 12\nVertexes: 16 Triangles: 24\n",
         ""},
        {"tabs and CRLF line ends", crlfSample,
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\nVertexes: 3 Triangles: 1\n",
         ""},
        {"beyond 1000000 the first pass measures from 1000000",
         meshText({{{{2000000, 0, 0}, {3000000, 0, 0}, {2000000, 1, 0}}, {{0, 1, 2, "Side"}}}}),
         preparing + "Recalculating object with fScale: 0.000125\nRecalculating object with fScale: 0.00025\n"
                     "Final pass with fScale: 0.00025\nVertexes: 3 Triangles: 1\n",
         ""},
        {"negative counts read no lines and count 0",
         "Tri-mesh, Vertices: -5 Faces: -3\nVertex list:\nFace list:\n" + meshText({rightTriangle(10, 10)}),
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\n"
                     "Vertexes: 0 Triangles: 0\nVertexes: 3 Triangles: 1\n",
         ""},
        {"a last word without white space after it is never matched", meshText({rightTriangle(10, 10)}) + "Tri-mesh",
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\nVertexes: 3 Triangles: 1\n",
         ""},
        {"the file may end right after the last material name",
         meshText({rightTriangle(10, 10)}).substr(0, meshText({rightTriangle(10, 10)}).size() - 1),
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\nVertexes: 3 Triangles: 1\n",
         ""},
        {"face numbers must run without gaps",
         "Tri-mesh, Vertices: 3 Faces: 3\nVertex list:\nVertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\n"
         "Vertex 2: X:0 Y:1 Z:0\nFace list:\nFace 0: A:0 B:1 C:2 AB:1\nMaterial:\"r255g0b0a0\"\n"
         "Face 2: A:2 B:1 C:0 AB:1\nMaterial:\"r255g0b0a0\"\n",
         preparing + "Error:\ni=1, polyNR=2\npointA=0,pointB=1,pointC=2\nmaterial\"r255g0b0a0\",tmpSTR=Face\n",
         "Error in Reading Faces"},
        {"a first face out of number shows no face before it",
         "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\n"
         "Vertex 2: X:0 Y:1 Z:0\nFace list:\nFace1: 7 A:0 B:1 C:2 AB:1\nMaterial:\"r255g0b0a0\"\n",
         preparing + "Error:\ni=0, polyNR=7\npointA=0,pointB=0,pointC=0\nmaterial,tmpSTR=Face1:\n",
         "Error in Reading Faces"},
        {"tmpSTR keeps the first 79 characters of a long word",
         "Tri-mesh, Vertices: 0 Faces: 1\nVertex list:\nFace list:\nFace" + std::string(100, 'x') + " 3:\n",
         preparing + "Error:\ni=0, polyNR=3\npointA=0,pointB=0,pointC=0\nmaterial,tmpSTR=Face" + std::string(75, 'x') +
             "\n",
         "Error in Reading Faces"},
        {"a coordinate of the longest number text",
         meshText({rightTriangle(10, 10)})
             .replace(meshText({rightTriangle(10, 10)}).find("X:10.000000") + 2, 9,
                      "10." + std::string(AscScanner::numberCapacity - 3, '0')),
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\nVertexes: 3 Triangles: 1\n",
         ""},
        {"a vertex index past the sub-object's vertices",
         meshText({{rightTriangle(10, 10).vertices, {{0, 1, 3, "A"}}}}),
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\n", "Oh no!\n"},
        {"a negative vertex index", meshText({{rightTriangle(10, 10).vertices, {{-1, 1, 2, "A"}}}}),
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\n", "Oh no!\n"},
        {"indices name the vertices of their own sub-object",
         meshText({cube(0), {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 8, "A"}}}}),
         preparing + "Recalculating object with fScale: 25\nFinal pass with fScale: 25\nVertexes: 8 Triangles: 12\n",
         "Oh no!\n"},
    };
    // The expected output shows in which pass an error appears. A face out of number stops the
    // first pass and prints the corners and name of the face before it. A vertex index out of
    // range shows up in the final pass, after the scale lines. The totals of a sub-object are
    // printed once it is complete, so a first cube's line stays when the second sub-object fails.
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Object object;
        expectLoadPrints(object, c);
        if (c.error.empty()) {
            EXPECT_EQ(object.vertexCount, listLength(object.vertices));
            EXPECT_EQ(object.triangleCount, listLength(object.triangles));
            // The extent is a difference of scaled coordinates, so rounding may leave it slightly
            // off 250.
            EXPECT_NEAR(std::max({object.sizeX, object.sizeY, object.sizeZ}), 250.0f, 0.001f);
        }
    }
}

TEST(AscLoaderTest, AnythingButARegularFileCannotBeOpened)
{
    // A pipe would block at opening and a device would never end; neither can
    // be read once for every pass.
    const std::string directory = tempPath("folder.asc");
    const std::string pipe = tempPath("pipe.asc");
    ::mkdir(directory.c_str(), 0700);
    ::mkfifo(pipe.c_str(), 0600);
    for (const std::string& path : {tempPath("missing.asc"), directory, pipe, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        Object object;
        const Load load = loadFile(object, path);
        // One line of output shows that no pass was started.
        EXPECT_EQ(load.output, preparing);
        EXPECT_EQ(load.error, "Can't open file in Object construction");
    }
    ::rmdir(directory.c_str());
    std::remove(pipe.c_str());
}

TEST(AscLoaderTest, FacesOfALaterSubObjectUseItsOwnVertices)
{
    Object object;
    loadText(object, meshText({cube(0), cube(120)}));
    const std::vector<const Triangle*> triangles = trianglesInFileOrder(object);
    // Must stop the test on failure, because the index 12 below relies on two cubes of twelve
    // faces each.
    ASSERT_EQ(triangles.size(), 24u);
    // Face 0 of the second cube, corners 0, 2, 3 of that cube: (120, 120, 120), (120, 125, 120), (125, 125, 120).
    const Triangle* t = triangles[12];
    // Both cubes together span 0 to 125, so the scale is 250 / 125 = 2, and 120 and 125 become 240
    // and 250.
    EXPECT_EQ((Position{t->v0->x, t->v0->y, t->v0->z}), (Position{240, 240, 240}));
    EXPECT_EQ((Position{t->v1->x, t->v1->y, t->v1->z}), (Position{240, 250, 240}));
    EXPECT_EQ((Position{t->v2->x, t->v2->y, t->v2->z}), (Position{250, 250, 240}));
}

// All three lines claim number 0. If the number chose the place, they would overwrite one another
// and the face would not find its corners.
TEST(AscLoaderTest, VerticesAreStoredByTheirPlaceNotTheirNumber)
{
    Object object;
    const Load load = loadText(object,
                               "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\n"
                               "Vertex 0: X:0 Y:0 Z:0\nVertex 0: X:10 Y:0 Z:0\nVertex 0: X:0 Y:10 Z:0\n"
                               "Face list:\nFace 0: A:0 B:1 C:2 AB:1\nMaterial:\"\"\n");
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(positions(object), (std::vector<Position>{{0, 0, 0}, {250, 0, 0}, {0, 250, 0}}));
    // The list runs newest first, 2, 1, 0, so its second record is vertex 1.
    EXPECT_EQ(object.triangles->v1, object.vertices->next);
}

// faceNames[i] is the material name of face i; the expected names in materials include the quotes
// that the loader keeps.
struct MaterialCase {
    const char* name;
    std::vector<std::string> faceNames;
    std::vector<std::string> materials;  // the list, newest first
    std::vector<int> faceColors;         // the colorIndex of each face, in file order
};

TEST(AscLoaderTest, ColourNamesMakeOneMaterialEachIgnoringCase)
{
    // The default material has colour index 1, so the first new name gets 2 and the next 3. Names
    // are compared by their text and not by their colour, which is why a0 and a1 at the end make
    // two materials of the same red. A name counts as a colour when r, g and b each have a number,
    // with white space allowed between them; "R 1" lacks two of them.
    const MaterialCase cases[] = {
        {"the same name in two cases shares one material",
         {"r255g0b0a0", "R255G0B0A0", "r255G0b0A0"},
         {"\"r255g0b0a0\"", "\"r128g128b128a0\""},
         {2, 2, 2}},
        {"names that differ make two materials of the same colour",
         {"r255g0b0a0", "r255g0b0a1", "r255g0b0a0"},
         {"\"r255g0b0a1\"", "\"r255g0b0a0\"", "\"r128g128b128a0\""},
         {2, 3, 2}},
        {"names that are no colour get the default material",
         {"Cube", "", "r", "rg", "Red", "R 1"},
         {"\"r128g128b128a0\""},
         {1, 1, 1, 1, 1, 1}},
        {"the default colour in any case is the default material",
         {"r128g128b128a0", "R128G128B128A0"},
         {"\"r128g128b128a0\""},
         {1, 1}},
        {"a name with white space and a line break", {"r1 g2\nb3"}, {"\"r1 g2\nb3\"", "\"r128g128b128a0\""}, {2}},
    };
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.name);
        SubObject s;
        for (std::size_t i = 0; i < c.faceNames.size(); ++i) {
            // Each face has three vertices of its own in the plane x = i, with legs of 10 along y
            // and z. The extent is thus 10 even for a single face, and the load can be scaled.
            // Face 2 uses vertices 6, 7 and 8.
            s.vertices.push_back({float(i), 0, 0});
            s.vertices.push_back({float(i), 10, 0});
            s.vertices.push_back({float(i), 0, 10});
            s.faces.push_back({int(3 * i), int(3 * i + 1), int(3 * i + 2), c.faceNames[i]});
        }
        Object object;
        const Load load = loadText(object, meshText({s}));
        ASSERT_EQ(load.error, "");
        EXPECT_EQ(materialNames(object), c.materials);
        std::vector<int> faceColors;
        for (const Triangle* t : trianglesInFileOrder(object))
            faceColors.push_back(t->material->colorIndex);
        EXPECT_EQ(faceColors, c.faceColors);
        // Colour indices of materials start at 1, so the count is one more than the number of
        // materials.
        EXPECT_EQ(object.colorCount, int(c.materials.size()) + 1);
    }
}

// The capital G checks that the letters in front of the numbers may have either case. The table
// entry under the material's index must hold the same colour.
TEST(AscLoaderTest, ColourOfAMaterialComesFromItsName)
{
    Object object;
    loadText(object, meshText({rightTriangle(10, 10, "r12G34b56a0")}));
    const Material* m = object.triangles->material;
    EXPECT_EQ(int(m->red), 12);
    EXPECT_EQ(int(m->green), 34);
    EXPECT_EQ(int(m->blue), 56);
    EXPECT_EQ(object.colorTable[m->colorIndex].green, 34);
}

// Two entries are taken before any name of the file, so 252 names fill the table to 254 and the
// 253rd is refused.
TEST(AscLoaderTest, TableHolds252ColourNamesOfAFile)
{
    for (int names : {252, 253}) {
        SCOPED_TRACE(names);
        SubObject s = rightTriangle(10, 10);
        s.faces.clear();
        // The red part differs in every name, so each face asks for a new material. It reaches 252
        // at most and so stays within a byte.
        for (int i = 0; i < names; ++i)
            s.faces.push_back({0, 1, 2, std::string("r").append(std::to_string(i)).append("g0b0a0")});
        Object object;
        const Load load = loadText(object, meshText({s}));
        EXPECT_EQ(load.error, names == 252 ? "" : "I should have used a color matching algorithm here.");
        // The same count for both cases: the failing load has entered its first 252 names by the
        // time the next one is refused.
        EXPECT_EQ(object.colorCount, 254);
    }
}

TEST(AscLoaderTest, NameWithoutDotGetsTheExtension)
{
    const std::string text = readFile(sourcePath("tests/data/asc/triangle.asc"));
    // The file on disk has the extension while the load below names it without, so the load can
    // succeed only if the loader appends it. This needs a temporary directory with no dot in its
    // path.
    writeFile(tempPath("mesh.asc"), text);
    Object object;
    const Load load = loadFile(object, tempPath("mesh"));
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(object.triangleCount, 1);
    std::remove(tempPath("mesh.asc").c_str());

    // A dot anywhere, here in a directory name, keeps the name as it is.
    const std::string directory = tempPath("dir.d");
    ::mkdir(directory.c_str(), 0700);
    // There is no mesh.asc in this directory, so a loader that appended the extension here would
    // fail to open the file.
    writeFile(directory + "/mesh", text);
    Object unchanged;
    EXPECT_EQ(loadFile(unchanged, directory + "/mesh").error, "");
    EXPECT_EQ(unchanged.triangleCount, 1);
    std::remove((directory + "/mesh").c_str());
    ::rmdir(directory.c_str());
}

// The limit holds for each sub-object and is just what 16-bit indices can reach: 65536 vertices
// have the indices 0 to 65535.
TEST(AscLoaderTest, SubObjectOf65536VerticesFitsAndOneMoreDoesNot)
{
    for (int count : {65536, 65537}) {
        SCOPED_TRACE(count);
        std::string text = "Tri-mesh, Vertices: " + std::to_string(count) + " Faces: 1\nVertex list:\n";
        // x repeats from 0 to 10 while y and z stay fixed, so the extent is 10 and the scale 25,
        // however many vertices there are.
        for (int j = 0; j < count; ++j)
            text += "Vertex " + std::to_string(j) + ": X:" + std::to_string(j % 11) + " Y:1 Z:0\n";
        // Corner B names the last vertex that fits, so an index cut short on its way would show in
        // the position checked below.
        text += "Face list:\nFace 0: A:0 B:65535 C:3 AB:1\nMaterial:\"\"\n";
        Object object;
        const Load load = loadText(object, text);
        if (count == 65536) {
            EXPECT_EQ(load.error, "");
            EXPECT_EQ(object.vertexCount, 65536);
            // With the scale of 25, x = 8 becomes 200.
            EXPECT_EQ(object.triangles->v1->x, 200.0f);  // vertex 65535 lies at x = 65535 % 11 = 8
        } else {
            EXPECT_EQ(load.error, "Out of SubObject Vertexes in Object construction");
            // The count is refused in the first pass, before any scale is printed.
            EXPECT_EQ(load.output, preparing);
        }
    }
}

// Files that used to load nothing, load a scene that claims counts it does
// not hold, keep stale numbers or never end; each now ends with a message.
TEST(AscLoaderTest, BrokenFileEndsWithAMessage)
{
    // Several cases below cut or edit this sound text, so that one fault at a time remains.
    const std::string sample = meshText({rightTriangle(10, 10)});
    const std::string noExtent = "Object has no extent to scale in Object construction";
    const std::string endOfFile = "Unexpected end of file in Object construction";
    // Covers missing digits, values out of range and texts that are too long. 4294967299 is 2^32 +
    // 3 and would pass for a plausible 3 if it were cut to 32 bits. A number text may have
    // numberCapacity characters; "1." with numberCapacity - 1 zeros is one longer.
    const std::string number = "Can't read a number in Object construction";
    std::string binary;
    // 7 is odd, so i * 7 takes every value modulo 256 once in each run of 256 steps. The 4096
    // bytes hold each value 16 times.
    for (int i = 0; i < 4096; ++i)
        binary += char(i * 7 % 256);
    // In the thin mesh only y has an extent, 0.000001, which asks for scale 2.5e8. That moves x
    // from 12.5 to 3.125e9, and because the lower bound starts at 1000000 the pass measures
    // 3.124e9 along x. The next scale is 2.5e8 * 250 / 3.124e9 = 20.0064. There y is the only
    // extent again and asks for 2.5e8 once more, so the scales would alternate without end.
    const OutputCase cases[] = {
        {"no sub-object", "Ambient light color: Red=0.039216\n", preparing, noExtent},
        {"an empty file", "", preparing, noExtent},
        {"sub-objects without vertices", "Tri-mesh, Vertices: 0 Faces: 0\nVertex list:\nFace list:\n", preparing,
         noExtent},
        {"all vertices in one point", meshText({{{{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}, {{0, 1, 2, ""}}}}), preparing,
         noExtent},
        {"a vertex that is not a number", meshText({{{{NAN, 0, 0}}, {}}}), preparing, noExtent},
        {"bytes of every value", binary, preparing, noExtent},
        {"scaled far from the origin, a thin mesh is measured cut by the bounds' start, and back",
         meshText({{{{12.5f, -0.000001f, 3}, {12.5f, 0, 3}, {12.5f, 0, 3}}, {{0, 1, 2, ""}}}}),
         preparing + "Recalculating object with fScale: 2.5e+08\nRecalculating object with fScale: 20.0064\n"
                     "Recalculating object with fScale: 2.5e+08\n",
         "Object's scale does not settle in Object construction"},
        {"cut off in the second sub-object", sample + sample.substr(0, sample.size() / 2), preparing, endOfFile},
        {"cut off after a header", "Tri-mesh, Vertices: 3 Faces: 1\n", preparing, endOfFile},
        {"a face with no quoted material name", sample.substr(0, sample.find("Material:")) + "Smoothing: 1\n",
         preparing, endOfFile},
        {"a material name with no closing quote", sample.substr(0, sample.size() - 2), preparing, endOfFile},
        {"a header that claims 10^9 faces",
         "Tri-mesh, Vertices: 3 Faces: 1000000000\n" + sample.substr(sample.find("Vertex list:")), preparing,
         endOfFile},
        {"more vertex lines claimed than written: the next sub-object's list: is no number",
         "Tri-mesh, Vertices: 4 Faces: 1\n" + sample.substr(sample.find("Vertex list:")) + sample, preparing, number},
        {"a coordinate that is not a number",
         "Tri-mesh, Vertices: 1 Faces: 0\nVertex list:\nVertex 0: X:0 Y:abc Z:0\nFace list:\n", preparing, number},
        {"a count that is not a number", "Tri-mesh, Vertices: three Faces: 1\n", preparing, number},
        {"a count beyond 32 bits", "Tri-mesh, Vertices: 4294967299 Faces: 1\n", preparing, number},
        {"a coordinate one character past the longest number text",
         "Tri-mesh, Vertices: 1 Faces: 0\nVertex list:\nVertex 0: X:1." +
             std::string(AscScanner::numberCapacity - 1, '0') + " Y:0 Z:0\nFace list:\n",
         preparing, number},
        {"a run of digits that does not end", "Tri-mesh, Vertices: " + std::string(std::size_t(4) << 20, '7'),
         preparing, number},
        {"an index that is not a number",
         "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\n"
         "Vertex 2: X:0 Y:1 Z:0\nFace list:\nFace 0: A:x B:1 C:2 AB:1\nMaterial:\"\"\n",
         preparing, number},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Object object;
        expectLoadPrints(object, c);
        // These faults all appear before a final pass, so no record may have been made. A bad
        // vertex index differs: it is found in the final pass and leaves the records made before
        // it.
        EXPECT_EQ(object.vertices, nullptr);
        EXPECT_EQ(object.triangles, nullptr);
    }
}

// The two names have 110 characters and differ only in the last, far beyond the 77 that are kept,
// so they become one material. The colour stands in the first nine characters and is unaffected by
// the cut.
TEST(AscLoaderTest, LongMaterialNameKeepsIts77FirstCharacters)
{
    const std::string longName = "r10g20b30" + std::string(100, 'x');
    SubObject s = rightTriangle(10, 10, longName + "1");
    s.faces.push_back({0, 2, 1, longName + "2"});
    Object object;
    const Load load = loadText(object, meshText({s}));
    ASSERT_EQ(load.error, "");
    // Names alike in their first 77 characters share one material.
    EXPECT_EQ(materialNames(object),
              (std::vector<std::string>{"\"" + longName.substr(0, 77) + "\"", "\"r128g128b128a0\""}));
    EXPECT_EQ(int(object.triangles->material->blue), 30);
    EXPECT_EQ(object.triangles->material, object.triangles->next->material);
}

// Numbers in every form that "%f" and "%d" accept, beside the same numbers in
// the plain form of mesh files: the plain ones are read by the scanner's quick
// path, the others by its full one. Both files must load to the same bits and
// print the same bytes, also where a block of the scanner's reading ends
// inside any of their words.
TEST(AscLoaderTest, AwkwardNumbersLoadAsTheirPlainForms)
{
    // The long values near 1 test rounding. 1.000000059604644775390625 is 1 + 2^-24, halfway
    // between 1 and the next float, and goes to the even one, 1. A 1 far behind it must round up,
    // and ...624999 must round down. Rounding to double first would lose that last 1 and give 1
    // instead. 16777217 is 2^24 + 1, a tie as well. Other entries fall below the smallest float,
    // keep a negative zero or use hexadecimal.
    const std::vector<std::string> coordinates = {
        "+2.25",
        "+.5",
        "-.5",
        "1e1",
        "1E+1",
        "25e-1",
        "0x1p3",
        "0X1.8P1",
        "-0x.8p1",
        "12.5000000000000000000000001",
        "000000000000000000000012.5",
        "1.000000059604644775390625",
        "1.0000000596046447753906250000000000000001",
        "1.000000059604644775390624999",
        "9007.199254740993",
        "16777217",
        "-16777219",
        "-0",
        "-0.000000",
        "1e-50",
        "1.4e-45",
        "7.038531e-26",
        "3.14159265358979323846",
        "0.1",
        "1.",
        "-101.994844",
        "0.638559",
        "1e+",
        "2E-",
        "100.0e0",
        "1234.5678e-3",
    };
    // Corner A counts 0 and C counts 2 in many ways; counts and face numbers too.
    const std::vector<std::string> cornerA = {"+0", "-0", "0000000000000", "0"};
    // Chosen by the sub-object's number modulo 4, together with cornerA, so each of the four
    // sub-objects spells its corners in its own way.
    const std::vector<std::string> cornerC = {"+2", "00000000002", "2", "0002"};
    // sscanf decides which float an awkward text stands for. to_chars then writes the shortest
    // plain digits that read back as that same float, so both files describe equal bits. The
    // buffer holds even the smallest float, 1.4e-45, which takes 47 characters in fixed form.
    const auto plainFloat = [](const std::string& text) {
        float value = 0;
        EXPECT_EQ(std::sscanf(text.c_str(), "%f", &value), 1) << text;
        char digits[128];
        const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
        // to_chars writes no terminating NUL, so the string is built from the end it reports.
        return std::string(digits, written.ptr);
    };
    const auto plainInteger = [](const std::string& text) {
        int value = 0;
        EXPECT_EQ(std::sscanf(text.c_str(), "%d", &value), 1) << text;
        return std::to_string(value);
    };
    // One sub-object of three vertices and one face for every nine coordinates.
    const auto mesh = [&](bool plain) {
        // These two choose the spelling of every number that differs; all other characters are the
        // same in both texts.
        const auto f = [&](const std::string& t) { return plain ? plainFloat(t) : t; };
        const auto d = [&](const std::string& t) { return plain ? plainInteger(t) : t; };
        std::string text;
        // The 31 coordinates make four sub-objects, with k at 0, 9, 18 and 27.
        for (std::size_t k = 0, sub = 0; k < coordinates.size(); k += 9, ++sub) {
            text += "Tri-mesh, Vertices: " + d("+3") + " Faces: " + d("0001") + "\nVertex list:\n";
            for (std::size_t j = 0; j < 3; ++j) {
                text += "Vertex " + d("0000000000" + std::to_string(j)) + ":";
                const char* const axes[] = {"  X:", " Y:", " Z:"};
                for (std::size_t a = 0; a < 3; ++a) {
                    // Counts through the nine coordinates of the sub-object. In the last one, k =
                    // 27, j = 1 and a = 1 give 31, the first index past the list, and the place is
                    // filled with 31 % 7 = 3.
                    const std::size_t i = k + 3 * j + a;
                    text += axes[a] + f(i < coordinates.size() ? coordinates[i] : std::to_string(i % 7));
                }
                text += "\n";
            }
            text += "Face list:\nFace " + d(sub % 2 ? "-0" : "+0") + ":    A:" + d(cornerA[sub % 4]) +
                    " B:1 C:" + d(cornerC[sub % 4]) + " AB:1 BC:1 CA:1\nMaterial:\"r" + std::to_string(sub) +
                    "g2b3a0\"\n";
        }
        return text;
    };
    const std::string awkward = mesh(false);
    const std::string plain = mesh(true);
    // If both texts were equal, the comparisons below would show nothing.
    ASSERT_NE(awkward, plain);

    Object reference;
    const Load expected = loadText(reference, plain);
    ASSERT_EQ(expected.error, "");
    // computeNormals may print as well, so its output is captured apart from the load's and
    // compared on its own.
    testing::internal::CaptureStdout();
    reference.computeNormals();
    const std::string expectedNormals = testing::internal::GetCapturedStdout();
    // Taken after the normals are computed, so they are part of the comparison; expectLoad keeps
    // the same order.
    const std::vector<std::uint32_t> expectedValues = loadedValues(reference);
    ASSERT_GT(reference.triangleCount, 3);

    // Leading white space puts the end of the scanner's first block at every
    // place of the first sub-object's text.
    std::vector<std::size_t> leads = {0};
    // blockSize - edge spaces leave room for edge characters of the text in the first block, so an
    // edge of 1 ends the block right after the first character. This needs a blockSize greater
    // than the position of the first face list, or the unsigned subtraction wraps.
    for (std::size_t edge = 1; edge <= awkward.find("Face list:"); ++edge)
        leads.push_back(AscScanner::blockSize - edge);
    const auto expectLoad = [&](const std::string& text, int threads) {
        Object object;
        const Load load = loadText(object, text, threads);
        EXPECT_EQ(load.output, expected.output);
        EXPECT_EQ(load.error, "");
        testing::internal::CaptureStdout();
        object.computeNormals();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedNormals);
        // A failed ASSERT leaves only this lambda; the loops calling it go on with their next
        // text.
        ASSERT_EQ(loadedValues(object), expectedValues);
    };
    for (std::size_t lead : leads) {
        SCOPED_TRACE(lead);
        expectLoad(std::string(lead, ' ') + awkward, 1);
    }
    // Scanned in two shares, with white space before or after the mesh that
    // puts the end of the first share at every place of its text; then in
    // more shares than lines.
    for (std::size_t pad = 0; pad <= awkward.size(); ++pad) {
        SCOPED_TRACE(pad);
        // With two equal shares, a text of n characters and p of padding, the cut is at (n + p) /
        // 2. Padding in front puts it (n - p) / 2 characters into the mesh, and padding behind
        // puts it (n + p) / 2 into it. The two loads together thus move the cut over the whole
        // text.
        expectLoad(std::string(pad, ' ') + awkward, 2);
        expectLoad(awkward + std::string(pad, '\n'), 2);
    }
    // The text has four sub-objects of eight lines each, 32 in all, so 64 shares are more than
    // there are lines.
    for (int threads : {3, 7, 64}) {
        SCOPED_TRACE(threads);
        expectLoad(awkward, threads);
    }
}

// The loaded records lie one after the other in list order, so the render
// modes walk forward through memory.
TEST(AscLoaderTest, LoadedRecordsLieInListOrder)
{
    // One load makes all records here. List order is newest first, so the last vertex of the file
    // has the lowest address.
    Object object;
    ASSERT_EQ(loadText(object, meshText({cube(0), cube(120)})).error, "");
    ASSERT_EQ(listLength(object.vertices), 16);
    // Stops at the last record, which has no neighbour to compare with.
    for (const Vertex* v = object.vertices; v->next; v = v->next)
        EXPECT_EQ(v->next, v + 1);
    ASSERT_EQ(listLength(object.triangles), 24);
    for (const Triangle* t = object.triangles; t->next; t = t->next)
        EXPECT_EQ(t->next, t + 1);
}

// Records made by hand between loads, a load that fails half-way and a
// second load into the same object all stay on the lists and are freed with
// the object (the sanitizer build finds a leak or a double free).
TEST(AscLoaderTest, LoadsAndRecordsMadeByHandShareTheLists)
{
    Object object;
    // The constructor puts the record at the head of the object's list, and the object frees it.
    // The test must not delete it.
    Vertex* before = new Vertex(object, 1, 2, 3);
    new Triangle(object, before, before, before, object.defaultMaterial);
    // The second cube's last face names a vertex it does not have.
    SubObject broken = cube(120);
    // The cube has vertices 0 to 7, so 8 is the first index out of range. Only the last face is
    // wrong, which leaves as many records as possible behind the failed load.
    broken.faces.back().c = 8;
    ASSERT_EQ(loadText(object, meshText({cube(0), broken})).error, "Oh no!\n");
    Vertex* between = new Vertex(object, 7, 8, 9);
    new Triangle(object, between, between, between, object.defaultMaterial);
    ASSERT_EQ(loadText(object, meshText({cube(0), cube(120)})).error, "");
    Vertex* after = new Vertex(object, 4, 5, 6);
    new Triangle(object, after, before, after, object.defaultMaterial);
    EXPECT_EQ(object.vertices, after);
    // Oldest to newest: one by hand, 8 + 8 of the failed load, one by hand, 16 of the second load,
    // one by hand. The triangles run the same way, with 23 from the failed load because its last
    // face was refused.
    EXPECT_EQ(listLength(object.vertices), 1 + 16 + 1 + 16 + 1);
    EXPECT_EQ(listLength(object.triangles), 1 + 23 + 1 + 24 + 1);
    const Vertex* last = object.vertices;
    while (last->next)
        last = last->next;
    EXPECT_EQ(last, before);
    // The count covers the latest load alone, while the list holds all 35 vertices.
    EXPECT_EQ(object.vertexCount, 16);
    // The newest triangle was made by hand, so the next one is the load's last face. It is made of
    // corners 1, 7 and 5, and corner 1 lies at x = 120 + 5, doubled by the scale.
    EXPECT_EQ(object.triangles->next->v0->x, 250.0f);  // the second load's last face, on the second cube
}

// Made meshes, whole and broken in every way the loader reports, loaded on
// one thread and scanned in shares of many sizes: each share count must print
// the same bytes, end with the same message and load the same values.
TEST(AscLoaderTest, ScanInSharesLoadsAsOneThread)
{
    std::vector<SubObject> cubes;
    // Colour names and names that are no colour take turns, so the loads both add a material and
    // fall back on the default one.
    for (int k = 0; k < 6; ++k)
        cubes.push_back(cube(float(20 * k), k % 2 ? "r255g0b0a0" : "Cube" + std::to_string(k)));
    const std::string mesh = meshText(cubes);
    // Changes the first match at or after the given place and fails the test when there is none;
    // otherwise a case would quietly load the unchanged mesh. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    const auto replaced = [&](const std::string& from, const std::string& to, std::size_t after = 0) {
        std::string text = mesh;
        const std::size_t at = text.find(from, after);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::size_t late = mesh.size() * 3 / 4;  // a place in a later share
    SubObject named = cube(0);
    // Names that hold what lines begin with, and words between the items.
    named.faces[3].name = "r1g2b3 Face 4: A:0 B:1 C:2 AB:1 Vertex 7: X:1 Y:2 Z:3";
    named.faces[5].name = "Vertex list: Face list:";
    std::string textured = meshText({cube(0), cube(40)});
    const std::string after = " U:0.5 V:0.25 Faceted";
    // Each match is the line break before a Vertex line, so the words land at the end of the line
    // above it: the header, the "Vertex list:" line and every vertex line but the last of its
    // sub-object. The step of after.size() + 1 passes the line break that was moved; a shorter one
    // would find it again without end.
    for (std::size_t at = 0; (at = textured.find("\nVertex ", at)) != std::string::npos; at += after.size() + 1)
        textured.insert(at, after);
    // One vertex beyond the limit for a sub-object, placed after a sound cube so that the failure
    // comes in the second sub-object.
    SubObject large;
    for (int j = 0; j < 65537; ++j)
        large.vertices.push_back({float(j % 13), float(j % 7), 0});
    large.faces.push_back({0, 1, 2, "r9g9b9a0"});
    const std::string large65536 = meshText({cube(0), large});

    // The output and error fields stay empty and are not read, since the load on one thread
    // supplies both. The text with a NUL is given its length of 5, because a plain literal would
    // end at the NUL.
    const OutputCase cases[] = {
        {"six cubes", mesh, "", ""},
        {"CRLF line ends",
         [&] {
             std::string text;
             for (char c : mesh)
                 text += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return text;
         }(),
         "", ""},
        {"names that hold line starts", meshText({named, cube(50)}), "", ""},
        {"texture coordinates and words after the lines", textured, "", ""},
        {"a face out of number in a later share", replaced("Face 7:", "Face 8:", late), "", ""},
        {"a face number that is no number", replaced("Face 9:", "Face x:", late), "", ""},
        {"a vertex index past the sub-object's vertices", replaced("C:3 ", "C:8 ", late), "", ""},
        {"a coordinate that is not a number", replaced("Y:105.000000", "Y:abc", late), "", ""},
        {"a coordinate past the longest number text",
         replaced("Y:105.000000", "Y:105." + std::string(AscScanner::numberCapacity, '0'), late), "", ""},
        {"cut off in a face", mesh.substr(0, mesh.rfind("B:")), "", ""},
        {"cut off in a material name", mesh.substr(0, mesh.rfind('"') - 3), "", ""},
        {"cut off in a vertex line", mesh.substr(0, mesh.rfind("Face list:") - 8), "", ""},
        {"more vertices claimed than written", replaced("Vertices: 8", "Vertices: 9", late), "", ""},
        {"fewer vertices claimed than written", replaced("Vertices: 8", "Vertices: 7", late), "", ""},
        {"more faces claimed than written", replaced("Faces: 12", "Faces: 13", late), "", ""},
        {"fewer faces claimed than written", replaced("Faces: 12", "Faces: 11", late), "", ""},
        {"65537 vertices in a sub-object", large65536, "", ""},
        {"a material name with a NUL", replaced("Cube4", std::string("Cu\0be", 5), late), "", ""},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Object reference;
        const Load expected = loadText(reference, c.text);
        // Taken after failed loads too, so shares must leave the same partial records and counts
        // as one thread does when it stops at the same error.
        const std::vector<std::uint32_t> expectedValues = loadedValues(reference);
        // The counts move the cuts to different places in the text: 2 cuts it near the middle,
        // while 200 makes shares much shorter than a sub-object.
        for (int threads : {2, 3, 5, 16, 200}) {
            SCOPED_TRACE(threads);
            Object object;
            const Load load = loadText(object, c.text, threads);
            EXPECT_EQ(load.output, expected.output);
            EXPECT_EQ(load.error, expected.error);
            ASSERT_EQ(loadedValues(object), expectedValues);
        }
    }
}
