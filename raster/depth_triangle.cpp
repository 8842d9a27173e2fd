// The z-buffered polygon rasterizer: corners sorted by row, then each row the
// triangle reaches on the frame gathered from the three edges and filled at
// once as one span, with a reciprocal-depth test against the ZBuffer. Only
// the rows and columns a triangle can reach on the frame are visited; what
// lies off the frame is stepped over with exactly the values a walk through
// it would have produced.
#include "raster/depth_triangle.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "raster/corner_order.h"
#include "raster/cpu_path.h"
#include "raster/depth_span.h"
#include "raster/fixed.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {
struct SpanEnd {
    std::int32_t x;  // a whole column, within ±32768
    float shade;     // a whole grey level
    float invDepth;
};

// The points the edges recorded on one row: the leftmost and the rightmost.
// An edge records at most one point on a row (two on a flat row), and every
// point of a row is known once the three edges have been stepped to it, so a
// row is gathered and filled before the next one: the edges never go through
// a table of rows, and nothing of one triangle is left for the next.
struct EdgeRow {
    std::int32_t points = 0;  // 0, 1, or 2 for two points or more
    SpanEnd left{};
    SpanEnd right{};

    // Keeps the extreme columns of the row: a point between the ends, or on
    // one of them, is dropped, except that the second point of a row always
    // becomes its right end.
    void addEdgePoint(const SpanEnd& p)
    {
        if (points == 0) {
            points = 1;
            left = p;
        } else if (points == 2) {
            if (p.x < left.x)
                left = p;
            else if (p.x > right.x)
                right = p;
        } else {
            points = 2;
            if (p.x < left.x) {
                right = left;
                left = p;
            } else {
                right = p;
            }
        }
    }
};

constexpr std::int32_t lastRow = frameHeight - 1;
constexpr std::int32_t lastColumn = frameWidth - 1;
// The widest corner column drawn. Every column an edge records lies between
// two corners' columns, so it converts to an integer without a range test, and
// a span steps over at most 32768 columns to reach the frame.
constexpr float columnReach = 32767;
// Shades within this many grey levels of 0 stay far inside the integer range
// all along an edge or a span, which then truncates them without a range test;
// a triangle with a corner beyond it takes the saturating truncToInt instead,
// which gives the same integer wherever the plain conversion is defined.
constexpr std::int32_t plainShadeReach = 1 << 24;

bool plainShade(std::int32_t shade)
{
    return shade >= -plainShadeReach && shade <= plainShadeReach;
}

template <bool plain>
std::int32_t wholeShade(float shade)
{
    return plain ? std::int32_t(shade) : truncToInt(double(shade));
}

// One edge, from its upper corner a to its lower corner c, and the rows of the
// frame it records. The walk runs in double, and the value on the k-th row
// below the upper corner is formed from that corner as a + k × step: one
// rounding, never k accumulated ones. So the first row on the frame gets, with
// one product, the value a walk down from a corner far above the frame would
// bring to it, and the walk stops at the triangle's lowest row on the frame
// however far down the lower corner lies. The steps divide by the difference
// of the truncated rows, and x starts at the corner's own column with no
// correction for the fraction of its row.
struct Edge {
    const DepthPoint* a;
    const DepthPoint* c;
    bool flat;           // a horizontal edge: both corners recorded on its one row
    std::int64_t first;  // the upper corner's truncated row, where k = 0
    std::int32_t top;    // the rows recorded, none when top > bottom
    std::int32_t bottom;
    double x0, z0, s0;  // the upper corner's values, as the walk adds to them
    double dx = 0;
    double dz = 0;
    double ds = 0;

