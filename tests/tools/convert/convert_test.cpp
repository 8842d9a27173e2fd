// kestrix-convert checked through the program's own loader: real models of
// several formats, the winding, the split of large meshes, the colour
// reduction, and inputs that must fail without leaving a file behind.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <assimp/scene.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "render/draw_frame.h"
#include "render/viewer.h"
#include "scene/object.h"
#include "tests/support/frame_test.h"
#include "tests/support/run_tool.h"
#include "tools/convert/asc_writer.h"
#include "tools/convert/convert.h"
#include "tools/convert/isolated_import.h"
#include "tools/convert/scene_reader.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {
// The import library's own test models, installed apart from this program. A test that wants one
// checks that it exists first, so that a machine without them skips those checks instead of
// failing them.
const fs::path models = "/usr/share/assimp/models";

// What a run in this process gives back: the return value of runConvert and the text it wrote to
// its log stream. Messages can so be compared without starting a program and redirecting its
// output.
struct Outcome {
    int status;
    std::string log;
};

// The program's loader and normals, with their progress lines kept out of
// the test output. Fails the test and returns null when the load throws.
std::unique_ptr<Object> loadWithProgram(const fs::path& path, std::string* printed = nullptr)
{
    testing::internal::CaptureStdout();
    auto object = std::make_unique<Object>();
    const char* failure = nullptr;
    try {
        object->loadAsc(path.c_str(), 1.0f);
        object->computeNormals();
    } catch (const RendererException& e) {
        failure = e.message;
    }
    // Reached after a good load and after a caught exception alike. GoogleTest allows one capture
    // of stdout at a time, so one left open would abort the next call of this function.
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    if (failure) {
        // A fatal ASSERT cannot stand in a function that returns a value, so the failure is
        // recorded here and null returned. Callers follow up with ASSERT_TRUE(object) before they
        // touch the result.
        ADD_FAILURE() << "the loader threw \"" << failure << "\" for " << path;
        return nullptr;
    }
    return object;
}

// Counts by walking the links instead of trusting the object's own counter. Comparing the two
// shows a list that lost or gained a node while the counter looked right.
std::size_t listLength(const Triangle* t)
{
    std::size_t n = 0;
    for (; t; t = t->next)
        ++n;
    return n;
}

// The vertex and face counts of every sub-object header in a written file.
std::vector<std::pair<int, int>> subObjectHeaders(const fs::path& path)
{
    std::vector<std::pair<int, int>> headers;
    std::ifstream in(path);
    std::string line;
    // The spacing is part of the format: five blanks stand before "Faces:". Since regex_match
    // takes whole lines, a mesh name that merely contains such words is not counted. "Tri-mesh,
    // Vertices: 8     Faces: 12" gives the pair 8 and 12.
    const std::regex header(R"(Tri-mesh, Vertices: (\d+)     Faces: (\d+))");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, header))
            headers.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
    return headers;
}

std::set<std::string> materialNames(const fs::path& path)
{
    // A set, because a material line may recur from face to face and the tests ask how many
    // different ones there are. The whole line is kept, quotes included, so expected values must
    // be written in that form.
    std::set<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Material:\"", 0) == 0)
            names.insert(line);
    return names;
}

// Gives each test a fresh folder of its own and the means to fill it, run the converter in it and
// look at what is left. Since the folder starts empty, a test can compare its whole contents and
// so notice stray files under names it did not expect.
class ConvertTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "kestrix-convert-XXXXXX").string();
        // mkdtemp overwrites the six X in the string's own buffer, so pattern holds the real name
        // afterwards. The assertion stops the test before its body runs, and dir_ is set just
        // after it, so that clean-up does not get an unfinished pattern.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Goes with everything the test wrote, links, pipes and device nodes included; a link is
        // removed itself, not what it points to. The base class is torn down last, in the reverse
        // order of SetUp.
        fs::remove_all(dir_);
        FrameTest::TearDown();
    }

    fs::path file(const std::string& name) const { return dir_ / name; }
    fs::path write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a conversion opens it. Binary mode and a std::string keep zero bytes and control
        // characters as given, which the cut STL file needs.
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    // The tool's command line and run in this process; args come after the
    // program's name and must be right.
    Outcome convert(const std::vector<std::string>& args) const
    {
        // The parser and the options are new for each call, so a flag of one run cannot carry over
        // to the next within the same test. A wrong argument makes parse throw, and as nothing
        // here catches it the test fails.
        CLI::App app;
        ConvertOptions options;
        addConvertOptions(app, options);
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them last first
        std::ostringstream log;
        const int status = runConvert(options, log);
        return {status, log.str()};
    }
    // The file names in the test's directory: what a failed run may not add to.
    std::set<std::string> filesHere() const
    {
        // Looks at one level: a subfolder shows up by its name, but not what lies in it.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Runs a conversion that must fail: status 1 with message on the log, no
    // file added to the folder, an older output left as it was, and no output
    // where there was none.
    void expectRefusal(const std::vector<std::string>& options, const fs::path& input, const std::string& message)
    {
        // The conversion runs twice with the same arguments but for the output: first over an
        // existing file, which must survive, then to a path where nothing is, which must stay
        // empty. The first run catches an output opened and cut short too early, the second one
        // left half written.
        const fs::path out = file("kept.asc");
        std::ofstream(out) << "what was here before\n";
        // Taken after kept.asc is written, so that file is part of both listings. What differs
        // later can come from the run alone, such as a temporary file under another name.
        const std::set<std::string> before = filesHere();
        std::vector<std::string> args = options;
        args.insert(args.end(), {input.string(), out.string()});
        const Outcome run = convert(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.log.find(message), std::string::npos) << run.log;
        EXPECT_EQ(filesHere(), before);
        EXPECT_EQ(readFile(out.string()), "what was here before\n");
        // The output was inserted last, so back() swaps just that and leaves the options and the
        // input as they were.
        args.back() = file("new.asc").string();
        EXPECT_EQ(convert(args).status, 1);
        EXPECT_FALSE(fs::exists(file("new.asc")));
    }
    // Lit pixels of the frame that the start-up viewer sees in mode.
    std::size_t litPixelsInMode(Object& object, int mode)
    {
        Viewer viewer;
        viewer.place(object);
        drawFrame(object, viewer, mode);
        return litPixels().size();
    }

    fs::path dir_;
};

