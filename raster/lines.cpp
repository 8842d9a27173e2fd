#include "raster/lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "display/frame.h"
#include "raster/fill_bytes.h"
#include "raster/fixed.h"

namespace {
// Three blocks of 256 bytes: zeros, the identity, 255s. An additive pixel looks
// up (old + amount) and gets the sum clamped to a byte without a branch.
std::uint8_t addClampStorage[3 * 256];
std::uint8_t* const AddClampTable = addClampStorage + 256;  // index -256..511

constexpr int lastColumn = frameWidth - 1;
constexpr int lastRow = frameHeight - 1;

// Each cut puts one end point on a frame edge, and an end point needs at most
// one cut per axis, so four cuts bring any segment in. The bound only makes
// the end of the loop plain for every input; what is still outside after it
// is dropped.
constexpr int maxCuts = 8;

// The one thing the antialiased line does to a pixel: add, saturating at 255.
inline void addTo(std::uint8_t* p, int amount)
{
    *p = AddClampTable[*p + amount];
}

// The solid line's step is a quotient of a column difference times 65536,
// less than 2^26 in size, by its rows, 2 to 480. With m = ceil(2^35 / rows),
// (|a| × m) >> 35 is |a| / rows truncated: the product overshoots a / rows
// by less than 2^26 / 2^35 = 1/512, and a quotient that is not whole lies at
// least 1/rows below the next whole number. So a multiplication stands in
// for the division, with the same bits.
constexpr int stepShift = 35;
std::uint64_t rowReciprocals[frameHeight + 1];

const bool rowReciprocalsMade = [] {
    for (std::uint64_t rows = 1; rows <= frameHeight; ++rows)
        rowReciprocals[rows] = ((std::uint64_t(1) << stepShift) + rows - 1) / rows;
    return true;
}();

// toFixed(dx) / rows, truncated toward zero, for |dx| < 640 and 1 <= rows <= 480.
inline Fixed lineStep(std::int32_t dx, std::int32_t rows)
{
    const std::uint64_t magnitude = std::uint64_t(dx < 0 ? -dx : dx) << fixedShift;
    const Fixed step = Fixed((magnitude * rowReciprocals[rows]) >> stepShift);
    return dx < 0 ? -step : step;
}

// Cuts the segment at the frame edges until both end points are inside, in
// floating point. False when nothing is left to draw: the segment lies wholly
// on the far side of one edge, or a coordinate is not a number. A NaN compares
// as inside, and an infinite end point makes the cut at its edge 0 × ∞ or ∞ / ∞,
// so such a segment would reach the integer conversion with a NaN end; it is
// dropped here instead of drawn from a made-up point.
bool clipToFrame(float& x0, float& y0, float& x1, float& y1)
{
    // Most segments lie inside: one test of all four coordinates, which a
    // coordinate that is not a number fails, spares them the region codes.
    if ((x0 >= 0) & (x0 <= lastColumn) & (y0 >= 0) & (y0 <= lastRow) & (x1 >= 0) & (x1 <= lastColumn) & (y1 >= 0) &
        (y1 <= lastRow))
        return true;
    std::uint8_t c0 = computeOutcode(x0, y0);
    std::uint8_t c1 = computeOutcode(x1, y1);
    for (int cuts = 0; c0 | c1; ++cuts) {
        if ((c0 & c1) || cuts == maxCuts)
            return false;
        const std::uint8_t code = c0 ? c0 : c1;
        const double ax = x0, ay = y0, bx = x1, by = y1;
        double x, y;
        if (code & 1) {
            x = 0;
            y = ay + (0 - ax) * (by - ay) / (bx - ax);
        } else if (code & 2) {
            x = lastColumn;
            y = ay + (lastColumn - ax) * (by - ay) / (bx - ax);
        } else if (code & 8) {
            x = ax + (lastRow - ay) * (bx - ax) / (by - ay);
            y = lastRow;
        } else {
            x = ax + (0 - ay) * (bx - ax) / (by - ay);
            y = 0;
        }
        if (c0) {
            x0 = float(x);
            y0 = float(y);
            c0 = computeOutcode(x0, y0);
        } else {
            x1 = float(x);
            y1 = float(y);
            c1 = computeOutcode(x1, y1);
        }
    }
    return !(std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1));
}
}