    [[gnu::always_inline]] Edge(const DepthPoint& upper, const DepthPoint& lower, std::int32_t lowestRow)
        : a(&upper), c(&lower), x0(upper.x), z0(upper.invDepth), s0(upper.shade)
    {
        flat = a->y == c->y;
        if (flat) {
            // A flat row above the frame records nothing, even at -0.5.
            first = a->y < 0 ? lowestRow + 1 : truncToInt(double(a->y));
            top = std::int32_t(std::min<std::int64_t>(first, lowestRow + 1));
            bottom = top;
            return;
        }
        first = truncToInt(double(a->y));
        const std::int64_t n = std::int64_t(truncToInt(double(c->y))) - first;
        top = std::int32_t(std::max<std::int64_t>(first, 0));
        // The rows below the upper corner's that lie above the lower corner's y.
        const double below = double(c->y);
        if (top > lowestRow || !(double(top) < below)) {
            bottom = top - 1;
            return;
        }
        if (below > double(lowestRow)) {
            bottom = lowestRow;
        } else {
            // Here top < below <= lowestRow, so the lower corner's row is on the frame.
            const std::int32_t whole = std::int32_t(below);
            bottom = double(whole) < below ? whole : whole - 1;
        }
        if (n != 0) {
            dx = double(c->x) - double(a->x);
            dz = double(c->invDepth) - double(a->invDepth);
            ds = double(c->shade) - double(a->shade);
            // A quotient by 1 is its dividend exactly, and one by a power of two
            // the product with its exact reciprocal, rounded once as the
            // quotient is; the small triangles of a dense mesh mostly have
            // edges one, two or four rows long.
            if (n > 0 && (n & (n - 1)) == 0) {
                if (n != 1) {
                    const double reciprocal =
                        std::bit_cast<double>(std::uint64_t(1023 - std::countr_zero(std::uint64_t(n))) << 52);
                    dx *= reciprocal;
                    dz *= reciprocal;
                    ds *= reciprocal;
                }
            } else {
                dx /= double(n);
                dz /= double(n);
                ds /= double(n);
            }
        }
    }

    template <bool plain>
    static SpanEnd point(float x, float shade, float invDepth)
    {
#if defined(__wasm__)
        // WebAssembly truncates a float to a whole float in one instruction,
        // where its conversion to an integer also tests the range; a plain
        // shade fits an integer, so the two give the same float.
        if (plain)
            return {std::int32_t(x), __builtin_truncf(shade), invDepth};
#endif
        return {std::int32_t(x), float(wholeShade<plain>(shade)), invDepth};
    }

    // The point of a sloped edge on row y, one of the rows it records.
    template <bool plain>
    SpanEnd pointOn(std::int32_t y) const
    {
        const double k = double(y - first);
        return point<plain>(float(x0 + k * dx), float(s0 + k * ds), float(z0 + k * dz));
    }

    // Records the edge's points on row y, which lies on the frame.
    template <bool plain>
    [[gnu::always_inline]] void addPointsTo(EdgeRow& row, std::int32_t y) const
    {
        if (y < top || y > bottom)
            return;
        if (flat) {
            row.addEdgePoint(point<plain>(a->x, float(a->shade), a->invDepth));
            row.addEdgePoint(point<plain>(c->x, float(c->shade), c->invDepth));
            return;
        }
        row.addEdgePoint(pointOn<plain>(y));
    }
};

// Stands in for row 0's pixels, which are never drawn: a span on row 0 writes
// its shades here, so the pixel loop keeps no test of its own for the row.
std::uint8_t unplottedRow[frameWidth];

// The columns from x to end of a span whose shades reach beyond the range
// the span kernel converts without a test, one column at a time.
void fillFarShadeColumns(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s,
                         float dz, float ds)
{
    for (; x <= end; ++x) {
        depthPixel(pixels[x], depths[x], z, truncToInt(double(s)));
        stepColumn(z, s, dz, ds);
    }
}