// A unit cube as OBJ text: eight corners, six quads counter-clockwise seen
// from outside, so the converter must keep every face normal pointing out.
const char* const cubeObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Whether every face normal of a loaded convex mesh points away from its centre.
int facesPointingInwards(const Object& object)
{
    // The middle of the bounding box stands for the centre, which holds for the cubes and boxes
    // tested here. It would not for every convex shape: for a tetrahedron cut from a cube's corner
    // that point lies outside. The sums are formed in double to keep rounding out of the sign.
    const double middle[3] = {(double(object.minX) + object.maxX) / 2, (double(object.minY) + object.maxY) / 2,
                              (double(object.minZ) + object.maxZ) / 2};
    int inwards = 0;
    for (const Triangle* t = object.triangles; t; t = t->next) {
        const double out = (t->cx - middle[0]) * t->nx + (t->cy - middle[1]) * t->ny + (t->cz - middle[2]) * t->nz;
        // Written as a negation so that a normal at right angles, a zero normal and a NaN count as
        // wrong too; a plain test for out < 0 would let all three pass.
        inwards += !(out > 0);
    }
    return inwards;
}
}

// The figures expected of the object after conversion and loading, so polygons with more than
// three corners count as the triangles they were split into.
struct ModelCase {
    const char* path;  // below the import library's test models
    int triangles;
    int fileColours;  // colour materials the loader makes, beyond the default grey
};
const ModelCase modelCases[] = {
    {"OBJ/spider.obj", 1368, 3},         // text with a material library
    {"PLY/cube_binary.ply", 12, 0},      // binary, no materials
    {"STL/Spider_binary.stl", 1368, 0},  // binary, one copy of each corner per face
    {"3DS/fels.3ds", 768, 1},            // binary chunks, +z up
    {"3DS/test1.3ds", 108, 1},           // nine boxes placed by scaled node transforms
    {"OFF/Wuson.off", 3732, 0},         {"Collada/duck.dae", 4212, 1},
};

TEST_F(ConvertTest, RealModelsLoadWithTheirTrianglesAndDraw)
{
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.path);
        const fs::path in = models / c.path;
        if (!fs::exists(in)) {
            // Ends the whole test at the first model that is missing; the models after it in the
            // table are not tried.
            GTEST_SKIP() << in << " is absent: install assimp-testmodels";
        }
        const fs::path out = file(in.stem().string() + ".asc");
        const Outcome run = convert({in.string(), out.string()});
        ASSERT_EQ(run.status, 0) << run.log;
        std::unique_ptr<Object> object = loadWithProgram(out);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->triangleCount, c.triangles);
        // The counter was compared above; this walks the list itself, since drawing follows the
        // links and not the number.
        EXPECT_EQ(listLength(object->triangles), std::size_t(c.triangles));
        // The loader has two entries even for a file without colours of its own, so these are
        // taken off first: the spider with its 3 colours has a colorCount of 5, the binary cube
        // one of 2.
        EXPECT_EQ(object->colorCount - 2, c.fileColours);
        // The longest side must come out at 250 on whichever axis it lies, hence the maximum of
        // the three. The tolerance covers float rounding in the scaling.
        EXPECT_NEAR(std::max({object->sizeX, object->sizeY, object->sizeZ}), 250.0f, 0.01f);
        // The frame is shared by all rounds of the loop, so pixels of the model before must not
        // count for this one.
        clearFrame();
        EXPECT_GT(litPixelsInMode(*object, 5), 1000u);
    }
}

TEST_F(ConvertTest, OutwardFacesStayCounterClockwise)
{
    const fs::path cube = write("cube.obj", cubeObj);
    // Both settings are tried because turning the input's up to +z has to be a rotation.
    // Exchanging two axes alone would be a mirroring, which gives the right extents but turns
    // every face inside out.
    for (const char* up : {"y", "z"}) {
        SCOPED_TRACE(up);
        const fs::path out = file(std::string("cube-") + up + ".asc");
        ASSERT_EQ(convert({"--up", up, cube.string(), out.string()}).status, 0);
        std::unique_ptr<Object> object = loadWithProgram(out);
        ASSERT_TRUE(object);
        // Six quads of two triangles each make 12, and the eight corners stay shared between the
        // sides.
        EXPECT_EQ(object->triangleCount, 12);
        EXPECT_EQ(object->vertexCount, 8);
        EXPECT_EQ(facesPointingInwards(*object), 0);
    }
}

TEST_F(ConvertTest, TheInputsUpBecomesPlusZ)
{
    // A box 1 wide (x), 3 high (y) and 2 deep (z) in the usual +y up.
    const fs::path box = write("box.obj",
                               "v 0 0 0\nv 1 0 0\nv 1 3 0\nv 0 3 0\nv 0 0 2\nv 1 0 2\nv 1 3 2\nv 0 3 2\n"
                               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    struct Case {
        const char* up;
        float sizeX, sizeY, sizeZ;
    };
    // The longest side, 3, is scaled to 250, so one unit becomes 83.33. With +y up the height 3
    // goes to z (250), the depth 2 to x (166.67) and the width 1 to y (83.33). With +z up the axes
    // stay: 83.33, 250 and 166.67.
    const float third = 250.0f / 3;
    const Case cases[] = {
        {"y", 2 * third, third, 250},  // depth towards the viewer on +x, width across on +y
        {"z", third, 250, 2 * third},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.up);
        ASSERT_EQ(convert({"--up", c.up, box.string(), file("box.asc").string()}).status, 0);
        std::unique_ptr<Object> object = loadWithProgram(file("box.asc"));
        ASSERT_TRUE(object);
        EXPECT_NEAR(object->sizeX, c.sizeX, 0.01);
        EXPECT_NEAR(object->sizeY, c.sizeY, 0.01);
        EXPECT_NEAR(object->sizeZ, c.sizeZ, 0.01);
        // Three different sides tell the axes apart but say nothing of their signs; a mirrored box
        // would have the same extents and is caught here.
        EXPECT_EQ(facesPointingInwards(*object), 0);
    }
}

// A scene as the import library hands it over, built in memory: one mesh of
// the given corners and faces, placed by the root node's transform.
std::unique_ptr<aiScene> sceneOf(const std::vector<aiVector3D>& corners,
                                 const std::vector<std::vector<unsigned>>& faces,
                                 const aiMatrix4x4& placement = aiMatrix4x4())
{
    // The scene owns all that is hung on it and frees it in its destructor with delete and
    // delete[]. Each part must therefore come from new in the matching form, and a test that
    // removes a part has to leave a null pointer behind.
    auto scene = std::make_unique<aiScene>();
    aiMesh* mesh = new aiMesh;
    mesh->mNumVertices = unsigned(corners.size());
    mesh->mVertices = new aiVector3D[corners.size()];
    std::copy(corners.begin(), corners.end(), mesh->mVertices);
    mesh->mNumFaces = unsigned(faces.size());
    mesh->mFaces = new aiFace[faces.size()];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        mesh->mFaces[f].mNumIndices = unsigned(faces[f].size());
        mesh->mFaces[f].mIndices = new unsigned[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), mesh->mFaces[f].mIndices);
    }
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { mesh };
    // A new mesh names material 0, so the scene needs one material even where colour plays no
    // part.
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial };
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mTransformation = placement;
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    return scene;
}

