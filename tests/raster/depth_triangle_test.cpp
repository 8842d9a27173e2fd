#include "raster/depth_triangle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/frame_test.h"

namespace {
class DepthTriangleTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        clearZBuffer();
    }
};

void draw(const DepthPoint& a, const DepthPoint& b, const DepthPoint& c)
{
    const DepthPoint* const corners[3] = {&a, &b, &c};
    drawDepthTriangle(corners);
}

float depthAt(int x, int y) { return ZBuffer[y * frameWidth + x]; }

// The ZBuffer entries that hold something other than the cleared value, row by row.
std::vector<Pixel> depthsSet()
{
    std::vector<Pixel> found;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
            if (depthAt(x, y) != 1e-30f)
                found.push_back({x, y});
    return found;
}

// A run of a row: the shades from column x0 on.
struct ShadeRun {
    int y;
    int x0;
    std::vector<int> shades;
};

struct SpanCase {
    const char* name;
    DepthPoint corners[3];
    std::vector<ShadeRun> runs;  // every pixel drawn, and with what
};
const SpanCase spanCases[] = {
    {"rows 10 to 12; row 13 is only reached by sloped edges ending at 13.0",
     {{10, 10, 0.05f, 100}, {16, 10, 0.05f, 160}, {13, 13, 0.05f, 220}},
     {{10, 10, {100, 110, 120, 130, 140, 150, 160}}, {11, 11, {140, 150, 160, 170, 180}}, {12, 12, {180, 190, 200}}}},
    {"a bottom corner at 13.5 adds the single column 13 of row 13",
     {{10, 10, 0.05f, 100}, {16, 10, 0.05f, 160}, {13, 13.5f, 0.05f, 220}},
     {{10, 10, {100, 110, 120, 130, 140, 150, 160}},
      {11, 11, {140, 150, 160, 170, 180}},
      {12, 12, {180, 190, 200}},
      {13, 13, {220}}}},
    {"the flat bottom row 20 is filled through the horizontal edge",
     {{30, 17, 0.05f, 100}, {27, 20, 0.05f, 40}, {33, 20, 0.05f, 70}},
     {{17, 30, {100}}, {18, 29, {80, 85, 90}}, {19, 28, {60, 65, 70, 75, 80}}, {20, 27, {40, 45, 50, 55, 60, 65, 70}}}},
    {"all corners on row 479.0 draw row 479 from the leftmost to the rightmost",
     {{100, 479, 0.05f, 50}, {110, 479, 0.05f, 60}, {105, 479, 0.05f, 70}},
     {{479, 100, {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60}}}},
    {"a top corner at 479.5 draws nothing", {{100, 479.5f, 0.05f, 50}, {110, 479.5f, 0.05f, 60}, {105, 480, 0.05f, 70}}, {}},
    {"one row at 30.25", {{10, 30.25f, 0.05f, 10}, {14, 30.25f, 0.05f, 14}, {12, 30.25f, 0.05f, 99}},
     {{30, 10, {10, 11, 12, 13, 14}}}},
    {"one row at -0.5 records nothing", {{10, -0.5f, 0.05f, 10}, {14, -0.5f, 0.05f, 14}, {12, -0.5f, 0.05f, 99}}, {}},
    {"three corners on one point draw that pixel", {{50, 40.5f, 0.05f, 77}, {50, 40.5f, 0.05f, 77}, {50, 40.75f, 0.05f, 77}},
     {{40, 50, {77}}}},
    {"the bottom corner above the frame", {{10, -30, 0.05f, 9}, {20, -20, 0.05f, 9}, {15, -0.25f, 0.05f, 9}}, {}},
    {"all corners left of the frame", {{-1, 10, 0.05f, 9}, {-20, 10, 0.05f, 9}, {-0.5f, 40, 0.05f, 9}}, {}},
    {"all corners right of the frame", {{640, 10, 0.05f, 9}, {700, 10, 0.05f, 9}, {650, 40, 0.05f, 9}}, {}},
    {"a corner beyond column 32767", {{10, 10, 0.05f, 9}, {32768, 10, 0.05f, 9}, {10, 40, 0.05f, 9}}, {}},
    {"a corner beyond column -32768", {{-32769, 10, 0.05f, 9}, {20, 10, 0.05f, 9}, {10, 11, 0.05f, 9}}, {}},
    {"a depth of 0 draws nothing", {{10, 10, 0, 9}, {20, 10, 0, 9}, {10, 20, 0, 9}}, {}},
    {"a negative depth draws nothing", {{10, 10, -0.05f, 9}, {20, 10, -0.05f, 9}, {10, 20, -0.05f, 9}}, {}},
};