// The pixel rule: nearer than what the ZBuffer holds, and in front of the eye,
// the pixel takes the shade's low byte and the ZBuffer its depth. Column 0 and
// row 0 are never drawn (the frame's plotted pixels exclude them), yet their
// depth is kept all the same. Both ends of the span are included.
// The span runs from column xl, with depth z and shade s, to column xr,
// stepping by dz and ds, and reaches the frame (xr >= 0, xl <= 639).
template <bool plain>
void walkSpan(std::int32_t y, std::int32_t xl, std::int32_t xr, float z, float s, float dz, float ds)
{
    std::uint8_t* const pixels = y > 0 ? FrameBuffer + RowOffsetTable[y] : unplottedRow;
    float* const depths = ZBuffer + y * frameWidth;
    // Shade and depth step as 32-bit floats, each sum rounded once, so the
    // columns left of the frame are stepped over by the same additions, just
    // without their pixels.
    std::int32_t x = xl;
    for (; x < 0; ++x)
        stepColumn(z, s, dz, ds);
    const std::int32_t end = std::min(xr, lastColumn);
    if (x == 0) {
        if (passesDepthTest(z, depths[0]))
            depths[0] = z;
        stepColumn(z, s, dz, ds);
        ++x;
    }
    noteDepthsWritten(y, std::max(xl, 0), end);
    if (x > end)
        return;
    if (plain)
        fillDepthSpan(pixels, depths, x, end, z, s, dz, ds);
    else
        fillFarShadeColumns(pixels, depths, x, end, z, s, dz, ds);
}

// A span's steps: the difference of its ends over its columns, in double
// rounded to a float.
template <bool plain>
void fillSpan(std::int32_t y, const EdgeRow& row, std::int32_t xl, std::int32_t xr)
{
    const std::int32_t d = xr - xl;
    float dz = 0;
    float ds = 0;
    if (d == 1) {
        dz = float(double(row.right.invDepth) - double(row.left.invDepth));
        ds = float(double(row.right.shade) - double(row.left.shade));
    } else if (d != 0) {
        dz = spanStep(double(row.right.invDepth) - double(row.left.invDepth), d);
        ds = spanStep(double(row.right.shade) - double(row.left.shade), d);
    }
    walkSpan<plain>(y, xl, xr, row.left.invDepth, row.left.shade, dz, ds);
}

template <bool plain>
void fillRow(std::int32_t y, const EdgeRow& row)
{
    const std::int32_t xl = row.left.x;
    if (row.points == 1) {
        const float z = row.left.invDepth;
        if (xl < 0 || xl > lastColumn)
            return;
        noteDepthsWritten(y, xl, xl);
        float& stored = ZBuffer[y * frameWidth + xl];
        if (passesDepthTest(z, stored)) {
            stored = z;
            if (y > 0 && xl > 0)
                FrameBuffer[RowOffsetTable[y] + xl] = std::uint8_t(truncToInt(double(row.left.shade)));
        }
        return;
    }
    const std::int32_t xr = row.right.x;
    if (xr < 0 || xl > lastColumn)
        return;
    fillSpan<plain>(y, row, xl, xr);
}

// Every row of the frame between the triangle's highest and lowest, gathered
// from the edges in the order they are walked (top to middle, middle to
// bottom, top to bottom), which decides among points of the same column.
template <bool plain>
void gatherAndFillRow(const Edge& upper, const Edge& lower, const Edge& tall, std::int32_t y)
{
    EdgeRow row;
    upper.addPointsTo<plain>(row, y);
    lower.addPointsTo<plain>(row, y);
    tall.addPointsTo<plain>(row, y);
    if (row.points)
        fillRow<plain>(y, row);
}

template <bool plain>
void fillRows(const Edge& upper, const Edge& lower, const Edge& tall, std::int32_t highest, std::int32_t lowest)
{
    for (std::int32_t y = highest; y <= lowest; ++y)
        gatherAndFillRow<plain>(upper, lower, tall, y);
}

// Rows four at a time, one to a lane of vectors of doubles and floats. Every
// lane operation is the IEEE operation the scalar code makes (products, sums
// and quotients of doubles, each rounded once, and the same conversions), so
// each lane holds exactly the bits that row gets one row at a time. The
// span's steps are the quotients themselves, which spanStep rounds to the same
// float. Lanes past an edge's last row, which are never drawn, stay within a
// few steps of its lower corner, so their conversions to integers stay in range.
constexpr int rowLanes = 4;
using LaneDoubles = double __attribute__((vector_size(rowLanes * sizeof(double))));
using LaneFloats = float __attribute__((vector_size(rowLanes * sizeof(float))));
using LaneInts = std::int32_t __attribute__((vector_size(rowLanes * sizeof(std::int32_t))));