TEST(SceneReaderTest, MirroringTransformsKeepFacesCounterClockwise)
{
    // One face whose normal is +z; no placement below turns it away from +z.
    const std::vector<aiVector3D> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The first diagonal element scales x, so this placement sends (1, 0, 0) to (-1, 0, 0). Its
    // determinant is -1: the corners in their old order would run clockwise, and the reader has to
    // reverse them.
    aiMatrix4x4 mirrorX;
    mirrorX.a1 = -1;
    aiMatrix4x4 turnAndScale;
    aiMatrix4x4::RotationZ(2.0f, turnAndScale);
    // a1 and b1 form the matrix's first column, so x is stretched by 3 before the turn. The
    // determinant is 3, positive, and the order of the corners must stay.
    turnAndScale.a1 *= 3, turnAndScale.b1 *= 3;
    aiMatrix4x4 mirrorY = turnAndScale;
    // Negating the second column mirrors y before the turn, which takes the determinant from 3 to
    // -3. A reader that looked at the signs on the diagonal instead of the determinant could be
    // misled by the turn in this case.
    mirrorY.b2 = -mirrorY.b2, mirrorY.a2 = -mirrorY.a2;
    const std::pair<const char*, aiMatrix4x4> cases[] = {{"as placed", aiMatrix4x4()},
                                                         {"turned and scaled", turnAndScale},
                                                         {"mirrored in x", mirrorX},
                                                         {"turned and mirrored", mirrorY}};
    for (const auto& [name, placement] : cases) {
        SCOPED_TRACE(name);
        MeshSet set;
        ReadCounts counts;
        std::string error;
        // The scene is a temporary that dies at the end of this statement, so whatever the checks
        // below use must have been copied into set.
        ASSERT_TRUE(readScene(*sceneOf(corners, {{0, 1, 2}}, placement), ReadOptions(), false, set, counts, error));
        ASSERT_EQ(set.parts.size(), 1u);
        const MeshPart& part = set.parts[0];
        // Positions lie as three floats per vertex and corners hold vertex numbers, so vertex v
        // starts at 3 * v.
        const float* a = &part.positions[3 * part.corners[0]];
        const float* b = &part.positions[3 * part.corners[1]];
        const float* c = &part.positions[3 * part.corners[2]];
        // The z part of the cross product of the edges a-b and a-c, positive when the corners run
        // counter-clockwise seen from +z. Unplaced, the face gives 1 * 1 - 0 * 0 = 1; mirrored in
        // x without a change of order it would give -1.
        const double nz = (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
        EXPECT_GT(nz, 0);
    }
}

TEST(SceneReaderTest, FacesThatCannotBeDrawnAreCountedAndLeftOut)
{
    const float inf = INFINITY;
    const std::vector<aiVector3D> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 0, 0}, {2, 2, 0}};
    MeshSet set;
    ReadCounts counts;
    std::string error;
    ASSERT_TRUE(readScene(*sceneOf(corners, {{0, 1, 2}, {0, 1, 3}, {0, 1}, {4}, {0, 1, 1}, {0, 4, 1}}), ReadOptions(),
                          false, set, counts, error));
    EXPECT_EQ(counts.nonFinite, 1u);
    EXPECT_EQ(counts.notTriangles, 2u);
    ASSERT_EQ(set.parts.size(), 1u);
    // The degenerate face stays until asked; vertex 3 and the line's corners are
    // not written, the rest are numbered in the order faces first use them.
    EXPECT_EQ(set.parts[0].corners, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 1, 0, 3, 1}));
    // Of five input vertices four are written. Input vertex 4 is first met as a triangle's corner
    // in the last face, when three numbers are taken, so it becomes 3 and that face reads 0, 3, 1.
    EXPECT_EQ(set.parts[0].vertexCount(), 4u);
    // Takes out 0, 1, 1, which names a vertex twice, and returns how many faces went. The faces
    // around it keep their order and their vertex numbers.
    EXPECT_EQ(set.dropDegenerateFaces(), 1u);
    EXPECT_EQ(set.parts[0].corners, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 1}));
}

TEST(SceneReaderTest, ScenesThatBreakTheirOwnStructureAreRefused)
{
    const std::vector<aiVector3D> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        // Damages one thing in a scene that was sound. The lambdas capture nothing, so they
        // convert to plain function pointers.
        void (*breakScene)(aiScene&);
        const char* reason;
    };
    const Case cases[] = {
        {"a corner beyond the vertices", [](aiScene& s) { s.mMeshes[0]->mFaces[1].mIndices[2] = 3; },
         "face 1 of mesh 0 names vertex 3 of 3"},
        {"a line's corner beyond the vertices", [](aiScene& s) { s.mMeshes[0]->mFaces[2].mIndices[1] = 70000; },
         "face 2 of mesh 0 names vertex 70000 of 3"},
        {"a node placing a mesh the scene lacks", [](aiScene& s) { s.mRootNode->mMeshes[0] = 1; },
         "a node places mesh 1 of 1"},
        {"vertices counted but not there",
         [](aiScene& s) {
             // The count stays at 3 while the array goes, which is the contradiction under test.
             // The null pointer matters as well: the mesh's destructor deletes the array again,
             // and on null that does nothing.
             delete[] s.mMeshes[0]->mVertices;
             s.mMeshes[0]->mVertices = nullptr;
         },
         "mesh 0 lacks the vertices or faces it counts"},
        {"corners counted but not there",
         [](aiScene& s) {
             delete[] s.mMeshes[0]->mFaces[0].mIndices;
             s.mMeshes[0]->mFaces[0].mIndices = nullptr;
         },
         "mesh 0 lacks the corners of face 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the damage stays in the scene. The third face is a line
        // on purpose: its corners must be checked too, although it would be left out of the result
        // later.
        std::unique_ptr<aiScene> scene = sceneOf(corners, {{0, 1, 2}, {2, 1, 0}, {0, 1}});
        c.breakScene(*scene);
        MeshSet set;
        ReadCounts counts;
        std::string error;
        EXPECT_FALSE(readScene(*scene, ReadOptions(), false, set, counts, error));
        EXPECT_EQ(error, c.reason);
    }
}

