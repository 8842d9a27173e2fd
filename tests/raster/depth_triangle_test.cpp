/*
 * Checks the depth-tested triangle rasterizer against hand-computed pictures and against a plain
 * reference walk that visits rows and columns one by one. The fixed cases draw into the shared
 * FrameBuffer and ZBuffer, then compare the lit pixels and the changed depths with lists built in
 * the same row-by-row order. WalkComparison draws each batch with both rasterizers, swapping the
 * FrameBuffer pointer and the ZBuffer contents between them, and demands identical bytes. Batches
 * pile up on both sides until clear() resets the two together. The parameterized tests repeat the
 * comparison for every CPU path and for a frame split into row bands.
 */
#include "raster/depth_triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster/cpu_path.h"
#include "raster/fixed.h"
#include "raster/lines.h"
#include "tests/support/frame_test.h"

namespace {
// The straightforward walk, kept to prove the rasterizer identical to it: all
// 480 rows of its own edge table cleared and scanned, every row of an edge
// walked from its upper corner, off-frame rows included, and every column of
// a span visited, each pixel through plotPixel. It shares the rasterizer's
// one choice of precision: an edge's value on its k-th row is corner + k × step
// in double.
namespace fullWalk {
// One recorded end of a row. The column and shade are whole numbers held as floats, already
// truncated by addEdgePoint, while the reciprocal depth keeps its fraction.
struct SpanEnd {
    std::int32_t valid;
    float x;
    float shade;
    float invDepth;
};
// A used row with no valid right end holds a single point. Once both ends are valid, left.x <=
// right.x holds, which fillRow relies on when it steps rightwards.
struct EdgeRow {
    std::int32_t used;
    SpanEnd left;
    SpanEnd right;
};
// Shared by the functions below and carried over from one triangle to the next, so
// drawDepthTriangle must reset it before walking edges.
EdgeRow edgeTable[frameHeight];

void addEdgePoint(std::int64_t row, float x, float shade, float invDepth)
{
    // The row arrives as 64 bits and is tested before it is used as an index, so edges reaching
    // far off the frame simply leave no mark.
    if (row < 0 || row >= frameHeight)
        return;
    EdgeRow& r = edgeTable[row];
    // Column and shade lose their fraction here, before the ends are compared: columns 12.2 and
    // 12.9 both become 12 and count as a tie.
    const SpanEnd p{1, float(truncToInt(double(x))), float(truncToInt(double(shade))), invDepth};
    if (!r.used) {
        r.used = 1;
        r.left = p;
    } else if (r.right.valid) {
        // The comparisons are strict, so a point on the same column as a recorded end leaves that
        // end's shade and depth alone. The order in which edges are walked therefore shows in the
        // result.
        if (p.x < r.left.x)
            r.left = p;
        else if (p.x > r.right.x)
            r.right = p;
    } else if (p.x < r.left.x) {
        // A second point further left pushes the first one to the right end, which keeps the two
        // ends in order.
        r.right = r.left;
        r.left = p;
    } else {
        // A second point on the same column lands here too. The row then has two ends zero columns
        // apart, and fillRow draws one pixel with the left end's values.
        r.right = p;
    }
}

// Records the rows from a's truncated row up to, but not including, the first whole row at or
// below c.y. From 10 to 13.0 that is rows 10, 11 and 12; a lower corner at 13.5 adds row 13. The
// caller passes the upper corner as a.
void walkEdge(const DepthPoint& a, const DepthPoint& c)
{
    if (a.y == c.y) {
        // Tested before truncation, since -0.5 would truncate to row 0 and wrongly mark the
        // frame's first row.
        if (a.y < 0)
            return;
        const std::int64_t row = truncToInt(double(a.y));
        // A flat edge records both of its corners, which is how a flat bottom row gets filled
        // although sloped edges ending on a whole row stop just above it.
        addEdgePoint(row, a.x, float(a.shade), a.invDepth);
        addEdgePoint(row, c.x, float(c.shade), c.invDepth);
        return;
    }
    const std::int64_t first = truncToInt(double(a.y));
    const std::int64_t n = std::int64_t(truncToInt(double(c.y))) - first;
    double dx = 0;
    double dz = 0;
    double ds = 0;
    // Corners at 40.5 and 40.75 share row 40, so n is 0. The steps then stay 0 and the loop runs
    // once, recording a's own values without dividing by zero.
    if (n != 0) {
        dx = (double(c.x) - double(a.x)) / double(n);
        dz = (double(c.invDepth) - double(a.invDepth)) / double(n);
        ds = (double(c.shade) - double(a.shade)) / double(n);
    }
    // Rows below the frame are never recorded; stopping there keeps the walk finite.
    for (std::int64_t r = first; r < frameHeight && double(r) < double(c.y); ++r) {
        // Multiplying by the row count avoids summing up rounding errors. For an edge from (10,
        // 10) with shade 100 to (13, 13) with shade 220, the step is 40, so k = 2 gives column 12
        // and shade 180 on row 12.
        const double k = double(r - first);
        addEdgePoint(r, float(double(a.x) + k * dx), float(double(a.shade) + k * ds),
                     float(double(a.invDepth) + k * dz));
    }
}

// Draws a pixel if its reciprocal depth is larger, meaning nearer, than the stored one. The row is
// not checked here: fillRow's caller passes rows 0 to 479.
void depthPixel(std::int64_t x, std::int32_t y, float z, std::int32_t shade)
{
    // Written as a negated comparison so that a depth that is not a number is turned away together
    // with zero and negative ones.
    if (x < 0 || x >= frameWidth || !(z > 0))
        return;
    float& stored = ZBuffer[y * frameWidth + x];
    // Strictly greater, so at equal depth the pixel drawn first stays.
    if (z > stored) {
        plotPixel(std::int32_t(x), y, shade);
        // Stored whether or not plotPixel wrote anything: it skips column 0 and row 0, yet their
        // depths are still updated.
        stored = z;
    }
}

// Fills from the left end to the right end, both included, stepping depth and shade per column
// from the left end's values.
void fillRow(std::int32_t y, const EdgeRow& row)
{
    const std::int64_t xl = truncToInt(double(row.left.x));
    if (!row.right.valid) {
        depthPixel(xl, y, row.left.invDepth, truncToInt(double(row.left.shade)));
        return;
    }
    const std::int64_t xr = truncToInt(double(row.right.x));
    const std::int64_t d = xr - xl;
    float dz = 0;
    float ds = 0;
    if (d != 0) {
        // The quotient is formed in double but rounded to float, and the sums below are rounded to
        // float on every column. The comparison is byte for byte, so that rounding belongs to the
        // expected result.
        dz = float((double(row.right.invDepth) - double(row.left.invDepth)) / double(d));
        ds = float((double(row.right.shade) - double(row.left.shade)) / double(d));
    }
    float z = row.left.invDepth;
    float s = row.left.shade;
    // Columns left of the frame are visited as well, because z and s reach their value at column 0
    // through the additions made on the way there.
    for (std::int64_t x = xl; x <= xr; ++x) {
        depthPixel(x, y, z, truncToInt(double(s)));
        s = float(double(s) + double(ds));
        z = float(double(z) + double(dz));
    }
}

// Resets the edge table, sorts the corners by row, drops triangles that cannot be drawn, records
// the three edges and finally fills the used rows from the top.
void drawDepthTriangle(const DepthPoint* const corners[3])
{
    for (EdgeRow& row : edgeTable) {
        row.used = 0;
        row.left.valid = 0;
        row.right.valid = 0;
    }
    const DepthPoint& p0 = *corners[0];
    const DepthPoint& p1 = *corners[1];
    const DepthPoint& p2 = *corners[2];
    const DepthPoint* top;
    const DepthPoint* middle;
    const DepthPoint* bottom;
    // Equal rows fall into the else branches, so corners that all share a row come out as top p2,
    // middle p1 and bottom p0. That choice matters because the walking order decides ties between
    // edge points.
    if (p0.y < p1.y) {
        if (p0.y < p2.y) {
            top = &p0;
            middle = p1.y < p2.y ? &p1 : &p2;
            bottom = p1.y < p2.y ? &p2 : &p1;
        } else {
            top = &p2;
            middle = &p0;
            bottom = &p1;
        }
    } else if (p1.y < p2.y) {
        top = &p1;
        middle = p0.y < p2.y ? &p0 : &p2;
        bottom = p0.y < p2.y ? &p2 : &p0;
    } else {
        top = &p2;
        middle = &p1;
        bottom = &p0;
    }
    // Compared before truncation: a top corner at 479.5 is rejected although it would truncate to
    // row 479, and so is a bottom corner at -0.25.
    if (top->y > frameHeight - 1 || bottom->y < 0)
        return;
    if (p0.x < 0 && p1.x < 0 && p2.x < 0)
        return;
    if (p0.x >= frameWidth && p1.x >= frameWidth && p2.x >= frameWidth)
        return;
    // The negated range test also fails for a column that is not a number. Both limits are
    // themselves allowed, so 32767 passes and 32768 drops the whole triangle.
    for (const DepthPoint* p : {&p0, &p1, &p2})
        if (!(p->x >= -32768 && p->x <= 32767))
            return;
    // The two short edges go first and the long one last. With tied columns the earlier point can
    // win, so another order could change shades and depths.
    walkEdge(*top, *middle);
    walkEdge(*middle, *bottom);
    walkEdge(*top, *bottom);
    for (std::int32_t y = 0; y < frameHeight; ++y)
        if (edgeTable[y].used)
            fillRow(y, edgeTable[y]);
}
}

class DepthTriangleTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Depths outlast a draw, and an earlier test's nearer values would hide this test's
        // triangles.
        clearZBuffer();
    }
};