// An edge's values in every lane.
struct LaneEdge {
    LaneDoubles first, x, dx, z, dz, s, ds;

    explicit LaneEdge(const Edge& e)
        : first(LaneDoubles{} + double(e.first)), x(LaneDoubles{} + e.x0), dx(LaneDoubles{} + e.dx),
          z(LaneDoubles{} + e.z0), dz(LaneDoubles{} + e.dz), s(LaneDoubles{} + e.s0), ds(LaneDoubles{} + e.ds)
    {
    }
};

// By reference: a vector of four doubles passed by value has another ABI with
// AVX than without, which clang warns of (-Wpsabi) in the generic build.
[[gnu::always_inline]] inline LaneFloats rounded(const LaneDoubles& v)
{
    return __builtin_convertvector(v, LaneFloats);
}

// The rows of a triangle with plain shades and at most one flat short edge.
// Each of its rows on the frame holds two points, the tall edge's second: the
// upper edge's above the middle corner and the lower edge's below it. Only
// one row may hold more, or points of the flat edge, and it is gathered as
// any row is: the row both short edges reach, where the middle corner lies
// inside a row, or the row of the flat edge. On a row of two, the tall edge's
// point is the left end only where its column is smaller.
struct LaneRows {
    std::int32_t gathered;   // the one row gathered from the edges, or -1
    std::int32_t upperLast;  // the last row that takes the upper edge's point, or -1
    std::int32_t last;       // the last row the lanes run to

    LaneRows(const Edge& upper, const Edge& lower, const Edge& tall, std::int32_t lowest)
    {
        const std::int32_t bothFirst = std::max(upper.top, lower.top);
        gathered = lower.flat ? lower.top : bothFirst <= std::min(upper.bottom, lower.bottom) ? bothFirst : -1;
        upperLast = upper.flat ? -1 : upper.bottom;
        last = gathered <= lowest ? std::max(tall.bottom, gathered) : tall.bottom;
    }
};

// The spans of the rowLanes rows from y, each from its lane of the ends'
// columns, the left end's depth and shade, and the steps.
template <typename Ints, typename Floats>
[[gnu::always_inline]] inline void fillLaneSpans(const Edge& upper, const Edge& lower, const Edge& tall,
                                                 const LaneRows& rows, std::int32_t y, const Ints& xl, const Ints& xr,
                                                 const Floats& zl, const Floats& sl, const Floats& dz, const Floats& ds)
{
    for (int i = 0; i < rowLanes && y + i <= rows.last; ++i) {
        if (y + i == rows.gathered)
            gatherAndFillRow<true>(upper, lower, tall, y + i);
        else if (y + i <= tall.bottom && xr[i] >= 0 && xl[i] <= lastColumn)
            walkSpan<true>(y + i, xl[i], xr[i], zl[i], sl[i], dz[i], ds[i]);
    }
}