TEST_F(ConvertTest, CornersRepeatedPerFaceAreWeldedUnlessCreasesAreKept)
{
    // The OBJ cube as STL: every corner once per face, every face with its normal.
    const int corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each row runs counter-clockwise seen from outside, and normals must keep the same order: row
    // 0 is the side z = 0, which faces down, so its normal is 0 0 -1.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    const char* const normals[6] = {"0 0 -1", "0 0 1", "0 -1 0", "1 0 0", "0 1 0", "-1 0 0"};
    std::ostringstream stl;
    stl << "solid cube\n";
    for (int q = 0; q < 6; ++q)
        for (int half = 0; half < 2; ++half) {
            stl << "facet normal " << normals[q] << "\nouter loop\n";
            // Splits the quad into a fan around its first corner: half 0 takes corners 0, 1, 2 and
            // half 1 takes 0, 2, 3. Both halves keep the quad's direction.
            for (int k : {0, 1 + half, 2 + half}) {
                const int* c = corners[quads[q][k]];
                stl << "vertex " << c[0] << " " << c[1] << " " << c[2] << "\n";
            }
            stl << "endloop\nendfacet\n";
        }
    stl << "endsolid cube\n";
    const fs::path in = write("cube.stl", stl.str());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int vertices;
    };
    const Case cases[] = {
        {"welded where positions are equal", {}, 8},
        {"apart where normals differ", {"--keep-creases"}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--up", "z", in.string(), file("cube.asc").string()});
        const Outcome run = convert(args);
        ASSERT_EQ(run.status, 0) << run.log;
        std::unique_ptr<Object> object = loadWithProgram(file("cube.asc"));
        ASSERT_TRUE(object);
        // The file holds 12 * 3 = 36 corners. Equal positions alone leave the cube's 8; with the
        // normal compared too, a corner is shared just within its own side, which makes 6 * 4 =
        // 24.
        EXPECT_EQ(object->vertexCount, c.vertices);
        EXPECT_EQ(object->triangleCount, 12);
        EXPECT_EQ(facesPointingInwards(*object), 0);
    }
}

TEST_F(ConvertTest, CoordinatesReadBackAsTheSameFloats)
{
    // The largest extent is exactly 250, so the loader keeps the scale 1 and
    // stores what it reads.
    const std::vector<float> awkward = {
        0.0f,   250.0f,          0.1f,   1e-7f,       123.456789f, 249.99998f,
        1e-30f, 1.17549435e-38f, 1e-45f, 0.33333334f, 77.7f,       -0.0f,
        0.001f, 199.99999f,      3e-5f,  1.5f,        2.25f,       16777215.0f / 67108864.0f};
    MeshSet set;
    set.colours = {{128, 128, 128}};
    MeshPart part;
    part.name = "awkward";
    // Three values make a vertex, so the 18 values give six.
    for (std::size_t i = 0; i + 2 < awkward.size(); i += 3)
        part.positions.insert(part.positions.end(), {awkward[i], awkward[i + 1], awkward[i + 2]});
    // Overlapping faces 0 1 2, 1 2 3, 2 3 4 and 3 4 5 use all six vertices in rising order. A
    // vertex that no face named might not reach the file.
    for (std::uint32_t v = 0; v + 2 < part.vertexCount(); ++v) {
        part.corners.insert(part.corners.end(), {v, v + 1, v + 2});
        part.colours.push_back(0);
    }
    set.parts.push_back(part);
    WriteCounts counts;
    std::string error;
    ASSERT_TRUE(writeAscFile(set, file("awkward.asc").string(), "", std::uint64_t(1) << 30, counts, error, nullptr))
        << error;
    std::unique_ptr<Object> object = loadWithProgram(file("awkward.asc"));
    ASSERT_TRUE(object);
    std::vector<float> loaded;
    // The loader's list begins with the last vertex of the file. Putting each triple in front of
    // those before it restores the order of the table.
    for (const Vertex* v = object->vertices; v; v = v->next)
        loaded.insert(loaded.begin(), {v->x, v->y, v->z});
    ASSERT_EQ(loaded.size(), awkward.size());
    // Compared bit by bit, because == takes -0.0f and 0.0f for equal and a lost sign would pass.
    // The table also has the smallest subnormal float and a value with all 24 bits of its
    // significand in use, which too few written digits would change.
    for (std::size_t i = 0; i < awkward.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(loaded[i]), std::bit_cast<std::uint32_t>(awkward[i]))
            << i << ": " << awkward[i] << " read back as " << loaded[i];
}

// A strip of quads two vertices wide: vertices 2i and 2i + 1 on row i.
MeshPart strip(std::size_t vertices)
{
    MeshPart part;
    part.name = "strip";
    for (std::size_t i = 0; i < vertices; ++i)
        part.positions.insert(part.positions.end(), {float(i % 2) * 250, float(i / 2) * 0.001f, 0});
    // A full row adds the triangles v, v+1, v+3 and v, v+3, v+2; an odd vertex at the end adds one
    // triangle with v+2. Five vertices give 0 1 3, 0 3 2 and 2 3 4. In general n vertices, from
    // three on, make n - 2 faces.
    for (std::uint32_t v = 0; v + 2 < vertices; v += 2) {
        part.corners.insert(part.corners.end(), {v, v + 1, v + 3 < vertices ? v + 3 : v + 2});
        part.colours.push_back(0);
        if (v + 3 < vertices) {
            part.corners.insert(part.corners.end(), {v, v + 3, v + 2});
            part.colours.push_back(0);
        }
    }
    return part;
}

