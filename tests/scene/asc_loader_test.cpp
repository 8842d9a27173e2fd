#include "scene/object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/frame_test.h"

namespace {
// What one load printed, and the message it ended with if it threw.
struct Load {
    std::string output;
    std::string error;
};

Load loadFile(Object& object, const std::string& path, float fScale = 1.0f)
{
    Load load;
    testing::internal::CaptureStdout();
    try {
        object.loadAsc(path.c_str(), fScale);
    } catch (RendererException e) {
        load.error = e.message;
    }
    load.output = testing::internal::GetCapturedStdout();
    return load;
}

std::string tempPath(const std::string& name)
{
    return testing::TempDir() + name;
}

// Writes text as a mesh file in the test's temporary directory and loads it.
Load loadText(Object& object, const std::string& text, float fScale = 1.0f)
{
    const std::string path = tempPath("mesh.asc");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return loadFile(object, path, fScale);
}

struct Position {
    float x, y, z;
    bool operator==(const Position&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Position& p)
{
    return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

// The vertex positions in file order (the list runs newest first).
std::vector<Position> positions(const Object& object)
{
    std::vector<Position> found;
    for (const Vertex* v = object.vertices; v; v = v->next)
        found.insert(found.begin(), {v->x, v->y, v->z});
    return found;
}
}

TEST(AscLoaderTest, SampleTriangleIsFittedTo250)
{
    Object object;
    const Load load = loadFile(object, sourcePath("tests/data/asc/triangle.asc"));
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(load.output,
              "Preparing Object Loading...\n"
              "Recalculating object with fScale: 25\n"
              "Final pass with fScale: 25\n"
              "Vertexes: 3 Triangles: 1\n");
    EXPECT_EQ(positions(object), (std::vector<Position>{{0, 0, 0}, {250, 0, 0}, {0, 250, 0}}));
    EXPECT_EQ(object.sizeX, 250.0f);
    EXPECT_EQ(object.sizeY, 250.0f);
    EXPECT_EQ(object.sizeZ, 0.0f);
    EXPECT_EQ(object.vertexCount, 3);
    EXPECT_EQ(object.triangleCount, 1);
    ASSERT_NE(object.triangles, nullptr);
    EXPECT_EQ(object.triangles->next, nullptr);
    EXPECT_EQ(object.triangles->material, object.defaultMaterial);
    EXPECT_EQ(object.materials, object.defaultMaterial);
}

TEST(AscLoaderTest, NameWithoutDotGetsTheExtension)
{
    Object written;
    loadText(written, readFile(sourcePath("tests/data/asc/triangle.asc")));
    Object object;
    const Load load = loadFile(object, tempPath("mesh"));
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(object.triangleCount, 1);
}