[[gnu::always_inline]] inline void fillRowsInLanes(const Edge& upper, const Edge& lower, const Edge& tall,
                                                   std::int32_t highest, std::int32_t lowest)
{
    const LaneRows rows(upper, lower, tall, lowest);
    const LaneEdge u(upper);
    const LaneEdge l(lower);
    const LaneEdge t(tall);
    for (std::int32_t y = highest; y <= rows.last; y += rowLanes) {
        const LaneDoubles row = double(y) + LaneDoubles{0, 1, 2, 3};
        // The rows below the upper edge's take the lower edge's point.
        const auto onUpper = row <= double(rows.upperLast);
        const LaneDoubles k = row - (onUpper ? u.first : l.first);
        const LaneDoubles kTall = row - t.first;
        const LaneFloats ex = rounded((onUpper ? u.x : l.x) + k * (onUpper ? u.dx : l.dx));
        const LaneFloats es = rounded((onUpper ? u.s : l.s) + k * (onUpper ? u.ds : l.ds));
        const LaneFloats ez = rounded((onUpper ? u.z : l.z) + k * (onUpper ? u.dz : l.dz));
        const LaneFloats tx = rounded(t.x + kTall * t.dx);
        const LaneFloats ts = rounded(t.s + kTall * t.ds);
        const LaneFloats tz = rounded(t.z + kTall * t.dz);
        const LaneInts eColumn = __builtin_convertvector(ex, LaneInts);
        const LaneInts tColumn = __builtin_convertvector(tx, LaneInts);
        const LaneFloats eShade = __builtin_convertvector(__builtin_convertvector(es, LaneInts), LaneFloats);
        const LaneFloats tShade = __builtin_convertvector(__builtin_convertvector(ts, LaneInts), LaneFloats);
        const LaneInts tallLeft = tColumn < eColumn;
        const LaneInts xl = tallLeft ? tColumn : eColumn;
        const LaneInts xr = tallLeft ? eColumn : tColumn;
        const LaneFloats zl = tallLeft ? tz : ez;
        const LaneFloats zr = tallLeft ? ez : tz;
        const LaneFloats sl = tallLeft ? tShade : eShade;
        const LaneFloats sr = tallLeft ? eShade : tShade;
        // The steps of fillSpan: the quotient by 1 is the difference itself,
        // and a span of one column has none.
        const LaneInts d = xr - xl;
        const LaneDoubles columns = __builtin_convertvector(d == 0 ? LaneInts{} + 1 : d, LaneDoubles);
        const LaneFloats zStep = __builtin_convertvector(
            (__builtin_convertvector(zr, LaneDoubles) - __builtin_convertvector(zl, LaneDoubles)) / columns,
            LaneFloats);
        const LaneFloats sStep = __builtin_convertvector(
            (__builtin_convertvector(sr, LaneDoubles) - __builtin_convertvector(sl, LaneDoubles)) / columns,
            LaneFloats);
        const LaneFloats dz = d == 0 ? LaneFloats{} : zStep;
        const LaneFloats ds = d == 0 ? LaneFloats{} : sStep;
        fillLaneSpans(upper, lower, tall, rows, y, xl, xr, zl, sl, dz, ds);
    }
}

// The lanes as wide as the CPU runs them: the same operations, so the same bits.
void fillRowsInLanesGeneric(const Edge& upper, const Edge& lower, const Edge& tall, std::int32_t highest,
                            std::int32_t lowest)
{
    fillRowsInLanes(upper, lower, tall, highest, lowest);
}

#if defined(__x86_64__)
[[gnu::target("sse4.1"), gnu::flatten]] void fillRowsInLanesSse41(const Edge& upper, const Edge& lower,
                                                                  const Edge& tall, std::int32_t highest,
                                                                  std::int32_t lowest)
{
    fillRowsInLanes(upper, lower, tall, highest, lowest);
}

[[gnu::target("avx2"), gnu::flatten]] void fillRowsInLanesAvx2(const Edge& upper, const Edge& lower, const Edge& tall,
                                                               std::int32_t highest, std::int32_t lowest)
{
    fillRowsInLanes(upper, lower, tall, highest, lowest);
}
#endif

#if defined(__wasm_simd128__)
// The lanes in WebAssembly's 128-bit values: two rows to a vector of doubles,
// the four rows' floats in one vector, with the same IEEE operations as the
// lanes above and so the same bits. Two rows in order lie both on the upper
// edge, both on the lower, or the first on the upper and the second on the
// lower; the short edges' values are laid out once for each of the three, and
// a pair of rows takes its own by the count of its rows below the upper edge.
struct WasmEdgePair {
    v128_t first, x, dx, z, dz, s, ds;

    // Row 0 of the pair on edge a, row 1 on edge b.
    WasmEdgePair(const Edge& a, const Edge& b)
        : first(wasm_f64x2_make(double(a.first), double(b.first))), x(wasm_f64x2_make(a.x0, b.x0)),
          dx(wasm_f64x2_make(a.dx, b.dx)), z(wasm_f64x2_make(a.z0, b.z0)), dz(wasm_f64x2_make(a.dz, b.dz)),
          s(wasm_f64x2_make(a.s0, b.s0)), ds(wasm_f64x2_make(a.ds, b.ds))
    {
    }
};