TEST_F(ConvertTest, SubObjectsHoldAtMostTheLoadersVertexTable)
{
    // The expected headers follow from n - 2 faces for n vertices. 65538 vertices have 65536
    // faces: the first sub-object is full at 65536 vertices with 65534 faces, and the two faces
    // left need 4 vertices, two of them written before.
    struct Case {
        std::size_t vertices;
        std::vector<std::pair<int, int>> headers;
    };
    // A cut repeats the two vertices the last face before it shares with the next.
    const Case cases[] = {
        {65536, {{65536, 65534}}},
        {65537, {{65536, 65534}, {3, 1}}},
        {65538, {{65536, 65534}, {4, 2}}},
        {140000, {{65536, 65534}, {65536, 65534}, {8932, 8930}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        MeshSet set;
        set.colours = {{200, 10, 10}};
        set.parts.push_back(strip(c.vertices));
        WriteCounts counts;
        std::string error;
        ASSERT_TRUE(writeAscFile(set, file("strip.asc").string(), "", std::uint64_t(1) << 30, counts, error, nullptr))
            << error;
        EXPECT_EQ(subObjectHeaders(file("strip.asc")), c.headers);
        std::unique_ptr<Object> object = loadWithProgram(file("strip.asc"));
        ASSERT_TRUE(object);
        // A cut must not lose or double a face, so the loaded total equals that of the set.
        // Vertices are compared with the writer's own count instead, as the repeated ones make it
        // larger: 65540 for a strip of 65538.
        EXPECT_EQ(std::size_t(object->triangleCount), set.faceCount());
        EXPECT_EQ(std::size_t(object->vertexCount), counts.vertices);
    }
}

TEST_F(ConvertTest, AnyMeshNameLeavesTheLoaderOnItsKeywords)
{
    // Names come from the input; the loader must not take one for a keyword.
    const std::string names[] = {
        "Tri-mesh",           "a Tri-mesh, Vertices: 9 Faces: 9", "say \"Face list:\"", "tab\there\nline", "",
        std::string(200, 'x')};
    // All parts share colour 0 of this one-entry table, the index that strip gives its faces.
    MeshSet set;
    set.colours = {{10, 20, 30}};
    for (const std::string& name : names) {
        MeshPart part = strip(4);
        part.name = name;
        set.parts.push_back(part);
    }
    WriteCounts counts;
    std::string error;
    ASSERT_TRUE(writeAscFile(set, file("names.asc").string(), "", std::uint64_t(1) << 30, counts, error, nullptr))
        << error;
    std::unique_ptr<Object> object = loadWithProgram(file("names.asc"));
    ASSERT_TRUE(object);
    // Six parts of four vertices and two faces each. A name read as a header or as the start of a
    // face list would upset these totals or make the loader throw.
    EXPECT_EQ(object->vertexCount, 4 * 6);
    EXPECT_EQ(object->triangleCount, 2 * 6);
}

TEST_F(ConvertTest, LargeMeshSplitsIntoSubObjectsThatLoadWithTheRightTotals)
{
    // A 320 × 320 grid: 102400 vertices, 203522 triangles, as OBJ text.
    constexpr int side = 320;
    std::string obj;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            obj += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string((x * y) % 7) + "\n";
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // OBJ numbers its vertices from 1, hence the + 1; v + side is the vertex one row
            // further on. The quad names its corners around the edge, not row by row, or its two
            // triangles would cross.
            const int v = y * side + x + 1;
            obj += "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + side + 1) + " " +
                   std::to_string(v + side) + "\n";
        }
    const fs::path in = write("grid.obj", obj);
    const Outcome run = convert({"--up", "z", in.string(), file("grid.asc").string()});
    ASSERT_EQ(run.status, 0) << run.log;
    const auto headers = subObjectHeaders(file("grid.asc"));
    // 102400 vertices do not fit into one table of 65536. Just the lower bound is fixed, since the
    // number of repeated vertices depends on where the cuts fall.
    ASSERT_GE(headers.size(), 2u);
    int vertices = 0, faces = 0;
    for (const auto& [v, f] : headers) {
        EXPECT_LE(v, 65536);
        vertices += v;
        faces += f;
    }
    std::unique_ptr<Object> object = loadWithProgram(file("grid.asc"));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->triangleCount, 2 * (side - 1) * (side - 1));
    EXPECT_EQ(object->triangleCount, faces);
    EXPECT_EQ(object->vertexCount, vertices);
    // Vertices on a cut are written again in the next sub-object, so the loaded count is above
    // 102400. Their positions must agree exactly, and a set of positions has to come back to the
    // grid's own 320 * 320.
    std::set<std::tuple<float, float, float>> distinct;
    for (const Vertex* v = object->vertices; v; v = v->next)
        distinct.emplace(v->x, v->y, v->z);
    EXPECT_EQ(distinct.size(), std::size_t(side * side));
    EXPECT_NE(run.log.find("writing 100%"), std::string::npos) << run.log;
}

TEST_F(ConvertTest, ThousandFaceColoursAreReducedToWhatTheLoaderTakes)
{
    // 1000 triangles side by side, each with a material of its own colour.
    std::string obj = "mtllib colours.mtl\n", mtl;
    std::vector<Rgb> wanted;
    for (int i = 0; i < 1000; ++i) {
        // The term i / 10 keeps the colours apart. Without it all three channels would repeat
        // after 256 steps; with it i = 0 gives 0, 0, 0 and i = 256 gives 0, 0, 25.
        const int r = (i * 37) % 256, g = (i * 101) % 256, b = (i * 13 + i / 10) % 256;
        wanted.push_back({std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
        mtl += "newmtl c" + std::to_string(i) + "\nKd " + std::to_string(r / 255.0) + " " + std::to_string(g / 255.0) +
               " " + std::to_string(b / 255.0) + "\n";
        obj +=
            "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i + 1) + " 0 0\nv " + std::to_string(i) + " 1 0\n";
        obj += "usemtl c" + std::to_string(i) + "\nf " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) +
               " " + std::to_string(3 * i + 3) + "\n";
    }
    // The OBJ text names its material library without a folder, so this has to lie beside it under
    // just that name before the conversion starts.
    write("colours.mtl", mtl);
    const fs::path in = write("colours.obj", obj);
    const Outcome run = convert({in.string(), file("colours.asc").string()});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("reduced 1000 distinct face colours to "), std::string::npos) << run.log;
    const std::set<std::string> names = materialNames(file("colours.asc"));
    EXPECT_LE(names.size(), 252u);
    EXPECT_GE(names.size(), 200u);  // the quantizer uses what it may
    std::unique_ptr<Object> object = loadWithProgram(file("colours.asc"));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->triangleCount, 1000);
    // 252 colours from the file and the two that the loader has for any file, as in the table of
    // real models.
    EXPECT_LE(object->colorCount, 254);
    // Each face drawn near its own colour: the list runs from the last face back.
    double error = 0;
    // Counted down before use, so the first triangle of the list is compared with colour 999. This
    // also needs the converter to keep the faces in their input order.
    int face = 1000;
    for (const Triangle* t = object->triangles; t; t = t->next) {
        const Rgb& w = wanted[--face];
        error += std::abs(t->material->red - w.red) + std::abs(t->material->green - w.green) +
                 std::abs(t->material->blue - w.blue);
    }
    // The sum of the three channels' errors, so the bound allows about 8 steps of 255 in each.
    // Faces matched with the wrong colours would lie far above it.
    EXPECT_LT(error / 1000, 24.0) << "mean distance over the three channels";
}

