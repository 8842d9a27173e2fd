/*
 * Checks outcodes, single pixels, solid and antialiased lines, and the clipping in front of them.
 * Most tests run a table of cases, clearing the frame before each and comparing the lit pixels or
 * a small picture of values with the expected ones. The final test draws thousands of lines both
 * with the library and with a simple row-by-row version in plainLine, pointing the global
 * FrameBuffer at a second buffer for the latter. The two frames must stay identical, also when the
 * lines are drawn again band by band.
 */
#include "raster/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/frame_test.h"

namespace {
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr int lastColumnIndex = frameWidth - 1;

// Both ends are included, so a vertical line without its lower end is written with y1 one less.
std::vector<Pixel> columnRun(int x, int y0, int y1)
{
    std::vector<Pixel> run;
    for (int y = y0; y <= y1; ++y)
        run.push_back({x, y});
    return run;
}

// Appends without sorting, so callers pass the runs in row order to match what litPixels returns.
std::vector<Pixel> join(std::vector<Pixel> a, const std::vector<Pixel>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LinesTest : public FrameTest {
protected:
    // The values of the rectangle at the top left of the frame, and nothing lit outside it.
    void expectValues(const std::vector<std::vector<int>>& rows) const
    {
        // The first row sets the width for the whole picture, so rows must not be empty and its
        // entries must have equal lengths.
        const int width = int(rows[0].size());
        const int height = int(rows.size());
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(rowValues(y, 0, width - 1), rows[y]) << "row " << y;
        // Looks at the rest of the frame, so pictures can stay small and still catch a stray
        // pixel.
        for (const Pixel& p : litPixels())
            EXPECT_TRUE(p.x < width && p.y < height) << "lit outside the picture at " << p;
    }
};
}

TEST(OutcodeTest, CodesComeFromTheFloatComparisons)
{
    struct Case {
        float x, y;
        int code;
    };
    // The bits are 1 for left, 2 for right, 4 for above and 8 for below. The tests are made on the
    // untruncated floats: 639.5 is already outside, -0.0 equals 0 and is inside, and a value that
    // is not a number fails both comparisons and gets 0.
    const Case cases[] = {
        {-1, 500, 1 | 8},
        {639, 479, 0},
        {639.5f, 0, 2},
        {-0.0f, -0.0f, 0},
        {0, -0.001f, 4},
        {640, 480, 2 | 8},
        {-infinity, infinity, 1 | 8},
        {notANumber, notANumber, 0},
        {1e30f, -1e30f, 2 | 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeOutcode(c.x, c.y), c.code) << "(" << c.x << ", " << c.y << ")";
}

TEST_F(LinesTest, PlotPixelSkipsColumnZeroRowZeroAndOffFramePoints)
{
    struct Case {
        int x, y;
        bool written;
    };
    const Case cases[] = {
        {0, 100, false}, {100, 0, false}, {639, 479, true},      {640, 100, false},     {100, 480, false},
        {1, 1, true},    {-1, 5, false},  {5, INT32_MIN, false}, {INT32_MAX, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        clearFrame();
        plotPixel(c.x, c.y, 0x309);  // the low byte is the colour
        const std::vector<Pixel> expected = c.written ? std::vector<Pixel>{{c.x, c.y}} : std::vector<Pixel>{};
        // Finding the value 9 shows that the higher bits of 0x309 were dropped; the count below
        // shows that nothing else was lit.
        EXPECT_EQ(pixelsWithValue(9), expected);
        EXPECT_EQ(litPixels().size(), c.written ? 1u : 0u);
    }
}

TEST_F(LinesTest, SolidLineWritesExactlyItsPixels)
{
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        std::vector<Pixel> written;
    };
    // The first case covers 10 columns in 2 rows, 5 to a row: columns 0 to 4 on row 0 and 5 to 9
    // on row 1, with column 10 left out. Swapping the ends gives the same pixels, because lines
    // are drawn from the upper end down.
    const Case cases[] = {
        {"the step to row 1 comes halfway", 0, 0, 10, 1, join(rowRun(0, 0, 4), rowRun(1, 5, 9))},
        {"diagonal right, lower end left out", 0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
        {"diagonal left", 3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {"the same diagonal from below", 0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {"horizontal without its right end", 10, 5, 20, 5, rowRun(5, 10, 19)},
        {"horizontal reversed", 20, 5, 10, 5, rowRun(5, 10, 19)},
        {"a point draws nothing", 3, 7, 3, 7, {}},
        {"vertical without its lower end", 3, 0, 3, 3, columnRun(3, 0, 2)},
        {"vertical from below", 3, 3, 3, 0, columnRun(3, 0, 2)},
        {"one pixel wide", 4, 9, 5, 9, {{4, 9}}},
        {"seven from an odd column", 1, 9, 8, 9, rowRun(9, 1, 7)},
        {"six from an odd column", 5, 11, 11, 11, rowRun(11, 5, 10)},
        {"the last row, 638 wide", 639, 479, 0, 479, rowRun(479, 0, 638)},
        {"the last column", 639, 479, 639, 0, columnRun(639, 0, 478)},
        {"steep: one pixel a row", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"steep left", 7, 2, 5, 6, {{7, 2}, {6, 3}, {6, 4}, {5, 5}, {5, 6}}},
        {"exactly a column a row", 0, 0, 4, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"exactly a column a row, left", 4, 0, 0, 3, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
        {"shallow left, runs of two and three", 9, 0, 0, 2,
         join(rowRun(0, 7, 9), join(rowRun(1, 4, 6), rowRun(2, 1, 3)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        drawLine(c.x0, c.y0, c.x1, c.y1, 0x107, FrameBuffer);
        EXPECT_EQ(pixelsWithValue(7), c.written);
        // Together with the check above, this says that the expected pixels have the colour 7 and
        // no others are lit in any colour.
        EXPECT_EQ(litPixels(), c.written);
    }
}

TEST_F(LinesTest, SolidLineCornerToCornerCoversEveryRowAndColumnButTheLast)
{
    // 480 rows for 639 columns: the truncated step stops the walk short of column 0.
    drawLine(639, 0, 0, 479, 7, FrameBuffer);
    EXPECT_EQ(litPixels().size(), 639u);
    // -1 marks a column without a pixel, which is what column 0 must keep.
    std::vector<int> rowOfColumn(frameWidth, -1);
    for (const Pixel& p : litPixels())
        rowOfColumn[p.x] = p.y;
    EXPECT_EQ(rowOfColumn[0], -1);
    EXPECT_EQ(rowOfColumn[639], 0);
    EXPECT_EQ(rowOfColumn[1], 479);
    // Walking from column 639 on row 0 to column 1 on row 479, the row may stay or grow by one per
    // column. With 639 pixels in all, that leaves exactly one for each of these columns.
    for (int x = 1; x < lastColumnIndex; ++x) {
        EXPECT_GE(rowOfColumn[x], rowOfColumn[x + 1]) << "column " << x;
        EXPECT_LE(rowOfColumn[x], rowOfColumn[x + 1] + 1) << "column " << x;  // no row skipped
    }
}

TEST_F(LinesTest, AntialiasedLineSharesEachStepBetweenTwoPixels)
{
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        std::vector<std::vector<int>> values;
    };
    // A step between two rows splits 63 into 31 and 32: in the first case the line passes column 1
    // at row 0.5, so rows 0 and 1 share it. Whole positions get the full 63, and both end points
    // are drawn, unlike with drawLine.
    const Case cases[] = {
        {"mostly horizontal", 0, 0, 4, 2, {{63, 31, 0, 0, 0}, {0, 32, 63, 31, 0}, {0, 0, 0, 32, 63}}},
        {"the same from its lower end", 4, 2, 0, 0, {{63, 31, 0, 0, 0}, {0, 32, 63, 31, 0}, {0, 0, 0, 32, 63}}},
        {"mostly horizontal, going left", 4, 0, 0, 2, {{0, 0, 0, 31, 63}, {0, 31, 63, 32, 0}, {63, 32, 0, 0, 0}}},
        {"mostly vertical", 0, 0, 2, 4, {{63, 0, 0}, {31, 32, 0}, {0, 63, 0}, {0, 31, 32}, {0, 0, 63}}},
        {"mostly vertical, going left", 2, 0, 0, 4, {{0, 0, 63}, {0, 32, 31}, {0, 63, 0}, {32, 31, 0}, {63, 0, 0}}},
        {"a point", 0, 0, 0, 0, {{63, 0}, {0, 0}}},
        {"horizontal with both ends", 0, 0, 4, 0, {{63, 63, 63, 63, 63, 0}, {0, 0, 0, 0, 0, 0}}},
        {"horizontal going left", 4, 0, 0, 0, {{63, 63, 63, 63, 63, 0}, {0, 0, 0, 0, 0, 0}}},
        {"vertical with both ends", 0, 3, 0, 0, {{63, 0}, {63, 0}, {63, 0}, {63, 0}, {0, 0}}},
        {"diagonal",
         0,
         0,
         3,
         3,
         {{63, 0, 0, 0, 0}, {0, 63, 0, 0, 0}, {0, 0, 63, 0, 0}, {0, 0, 0, 63, 0}, {0, 0, 0, 0, 0}}},
        {"diagonal going left", 3, 0, 0, 3, {{0, 0, 0, 63}, {0, 0, 63, 0}, {0, 63, 0, 0}, {63, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        drawAALine(FrameBuffer, c.x0, c.y0, c.x1, c.y1, 0, 64, 6);
        expectValues(c.values);
    }
}

TEST_F(LinesTest, AntialiasedLineAddsAndSaturates)
{
    // Values are preset under the line to show addition: 250 + 63 and 240 + 32 both stop at 255
    // and do not wrap around.
    FrameBuffer[0] = 250;                   // under the upper end point
    FrameBuffer[frameWidth + 1] = 240;      // (1, 1) gets 32
    FrameBuffer[2 * frameWidth + 2] = 9;    // (2, 2) gets 0
    FrameBuffer[2 * frameWidth + 4] = 255;  // under the lower end point
    drawAALine(FrameBuffer, 0, 0, 4, 2, 0, 64, 6);
    expectValues({{255, 31, 0, 0, 0}, {0, 255, 63, 31, 0}, {0, 0, 9, 32, 255}});
}

TEST_F(LinesTest, AntialiasedLinesBrightenEachOther)
{
    // Four passes reach 252 and the fifth would give 315, so the row ends at 255.
    for (int i = 0; i < 5; ++i)
        drawAALine(FrameBuffer, 0, 0, 4, 0, 0, 64, 6);
    EXPECT_EQ(rowValues(0, 0, 5), (std::vector<int>{255, 255, 255, 255, 255, 0}));
    drawAALine(FrameBuffer, 0, 1, 2, 1, 0, 64, 6);
    // The two lines overlap on columns 1 and 2, which get 63 + 63 = 126, while the outer columns
    // keep 63.
    drawAALine(FrameBuffer, 1, 1, 3, 1, 0, 64, 6);
    EXPECT_EQ(rowValues(1, 0, 4), (std::vector<int>{63, 126, 126, 63, 0}));
}

TEST_F(LinesTest, ClippedLineWritesExactlyItsPixels)
{
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        std::vector<Pixel> written;
    };
    // For the line from (650, -5) to (630, 15), the cut at column 639 gives row -5 + 11 = 6,
    // already inside, so no cut at the top follows. The line past the top right corner meets row 0
    // at column 645; both ends are then right of the frame and it is dropped.
    const Case cases[] = {
        {"cut at both sides", -10, 240, 650, 240, rowRun(240, 0, 638)},
        {"both ends left of the frame", -20, 10, -5, 300, {}},
        {"both ends right of the frame", 640, 10, 700, 300, {}},
        {"both ends above the frame", 10, -0.5f, 300, -20, {}},
        {"both ends below the frame", 10, 480, 300, 479.01f, {}},
        {"cut at the left edge to the corner",
         -10,
         -10,
         10,
         10,
         {{0, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
        {"past the corner, missing the frame", -10, 470, 20, 520, {}},
        {"ends on the frame edges", 0, 0, 639, 0, rowRun(0, 0, 638)},
        {"639.5 is outside and cut to 639", 639.5f, 5, 0.5f, 5, rowRun(5, 0, 638)},
        {"fractions truncate", 10.9f, 5.9f, 20.9f, 5.1f, rowRun(5, 10, 19)},
        {"minus zero is inside", -0.0f, 7, 3, 7, rowRun(7, 0, 2)},
        {"cut at the bottom", 100, 400, 100, 1000, columnRun(100, 400, 478)},
        {"cut at the right edge, not the top",
         650,
         -5,
         630,
         15,
         {{639, 6}, {638, 7}, {637, 8}, {636, 9}, {635, 10}, {634, 11}, {633, 12}, {632, 13}, {631, 14}, {630, 15}}},
        {"past the top right corner", 630, -20, 660, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        drawClippedLine(c.x0, c.y0, c.x1, c.y1, 7);
        EXPECT_EQ(pixelsWithValue(7), c.written);
        EXPECT_EQ(litPixels(), c.written);
    }
}

TEST_F(LinesTest, ClippedAntialiasedLineDrawsBothCutEnds)
{
    drawClippedAALine(-10, 240, 650, 240);
    // Column 639 is lit here, while the solid line with the same ends stops at 638.
    EXPECT_EQ(pixelsWithValue(63), rowRun(240, 0, 639));
    EXPECT_EQ(litPixels(), rowRun(240, 0, 639));
    clearFrame();
    drawClippedAALine(-10, -10, 2, 2);
    expectValues({{63, 0, 0, 0}, {0, 63, 0, 0}, {0, 0, 63, 0}, {0, 0, 0, 0}});
}

// Nothing here may trap, hang or write outside the frame (the fixture's guard
// bytes catch the last). A coordinate that is not a number, or an infinite end
// whose cut becomes one, draws nothing.
TEST_F(LinesTest, ClippedLinesSurviveExtremeCoordinates)
{
    constexpr float big = 3e9f;  // beyond every 32-bit integer
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        std::vector<Pixel> solid;
        // Just the number of lit pixels, as opposed to the exact list kept for the solid line.
        std::size_t antialiased;
    };
    // An infinite left end is cut by multiplying infinity by a row difference of 0, which is not a
    // number, so nothing is drawn. Straight down a column the finite difference of 0 is divided by
    // infinity instead, so the column stays 100 and the line survives. The largest floats through
    // the corner touch the frame in one point, which the solid line leaves out and the antialiased
    // one draws.
    const Case cases[] = {
        {"NaN x0", notANumber, 10, 20, 10, {}, 0},
        {"NaN y0", 10, notANumber, 20, 10, {}, 0},
        {"NaN x1", 10, 10, notANumber, 10, {}, 0},
        {"NaN y1", 10, 10, 20, notANumber, {}, 0},
        {"NaN end outside", notANumber, 1000, 20, 10, {}, 0},
        {"NaN end point with an end outside", -5, 10, notANumber, notANumber, {}, 0},
        {"all NaN", notANumber, notANumber, notANumber, notANumber, {}, 0},
        {"infinite left end", -infinity, 100, 100, 100, {}, 0},
        {"infinite both ends", -infinity, 5, infinity, 5, {}, 0},
        {"infinite ends both below", 0, infinity, 5, infinity, {}, 0},
        {"infinite diagonal", -infinity, -infinity, infinity, infinity, {}, 0},
        {"infinite end straight down a column", 100, 100, 100, infinity, columnRun(100, 100, 478), 380},
        {"beyond 32 bits across a row", -big, 100, big, 100, rowRun(100, 0, 638), 640},
        {"1e20 across a row", -1e20f, 240, 1e20f, 240, rowRun(240, 0, 638), 640},
        {"largest floats down a column", 7, -3.4e38f, 7, 3.4e38f, columnRun(7, 0, 478), 480},
        {"largest floats wholly outside", 3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f, {}, 0},
        {"largest floats through the corner", -3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        drawClippedLine(c.x0, c.y0, c.x1, c.y1, 7);
        EXPECT_EQ(litPixels(), c.solid);
        clearFrame();
        drawClippedAALine(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(litPixels().size(), c.antialiased);
    }
}

TEST_F(LinesTest, HugeDiagonalIsCutToTheFrameCorners)
{
    drawClippedLine(-1e20f, -1e20f, 1e20f, 1e20f, 7);
    // Taken before the frame is cleared for the reference line below.
    const std::vector<Pixel> cut = litPixels();
    clearFrame();
    drawLine(0, 0, 479, 479, 7, FrameBuffer);
    EXPECT_EQ(cut, litPixels());
    EXPECT_EQ(cut.size(), 480u);  // one pixel a row
}

namespace {
// The solid line as the design walks it, row by row with one division, and
// the clipping in front of it, to hold the drawn lines to.
namespace plainLine {
// A value that is not a number fails every comparison and so counts as inside; drawClipped has to
// deal with it after its loop.
std::uint8_t outcode(float x, float y)
{
    std::uint8_t code = x < 0 ? 1 : x > 639 ? 2 : 0;
    return code | (y < 0 ? 4 : y > 479 ? 8 : 0);
}

// Expects both ends inside the frame, since put writes without any check. Sorting the ends by row
// makes a line and its reverse draw the same pixels.
void draw(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t c)
{
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    auto put = [&](std::int32_t x, std::int32_t y) { FrameBuffer[RowOffsetTable[y] + x] = c; };
    if (y0 == y1) {
        // Half open from the smaller to the larger column, so a line of no length draws nothing.
        for (std::int32_t x = std::min(x0, x1); x < std::max(x0, x1); ++x)
            put(x, y0);
        return;
    }
    const std::int32_t n = y1 - y0 + 1;
    // Columns per row with 16 fractional bits, spread over all rows including the last: 10 columns
    // over 2 rows give 327680, or exactly 5. The largest product, 639 × 65536, fits in 32 bits.
    const std::int32_t step = (x1 - x0) * 65536 / n;
    put(x0, y0);
    if (x0 == x1) {
        for (std::int32_t y = y0 + 1; y < y1; ++y)
            put(x0, y);
        return;
    }
    std::int32_t fx = x0 * 65536;
    std::int32_t cx = x0;
    // The step is added before drawing, and each row then covers the columns from the previous
    // position up to, but not including, the new one. A row whose column does not change still
    // gets one pixel.
    for (std::int32_t r = y0; r <= y1; ++r) {
        fx += step;
        // The shift rounds down, also when going left: from column 7 with a step of -0.4, the
        // first row reaches 6.6, which is column 6, and so draws column 7.
        const std::int32_t nx = fx >> 16;
        if (nx == cx)
            put(nx, r);
        else if (x0 < x1)
            for (std::int32_t x = cx; x < nx; ++x)
                put(x, r);
        else
            for (std::int32_t x = cx; x > nx; --x)
                put(x, r);
        cx = nx;
    }
}

// Moves an outside end onto one frame edge at a time until both ends are inside or the line is
// known to miss the frame.
void drawClipped(float x0, float y0, float x1, float y1, std::uint8_t c)
{
    std::uint8_t c0 = outcode(x0, y0);
    std::uint8_t c1 = outcode(x1, y1);
    for (int cuts = 0; c0 | c1; ++cuts) {
        // A shared bit means both ends lie beyond the same side, so no part can be visible. The
        // limit of 8 cuts makes the loop end for any input.
        if ((c0 & c1) || cuts == 8)
            return;
        const std::uint8_t code = c0 ? c0 : c1;
        // Worked out in double because the difference of two large floats, such as 3.4e38 and
        // -3.4e38, would overflow a float.
        const double ax = x0, ay = y0, bx = x1, by = y1;
        double x, y;
        if (code & 1) {
            x = 0;
            // The division cannot be by zero: this end is left of the frame and the other is not,
            // or the shared bit would have ended the loop. The other three cuts rest on the same
            // argument.
            y = ay + (0 - ax) * (by - ay) / (bx - ax);
        } else if (code & 2) {
            x = 639;
            y = ay + (639 - ax) * (by - ay) / (bx - ax);
        } else if (code & 8) {
            x = ax + (479 - ay) * (bx - ax) / (by - ay);
            y = 479;
        } else {
            x = ax + (0 - ay) * (bx - ax) / (by - ay);
            y = 0;
        }
        (c0 ? x0 : x1) = float(x);
        (c0 ? y0 : y1) = float(y);
        // A cut at a side can leave the end above or below the frame, so the codes are computed
        // again from the rounded floats.
        c0 = outcode(x0, y0);
        c1 = outcode(x1, y1);
    }
    // Such values have the code 0 and pass the loop, but converting them to an integer is
    // undefined, so they must be stopped here.
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1))
        return;
    draw(std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1), c);
}
}

struct LineEnds {
    float x0, y0, x1, y1;
};

// Short lines of 0, 1 and 2 pixels, steep and shallow, every row count with
// the widest and narrowest steps, ends on the frame edges and crossing them,
// and random ones, mostly inside.
std::vector<LineEnds> testLines()
{
    std::vector<LineEnds> all;
    for (int dy = 0; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            for (float f : {0.0f, 0.5f, 0.99f})
                all.push_back({300 + f, 200 + f, 300 + dx + f, 200 + dy + f});
    // Every row count, with steps that divide exactly and just miss.
    for (int rows = 1; rows < frameHeight; ++rows)
        for (int dx : {1, rows - 1, rows, rows + 1, 2 * rows, 638, 639})
            if (dx > 0 && dx < frameWidth) {
                // A line of this many rows is walked over rows + 1 steps, so a width of rows + 1
                // advances exactly one column a row and its neighbours just miss that.
                all.push_back({0, 0, float(dx), float(rows)});
                all.push_back({639, float(479 - rows), float(639 - dx), 479});
            }
    // Values on, just inside and just outside the frame's limits, paired with each other in both
    // directions.
    const float edges[] = {-0.0f, 0, 0.5f, 638.99f, 639, 639.01f, 479, 479.5f, -0.01f, 640};
    for (float a : edges)
        for (float b : edges) {
            all.push_back({a, 100, b, 300});
            // Values of 480 and more are replaced, so these lines test the rows without leaving
            // the frame at the bottom.
            all.push_back({100, a < 480 ? a : 479, 300, b < 480 ? b : 0});
            all.push_back({a, a, b, b});
        }
    // A fixed seed and hand-made scaling give the same lines on every run, so a failing index can
    // be found again.
    std::mt19937 random(20261231);
    auto between = [&](double low, double high) { return float(low + (high - low) * (random() >> 8) / 16777216.0); };
    for (int i = 0; i < 6000; ++i) {
        const float x = between(-20, 660);
        const float y = between(-20, 500);
        // Every third line may reach 700 pixels either way; the others stay within 6, where the
        // short-line cases lie.
        const float reach = i % 3 == 0 ? 700.0f : 6.0f;
        all.push_back({x, y, x + between(-reach, reach), y + between(-reach, reach)});
    }
    return all;
}
}

TEST_F(LinesTest, SolidLinesDrawThePixelsOfTheRowByRowWalk)
{
    const std::vector<LineEnds> lines = testLines();
    std::vector<std::uint8_t> expected(frameBytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineEnds& l = lines[i];
        std::uint8_t* const own = FrameBuffer;
        // plainLine writes through the global pointer, so it is redirected for this one call and
        // restored before the library draws.
        FrameBuffer = expected.data();
        // Colours run from 1 to 250, so a line never matches the cleared frame, and successive
        // lines differ, which exposes a wrong order.
        plainLine::drawClipped(l.x0, l.y0, l.x1, l.y1, std::uint8_t(1 + i % 250));
        FrameBuffer = own;
        drawClippedLine(l.x0, l.y0, l.x1, l.y1, std::int32_t(1 + i % 250));
        // The whole frame is compared after every eighth line and after the last one. The lines
        // add up on both frames, so a difference stems from one of the lines since the previous
        // comparison.
        if ((i % 8 == 7 || i + 1 == lines.size()) && std::memcmp(FrameBuffer, expected.data(), frameBytes) != 0) {
            ADD_FAILURE() << "lines up to " << i << ", the last from (" << l.x0 << ", " << l.y0 << ") to (" << l.x1
                          << ", " << l.y1 << ")";
            return;
        }
    }
    // Held to bands, each line writes its rows of the same pixels: a pixel
    // lies in one band, so it sees the lines in the same order.
    const RowBand bands[] = {{0, 0}, {1, 1}, {2, 199}, {200, 200}, {201, 202}, {203, 478}, {479, 479}};
    // Only the library's frame is cleared; the other still holds the picture of all lines, which
    // the bands together must reproduce.
    clearFrame();
    for (const RowBand& band : bands)
        for (std::size_t i = 0; i < lines.size(); ++i)
            drawClippedLine(lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1, std::int32_t(1 + i % 250), band);
    EXPECT_EQ(frameDifference(expected.data(), FrameBuffer, "whole frame", "bands"), "");
}
