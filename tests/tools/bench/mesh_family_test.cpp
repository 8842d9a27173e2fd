// The mesh family as kestrix-bench makes it: the grids, the refusals, and the
// bytes of every size it knows, which are those of every machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/frame_test.h"
#include "tests/support/run_tool.h"
#include "tools/bench/file_hash.h"
#include "tools/bench/standard_set.h"
#include "tools/mesh_family.h"

namespace {
// The family's mesh of the size in a file of the test's folder, through the tool's option.
std::string madeByTheTool(const std::string& size)
{
    const std::string file =
        std::filesystem::absolute("family-" + size + "-" + std::to_string(getpid()) + ".asc").string();
    const ToolRun run = runTool(KESTRIX_BENCH, "--make-mesh " + size + " '" + file + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    return file;
}
}

TEST(MeshFamilyTest, EachGridHasTheTriangleCountAndAboutThreeTimesAsManyQuadsAroundTheRing)
{
    const struct {
        std::int64_t triangles;
        int around;
        int tube;
    } cases[] = {
        {24, 4, 3},           {1000, 50, 10},    {10000, 125, 40},     {100000, 400, 125},
        {1000000, 1250, 400}, {123456, 643, 96}, {1000002, 166667, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangles);
        std::string error;
        const std::optional<MeshGrid> grid = meshGridFor(c.triangles, error);
        ASSERT_TRUE(grid) << error;
        EXPECT_EQ(grid->around, c.around);
        EXPECT_EQ(grid->tube, c.tube);
        EXPECT_EQ(2 * std::int64_t(grid->around) * grid->tube, c.triangles);
    }
}

TEST(MeshFamilyTest, ACountWithoutAGridIsRefusedWithItsReason)
{
    const struct {
        std::int64_t triangles;
        const char* reason;
    } cases[] = {
        {25, "the triangle count must be even and at least 24"},
        {22, "the triangle count must be even and at least 24"},
        {26, "no grid for 26 triangles"},
        {2 * 1000003, "no grid for 2000006 triangles"},  // a prime number of quads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangles);
        std::string error;
        EXPECT_FALSE(meshGridFor(c.triangles, error));
        EXPECT_EQ(error, c.reason);
        bool handedOn = false;
        EXPECT_FALSE(makeFamilyMesh(
            c.triangles, [&](std::string_view) { return handedOn = true; }, error));
        EXPECT_FALSE(handedOn);
    }
}

// The digests are of the bytes that every machine makes: natively, on ARM64
// (this test in the cross build) and in WebAssembly (tests/web).
TEST(MeshFamilyTest, EveryKnownSizeIsMadeWithItsKnownDigest)
{
    for (const KnownFamilyMesh& known : knownFamilyMeshes) {
        SCOPED_TRACE(known.size);
        const std::string file = madeByTheTool(known.size);
        EXPECT_EQ(sha256OfFile(file).value_or(""), known.sha256);
        EXPECT_EQ(knownFamilySha256(known.size), known.sha256);
        std::filesystem::remove(file);
    }
    EXPECT_EQ(knownFamilySha256("2k"), "");
}

TEST(MeshFamilyTest, TheMeshIsLoadedWithItsTriangleCount)
{
    const std::string file = madeByTheTool("2500");
    std::ifstream in(file);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216");
    const ToolRun run = runTool(KESTRIX_BENCH, "--frames 1 --modes 3 --no-empty --quiet '" + file + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    // The mesh's line wraps at 80 columns, where a long path may put the break.
    std::string line = run.out;
    std::replace(line.begin(), line.end(), '\n', ' ');
    EXPECT_NE(line.find(": 2500 triangles,"), std::string::npos) << run.out;
    std::filesystem::remove(file);
}

TEST(MeshFamilyTest, AMakerThatStopsEndsTheMaking)
{
    std::string error;
    int pieces = 0;
    EXPECT_FALSE(makeFamilyMesh(
        1000000, [&](std::string_view) { return ++pieces < 2; }, error));
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(error, "the mesh could not be written");
}

TEST(MeshFamilyTest, TheStandardSetsMeshesAreTheFilesOfItsDigests)
{
    for (const StandardMesh& mesh : standardMeshes) {
        SCOPED_TRACE(mesh.file);
        if (*mesh.generated)
            EXPECT_EQ(knownFamilySha256(mesh.generated), mesh.sha256);
        else
            EXPECT_EQ(sha256OfFile(sourcePath(std::string("assets/") + mesh.file)).value_or(""), mesh.sha256);
    }
}
