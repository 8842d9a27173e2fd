// The Gouraud triangle rasterizer: corners sorted by row, edge and shade
// slopes once per triangle, then one span per row of the frame with the
// triangle's one shade step across it.
#include "raster/shaded_triangle.h"

#include <algorithm>

#include "display/frame.h"
#include "raster/corner_order.h"
#include "raster/fill_bytes.h"
#include "raster/fixed.h"

namespace {
// Where the edge walk stands on the current row: the two edge columns and the
// shade at the left edge, in 16.16.
struct ShadedWalk {
    Fixed leftX;
    Fixed rightX;
    Fixed leftShade;
};
constexpr int lastColumn = frameWidth - 1;
constexpr Fixed justUnderHalf = 0x7FFF;  // starts the right edge of an unclipped top just under half a column on

// The 32-bit sums, differences and products of the edge arithmetic. A triangle
// within 32767 columns and a few thousand rows of the frame never leaves the
// range; one further out wraps as 32 bits do, without undefined behaviour, and
// draws only what the row count and the span clipping let through.
constexpr Fixed add32(Fixed a, Fixed b)
{
    return Fixed(std::uint32_t(a) + std::uint32_t(b));
}
constexpr Fixed sub32(Fixed a, Fixed b)
{
    return Fixed(std::uint32_t(a) - std::uint32_t(b));
}
constexpr Fixed mul32(Fixed a, Fixed b)
{
    return Fixed(std::uint32_t(a) * std::uint32_t(b));
}
// Truncating division of a nonzero divisor; -2147483648 / -1 wraps to itself.
constexpr Fixed div32(Fixed a, Fixed b)
{
    return b == -1 ? sub32(0, a) : a / b;
}

// The slope per row of an edge or of the shade along it, over rows > 0.
Fixed slope(std::int32_t change, std::int32_t rows)
{
    return div32(toFixed(change), rows);
}

// Fills columns x0 to x1 of one row from shade, stepping it by step.
// x0 and x1 are signed 16-bit columns and may lie anywhere: the columns off the
// frame are cut without being walked. A span whose right end lies left of its
// left end (the crossing tip of a tall, thin triangle) draws nothing.
inline void drawShadedSpan(std::uint8_t* row, int x0, int x1, Fixed shade, Fixed step)
{
    if (x0 > lastColumn || x1 < 0)
        return;
    if (x0 < 0) {
        // One multiplication brings the shade to column 0; off-frame columns are never walked.
        shade = sub32(shade, mul32(step, x0));
        x0 = 0;
    }
    if (x1 > lastColumn)
        x1 = lastColumn;
    if (x1 < x0)
        return;
    if (x1 - x0 <= 1) {
        // Adjacent ends make one pixel, not two.
        row[x0] = paletteIndex(shade);
        return;
    }
    if (step == 0) {
        // One shade across the row: every column, the repeated last one too, is the same byte.
        fillBytes(row + x0, paletteIndex(shade), x1 - x0 + 1);
        return;
    }
    for (int x = x0; x < x1; ++x) {
        row[x] = paletteIndex(shade);
        shade = add32(shade, step);
    }
    row[x1] = row[x1 - 1];
}

// The slopes by which the walk advances leftX, leftShade and rightX each row.
struct EdgeSlopes {
    Fixed left;
    Fixed leftShade;
    Fixed right;
};

// Moves the walk rows rows down without drawing them.
void stepRows(ShadedWalk& walk, const EdgeSlopes& slopes, std::int32_t rows)
{
    walk.leftX = add32(walk.leftX, mul32(rows, slopes.left));
    walk.rightX = add32(walk.rightX, mul32(rows, slopes.right));
    walk.leftShade = add32(walk.leftShade, mul32(rows, slopes.leftShade));
}

// Walks rows rows down from firstRow, drawing those within the band, and
// leaves the walk below the last of them. The caller has cut the count so
// that every row walked lies within 0..479; with no rows no row start is
// looked up.
void walkRows(std::int32_t firstRow, std::int32_t rows, const EdgeSlopes& slopes, Fixed step, const RowBand& band,
              ShadedWalk& walk)
{
    if (rows <= 0)
        return;
    const std::int32_t above = std::clamp(band.first - firstRow, 0, rows);
    const std::int32_t end = std::clamp(band.last + 1 - firstRow, above, rows);
    // The walk is stepped in a copy of its own: the span's byte stores could
    // alias the caller's record and would reload it on every row.
    ShadedWalk at = walk;
    stepRows(at, slopes, above);
    if (above < end) {
        std::uint8_t* row = FrameBuffer + RowOffsetTable[firstRow + above];
        for (std::int32_t i = above; i < end; ++i) {
            // The span ends are the upper 16 bits of the edge columns as signed numbers:
            // a 32-bit value shifted right by 16 always lies within -32768..32767.
            drawShadedSpan(row, fixedFloor(at.leftX), fixedFloor(at.rightX), at.leftShade, step);
            at.rightX = add32(at.rightX, slopes.right);
            at.leftX = add32(at.leftX, slopes.left);
            at.leftShade = add32(at.leftShade, slopes.leftShade);
            row += frameWidth;
        }
    }
    stepRows(at, slopes, rows - end);
    walk = at;
}

// Cuts a part's row count where the part runs past the bottom row.
std::int32_t rowsAboveBottom(std::int32_t rows, std::int32_t lastY)
{
    return lastY > frameHeight ? sub32(rows, sub32(lastY, frameHeight)) : rows;
}

bool outOfFixedRange(std::int32_t x)
{
    return x > 32767 || x < -32768;
}
}

