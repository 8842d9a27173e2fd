// The z-buffered polygon rasterizer: corners sorted by row, the three edges
// walked into the EdgeTable, then each recorded row filled as one span with
// a reciprocal-depth test against the ZBuffer. Only the rows and columns a
// triangle can reach on the frame are visited; what lies off the frame is
// stepped over with exactly the values a walk through it would have produced.
#include "raster/depth_triangle.h"

#include <algorithm>
#include <cstdint>

#include "raster/fixed.h"

float ZBuffer[frameBytes];

namespace {
struct SpanEnd {
    std::int32_t valid;  // 1 when the end holds a point
    float x;             // a whole column
    float shade;         // a whole grey level
    float invDepth;
};

struct EdgeRow {
    std::int32_t used;  // 1 once any point was recorded on the row
    SpanEnd left;
    SpanEnd right;
};

// One record per screen row: the leftmost and rightmost point the edges of the
// current triangle reached on it. Only the rows the current triangle can reach
// are cleared and read; the others keep what earlier triangles left.
EdgeRow EdgeTable[frameHeight];

constexpr float clearedDepth = 1e-30f;
constexpr std::int32_t lastRow = frameHeight - 1;
constexpr std::int32_t lastColumn = frameWidth - 1;
// The widest corner column drawn. Every column an edge records lies between
// two corners' columns, so it converts to an integer without a range test, and
// a span steps over at most 32768 columns to reach the frame.
constexpr float columnReach = 32767;
// Shades within this many grey levels of 0 stay far inside the integer range
// all along an edge or a span, which then truncates them without a range test;
// a corner beyond it takes the saturating truncToInt instead.
constexpr std::int32_t plainShadeReach = 1 << 24;

bool plainShades(std::int32_t a, std::int32_t b)
{
    return a >= -plainShadeReach && a <= plainShadeReach && b >= -plainShadeReach && b <= plainShadeReach;
}
bool plainShades(float a, float b)
{
    return a >= -plainShadeReach && a <= plainShadeReach && b >= -plainShadeReach && b <= plainShadeReach;
}

template <bool plain>
std::int32_t wholeShade(float shade)
{
    return plain ? std::int32_t(shade) : truncToInt(double(shade));
}

// Keeps the extreme columns of the row: a point between the ends, or on one of
// them, is dropped, except that the second point of a row always becomes its
// right end. The row must lie on the frame.
template <bool plain>
void addEdgePoint(std::int32_t row, float x, float shade, float invDepth)
{
    EdgeRow& r = EdgeTable[row];
    const SpanEnd p{1, float(std::int32_t(x)), float(wholeShade<plain>(shade)), invDepth};
    if (!r.used) {
        r.used = 1;
        r.left = p;
    } else if (r.right.valid) {
        if (p.x < r.left.x)
            r.left = p;
        else if (p.x > r.right.x)
            r.right = p;
    } else if (p.x < r.left.x) {
        r.right = r.left;
        r.left = p;
    } else {
        r.right = p;
    }
}

// The edge walk runs in double, and the value on the k-th row below the upper
// corner is formed from that corner as a + k × step: one rounding, never k
// accumulated ones. So the first row on the frame gets, with one product, the
// value a walk down from a corner far above the frame would bring to it, and
// the walk stops at lastRow however far down the lower corner lies. The steps
// divide by the difference of the truncated rows, and x starts at the corner's
// own column with no correction for the fraction of its row.
template <bool plain>
void walkEdge(const DepthPoint& a, const DepthPoint& c, std::int32_t lowestRow)
{
    if (a.y == c.y) {
        if (a.y < 0)
            return;
        const std::int32_t row = truncToInt(double(a.y));
        if (row > lowestRow)
            return;
        addEdgePoint<plain>(row, a.x, float(a.shade), a.invDepth);
        addEdgePoint<plain>(row, c.x, float(c.shade), c.invDepth);
        return;
    }
    const std::int64_t first = truncToInt(double(a.y));
    const std::int64_t n = std::int64_t(truncToInt(double(c.y))) - first;
    std::int64_t r = std::max<std::int64_t>(first, 0);
    if (r > lowestRow || !(double(r) < double(c.y)))
        return;
    double dx = 0;
    double dz = 0;
    double ds = 0;
    if (n != 0) {
        dx = double(c.x) - double(a.x);
        dz = double(c.invDepth) - double(a.invDepth);
        ds = double(c.shade) - double(a.shade);
        // A quotient by 1 is its dividend exactly; the small triangles of a
        // dense mesh mostly have edges one row long.
        if (n != 1) {
            dx /= double(n);
            dz /= double(n);
            ds /= double(n);
        }
    }
    for (; r <= lowestRow && double(r) < double(c.y); ++r) {
        const double k = double(r - first);
        addEdgePoint<plain>(std::int32_t(r), float(double(a.x) + k * dx), float(double(a.shade) + k * ds),
                            float(double(a.invDepth) + k * dz));
    }
}

void walkEdge(const DepthPoint& a, const DepthPoint& c, std::int32_t lowestRow)
{
    if (plainShades(a.shade, c.shade))
        walkEdge<true>(a, c, lowestRow);
    else
        walkEdge<false>(a, c, lowestRow);
}

// The pixel rule: nearer than what the ZBuffer holds, and in front of the eye,
// the pixel takes the shade's low byte and the ZBuffer its depth. Column 0 and
// row 0 are never drawn (the frame's plotted pixels exclude them), yet their
// depth is kept all the same. Both ends of the span are included.
template <bool plain>
void fillSpan(std::int32_t y, const EdgeRow& row, std::int32_t xl, std::int32_t xr)
{
    std::uint8_t* const pixels = FrameBuffer + RowOffsetTable[y];
    float* const depths = ZBuffer + y * frameWidth;
    const bool plotted = y > 0;
    const std::int32_t d = xr - xl;
    float dz = 0;
    float ds = 0;
    if (d == 1) {
        dz = float(double(row.right.invDepth) - double(row.left.invDepth));
        ds = float(double(row.right.shade) - double(row.left.shade));
    } else if (d != 0) {
        dz = float((double(row.right.invDepth) - double(row.left.invDepth)) / double(d));
        ds = float((double(row.right.shade) - double(row.left.shade)) / double(d));
    }
    // Shade and depth step as 32-bit floats, each sum rounded once, so the
    // columns left of the frame are stepped over by the same additions, just
    // without their pixels.
    float z = row.left.invDepth;
    float s = row.left.shade;
    std::int32_t x = xl;
    for (; x < 0; ++x) {
        s = float(double(s) + double(ds));
        z = float(double(z) + double(dz));
    }
    const std::int32_t end = std::min(xr, lastColumn);
    if (x == 0) {
        if (z > 0 && z > depths[0])
            depths[0] = z;
        s = float(double(s) + double(ds));
        z = float(double(z) + double(dz));
        ++x;
    }
    for (; x <= end; ++x) {
        if (z > 0 && z > depths[x]) {
            depths[x] = z;
            if (plotted)
                pixels[x] = std::uint8_t(wholeShade<plain>(s));
        }
        s = float(double(s) + double(ds));
        z = float(double(z) + double(dz));
    }
}

void fillRow(std::int32_t y, const EdgeRow& row)
{
    const std::int32_t xl = std::int32_t(row.left.x);
    if (!row.right.valid) {
        const float z = row.left.invDepth;
        if (xl < 0 || xl > lastColumn)
            return;
        float& stored = ZBuffer[y * frameWidth + xl];
        if (z > 0 && z > stored) {
            stored = z;
            if (y > 0 && xl > 0)
                FrameBuffer[RowOffsetTable[y] + xl] = std::uint8_t(truncToInt(double(row.left.shade)));
        }
        return;
    }
    const std::int32_t xr = std::int32_t(row.right.x);
    if (xr < 0 || xl > lastColumn)
        return;
    if (plainShades(row.left.shade, row.right.shade))
        fillSpan<true>(y, row, xl, xr);
    else
        fillSpan<false>(y, row, xl, xr);
}
}