void initLineTables()
{
    for (int k = -256; k < 512; ++k)
        AddClampTable[k] = std::uint8_t(std::clamp(k, 0, 255));
}

std::uint8_t computeOutcode(float x, float y)
{
    std::uint8_t code = 0;
    if (x < 0)
        code = 1;
    else if (x > lastColumn)
        code = 2;
    if (y < 0)
        code |= 4;
    else if (y > lastRow)
        code |= 8;
    return code;
}

void drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t color,
              std::uint8_t* buffer, const RowBand& band)
{
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (y1 < band.first || y0 > band.last)
        return;
    const std::uint8_t c = std::uint8_t(color);
    if (y0 == y1) {
        // The right end point is left for the next edge to draw.
        const std::int32_t left = std::min(x0, x1);
        fillBytes(buffer + RowOffsetTable[y0] + left, c, std::max(x0, x1) - left);
        return;
    }
    const std::int32_t rows = y1 - y0 + 1;
    const Fixed step = lineStep(x1 - x0, rows);  // truncated toward zero: fx never passes x1
    // The line's rows y0 + from to y0 + to are the band's.
    const std::int32_t from = std::max(band.first - y0, 0);
    const std::int32_t to = std::min(band.last - y0, rows - 1);
    std::uint8_t* row = buffer + RowOffsetTable[y0 + from];
    if (from == 0)
        row[x0] = c;
    if (x0 == x1) {
        // Rows y0 to y1 - 1: the lower end point is not drawn.
        for (std::int32_t i = std::max(from, 1); i <= std::min(to, rows - 2); ++i)
            buffer[RowOffsetTable[y0 + i] + x0] = c;
        return;
    }
    // Each row fills from the column where the last one stopped (cx) towards
    // the column where this one ends (nx), always including cx. The rows above
    // the band add from steps, less than x1 - x0 columns in all.
    Fixed fx = toFixed(x0) + from * step;
    std::int32_t cx = fixedFloor(fx);
    const std::int32_t count = to - from + 1;
    if (step > -fixedOne && step < fixedOne) {
        // Less than a column a row: every row's run is its one pixel at cx.
        for (std::int32_t r = count; r > 0; --r, row += frameWidth) {
            row[cx] = c;
            fx += step;
            cx = fixedFloor(fx);
        }
    } else if (x0 < x1) {
        // At least a column a row: runs cx to nx - 1.
        for (std::int32_t r = count; r > 0; --r, row += frameWidth) {
            fx += step;
            const std::int32_t nx = fixedFloor(fx);
            fillBytes(row + cx, c, nx - cx);
            cx = nx;
        }
    } else {
        // The same going left: runs cx down to nx + 1.
        for (std::int32_t r = count; r > 0; --r, row += frameWidth) {
            fx += step;
            const std::int32_t nx = fixedFloor(fx);
            fillBytes(row + nx + 1, c, cx - nx);
            cx = nx;
        }
    }
}