void drawShadedTriangle(const ShadedPoint* const corners[3], const RowBand& band)
{
    ShadedWalk walk;
    // Top, middle and bottom by row; this tree settles which corner is which where rows are equal.
    const auto [top, middle, bottom] = orderByRow(corners);
    const ShadedPoint& T = *top;
    const ShadedPoint& M = *middle;
    const ShadedPoint& B = *bottom;

    if (T.y > frameHeight || B.y < 0)
        return;
    // The rows drawn lie within T.y to B.y - 1.
    if (T.y > band.last || B.y <= band.first)
        return;
    const std::int32_t x0 = corners[0]->x, x1 = corners[1]->x, x2 = corners[2]->x;
    if ((x0 < 0 && x1 < 0 && x2 < 0) || (x0 >= frameWidth && x1 >= frameWidth && x2 >= frameWidth))
        return;
    // 16.16 holds columns from -32768 to 32767 only.
    if (outOfFixedRange(x0) || outOfFixedRange(x1) || outOfFixedRange(x2))
        return;
    if (B.y == T.y)
        return;

    const std::int32_t dTB = sub32(B.y, T.y);
    const std::int32_t dTM = sub32(M.y, T.y);
    const std::int32_t dMB = sub32(B.y, M.y);
    const Fixed xsTB = slope(B.x - T.x, dTB);
    const Fixed csTB = slope(sub32(B.shade, T.shade), dTB);
    Fixed xsMB = 0, csMB = 0, xsTM = 0, csTM = 0;
    if (dMB != 0) {
        xsMB = slope(B.x - M.x, dMB);
        csMB = slope(sub32(B.shade, M.shade), dMB);
    }
    if (dTM != 0) {
        xsTM = slope(M.x - T.x, dTM);
        csTM = slope(sub32(M.shade, T.shade), dTM);
    }

    EdgeSlopes slopes;
    Fixed step;
    std::int32_t rows;
    std::int32_t firstRow;

    if (dTM == 0) {
        // Flat top: the top row runs from one upper corner to the other, with neither
        // the half column on the right nor the widened middle row of a pointed top.
        if (T.x < M.x) {
            slopes = {xsTB, csTB, xsMB};
            step = div32(sub32(toFixed(M.shade), toFixed(T.shade)), M.x - T.x);
            walk.leftX = toFixed(T.x);
            walk.rightX = toFixed(M.x);
            walk.leftShade = toFixed(T.shade);
        } else {
            slopes = {xsMB, csMB, xsTB};
            step = M.x == T.x ? 0 : div32(toFixed(sub32(M.shade, T.shade)), M.x - T.x);
            walk.leftX = toFixed(M.x);
            walk.rightX = toFixed(T.x);
            walk.leftShade = toFixed(M.shade);
        }
        rows = dMB;
        firstRow = T.y;
        if (T.y < 0) {
            const std::int32_t k = sub32(0, T.y);
            stepRows(walk, slopes, k);
            rows = sub32(rows, k);
            firstRow = 0;
        }
        walkRows(firstRow, rowsAboveBottom(rows, B.y), slopes, step, band, walk);
        return;
    }

    // The long edge's column on the middle row, relative to the top corner.
    const std::int32_t xm = fixedFloor(mul32(xsTB, dTM));
    const bool middleOnLeft = xsTM < xsTB;
    // The width of the middle row plus 2; negative only for corners the 16.16 slopes cannot follow.
    const std::int32_t w = middleOnLeft ? T.x + xm - M.x + 2 : M.x - T.x - xm + 2;
    if (w < 0)
        return;
    if (w == 0)
        step = 0;
    else if (middleOnLeft)
        step = div32(add32(sub32(mul32(csTB, dTM), toFixed(M.shade)), toFixed(T.shade)), w);
    else
        step = div32(sub32(toFixed(sub32(M.shade, T.shade)), mul32(csTB, dTM)), w);

    if (M.y < 0) {
        // The upper part lies wholly above the frame: start the lower part on row 0.
        const std::int32_t k = sub32(0, T.y);
        const std::int32_t j = sub32(0, M.y);
        if (middleOnLeft) {
            walk.leftX = add32(toFixed(M.x), mul32(j, xsMB));
            walk.leftShade = add32(toFixed(M.shade), mul32(j, csMB));
            walk.rightX = add32(toFixed(T.x), mul32(k, xsTB));
            slopes = {xsMB, csMB, xsTB};
        } else {
            walk.leftX = add32(toFixed(T.x), mul32(k, xsTB));
            walk.leftShade = add32(toFixed(T.shade), mul32(k, csTB));
            walk.rightX = add32(toFixed(M.x), mul32(j, xsMB));
            slopes = {xsTB, csTB, xsMB};
        }
        walkRows(0, rowsAboveBottom(B.y, B.y), slopes, step, band, walk);
        return;
    }

    slopes = middleOnLeft ? EdgeSlopes{xsTM, csTM, xsTB} : EdgeSlopes{xsTB, csTB, xsTM};
    const bool middleBelowFrame = M.y > frameHeight;
    rows = middleBelowFrame ? sub32(frameHeight, T.y) : dTM;
    if (T.y < 0) {
        // One multiplication per value brings the edges to row 0; the rows above are never walked.
        const std::int32_t k = sub32(0, T.y);
        walk = {toFixed(T.x), toFixed(T.x), toFixed(T.shade)};
        stepRows(walk, slopes, k);
        rows = sub32(rows, k);
        firstRow = 0;
    } else {
        walk.leftX = toFixed(T.x);
        walk.rightX = add32(toFixed(T.x), justUnderHalf);
        walk.leftShade = toFixed(T.shade);
        firstRow = T.y;
    }
    walkRows(firstRow, rows, slopes, step, band, walk);
    if (dMB == 0 || middleBelowFrame)
        return;

    // The lower part carries on from where the upper part left the edges.
    if (middleOnLeft) {
        slopes.left = xsMB;
        slopes.leftShade = csMB;
    } else {
        slopes.right = xsMB;
    }
    walkRows(M.y, rowsAboveBottom(dMB, B.y), slopes, step, band, walk);
}