void draw(const DepthPoint& a, const DepthPoint& b, const DepthPoint& c)
{
    const DepthPoint* const corners[3] = {&a, &b, &c};
    drawDepthTriangle(corners);
}

float depthAt(int x, int y)
{
    return ZBuffer[y * frameWidth + x];
}

// The ZBuffer entries that hold something other than the cleared value, row by row.
std::vector<Pixel> depthsSet()
{
    // Rows run in the outer loop, so the result has the same order as the expected lists and can
    // be compared as a whole vector.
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
// The flat-bottom case shows the arithmetic: from (30, 17) the left edge loses one column and 20
// shades a row, the right one gains a column and loses 10. Row 18 thus spans columns 29 to 31 from
// 80 to 90, in steps of 5.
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
    {"a top corner at 479.5 draws nothing",
     {{100, 479.5f, 0.05f, 50}, {110, 479.5f, 0.05f, 60}, {105, 480, 0.05f, 70}},
     {}},
    {"one row at 30.25",
     {{10, 30.25f, 0.05f, 10}, {14, 30.25f, 0.05f, 14}, {12, 30.25f, 0.05f, 99}},
     {{30, 10, {10, 11, 12, 13, 14}}}},
    {"one row at -0.5 records nothing", {{10, -0.5f, 0.05f, 10}, {14, -0.5f, 0.05f, 14}, {12, -0.5f, 0.05f, 99}}, {}},
    {"three corners on one point draw that pixel",
     {{50, 40.5f, 0.05f, 77}, {50, 40.5f, 0.05f, 77}, {50, 40.75f, 0.05f, 77}},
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
        // SetUp clears once per test, not per case, so both buffers are reset here to keep the
        // cases independent.
        clearFrame();
        clearZBuffer();
        draw(c.corners[0], c.corners[1], c.corners[2]);
        std::vector<Pixel> expected;
        for (const ShadeRun& run : c.runs) {
            EXPECT_EQ(rowValues(run.y, run.x0, run.x0 + int(run.shades.size()) - 1), run.shades) << "row " << run.y;
            for (std::size_t i = 0; i < run.shades.size(); ++i)
                expected.push_back({run.x0 + int(i), run.y});
        }
        // Comparing complete lists also proves that nothing outside the runs was touched. This
        // needs a case's runs in row order and its shades above 0, since a pixel of value 0 does
        // not count as lit.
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
    // Column x has shade (x + 100) / 4, so column 0 would be 25 but stays 0 because it is never
    // plotted. Columns 1 and 2 truncate 25.25 and 25.5 to 25.
    EXPECT_EQ(rowValues(50, 0, 2), (std::vector<int>{0, 25, 25}));
    EXPECT_EQ(rowValues(50, 637, 639), (std::vector<int>{184, 184, 184}));
    EXPECT_EQ(litPixels(), rowRun(50, 1, 639));
    EXPECT_EQ(depthsSet(), rowRun(50, 0, 639));
    // Unlike the pixel, the depth of column 0 is written, 100 steps after the span's left end.
    EXPECT_EQ(depthAt(0, 50), left + 100.0f / 16384);
    EXPECT_EQ(depthAt(639, 50), left + 739.0f / 16384);
}

TEST_F(DepthTriangleTest, ColumnZeroAndRowZeroKeepADepthButStayUndrawn)
{
    // The sloped edges start at -0.5, which truncates to row 0.
    draw({0, -0.5f, 0.05f, 100}, {8, -0.5f, 0.05f, 100}, {0, 8, 0.05f, 100});
    expectPixels(0, 0,
                 {"..........", ".#######..", ".######...", ".#####....", ".####.....", ".###......", ".##.......",
                  ".#........", ".........."});
    // Row 0 runs to column 8, and the sloped edge then moves one column left per row, so row y
    // ends at 8 - y. Row 8 is missing because the edges end exactly at 8.0.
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
    // Both orders must give the same picture, which shows that depth and not drawing order decides
    // these pixels.
    for (bool flatFirst : {true, false}) {
        SCOPED_TRACE(flatFirst ? "flat first" : "sloped first");
        clearFrame();
        clearZBuffer();
        const DepthPoint* first = flatFirst ? flat : sloped;
        const DepthPoint* second = flatFirst ? sloped : flat;
        draw(first[0], first[1], first[2]);
        draw(second[0], second[1], second[2]);
        EXPECT_EQ(at(20, 12), 200);
        // The sloped depth is 0.02 + 0.0006 × (x - 10): about 0.047 at column 55, behind the flat
        // 0.05, and about 0.053 at column 65, in front of it.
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
    // The difference of 0.0000001 is about 27 float steps at this size, so it survives storage and
    // must replace every pixel of the first triangle.
    draw({10, 10, 0.0500001f, 150}, {50, 10, 0.0500001f, 150}, {10, 50, 0.0500001f, 150});
    EXPECT_EQ(pixelsWithValue(150), drawn);
}
}

namespace {
// Seeded triangles of every kind the rasterizer meets and some it should not:
// small and large, cut by the frame edges, reaching rows and columns far off
// the frame, flat rows, corners on whole and half rows, depths that cross 0.
class TriangleSource {
public:
    explicit TriangleSource(std::uint32_t seed) : random_(seed) {}

    std::array<DepthPoint, 3> next()
    {
        std::array<DepthPoint, 3> c;
        // Drawn once per triangle, so all three corners belong to the same kind; the centre below
        // is shared in the same way.
        const double kind = unit();
        const double cx = between(-40, 680);
        const double cy = between(-40, 520);
        for (DepthPoint& p : c) {
            double x;
            double y;
            if (kind < 0.45) {  // small, around the frame
                x = cx + between(-16, 16);
                y = cy + between(-16, 16);
            } else if (kind < 0.7) {  // large, often cut by the frame
                x = between(-300, 940);
                y = between(-300, 780);
            } else if (kind < 0.82) {  // reaching far above or below the frame
                x = between(-800, 1440);
                y = unit() < 0.5 ? between(-100000, 600) : between(-100, 100000);
            } else if (kind < 0.84) {  // as wide as a corner may be, or a little beyond
                // The range passes the column limits of -32768 and 32767 slightly, so now and then
                // a triangle must be rejected as a whole.
                x = between(-32770, 32769);
                y = kind < 0.83 ? between(-100000, 100000) : cy + between(-30, 30);
            } else {  // on a few rows: flat edges, whole and half rows, the frame's first and last
                const double rows[] = {-1, -0.5, 0, 0.5, 1, 20, 20.5, 478.5, 479, 479.5, 480};
                x = cx + between(-200, 200);
                // unit() stays below 1, so the index is at most 10, the last entry.
                y = rows[int(unit() * 11)];
            }
            if (unit() < 0.3) {  // on whole and half pixels, where truncation and ties matter
                // Rounds to the nearest half: 10.3 becomes 21 / 2 = 10.5.
                x = std::round(x * 2) / 2;
                y = std::round(y * 2) / 2;
            }
            p.x = float(x);
            p.y = float(y);
            p.invDepth = float(unit() < 0.1 ? between(-0.05, 0.05) : between(0.001, 0.1));
            const double shadeKind = unit();
            // The widest range covers nearly every 32-bit shade; since unit() stays below 1, the
            // value still fits the cast.
            p.shade = std::int32_t(shadeKind < 0.03   ? between(-2147483648.0, 2147483647.0)
                                   : shadeKind < 0.08 ? between(-1000, 1000)
                                                      : between(0, 256));
        }
        return c;
    }

private:
    // Uses the top 24 bits, giving values from 0 up to but not including 1. Scaling by hand makes
    // a seed yield the same triangles with any standard library, which the standard distributions
    // do not promise.
    double unit() { return double(random_() >> 8) / 16777216.0; }
    double between(double low, double high) { return low + (high - low) * unit(); }

    std::mt19937 random_;
};
}

using Triangles = std::vector<std::array<DepthPoint, 3>>;

// The frame and ZBuffer the full walk draws beside the rasterizer's own, from
// the same start: each batch is drawn by both and compared.
class WalkComparison {
public:
    WalkComparison() : walkFrame_(frameBytes, 0), walkDepths_(frameBytes, 1e-30f), ownDepths_(frameBytes) {}

    // Both sides must be reset together, or the next comparison would start from different
    // pictures.
    void clear()
    {
        clearFrame();
        clearZBuffer();
        std::fill(walkFrame_.begin(), walkFrame_.end(), 0);
        std::fill(walkDepths_.begin(), walkDepths_.end(), 1e-30f);
    }

    // Draws the triangles band by band (the whole frame as one band by
    // default), and the full walk on the whole frame; true when both give the
    // same bytes, else a failure naming the first pixel that differs.
    bool drawsLikeTheWalk(const Triangles& triangles, const std::string& what,
                          const std::vector<RowBand>& bands = {wholeFrame})
    {
        // The walk's plotPixel writes through the global FrameBuffer, so the pointer is kept here
        // and put back after the walk.
        std::uint8_t* const ownFrame = FrameBuffer;
        // Bands are the outer loop, so within a band the triangles keep their order and equal
        // depths resolve as they do on the whole frame.
        for (const RowBand& band : bands)
            for (const auto& t : triangles) {
                const DepthPoint* const corners[3] = {&t[0], &t[1], &t[2]};
                drawDepthTriangle(corners, band);
            }
        // The depths are copied out because the walk needs ZBuffer for its own, loaded from its
        // last batch.
        std::copy(ZBuffer, ZBuffer + frameBytes, ownDepths_.begin());

        std::copy(walkDepths_.begin(), walkDepths_.end(), ZBuffer);
        FrameBuffer = walkFrame_.data();
        for (const auto& t : triangles) {
            const DepthPoint* const corners[3] = {&t[0], &t[1], &t[2]};
            fullWalk::drawDepthTriangle(corners);
        }
        std::copy(ZBuffer, ZBuffer + frameBytes, walkDepths_.begin());
        FrameBuffer = ownFrame;
        // Gives the rasterizer its own depths back, so the next batch continues from what it drew
        // and not from the walk's result.
        std::copy(ownDepths_.begin(), ownDepths_.end(), ZBuffer);

        const bool sameFrame = std::memcmp(ownFrame, walkFrame_.data(), frameBytes) == 0;
        // Compares bits, not values, so even 0 and -0 would count as different.
        const bool sameDepths = std::memcmp(ownDepths_.data(), walkDepths_.data(), frameBytes * sizeof(float)) == 0;
        if (sameFrame && sameDepths)
            return true;
        int first = 0;
        // Needs no bounds check, because the comparison above has already found a difference
        // somewhere in these arrays.
        while (ownFrame[first] == walkFrame_[first] &&
               std::memcmp(&ownDepths_[first], &walkDepths_[first], sizeof(float)) == 0)
            ++first;
        ADD_FAILURE() << what << " differ first on row " << first / frameWidth << ", column " << first % frameWidth
                      << ": pixel " << int(ownFrame[first]) << " against " << int(walkFrame_[first]) << ", depth "
                      << ownDepths_[first] << " against " << walkDepths_[first];
        return false;
    }

private:
    std::vector<std::uint8_t> walkFrame_;
    std::vector<float> walkDepths_;
    std::vector<float> ownDepths_;
};

TEST_F(DepthTriangleTest, StepsOverOffFrameRowsAndColumnsWithTheValuesOfTheFullWalk)
{
    constexpr int batches = 200;
    constexpr int batchSize = 20;
    WalkComparison walk;
    TriangleSource source(20240611);
    for (int batch = 0; batch < batches; ++batch) {
        // Clearing every ten batches keeps accumulated near depths from hiding most of the later
        // triangles.
        if (batch % 10 == 0)
            walk.clear();
        Triangles triangles;
        for (int i = 0; i < batchSize; ++i)
            triangles.push_back(source.next());
        // Stops at the first difference, as later batches draw on top of it and would report it
        // again.
        if (!walk.drawsLikeTheWalk(triangles, "triangles " + std::to_string(batch * batchSize) + " to " +
                                                  std::to_string(batch * batchSize + batchSize - 1)))
            return;
    }
    // Two empty frames would also compare equal; this shows that the batches since the last clear
    // really drew something.
    EXPECT_GT(litPixels().size(), 1000u);
}

namespace {
const float huge = 1e30f;
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

struct ExtremeCase {
    const char* name;
    DepthPoint corners[3];
    bool drawsNothing;  // false where the outcome is unsettled and only its bounds are checked
};
// Cases with a row that is not a number are mostly left open: every ordering test on such a value
// is false, so which corner counts as the top depends on how the tests are arranged.
const ExtremeCase extremeCases[] = {
    {"a top corner 1e30 rows above", {{100, -huge, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, 200, 0.05f, 9}}, false},
    {"a bottom corner 1e30 rows below", {{100, 10, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, huge, 0.05f, 9}}, false},
    {"rows beyond the 32-bit range both ways",
     {{100, -3e9f, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, 3e9f, 0.05f, 9}},
     false},
    {"infinite rows both ways", {{100, -inf, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, inf, 0.05f, 9}}, false},
    {"all rows infinite below", {{100, inf, 0.05f, 9}, {200, inf, 0.05f, 9}, {50, inf, 0.05f, 9}}, true},
    {"a first row that is not a number", {{100, nan, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, 200, 0.05f, 9}}, false},
    {"a second row that is not a number", {{100, 10, 0.05f, 9}, {200, nan, 0.05f, 9}, {50, 200, 0.05f, 9}}, false},
    {"a third row that is not a number", {{100, 10, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, nan, 0.05f, 9}}, false},
    {"no row a number", {{100, nan, 0.05f, 9}, {200, nan, 0.05f, 9}, {50, nan, 0.05f, 9}}, false},
    {"a column that is not a number", {{nan, 10, 0.05f, 9}, {200, 100, 0.05f, 9}, {50, 200, 0.05f, 9}}, true},
    {"an infinite column", {{100, 10, 0.05f, 9}, {-inf, 100, 0.05f, 9}, {50, 200, 0.05f, 9}}, true},
    {"the widest columns on rows far off the frame",
     {{-32768, -1e9f, 0.05f, 9}, {32767, 1e9f, 0.05f, 9}, {-32768, 2e9f, 0.05f, 9}},
     false},
    {"depths that are not numbers", {{100, 10, nan, 9}, {200, 100, nan, 9}, {50, 200, nan, 9}}, true},
    {"depths infinitely far behind", {{100, 10, -inf, 9}, {200, 100, -inf, 9}, {50, 200, -inf, 9}}, true},
    {"depths of 0 and below", {{100, 10, 0, 9}, {200, 100, -0.0f, 9}, {50, 200, -1e-30f, 9}}, true},
    {"infinitely near depths", {{100, 10, inf, 9}, {200, 100, inf, 9}, {50, 200, 0.05f, 9}}, false},
    {"the extreme shades", {{100, 10, 0.05f, INT32_MIN}, {200, 100, 0.05f, INT32_MAX}, {50, 200, 0.05f, 0}}, false},
};

TEST_F(DepthTriangleTest, ExtremeCornersEndTheirWalkAndWriteOnlyTheFrame)
{
    for (const ExtremeCase& c : extremeCases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        clearZBuffer();
        draw(c.corners[0], c.corners[1], c.corners[2]);
        // The other cases pass by returning at all and by leaving memory outside the frame alone.
        if (c.drawsNothing) {
            EXPECT_EQ(litPixels(), std::vector<Pixel>{});
            EXPECT_EQ(depthsSet(), std::vector<Pixel>{});
        }
    }
}
}

namespace {
// Triangles whose rows hold spans of 1, 2, 15, 16, 17 columns and more, with
// corners on whole, half and quarter rows: flat above, flat below, and leaning
// either way with the middle corner inside a row; then a huge one, a point and
// a line.
Triangles hardTriangles()
{
    Triangles all;
    const float widths[] = {0, 1, 2, 14, 15, 16, 17, 18, 31, 32, 33, 600, 2000};
    const float heights[] = {0.5f, 1, 1.5f, 2, 3, 4, 5, 7.5f, 8, 16, 40};
    const float fractions[] = {0, 0.25f, 0.5f, 0.75f};
    int n = 0;
    for (float w : widths)
        for (float h : heights)
            for (float f : fractions) {
                // The strides 37 and 53 scatter the triangles over columns -8 to 651 and rows -2
                // to 487, so some are cut by each side of the frame.
                const float x = float(-8 + n * 37 % 660);
                const float y = float(-2 + n * 53 % 490) + f;
                ++n;
                // Spans include both ends, so a width of 15 gives a row of 16 columns.
                all.push_back({{{x, y, 0.05f, 10}, {x + w, y, 0.06f, 200}, {x + w / 2, y + h, 0.04f, 90}}});
                all.push_back({{{x + w / 2, y, 0.05f, 10}, {x, y + h, 0.06f, 200}, {x + w, y + h, 0.04f, 90}}});
                // The middle corner lies a third of the way down on the right; the next triangle
                // has it at 0.6 of the height on the left.
                all.push_back({{{x, y, 0.05f, 10}, {x + w, y + h / 3, 0.06f, 200}, {x + 1, y + h, 0.04f, 90}}});
                all.push_back({{{x + w, y, 0.05f, 10}, {x, y + h * 0.6f, 0.06f, 200}, {x + w - 1, y + h, 0.04f, 90}}});
            }
    all.push_back({{{-30000, -5000, 0.05f, 0}, {32767, 200.5f, 0.01f, 255}, {100, 90000, 0.09f, 128}}});
    all.push_back({{{100, 100, 0.05f, 9}, {100, 100, 0.05f, 9}, {100, 100, 0.05f, 9}}});
    all.push_back({{{10, 10.5f, 0.05f, 9}, {20, 20.5f, 0.05f, 9}, {30, 30.5f, 0.05f, 9}}});
    return all;
}

// The drawing threads' bands, and bands of one row where the fixtures' rows start.
const std::vector<RowBand> bandings[] = {
    {wholeFrame},
    {{0, 99}, {100, 100}, {101, 101}, {102, 239}, {240, 240}, {241, 478}, {479, 479}},
};

class DepthTriangleOnPathTest : public DepthTriangleTest, public ::testing::WithParamInterface<CpuPath> {
protected:
    void SetUp() override
    {
        DepthTriangleTest::SetUp();
        // The path is a global setting, so it is remembered before the switch. TearDown runs after
        // a skip too and restores it for the tests that follow.
        previous_ = activeCpuPath();
        if (!useCpuPath(GetParam()))
            GTEST_SKIP() << cpuPathName(GetParam()) << " is not run by this CPU";
    }
    void TearDown() override
    {
        useCpuPath(previous_);
        DepthTriangleTest::TearDown();
    }

private:
    CpuPath previous_ = CpuPath::generic;
};

TEST_P(DepthTriangleOnPathTest, DrawsEveryRowAsTheFullWalkDoes)
{
    constexpr std::size_t batchSize = 40;
    WalkComparison walk;
    const Triangles hard = hardTriangles();
    for (const std::vector<RowBand>& bands : bandings) {
        SCOPED_TRACE(std::to_string(bands.size()) + " bands");
        for (std::size_t i = 0; i < hard.size(); i += batchSize) {
            // Also true for i = 0, so each banding starts from clean buffers whatever the previous
            // one left behind.
            if (i % (10 * batchSize) == 0)
                walk.clear();
            // The 2291 triangles do not divide by 40, so the last batch is cut to 11.
            const Triangles batch(hard.begin() + i, hard.begin() + std::min(i + batchSize, hard.size()));
            ASSERT_TRUE(walk.drawsLikeTheWalk(batch, "hard triangles from " + std::to_string(i), bands));
        }
        // Created anew for each banding, so both bandings get the same random triangles.
        TriangleSource source(20261225);
        for (int b = 0; b < 100; ++b) {
            if (b % 10 == 0)
                walk.clear();
            Triangles batch;
            for (std::size_t i = 0; i < batchSize; ++i)
                batch.push_back(source.next());
            ASSERT_TRUE(walk.drawsLikeTheWalk(batch, "random batch " + std::to_string(b), bands));
        }
    }
}

// Lists every path regardless of the machine; SetUp skips those this CPU does not run.
INSTANTIATE_TEST_SUITE_P(EveryPath, DepthTriangleOnPathTest,
                         ::testing::Values(CpuPath::generic, CpuPath::sse41, CpuPath::avx2, CpuPath::neon,
                                           CpuPath::wasmSimd),
                         [](const auto& info) {
                             // A test's name takes letters and digits alone.
                             return std::string(info.param == CpuPath::sse41      ? "sse41"
                                                : info.param == CpuPath::wasmSimd ? "wasmSimd"
                                                                                  : cpuPathName(info.param));
                         });

TEST_F(DepthTriangleTest, ExtremeCornersDrawTheSameOnEveryPath)
{
    const CpuPath previous = activeCpuPath();
    std::vector<std::uint8_t> genericFrame;
    std::vector<float> genericDepths;
    for (CpuPath path : supportedCpuPaths()) {
        SCOPED_TRACE(cpuPathName(path));
        useCpuPath(path);
        clearFrame();
        clearZBuffer();
        for (const ExtremeCase& c : extremeCases)
            draw(c.corners[0], c.corners[1], c.corners[2]);
        // The generic result is the yardstick for the rest, so this relies on supportedCpuPaths()
        // listing that path first.
        if (path == CpuPath::generic) {
            genericFrame.assign(FrameBuffer, FrameBuffer + frameBytes);
            genericDepths.assign(ZBuffer, ZBuffer + frameBytes);
            continue;
        }
        EXPECT_EQ(std::memcmp(FrameBuffer, genericFrame.data(), frameBytes), 0);
        EXPECT_EQ(std::memcmp(ZBuffer, genericDepths.data(), frameBytes * sizeof(float)), 0);
    }
    // Reached even after a mismatch, because the EXPECT checks above do not leave the function.
    useCpuPath(previous);
}
}