// A value at the rows k below an edge's first: v + k × step, rounded once each.
[[gnu::always_inline]] inline v128_t edgeValue(v128_t v, v128_t k, v128_t step)
{
    return wasm_f64x2_add(v, wasm_f64x2_mul(k, step));
}

// Four rows' doubles, two to a vector, rounded to floats in one vector.
[[gnu::always_inline]] inline v128_t roundedRows(v128_t first, v128_t second)
{
    return wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(first), wasm_f32x4_demote_f64x2_zero(second), 0, 1, 4, 5);
}

// Floats that hold whole numbers within ±2^22, as integers: added to
// 1.5 × 2^23 each lies in the binade where the spacing is 1, exactly, and its
// low bits count from there.
[[gnu::always_inline]] inline v128_t wholeToInts(v128_t whole)
{
    const v128_t offset = wasm_f32x4_splat(0x1.8p23f);
    return wasm_i32x4_sub(wasm_f32x4_add(whole, offset), offset);
}

// The differences of the right and left ends' floats of rows 0 and 1 and of
// rows 2 and 3, in double.
struct RowDifferences {
    v128_t low, high;

    RowDifferences(v128_t right, v128_t left)
        : low(wasm_f64x2_sub(wasm_f64x2_promote_low_f32x4(right), wasm_f64x2_promote_low_f32x4(left))),
          high(wasm_f64x2_sub(wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(right, right, 2, 3, 2, 3)),
                              wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(left, left, 2, 3, 2, 3))))
    {
    }
};

// spanStep's test in four lanes at once: where the four products of the
// differences with their columns' reciprocals are all zeros or normal floats
// far enough from a float's rounding boundary, each rounds to the float its
// quotient rounds to. The test reads the doubles' bits in 32-bit halves: the
// low holds the bits a float drops below bit 29, the high the exponent.
[[gnu::always_inline]] inline v128_t roundAsQuotients(v128_t low, v128_t high)
{
    const v128_t lowWords = wasm_i32x4_shuffle(low, high, 0, 2, 4, 6);
    const v128_t highWords = wasm_i32x4_shuffle(low, high, 1, 3, 5, 7);
    constexpr std::int32_t half = 0x10000000;
    constexpr std::int32_t margin = 16;
    const v128_t fromHalf =
        wasm_i32x4_sub(wasm_v128_and(lowWords, wasm_i32x4_splat(0x1fffffff)), wasm_i32x4_splat(half - margin));
    // Unsigned, fromHalf > 2 × margin.
    const v128_t farFromHalf =
        wasm_i32x4_eq(wasm_u32x4_min(fromHalf, wasm_i32x4_splat(2 * margin + 1)), wasm_i32x4_splat(2 * margin + 1));
    const v128_t exponent = wasm_v128_and(highWords, wasm_i32x4_splat(0x7ff00000));
    const v128_t normal = wasm_v128_and(wasm_i32x4_gt(exponent, wasm_i32x4_splat((1023 - 125) << 20)),
                                        wasm_i32x4_lt(exponent, wasm_i32x4_splat((1023 + 126) << 20)));
    const v128_t zero = wasm_i32x4_eq(wasm_v128_or(lowWords, wasm_v128_and(highWords, wasm_i32x4_splat(0x7fffffff))),
                                      wasm_i32x4_splat(0));
    return wasm_v128_or(wasm_v128_and(farFromHalf, normal), zero);
}

