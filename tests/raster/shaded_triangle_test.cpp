#include "raster/shaded_triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/support/frame_test.h"

namespace {
void draw(const ShadedPoint& a, const ShadedPoint& b, const ShadedPoint& c)
{
    const ShadedPoint* const corners[3] = {&a, &b, &c};
    drawShadedTriangle(corners);
}

// Shades written from column x on along row y.
struct ShadeRun {
    int y;
    int x;
    std::vector<int> shades;
};

class ShadedTriangleTest : public FrameTest {
protected:
    // The whole frame is 0 except the runs.
    void expectOnlyRuns(const std::vector<ShadeRun>& runs) const
    {
        std::vector<int> expected(frameBytes, 0);
        for (const ShadeRun& r : runs)
            for (std::size_t i = 0; i < r.shades.size(); ++i)
                expected[r.y * frameWidth + r.x + int(i)] = r.shades[i];
        int differing = 0;
        for (int i = 0; i < frameBytes; ++i)
            if (FrameBuffer[i] != expected[i] && differing++ < 5)
                ADD_FAILURE() << "pixel " << Pixel{i % frameWidth, i / frameWidth} << ": expected " << expected[i]
                              << ", drawn " << int(FrameBuffer[i]);
        EXPECT_EQ(differing, 0);
    }
};

std::vector<int> repeated(int value, int count)
{
    return std::vector<int>(std::size_t(count), value);
}

struct ShadeCase {
    const char* name;
    ShadedPoint a, b, c;
    std::vector<ShadeRun> runs;
};

const ShadeCase shadeCases[] = {
    // Corner 1 is the top and corner 0 the middle of a flat top; the span step is 10.
    {"flat top, shades down the left edge and across",
     {10, 10, 100},
     {16, 10, 160},
     {13, 13, 220},
     {{10, 10, {100, 110, 120, 130, 140, 150, 150}}, {11, 11, {140, 150, 160, 170, 170}}, {12, 12, {180, 190, 190}}}},
    // The right edge starts just under half a column on, so row 10 is one pixel wide.
    {"middle corner on the right, span step 0",
     {10, 10, 100},
     {14, 12, 164},
     {10, 14, 228},
     {{10, 10, {100}}, {11, 10, repeated(132, 3)}, {12, 10, repeated(164, 5)}, {13, 10, repeated(196, 3)}}},
    {"span from column -5 starts with the shade of column 0",
     {-5, 60, 0},
     {10, 60, 150},
     {-5, 61, 0},
     {{60, 0, {50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 140}}}},
    {"span to column 700 ends at 639 with the value of 638",
     {630, 70, 100},
     {700, 70, 170},
     {630, 71, 100},
     {{70, 630, {100, 101, 102, 103, 104, 105, 106, 107, 108, 108}}}},
    {"adjacent ends make one pixel", {100, 50, 7}, {101, 50, 9}, {100, 51, 7}, {{50, 100, {7}}}},
    {"shades beyond a byte keep their low 8 bits",
     {10, 10, 300},
     {20, 10, 300},
     {10, 11, 300},
     {{10, 10, repeated(300 % 256, 11)}}},
    {"a negative shade", {10, 10, -1}, {13, 10, -1}, {10, 11, -1}, {{10, 10, repeated(255, 4)}}},
    {"shades wrap within a span",
     {0, 5, 250},
     {10, 5, 260},
     {0, 6, 250},
     {{5, 0, {250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 3}}}},
};
}

TEST_F(ShadedTriangleTest, WritesExactlyItsShades)
{
    for (const ShadeCase& c : shadeCases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        draw(c.a, c.b, c.c);
        expectOnlyRuns(c.runs);
    }
}