void drawAALine(std::uint8_t* buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, int base,
                int levels, unsigned bits, const RowBand& band)
{
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (y1 < band.first || y0 > band.last)
        return;
    const std::int32_t dx = x1 - x0;
    const int xdir = dx >= 0 ? 1 : -1;
    const std::int32_t adx = dx >= 0 ? dx : -dx;
    const std::int32_t dy = y1 - y0;
    const int full = base + levels - 1;
    std::uint8_t* const start = buffer + RowOffsetTable[y0] + x0;
    if (y0 >= band.first)
        addTo(start, full);
    if (dy == 0) {
        std::uint8_t* p = start;
        for (std::int32_t i = adx; i > 0; --i) {
            p += xdir;
            addTo(p, full);
        }
        return;
    }
    // The steps of the straight lines and of the mostly vertical one go one
    // row down each: step i lands on row y0 + i.
    const std::int32_t firstStep = std::max(band.first - y0, 1);
    const std::int32_t lastStep = std::min(band.last - y0, dy);
    if (adx == 0 || adx == dy) {
        const int diagonal = frameWidth + (adx == 0 ? 0 : xdir);
        for (std::int32_t i = firstStep; i <= lastStep; ++i)
            addTo(start + i * diagonal, full);
        return;
    }
    // The accumulator's top bits are the weight of the pixel beyond the ideal
    // line; its complement goes to the pixel on this side, so each pair adds
    // 2 × base + mask. The wrap of the 16-bit sum is the step of the minor axis.
    // After i steps the accumulator holds i × adj modulo 65536 and has wrapped
    // (i × adj) >> 16 times, so the walk can start at any step.
    const unsigned shift = 16 - bits;
    const int mask = levels - 1;
    if (dy > adx) {
        const std::uint32_t adj = (std::uint32_t(adx) << 16) / std::uint32_t(dy);
        const std::int32_t before = firstStep - 1;
        std::uint16_t acc = std::uint16_t(std::uint32_t(before) * adj);
        std::uint8_t* p = start + before * frameWidth + xdir * std::int32_t((std::uint32_t(before) * adj) >> 16);
        for (std::int32_t i = std::min(lastStep, dy - 1) - before; i > 0; --i) {
            const std::uint16_t old = acc;
            acc = std::uint16_t(acc + adj);
            if (acc <= old)
                p += xdir;
            p += frameWidth;
            const int w = acc >> shift;
            addTo(p, base + (w ^ mask));
            addTo(p + xdir, base + w);
        }
    } else {
        // Step i lands on row y0 + ((i × adj) >> 16) and its pair one row below:
        // the band takes the steps whose pixel or pair is on its rows.
        const std::uint32_t adj = (std::uint32_t(dy) << 16) / std::uint32_t(adx);
        const std::int64_t rowsBefore = std::int64_t(band.first) - 1 - y0;
        std::int32_t before = 0;
        if (rowsBefore > 0)
            before = std::int32_t(((rowsBefore << 16) + adj - 1) / adj) - 1;
        // A band down to the lower end holds every step (adj is at most dy /
        // adx of 65536, so the quotient reaches adx), and is spared the division.
        const std::int64_t lastReach = (std::int64_t(band.last - y0 + 1) << 16) - 1;
        const std::int32_t last =
            y1 <= band.last ? adx - 1 : std::int32_t(std::min<std::int64_t>(lastReach / adj, adx - 1));
        if (before >= last)
            before = last;  // no step of the line reaches the band: only its lower end point may
        std::uint16_t acc = std::uint16_t(std::uint32_t(before) * adj);
        std::int32_t y = y0 + std::int32_t((std::uint32_t(before) * adj) >> 16);
        std::uint8_t* p = buffer + RowOffsetTable[y] + x0 + xdir * before;
        for (std::int32_t i = last - before; i > 0; --i) {
            const std::uint16_t old = acc;
            acc = std::uint16_t(acc + adj);
            if (acc <= old) {
                p += frameWidth;
                ++y;
            }
            p += xdir;
            const int w = acc >> shift;
            if (y >= band.first)
                addTo(p, base + (w ^ mask));
            if (y < band.last)
                addTo(p + frameWidth, base + w);
        }
    }
    if (y1 <= band.last)
        addTo(buffer + RowOffsetTable[y1] + x1, full);
}

// Every end point that clipToFrame passes lies on the frame, whose
// coordinates convert to integers without a range test.
void drawClippedLine(float x0, float y0, float x1, float y1, std::int32_t color, const RowBand& band)
{
    if (clipToFrame(x0, y0, x1, y1))
        drawLine(std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1), color, FrameBuffer, band);
}

void drawClippedAALine(float x0, float y0, float x1, float y1, const RowBand& band)
{
    if (clipToFrame(x0, y0, x1, y1))
        drawAALine(FrameBuffer, std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1), 0, 64, 6, band);
}
