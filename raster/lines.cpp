#include "raster/lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "display/frame.h"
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

// count bytes of color from p on: whole 32-bit words first, then the rest.
inline void fillRun(std::uint8_t* p, int count, std::uint8_t color)
{
    const std::uint32_t word = 0x01010101u * color;
    for (int i = count >> 2; i > 0; --i, p += 4)
        std::memcpy(p, &word, 4);
    for (int i = count & 3; i > 0; --i)
        *p++ = color;
}

// Cuts the segment at the frame edges until both end points are inside, in
// floating point. False when nothing is left to draw: the segment lies wholly
// on the far side of one edge, or a coordinate is not a number. A NaN compares
// as inside, and an infinite end point makes the cut at its edge 0 × ∞ or ∞ / ∞,
// so such a segment would reach the integer conversion with a NaN end; it is
// dropped here instead of drawn from a made-up point.
bool clipToFrame(float& x0, float& y0, float& x1, float& y1)
{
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
              std::uint8_t* buffer)
{
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const std::uint8_t c = std::uint8_t(color);
    std::uint8_t* row = buffer + RowOffsetTable[y0];
    if (y0 == y1) {
        // The right end point is left for the next edge to draw.
        const std::int32_t left = std::min(x0, x1);
        fillRun(row + left, std::max(x0, x1) - left, c);
        return;
    }
    const std::int32_t rows = y1 - y0 + 1;
    const Fixed step = toFixed(x1 - x0) / rows;  // truncated toward zero: fx never passes x1
    row[x0] = c;
    if (x0 == x1) {
        // Rows y0 to y1 - 1: the lower end point is not drawn.
        for (std::int32_t y = y0 + 1; y < y1; ++y) {
            row += frameWidth;
            row[x0] = c;
        }
        return;
    }
    // Each row fills from the column where the last one stopped (cx) towards
    // the column where this one ends (nx), always including cx.
    Fixed fx = toFixed(x0);
    std::int32_t cx = x0;
    if (step > -fixedOne && step < fixedOne) {
        // Less than a column a row: every row's run is its one pixel at cx.
        for (std::int32_t r = rows; r > 0; --r, row += frameWidth) {
            row[cx] = c;
            fx += step;
            cx = fixedFloor(fx);
        }
    } else if (x0 < x1) {
        // At least a column a row: runs cx to nx - 1.
        for (std::int32_t r = rows; r > 0; --r, row += frameWidth) {
            fx += step;
            const std::int32_t nx = fixedFloor(fx);
            fillRun(row + cx, nx - cx, c);
            cx = nx;
        }
    } else {
        // The same going left: runs cx down to nx + 1.
        for (std::int32_t r = rows; r > 0; --r, row += frameWidth) {
            fx += step;
            const std::int32_t nx = fixedFloor(fx);
            fillRun(row + nx + 1, cx - nx, c);
            cx = nx;
        }
    }
}

void drawAALine(std::uint8_t* buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                int base, int levels, unsigned bits)
{
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const std::int32_t dx = x1 - x0;
    const int xdir = dx >= 0 ? 1 : -1;
    const std::int32_t adx = dx >= 0 ? dx : -dx;
    const std::int32_t dy = y1 - y0;
    const int full = base + levels - 1;
    std::uint8_t* p = buffer + RowOffsetTable[y0] + x0;
    addTo(p, full);
    if (dy == 0) {
        for (std::int32_t i = adx; i > 0; --i) {
            p += xdir;
            addTo(p, full);
        }
        return;
    }
    if (adx == 0) {
        for (std::int32_t i = dy; i > 0; --i) {
            p += frameWidth;
            addTo(p, full);
        }
        return;
    }
    if (adx == dy) {
        const int diagonal = frameWidth + xdir;
        for (std::int32_t i = dy; i > 0; --i) {
            p += diagonal;
            addTo(p, full);
        }
        return;
    }
    // The accumulator's top bits are the weight of the pixel beyond the ideal
    // line; its complement goes to the pixel on this side, so each pair adds
    // 2 × base + mask. The wrap of the 16-bit sum is the step of the minor axis.
    const unsigned shift = 16 - bits;
    const int mask = levels - 1;
    std::uint16_t acc = 0;
    if (dy > adx) {
        const std::uint16_t adj = std::uint16_t((std::uint32_t(adx) << 16) / std::uint32_t(dy));
        for (std::int32_t i = dy - 1; i > 0; --i) {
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
        const std::uint16_t adj = std::uint16_t((std::uint32_t(dy) << 16) / std::uint32_t(adx));
        for (std::int32_t i = adx - 1; i > 0; --i) {
            const std::uint16_t old = acc;
            acc = std::uint16_t(acc + adj);
            if (acc <= old)
                p += frameWidth;
            p += xdir;
            const int w = acc >> shift;
            addTo(p, base + (w ^ mask));
            addTo(p + frameWidth, base + w);
        }
    }
    addTo(buffer + RowOffsetTable[y1] + x1, full);
}

void drawClippedLine(float x0, float y0, float x1, float y1, std::int32_t color)
{
    if (clipToFrame(x0, y0, x1, y1))
        drawLine(truncToInt(x0), truncToInt(y0), truncToInt(x1), truncToInt(y1), color, FrameBuffer);
}

void drawClippedAALine(float x0, float y0, float x1, float y1)
{
    if (clipToFrame(x0, y0, x1, y1))
        drawAALine(FrameBuffer, truncToInt(x0), truncToInt(y0), truncToInt(x1), truncToInt(y1), 0, 64, 6);
}