TEST_F(ConvertTest, ColoursComeFromMaterialsVertexColoursOrTheMesh)
{
    const fs::path grey = write("grey.obj", cubeObj);
    // Three numbers after a position are the vertex's colour: vertices 1 and 2 are red, 3 and 4
    // blue. Faces with two red corners average to 2 * 255 / 3 = 170 red and 85 blue, the other two
    // the reverse, so four faces need two materials.
    const fs::path painted = write("painted.obj",
                                   "v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 0 1 0 0 0 1\nv 0 0 1 0 0 1\n"
                                   "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    // Vertex numbers run on through the whole file, so after the cube's eight the second object
    // begins at 9. Neither object has a material; the colours can come from the option alone.
    const fs::path twoMeshes =
        write("two.obj", std::string("o first\n") + cubeObj + "o second\nv 2 0 0\nv 3 0 0\nv 2 1 0\nf 9 10 11\n");
    const std::string greyName = "Material:\"r128g128b128a0\"";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::set<std::string> materials;  // empty: two of any colour but grey
    };
    const Case cases[] = {
        {"no material: the default grey", {grey.string()}, {greyName}},
        {"vertex colours: their mean per face",
         {painted.string()},
         {"Material:\"r85g0b170a0\"", "Material:\"r170g0b85a0\""}},
        {"one colour per mesh", {"--colour-per-mesh", twoMeshes.string()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(file("out.asc").string());
        const Outcome run = convert(args);
        ASSERT_EQ(run.status, 0) << run.log;
        const std::set<std::string> names = materialNames(file("out.asc"));
        if (c.materials.empty()) {
            EXPECT_EQ(names.size(), 2u);
            EXPECT_EQ(names.count(greyName), 0u);
        } else {
            EXPECT_EQ(names, c.materials);
        }
    }
}

TEST_F(ConvertTest, InputThatCannotBeConvertedLeavesNoFile)
{
    write("garbage.obj", "this is not a mesh \x01\x02\x03\n");
    write("mesh.xyz", "no reader knows this format\n");
    // One vertex named three times: a triangle by count, but without any extent that could be
    // scaled.
    write("point.obj", "v 1 2 3\nf 1 1 1\n");
    write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n");
    // A PLY header cut off before its end_header line would keep the import library reading for ever.
    write("cut-header.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n");
    // A binary STL has 80 bytes of header, a 32-bit triangle count, lowest byte first, and 50
    // bytes per triangle. The count says 16, which needs 800 bytes, and 100 follow. The length 4
    // is given because the literal contains zero bytes.
    write("cut.stl", std::string(84, '\0').replace(80, 4, "\x10\0\0\0", 4) + std::string(100, '\x01'));
    struct Case {
        fs::path input;
        const char* message;
    };
    const Case cases[] = {
        {file("missing.obj"), "cannot read"},
        {file("garbage.obj"), "holds no triangles"},
        {file("cut.stl"), "cannot read"},
        {file("cut-header.ply"), "no end_header"},
        {file("mesh.xyz"), "cannot read"},
        {file("point.obj"), "lies at one point"},
        {file("lines.obj"), "holds no triangles"},
        {models / "invalid/empty.obj", "cannot read"},
        {models / "invalid/malformed.obj", "cannot read"},
        {models / "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", "holds no triangles"},
    };
    const Outcome noFolder = convert({write("cube.obj", cubeObj).string(), file("absent/cube.asc").string()});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.log.find("there is no folder"), std::string::npos) << noFolder.log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.string());
        // Applies to the installed models alone. A file absent from the test's own folder must not
        // be passed over, since missing.obj is a case of its own.
        if (c.input.string().rfind(models.string(), 0) == 0 && !fs::exists(c.input))
            continue;  // the test models are not installed
        expectRefusal({}, c.input, c.message);
    }
}