TEST_F(DepthTriangleTest, FillsExactlyTheRowsAndShadesOfItsEdges)
{
    for (const SpanCase& c : spanCases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        clearZBuffer();
        draw(c.corners[0], c.corners[1], c.corners[2]);
        std::vector<Pixel> expected;
        for (const ShadeRun& run : c.runs) {
            EXPECT_EQ(rowValues(run.y, run.x0, run.x0 + int(run.shades.size()) - 1), run.shades) << "row " << run.y;
            for (std::size_t i = 0; i < run.shades.size(); ++i)
                expected.push_back({run.x0 + int(i), run.y});
        }
        EXPECT_EQ(litPixels(), expected);
        EXPECT_EQ(depthsSet(), expected);
    }
}

TEST_F(DepthTriangleTest, SpanAcrossTheFrameKeepsTheValuesWalkedFromItsLeftEnd)
{
    // Shade and depth steps of 0.25 and 2^-14 add up exactly, so column x holds
    // what the walk from column -100 gives it.
    const float left = 0.0625f;
    const float right = left + 800.0f / 16384;
    draw({-100, 50, left, 0}, {700, 50, right, 200}, {700, 50, right, 200});
    EXPECT_EQ(rowValues(50, 0, 2), (std::vector<int>{0, 25, 25}));
    EXPECT_EQ(rowValues(50, 637, 639), (std::vector<int>{184, 184, 184}));
    EXPECT_EQ(litPixels(), rowRun(50, 1, 639));
    EXPECT_EQ(depthsSet(), rowRun(50, 0, 639));
    EXPECT_EQ(depthAt(0, 50), left + 100.0f / 16384);
    EXPECT_EQ(depthAt(639, 50), left + 739.0f / 16384);
}

TEST_F(DepthTriangleTest, ColumnZeroAndRowZeroKeepADepthButStayUndrawn)
{
    // The sloped edges start at -0.5, which truncates to row 0.
    draw({0, -0.5f, 0.05f, 100}, {8, -0.5f, 0.05f, 100}, {0, 8, 0.05f, 100});
    expectPixels(0, 0, {"..........",
                        ".#######..",
                        ".######...",
                        ".#####....",
                        ".####.....",
                        ".###......",
                        ".##.......",
                        ".#........",
                        ".........."});
    std::vector<Pixel> expected = rowRun(0, 0, 8);
    for (int y = 1; y < 8; ++y)
        for (int x = 0; x <= 8 - y; ++x)
            expected.push_back({x, y});
    EXPECT_EQ(depthsSet(), expected);
}

TEST_F(DepthTriangleTest, NearerReciprocalDepthWinsPerPixel)
{
    // The same footprint twice: one flat at 0.05, one whose depth rises from
    // 0.02 on the left to 0.08 on the right, crossing the other at column 60.
    const DepthPoint flat[3] = {{10, 10, 0.05f, 200}, {110, 10, 0.05f, 200}, {60, 60, 0.05f, 200}};
    const DepthPoint sloped[3] = {{10, 10, 0.02f, 100}, {110, 10, 0.08f, 100}, {60, 60, 0.05f, 100}};
    for (bool flatFirst : {true, false}) {
        SCOPED_TRACE(flatFirst ? "flat first" : "sloped first");
        clearFrame();
        clearZBuffer();
        const DepthPoint* first = flatFirst ? flat : sloped;
        const DepthPoint* second = flatFirst ? sloped : flat;
        draw(first[0], first[1], first[2]);
        draw(second[0], second[1], second[2]);
        EXPECT_EQ(at(20, 12), 200);
        EXPECT_EQ(at(55, 30), 200);
        EXPECT_EQ(at(65, 30), 100);
        EXPECT_EQ(at(100, 12), 100);
    }
}

TEST_F(DepthTriangleTest, EqualDepthKeepsTheFirstAndOnlyANearerOneReplacesIt)
{
    draw({10, 10, 0.05f, 200}, {50, 10, 0.05f, 200}, {10, 50, 0.05f, 200});
    const std::vector<Pixel> drawn = pixelsWithValue(200);
    draw({10, 10, 0.05f, 100}, {50, 10, 0.05f, 100}, {10, 50, 0.05f, 100});
    EXPECT_EQ(pixelsWithValue(200), drawn);
    draw({10, 10, 0.0500001f, 150}, {50, 10, 0.0500001f, 150}, {10, 50, 0.0500001f, 150});
    EXPECT_EQ(pixelsWithValue(150), drawn);
}
}