// The steps of four spans, each difference over its columns (whole floats of
// 1 or more) in double rounded to a float, as spanStep gives them: by the
// reciprocals where that is provably the quotient, else by division.
[[gnu::always_inline]] inline void spanSteps(v128_t columns, const RowDifferences& z, const RowDifferences& s,
                                             v128_t& dz, v128_t& ds)
{
    const v128_t count = wholeToInts(columns);
    if (wasm_i32x4_all_true(wasm_i32x4_lt(count, wasm_i32x4_splat(reciprocalCount)))) {
        const v128_t low =
            wasm_v128_load64_lane(&spanReciprocals[wasm_i32x4_extract_lane(count, 1)],
                                  wasm_v128_load64_zero(&spanReciprocals[wasm_i32x4_extract_lane(count, 0)]), 1);
        const v128_t high =
            wasm_v128_load64_lane(&spanReciprocals[wasm_i32x4_extract_lane(count, 3)],
                                  wasm_v128_load64_zero(&spanReciprocals[wasm_i32x4_extract_lane(count, 2)]), 1);
        const v128_t zLow = wasm_f64x2_mul(z.low, low);
        const v128_t zHigh = wasm_f64x2_mul(z.high, high);
        const v128_t sLow = wasm_f64x2_mul(s.low, low);
        const v128_t sHigh = wasm_f64x2_mul(s.high, high);
        if (wasm_i32x4_all_true(wasm_v128_and(roundAsQuotients(zLow, zHigh), roundAsQuotients(sLow, sHigh)))) {
            dz = roundedRows(zLow, zHigh);
            ds = roundedRows(sLow, sHigh);
            return;
        }
    }
    const v128_t low = wasm_f64x2_promote_low_f32x4(columns);
    const v128_t high = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(columns, columns, 2, 3, 2, 3));
    dz = roundedRows(wasm_f64x2_div(z.low, low), wasm_f64x2_div(z.high, high));
    ds = roundedRows(wasm_f64x2_div(s.low, low), wasm_f64x2_div(s.high, high));
}

[[gnu::flatten]] void fillRowsInLanesWasmSimd(const Edge& upper, const Edge& lower, const Edge& tall,
                                              std::int32_t highest, std::int32_t lowest)
{
    const LaneRows rows(upper, lower, tall, lowest);
    // By the count of a pair's rows below the upper edge.
    const WasmEdgePair pairs[3] = {{upper, upper}, {upper, lower}, {lower, lower}};
    const WasmEdgePair t(tall, tall);
    for (std::int32_t y = highest; y <= rows.last; y += rowLanes) {
        v128_t e[3][2];  // the short edges' x, shade and depth, two rows to a vector
        v128_t f[3][2];  // the tall edge's
        for (int h = 0; h < 2; ++h) {
            const std::int32_t r = y + 2 * h;
            const WasmEdgePair& p = pairs[int(r > rows.upperLast) + int(r + 1 > rows.upperLast)];
            const v128_t row = wasm_f64x2_make(double(r), double(r + 1));
            const v128_t k = wasm_f64x2_sub(row, p.first);
            const v128_t kTall = wasm_f64x2_sub(row, t.first);
            e[0][h] = edgeValue(p.x, k, p.dx);
            e[1][h] = edgeValue(p.s, k, p.ds);
            e[2][h] = edgeValue(p.z, k, p.dz);
            f[0][h] = edgeValue(t.x, kTall, t.dx);
            f[1][h] = edgeValue(t.s, kTall, t.ds);
            f[2][h] = edgeValue(t.z, kTall, t.dz);
        }
        // Columns and shades truncated toward zero; every lane's column lies
        // within a few steps of the frame's ±32768, its shade within ±2^24,
        // so the whole floats compare as the integers do.
        const v128_t eColumn = wasm_f32x4_trunc(roundedRows(e[0][0], e[0][1]));
        const v128_t tColumn = wasm_f32x4_trunc(roundedRows(f[0][0], f[0][1]));
        const v128_t eShade = wasm_f32x4_trunc(roundedRows(e[1][0], e[1][1]));
        const v128_t tShade = wasm_f32x4_trunc(roundedRows(f[1][0], f[1][1]));
        const v128_t ez = roundedRows(e[2][0], e[2][1]);
        const v128_t tz = roundedRows(f[2][0], f[2][1]);
        const v128_t tallLeft = wasm_f32x4_lt(tColumn, eColumn);
        const v128_t left = wasm_v128_bitselect(tColumn, eColumn, tallLeft);
        const v128_t right = wasm_v128_bitselect(eColumn, tColumn, tallLeft);
        const v128_t zl = wasm_v128_bitselect(tz, ez, tallLeft);
        const v128_t zr = wasm_v128_bitselect(ez, tz, tallLeft);
        const v128_t sl = wasm_v128_bitselect(tShade, eShade, tallLeft);
        const v128_t sr = wasm_v128_bitselect(eShade, tShade, tallLeft);
        // The steps of fillSpan, as in the lanes above. The columns' difference
        // is exact as a float.
        const v128_t d = wasm_f32x4_sub(right, left);
        const v128_t single = wasm_f32x4_eq(d, wasm_f32x4_splat(0));
        const v128_t columns = wasm_v128_bitselect(wasm_f32x4_splat(1), d, single);
        v128_t zSteps, sSteps;
        spanSteps(columns, RowDifferences(zr, zl), RowDifferences(sr, sl), zSteps, sSteps);
        const v128_t dz = wasm_v128_andnot(zSteps, single);
        const v128_t ds = wasm_v128_andnot(sSteps, single);
        alignas(16) std::int32_t xl[rowLanes];
        alignas(16) std::int32_t xr[rowLanes];
        alignas(16) float zLeft[rowLanes];
        alignas(16) float sLeft[rowLanes];
        alignas(16) float zStep[rowLanes];
        alignas(16) float sStep[rowLanes];
        wasm_v128_store(xl, wholeToInts(left));
        wasm_v128_store(xr, wholeToInts(right));
        wasm_v128_store(zLeft, zl);
        wasm_v128_store(sLeft, sl);
        wasm_v128_store(zStep, dz);
        wasm_v128_store(sStep, ds);
        fillLaneSpans(upper, lower, tall, rows, y, xl, xr, zLeft, sLeft, zStep, sStep);
    }
}
#endif