TEST_F(ConvertTest, OutputGoesWhereItsPathLeadsOrIsRefusedBeforeTheImport)
{
    const fs::path cube = write("cube.obj", cubeObj);
    // A second name for the same file. Comparing paths would not reveal it, and writing there
    // would destroy the input just the same.
    fs::create_hard_link(cube, file("same.obj"));
    fs::create_directory(file("folder"));
    const std::pair<fs::path, std::string> refused[] = {
        {cube, "it is the input"},
        {file("same.obj"), "it is the input"},
        {file("folder"), "it is a folder"},
        {file("absent/cube.asc"), "there is no folder " + file("absent").string()},
    };
    for (const auto& [out, reason] : refused) {
        SCOPED_TRACE(out.string());
        const Outcome run = convert({cube.string(), out.string()});
        EXPECT_EQ(run.status, 1);
        // The whole log is compared, so the refusal is the one thing printed; a line from the
        // import or about progress would show that the check came too late.
        EXPECT_EQ(run.log, "kestrix-convert: cannot write " + out.string() + ": " + reason + "\n");
    }
    EXPECT_EQ(readFile(cube.string()), cubeObj);

    ASSERT_EQ(convert({cube.string(), file("cube.asc").string()}).status, 0);
    const std::string asc = readFile(file("cube.asc").string());
    // The target is relative and is looked up from the link's own folder, not from where the test
    // runs.
    fs::create_symlink("cube.asc", file("link.asc"));
    // --keep-position makes the result differ from the first one, so that a change of cube.asc
    // proves the write went through. An output renamed into place would have replaced the link and
    // left cube.asc alone.
    ASSERT_EQ(convert({"--keep-position", cube.string(), file("link.asc").string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(file("link.asc")));
    EXPECT_NE(readFile(file("cube.asc").string()), asc);  // written through the link

    ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
    std::string received;
    // Opening a named pipe waits until the other end is opened too, so the reader needs a thread
    // of its own. It ends when the converter closes the pipe, and join comes before received is
    // compared, as until then the thread may still write to it.
    std::thread reader([&] { received = readFile(file("pipe").string()); });
    EXPECT_EQ(convert({cube.string(), file("pipe").string()}).status, 0);
    reader.join();
    // The same options as the first conversion, so the same bytes: a pipe cannot be renamed or
    // sought in, and the output must not depend on that.
    EXPECT_EQ(received, asc);
    EXPECT_TRUE(fs::is_fifo(file("pipe")));

    // A node of the full device, made here so that a fault replaces nothing of the system's.
    if (mknod(file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        const Outcome full = convert({cube.string(), file("full").string()});
        // A file system mounted without device nodes refuses to open this one although mknod
        // succeeded. There is then no full device to write to, and what remains to check is that
        // the node is still there.
        if (full.log.find("Permission denied") == std::string::npos) {
            EXPECT_EQ(full.status, 1);
            EXPECT_EQ(full.log,
                      "kestrix-convert: cannot write " + file("full").string() + ": No space left on device\n");
        }
        EXPECT_TRUE(fs::is_character_file(file("full")));
    }
}

TEST_F(ConvertTest, NamesArePrintedWithTheirControlCharactersEscaped)
{
    const fs::path cube = write("cube\x1b[2J.obj", cubeObj);
    const Outcome written = convert({cube.string(), file("out\r.asc").string()});
    // The input was found and the output written under their raw names; the escapes belong to the
    // messages alone.
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.log, "kestrix-convert: wrote " + file("out\\x0d.asc").string() +
                               ": 1 sub-object, 8 vertices, 12 faces, 1 colour\n");
    const Outcome missing = convert({file("no\nsuch.obj").string(), file("out.asc").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.log.rfind("kestrix-convert: cannot read " + file("no\\x0asuch.obj").string() + ": ", 0), 0u)
        << missing.log;
    write("empty\x07.obj", "o nothing\n");
    const Outcome empty = convert({file("empty\x07.obj").string(), file("out.asc").string()});
    // The test is for the raw byte anywhere in the log, since an importer's own message could
    // carry the name as well.
    EXPECT_EQ(empty.log.find('\x07'), std::string::npos) << empty.log;
}

TEST_F(ConvertTest, RunningOutOfMemoryEndsWithAMessageAndNoFile)
{
    if (!toolsRunInLittleMemory)
        GTEST_SKIP() << "a sanitizer build needs more address space than any limit leaves";
    const fs::path cube = write("cube.obj", cubeObj);
    const std::vector<ToolRun> runs =
        runsUnderShrinkingMemory(KESTRIX_CONVERT, cube.string() + " " + file("cube.asc").string());
    ASSERT_FALSE(runs.empty());
    // The first run has to succeed, or the failures after it would say nothing about memory.
    EXPECT_EQ(runs.front().status, 0);
    // Status 127 is what a shell or the dynamic loader returns when the program could not be
    // started, so its own message cannot be expected there. Other failures must be an orderly
    // status 1 that names the memory, not a crash.
    for (const ToolRun& run : runs)
        if (run.status != 0 && run.status != 127) {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
        }
    EXPECT_EQ(filesHere(), (std::set<std::string>{"cube.asc", "cube.obj"}));  // no unfinished file left
}

// A glTF file of one triangle under a chain of nodes that each name the next
// twice: a few hundred bytes that place the triangle 2^(levels - 1) times.
std::string multiplyingGltf(int levels)
{
    // Nodes 0 to levels - 2 each list their successor twice and the last holds the mesh, so the
    // number of paths from the root doubles at each step: 8 levels give 128 placements, 12 give
    // 2048.
    std::string nodes;
    for (int k = 0; k + 1 < levels; ++k)
        nodes += "{\"children\":[" + std::to_string(k + 1) + "," + std::to_string(k + 1) + "]},";
    // The first buffer view is 3 vertices * 3 floats * 4 bytes = 36 bytes, the second 3 indices *
    // 2 bytes = 6. A change to the triangle has to keep these sizes and offsets, the counts of the
    // accessors and the data in step.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + nodes +
           R"({"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
           R"("buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,)"
           R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA="}],)"
           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
           R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

TEST_F(ConvertTest, ScenesThatWouldPassTheSizeLimitAreRefused)
{
    const fs::path twelve = write("twelve.gltf", multiplyingGltf(12));
    expectRefusal({"--size-limit", "100K"}, twelve,
                  "cannot read " + twelve.string() +
                      ": its nodes place 2048 triangles in 2048 meshes, more than a mesh file of 100 KB holds (see "
                      "--size-limit)");

    // Measured before the read, the file is small enough; the writer holds it to the limit to the byte.
    const fs::path eight = write("eight.gltf", multiplyingGltf(8));
    ASSERT_EQ(convert({eight.string(), file("eight.asc").string()}).status, 0);
    // The size of an unlimited run becomes the limit, which makes the edge exact: a limit of that
    // many bytes is still enough and gives the same file, one byte less is refused.
    const std::string size = std::to_string(fs::file_size(file("eight.asc")));
    EXPECT_EQ(convert({"--size-limit", size, eight.string(), file("exact.asc").string()}).status, 0);
    EXPECT_EQ(readFile(file("exact.asc").string()), readFile(file("eight.asc").string()));
    const std::string less = std::to_string(std::stoull(size) - 1);
    expectRefusal({"--size-limit", less}, eight, ": the mesh file would pass " + less + " bytes (see --size-limit)");
}

TEST(SceneReaderTest, ANodeAmongItsOwnDescendantsIsRefused)
{
    std::unique_ptr<aiScene> scene = sceneOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    aiNode* child = new aiNode("child");
    scene->mRootNode->addChildren(1, &child);
    child->mNumChildren = 1;
    // Closes the ring from root to child and back. A reader that simply followed the children
    // would go round until its stack or memory ran out.
    child->mChildren = new aiNode* [1] { scene->mRootNode };
    MeshSet set;
    ReadCounts counts;
    std::string error;
    EXPECT_FALSE(readScene(*scene, ReadOptions(), false, set, counts, error));
    EXPECT_EQ(error, "a node is among its own descendants");
    delete[] child->mChildren;  // the scene deletes its nodes as a tree
    child->mChildren = nullptr;
    child->mNumChildren = 0;
}

TEST_F(ConvertTest, HostileFilesEndWithTheirMessageAndNoFile)
{
    struct Case {
        const char* name;
        const char* contents;
        std::vector<std::string> options;
        std::string message;  // FILE stands for the input's path
        // Set for the files whose vertex count asks for a huge allocation. They are stopped by the
        // limit on address space alone and are passed over in builds without one.
        bool needsMemoryLimit = false;
    };
    const Case cases[] = {
        // Three vertices, then dots where four faces should be: the library's
        // OFF reader reads through a face it never made.
        {"crash.off",
         "OFF\n3 4 0\n0 0 0\n1 0 0\n0 1 0\n.\n.\n.\n0\n0\n",
         {},
         "the importer crashed on FILE (signal 11)"},
        {"enormous.off",
         "OFF\n2000000000 1 0\n0 0 0\n",
         {},
         "the importer on FILE needs more than 2 GB (see --memory-limit)",
         true},
        {"enormous.ply",
         "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n0 0 0\n",
         {"--memory-limit", "512M"},
         "the importer on FILE needs more than 512 MB (see --memory-limit)",
         true},
        // A node name cut off after its opening quote: the library's SMD reader
        // looks for the closing one for ever.
        {"loop.smd",
         "version 1\nnodes\n0 \"",
         {"--time-limit", "1"},
         "the importer on FILE took longer than 1 s (see --time-limit)"},
        {"corner-out-of-range.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n",
         {},
         "cannot read FILE: the scene is broken: aiMesh::mFaces[0]::mIndices[2] is out of range"},
        {"not-finite.obj",
         "v nan 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 inf\nf 1 2 3\nf 2 4 3\n",
         {},
         "dropped 2 faces with coordinates that are not finite\nkestrix-convert: FILE holds no triangles to write\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsMemoryLimit && !importMemoryIsLimited)
            continue;  // a sanitizer build: nothing would stop the allocation
        // The case's name is also the file name, and its extension is what leads the import
        // library to the reader meant.
        const fs::path in = write(c.name, c.contents);
        std::string message = c.message;
        // The path is known only at run time, so it is put in here. Each message must contain the
        // word FILE once: without it find returns npos and replace throws.
        message.replace(message.find("FILE"), 4, in.string());
        expectRefusal(c.options, in, message);
    }
}

TEST_F(ConvertTest, FacesWithCoordinatesThatAreNotFiniteAreLeftOutAndCounted)
{
    const fs::path in = write("one-nan.ply",
                              "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                              "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
                              "nan 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 3 2\n");
    const Outcome run = convert({in.string(), file("one-nan.asc").string()});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("dropped 1 faces with coordinates that are not finite\n"), std::string::npos) << run.log;
    std::unique_ptr<Object> object = loadWithProgram(file("one-nan.asc"));
    ASSERT_TRUE(object);
    // The first face uses the vertex with the NaN and goes; the second, 1 3 2, stays. Its three
    // corners are written and the bad vertex, now without a face, is not, so it cannot spoil the
    // extents either.
    EXPECT_EQ(object->triangleCount, 1);
    EXPECT_EQ(object->vertexCount, 3);
}

TEST_F(ConvertTest, ProgramReportsUsageAndStatus)
{
    const fs::path cube = write("cube.obj", cubeObj);
    // Begins with a blank so that it can be appended to any option. The arguments pass through a
    // shell here, which is why values with blanks or control characters are quoted in the table.
    const std::string files = " " + cube.string() + " " + file("cube.asc").string();
    struct Case {
        std::string args;
        // 0 for success, help and version, 2 for a command line that is wrong, 1 for a conversion
        // that failed.
        int status;
        std::string stderrText;
        std::string stdoutText;
    };
    const Case cases[] = {
        {"", 2, "kestrix-convert: IN is required\nRun with --help for the options.\n", ""},
        {cube.string(), 2, "OUT.asc is required", ""},
        {"--up x" + files, 2, "--up: the up axis is y or z, not x\n", ""},
        {"--up \"$(printf 'x\\033[2J\\r')\"" + files, 2, "--up: the up axis is y or z, not x\\x1b[2J\\x0d\n", ""},
        {"--up", 2, "kestrix-convert: --up needs its value: --up y|z\n", ""},
        {"--time-limit", 2, "kestrix-convert: --time-limit needs its value: --time-limit SECONDS\n", ""},
        {"--bogus" + files, 2, "--bogus", ""},
        {"--drop-degenerate=maybe" + files, 2, "kestrix-convert: --drop-degenerate takes no value, not maybe\n", ""},
        {"--memory-limit 2Q" + files, 2, "--memory-limit: a size from 16 MB to 1024 TB, such as 512M or 4G, not 2Q\n",
         ""},
        {"--memory-limit 1M" + files, 2, "--memory-limit: a size from 16 MB to 1024 TB", ""},
        {"--time-limit 0" + files, 2, "--time-limit: a time from 0.1 to 1000000 seconds, not 0\n", ""},
        {"--size-limit 1" + files, 2, "--size-limit: a size from 1 KB to 1024 TB, such as 512M or 4G, not 1\n", ""},
        // One syntax for every number: digits, a unit for sizes, a point for times.
        {"--size-limit ' 1M'" + files, 2, "--size-limit: a size from 1 KB to 1024 TB, such as 512M or 4G, not \" 1M\"",
         ""},
        {"--size-limit 0x400" + files, 2, "not 0x400\n", ""},
        {"--size-limit 1M5" + files, 2, "not 1M5\n", ""},
        {"--size-limit -1M" + files, 2, "not -1M\n", ""},
        {"--time-limit 1e2" + files, 2, "not 1e2\n", ""},
        {"--time-limit ' 2'" + files, 2, "not \" 2\"\n", ""},
        {"--time-limit soon" + files, 2, "--time-limit", ""},
        {"--size-limit " + std::string(100000, '7') + files, 2,
         "not 7777777777777777777777777777777777777777... (100000 bytes)\n", ""},
        {"--version", 0, "", "kestrix-convert " + std::string(kestrixVersion) + "\n"},
        {"--help", 0, "", "  --colour-per-mesh     One colour per placed mesh instead of the materials'\n"},
        {"--help", 0, "", "  --up y|z              The input's up axis"},
        {"--help", 0, "",
         "  --memory-limit SIZE   Address space the import may use, such as 512M or 4G\n"
         "                        (default 2G)\n"},
        {"--help", 0, "", "  --time-limit SECONDS  Seconds the import may take, such as 30 or 2.5 (default\n"},
        {"--help", 0, "", "\nArguments:\n  IN  "},
        {"--help", 0, "", "\nExamples:\n  kestrix-convert model.obj model.asc\n"},
        {"--help", 0, "", "  --version             Print the version and exit\n"},
        {cube.string() + " " + file("cube.asc").string(), 0,
         "wrote " + file("cube.asc").string() + ": 1 sub-object, 8 vertices, 12 faces, 1 colour", ""},
        {"--memory-limit 64M --time-limit 2.5" + files, 0, "wrote " + file("cube.asc").string(), ""},
        {"--size-limit 64k --memory-limit 1g --time-limit 30" + files, 0, "wrote " + file("cube.asc").string(), ""},
        {cube.string() + " -", 0, "wrote standard output: 1 sub-object", "Named object: "},
        {file("none.obj").string() + " " + file("none.asc").string(), 1, "cannot read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The built program itself is run, unlike in the tests above, because exit status, the
        // parser's messages and the split between the two output streams show just from outside.
        const std::string command = std::string(KESTRIX_CONVERT) + " " + c.args + " 2>" + file("stderr.txt").string() +
                                    " >" + file("stdout.txt").string();
        const int raw = std::system(command.c_str());
        // system returns a wait status and not the exit code. The exit code can be taken from it
        // after a normal end; a death by signal is ruled out first.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        const std::string out = readFile(file("stdout.txt").string()), err = readFile(file("stderr.txt").string());
        EXPECT_NE(err.find(c.stderrText), std::string::npos) << err;
        EXPECT_NE(out.find(c.stdoutText), std::string::npos) << out;
        // An empty text is found in any string, so the search above passes for it whatever was
        // printed. An empty column is meant as silence on that stream and is checked separately,
        // here and for stdout below.
        if (c.stderrText.empty()) {
            EXPECT_EQ(err, "");
        }
        if (c.stdoutText.empty()) {
            EXPECT_EQ(out, "");
        }
    }
}