void clearZBuffer()
{
    std::fill_n(ZBuffer, frameBytes, clearedDepth);
}

void drawDepthTriangle(const DepthPoint* const corners[3])
{
    const DepthPoint& p0 = *corners[0];
    const DepthPoint& p1 = *corners[1];
    const DepthPoint& p2 = *corners[2];
    const DepthPoint* top;
    const DepthPoint* middle;
    const DepthPoint* bottom;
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

    if (top->y > lastRow || bottom->y < 0)
        return;
    if (p0.x < 0 && p1.x < 0 && p2.x < 0)
        return;
    if (p0.x >= frameWidth && p1.x >= frameWidth && p2.x >= frameWidth)
        return;
    // Written so that a column that is not a number is refused too: its edges
    // would record the most negative column and the span would run from there.
    if (!(p0.x >= -columnReach - 1 && p0.x <= columnReach && p1.x >= -columnReach - 1 && p1.x <= columnReach &&
          p2.x >= -columnReach - 1 && p2.x <= columnReach))
        return;

    // Every row an edge records lies between the truncated rows of its corners,
    // so only those rows of the frame are cleared and filled. Row numbers that
    // are not numbers truncate to the most negative row and widen the range
    // upwards, which keeps it a bound whatever order the comparisons gave.
    const std::int32_t r0 = truncToInt(double(p0.y));
    const std::int32_t r1 = truncToInt(double(p1.y));
    const std::int32_t r2 = truncToInt(double(p2.y));
    const std::int32_t highest = std::max(std::min({r0, r1, r2}), 0);
    const std::int32_t lowest = std::min(std::max({r0, r1, r2}), lastRow);
    for (std::int32_t y = highest; y <= lowest; ++y) {
        EdgeTable[y].used = 0;
        EdgeTable[y].left.valid = 0;
        EdgeTable[y].right.valid = 0;
    }

    walkEdge(*top, *middle, lowest);
    walkEdge(*middle, *bottom, lowest);
    walkEdge(*top, *bottom, lowest);

    for (std::int32_t y = highest; y <= lowest; ++y)
        if (EdgeTable[y].used)
            fillRow(y, EdgeTable[y]);
}