TEST_F(ShadedTriangleTest, OneShadeSpansCoverExactlyTheirColumnsAtEveryLength)
{
    // Flat tops one row high, on rows of their own: columns 100 to 100 + n - 1,
    // except that two columns make one pixel.
    std::vector<ShadeRun> runs;
    for (int n = 1; n <= 40; ++n) {
        const int y = 2 * n;
        draw({100, y, n}, {100 + n - 1, y, n}, {100, y + 1, n});
        runs.push_back({y, 100, repeated(n, n == 2 ? 1 : n)});
    }
    expectOnlyRuns(runs);
}

namespace {
struct ShapeCase {
    const char* name;
    ShadedPoint a, b, c;
    int x, y;  // top left of the picture; nothing is drawn outside it
    std::vector<std::string> picture;
};

const ShapeCase shapeCases[] = {
    // The right edge steps 3/4 of a column a row from just under half a column
    // on; rows whose ends are adjacent columns get one pixel.
    {"top on row 0",
     {0, 0, 7},
     {0, 12, 7},
     {9, 12, 7},
     0,
     0,
     {"#.........", "#.........", "#.........", "###.......", "####......", "#####.....", "#####.....", "######....",
      "#######...", "########..", "########..", "#########.", ".........."}},
    // The same edges from row -4: row 0 is reached by 4 × slope, without the half column.
    {"top above row 0",
     {0, -4, 7},
     {0, 8, 7},
     {9, 8, 7},
     0,
     0,
     {"####......", "####......", "#####.....", "######....", "#######...", "#######...", "########..", "#########.",
      ".........."}},
    {"bottom below row 479 stops after row 479",
     {100, 470, 7},
     {105, 475, 7},
     {100, 500, 7},
     100,
     470,
     {"#......", "#......", "###....", "####...", "#####..", "######.", "######.", "######.", "#####..", "#####.."}},
    {"pointed top one row high", {10, 20, 7}, {10, 21, 7}, {20, 21, 7}, 10, 20, {"#.........."}},
    {"flat top one row high", {10, 20, 7}, {20, 20, 7}, {15, 21, 7}, 10, 20, {"###########", "..........."}},
    {"flat bottom stops above its bottom row",
     {20, 30, 7},
     {16, 34, 7},
     {24, 34, 7},
     16,
     30,
     {"....#....", "...###...", "..#####..", ".#######.", "........."}},
    {"all corners on one row", {10, 20, 7}, {30, 20, 7}, {50, 20, 7}, 0, 0, {}},
    {"flat top on row 480", {10, 480, 7}, {20, 480, 7}, {15, 500, 7}, 0, 0, {}},
    {"top on row 480", {10, 480, 7}, {20, 490, 7}, {15, 500, 7}, 0, 0, {}},
    {"bottom on row 0", {10, -20, 7}, {30, -10, 7}, {15, 0, 7}, 0, 0, {}},
    {"bottom above the frame", {10, -20, 7}, {30, -10, 7}, {15, -1, 7}, 0, 0, {}},
    {"left of the frame", {-30, 10, 7}, {-1, 10, 7}, {-15, 40, 7}, 0, 0, {}},
    {"right of the frame", {640, 10, 7}, {700, 10, 7}, {650, 40, 7}, 0, 0, {}},
    {"a corner beyond column 32767", {100, 100, 7}, {32768, 200, 7}, {200, 300, 7}, 0, 0, {}},
    {"a corner beyond column -32768", {100, 100, 7}, {-32769, 200, 7}, {200, 300, 7}, 0, 0, {}},
};
}

TEST_F(ShadedTriangleTest, CoversExactlyItsRows)
{
    for (const ShapeCase& c : shapeCases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        draw(c.a, c.b, c.c);
        std::size_t marked = 0;
        for (const std::string& row : c.picture)
            marked += std::size_t(std::count(row.begin(), row.end(), '#'));
        if (!c.picture.empty())
            expectPixels(c.x, c.y, c.picture);
        EXPECT_EQ(litPixels().size(), marked) << "pixels drawn outside the picture";
    }
}

