// The z-buffered polygon rasterizer: corners sorted by row, the three edges
// walked into the EdgeTable, then each recorded row filled as one span with
// a reciprocal-depth test against the ZBuffer.
#include "raster/depth_triangle.h"

#include <algorithm>
#include <cstdint>

#include "raster/fixed.h"
#include "raster/lines.h"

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
// current triangle reached on it. Meaningful only during one drawDepthTriangle.
EdgeRow EdgeTable[frameHeight];

constexpr float clearedDepth = 1e-30f;
// The widest corner column drawn; beyond it the rows could not be walked in reasonable time.
constexpr float columnReach = 32767;

// Keeps the extreme columns of the row: a point between the ends, or on one of
// them, is dropped, except that the second point of a row always becomes its
// right end.
void addEdgePoint(std::int64_t row, float x, float shade, float invDepth)
{
    if (row < 0 || row >= frameHeight)
        return;
    EdgeRow& r = EdgeTable[row];
    const SpanEnd p{1, float(truncToInt(double(x))), float(truncToInt(double(shade))), invDepth};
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
// accumulated ones, so every row gets the value of the walk however far down
// the edge it lies. The steps divide by the difference of the truncated rows,
// and x starts at the corner's own column with no correction for the fraction
// of its row.
void walkEdge(const DepthPoint& a, const DepthPoint& c)
{
    if (a.y == c.y) {
        if (a.y < 0)
            return;
        const std::int64_t row = truncToInt(double(a.y));
        addEdgePoint(row, a.x, float(a.shade), a.invDepth);
        addEdgePoint(row, c.x, float(c.shade), c.invDepth);
        return;
    }
    const std::int64_t first = truncToInt(double(a.y));
    const std::int64_t n = std::int64_t(truncToInt(double(c.y))) - first;
    double dx = 0;
    double dz = 0;
    double ds = 0;
    if (n != 0) {
        dx = (double(c.x) - double(a.x)) / double(n);
        dz = (double(c.invDepth) - double(a.invDepth)) / double(n);
        ds = (double(c.shade) - double(a.shade)) / double(n);
    }
    // Rows below the frame are never recorded, so the walk ends at its last row
    // however far down the lower corner lies.
    for (std::int64_t r = first; r < frameHeight && double(r) < double(c.y); ++r) {
        const double k = double(r - first);
        addEdgePoint(r, float(double(a.x) + k * dx), float(double(a.shade) + k * ds),
                     float(double(a.invDepth) + k * dz));
    }
}

// Nearer than what the ZBuffer holds (and in front of the eye): the pixel is
// plotted and its depth kept. plotPixel leaves column 0 and row 0 undrawn, but
// their depth is kept all the same.
void depthPixel(std::int64_t x, std::int32_t y, float z, std::int32_t shade)
{
    if (x < 0 || x >= frameWidth || !(z > 0))
        return;
    float& stored = ZBuffer[y * frameWidth + x];
    if (z > stored) {
        plotPixel(std::int32_t(x), y, shade);
        stored = z;
    }
}

// Both ends of the span are drawn; shade and depth step as 32-bit floats.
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
        dz = float((double(row.right.invDepth) - double(row.left.invDepth)) / double(d));
        ds = float((double(row.right.shade) - double(row.left.shade)) / double(d));
    }
    float z = row.left.invDepth;
    float s = row.left.shade;
    for (std::int64_t x = xl; x <= xr; ++x) {
        depthPixel(x, y, z, truncToInt(double(s)));
        s = float(double(s) + double(ds));
        z = float(double(z) + double(dz));
    }
}
}

void clearZBuffer()
{
    std::fill_n(ZBuffer, frameBytes, clearedDepth);
}

void drawDepthTriangle(const DepthPoint* const corners[3])
{
    for (EdgeRow& row : EdgeTable) {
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

    if (top->y > frameHeight - 1 || bottom->y < 0)
        return;
    if (p0.x < 0 && p1.x < 0 && p2.x < 0)
        return;
    if (p0.x >= frameWidth && p1.x >= frameWidth && p2.x >= frameWidth)
        return;
    // Written so that a column that is not a number is refused too: its edges
    // would record the most negative column and the span would run from there.
    for (const DepthPoint* p : {&p0, &p1, &p2})
        if (!(p->x >= -columnReach - 1 && p->x <= columnReach))
            return;

    walkEdge(*top, *middle);
    walkEdge(*middle, *bottom);
    walkEdge(*top, *bottom);

    for (std::int32_t y = 0; y < frameHeight; ++y)
        if (EdgeTable[y].used)
            fillRow(y, EdgeTable[y]);
}