void fillRowsOnPath(const Edge& upper, const Edge& lower, const Edge& tall, std::int32_t highest, std::int32_t lowest)
{
#if defined(__x86_64__)
    if (kernelPath == CpuPath::avx2)
        return fillRowsInLanesAvx2(upper, lower, tall, highest, lowest);
    if (kernelPath == CpuPath::sse41)
        return fillRowsInLanesSse41(upper, lower, tall, highest, lowest);
#endif
#if defined(__wasm_simd128__)
    if (kernelPath == CpuPath::wasmSimd)
        return fillRowsInLanesWasmSimd(upper, lower, tall, highest, lowest);
#endif
    fillRowsInLanesGeneric(upper, lower, tall, highest, lowest);
}

// Rows this far from row 0 keep every row number and lane value exact and in range.
constexpr float laneRowReach = 1 << 30;

bool withinLaneReach(float y)
{
    return y >= -laneRowReach && y <= laneRowReach;
}
}

void drawDepthTriangle(const DepthPoint* const corners[3], const RowBand& band)
{
    const DepthPoint& p0 = *corners[0];
    const DepthPoint& p1 = *corners[1];
    const DepthPoint& p2 = *corners[2];
    const auto [top, middle, bottom] = orderByRow(corners);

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
    // so only those rows of the frame are visited. Row numbers that are not
    // numbers truncate to the most negative row and widen the range upwards,
    // which keeps it a bound whatever order the comparisons gave.
    const std::int32_t r0 = truncToInt(double(p0.y));
    const std::int32_t r1 = truncToInt(double(p1.y));
    const std::int32_t r2 = truncToInt(double(p2.y));
    const std::int32_t highest = std::max(std::min({r0, r1, r2}), band.first);
    const std::int32_t lowest = std::min(std::max({r0, r1, r2}), band.last);
    if (highest > lowest)
        return;

    const Edge upper(*top, *middle, lowest);
    const Edge lower(*middle, *bottom, lowest);
    const Edge tall(*top, *bottom, lowest);
    const bool plain = plainShade(p0.shade) && plainShade(p1.shade) && plainShade(p2.shade);
    // A triangle of a few rows, as most of a dense mesh's are, is cheaper one row at a time.
    if (plain && lowest - highest >= rowLanes && !tall.flat && withinLaneReach(p0.y) && withinLaneReach(p1.y) &&
        withinLaneReach(p2.y))
        fillRowsOnPath(upper, lower, tall, highest, lowest);
    else if (plain)
        fillRows<true>(upper, lower, tall, highest, lowest);
    else
        fillRows<false>(upper, lower, tall, highest, lowest);
}