TEST_F(ShadedTriangleTest, CornerAtColumn32767StillDraws)
{
    // Only the left edge, standing on column 639, is on the frame.
    draw({32767, 100, 7}, {639, 100, 7}, {639, 200, 7});
    std::vector<Pixel> column;
    for (int y = 100; y < 200; ++y)
        column.push_back({639, y});
    EXPECT_EQ(litPixels(), column);
}

TEST_F(ShadedTriangleTest, CrossingEdgesOfATallThinTriangleDrawNothing)
{
    // One column wide at the top; on row 294 the truncated right slope has fallen
    // just left of the exact left edge, and that span is dropped.
    draw({300, 0, 7}, {301, 0, 7}, {595, 295, 7});
    EXPECT_EQ(rowValues(293, 592, 596), (std::vector<int>{0, 7, 0, 0, 0}));
    EXPECT_EQ(rowValues(294, 590, 599), std::vector<int>(10, 0));
    EXPECT_EQ(litPixels().back(), (Pixel{593, 293}));
}

namespace {
struct ExtremeCase {
    const char* name;
    ShadedPoint a, b, c;
};

// Corners whose differences leave the 32-bit formulas' range: what they draw is
// not settled, but they draw only inside the frame and only on their own rows.
const ExtremeCase extremeCases[] = {
    {"rows two billion above and below", {100, -2000000000, 0}, {300, 2000000000, 255}, {500, 0, 128}},
    {"rows at both ends of the range", {0, INT_MIN, 7}, {639, INT_MAX, 7}, {320, 240, 7}},
    {"a long edge of 32768 columns over every row", {-32768, INT_MIN, 0}, {0, INT_MAX, 0}, {300, 100, 0}},
    {"corners just inside the columns", {-32768, -100, 0}, {32767, 300, 255}, {0, 600, 100}},
    {"corners just inside, flat top", {-32768, 10, 0}, {32767, 10, 255}, {0, 400, 100}},
    {"upper part far above the frame", {10, -2000000000, 5}, {600, -1000000000, 50}, {300, 300, 200}},
    {"middle far below the frame", {10, -2000000000, 5}, {600, 2000000000, 50}, {300, 2000000001, 200}},
    {"flat top far above the frame", {0, -2000000000, 5}, {639, -2000000000, 50}, {320, 2000000000, 200}},
    {"shades at both ends of the range", {0, 0, INT_MIN}, {639, 0, INT_MAX}, {320, 479, 0}},
    {"shades far apart down a long edge", {0, -3000, INT_MAX}, {639, 3000, INT_MIN}, {-20000, 100, 0}},
    {"tall, thin and crossing", {300, -100, 7}, {301, -100, 7}, {176, 400, 7}},
    {"thin sliver over the whole frame", {-32768, -5000, 9}, {32767, 5000, 9}, {-32767, -4999, 9}},
};
}

TEST_F(ShadedTriangleTest, ExtremeCornersStayOnTheirRowsOfTheFrame)
{
    for (const ExtremeCase& c : extremeCases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        // 0 in every byte and 1 in every byte show together which bytes were written.
        std::vector<std::uint8_t> drawnOverZero;
        for (std::uint8_t background : {0, 1}) {
            std::fill(FrameBuffer, FrameBuffer + frameBytes, background);
            draw(c.a, c.b, c.c);
            if (background == 0)
                drawnOverZero.assign(FrameBuffer, FrameBuffer + frameBytes);
        }
        const int top = std::max(0, std::min({c.a.y, c.b.y, c.c.y}));
        const int bottom = std::min(frameHeight, std::max({c.a.y, c.b.y, c.c.y}));  // not drawn
        for (int i = 0; i < frameBytes; ++i) {
            const bool written = drawnOverZero[i] != 0 || FrameBuffer[i] != 1;
            const int y = i / frameWidth;
            if (written && (y < top || y >= bottom)) {
                ADD_FAILURE() << "wrote " << Pixel{i % frameWidth, y} << " outside rows " << top << " to "
                              << bottom - 1;
                break;
            }
        }
    }
}
