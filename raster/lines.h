#pragma once
// Pixel and line primitives: a bounds-tested pixel, a solid 16.16 line, and an
// antialiased line that adds its brightness to the frame, both lines clipped
// to the frame in floating point first. All write FrameBuffer through the
// RowOffsetTable; none keeps state between calls.
#include <cstdint>

#include "display/frame.h"
#include "raster/row_band.h"

// Fills the AddClampTable; must run once before the first antialiased line.
void initLineTables();

// Whether plotPixel writes (x, y): 0 < x < 640 and 0 < y < 480, so column 0
// and row 0 are never written.
inline bool plotsPixel(std::int32_t x, std::int32_t y)
{
    return x < frameWidth && x > 0 && y > 0 && y < frameHeight;
}

// Writes the colour's low byte at (x, y) where plotsPixel holds. Inline, as
// the point mode tests every vertex.
inline void plotPixel(std::int32_t x, std::int32_t y, std::int32_t color)
{
    if (plotsPixel(x, y))
        FrameBuffer[RowOffsetTable[y] + x] = std::uint8_t(color);
}

// Region code of a point against the frame: 1 left, 2 right, 4 above, 8 below, 0 inside.
std::uint8_t computeOutcode(float x, float y);

// Clip the segment to columns 0..639 and rows 0..479, then draw it: solid in
// the colour's low byte, or antialiased adding up to 63 to each pixel. A
// segment wholly beyond one edge draws nothing, and so does one with a
// coordinate that is not a number or an infinite end whose cut is not one.
// Held to a band, a line is clipped to the frame all the same and then writes
// only its pixels on the band's rows, each as on the whole frame.
void drawClippedLine(float x0, float y0, float x1, float y1, std::int32_t color, const RowBand& band);
void drawClippedAALine(float x0, float y0, float x1, float y1, const RowBand& band);
inline void drawClippedLine(float x0, float y0, float x1, float y1, std::int32_t color)
{
    drawClippedLine(x0, y0, x1, y1, color, wholeFrame);
}
inline void drawClippedAALine(float x0, float y0, float x1, float y1)
{
    drawClippedAALine(x0, y0, x1, y1, wholeFrame);
}

// The unclipped drawers; end points must lie inside the frame. The solid line
// leaves out its lower end point (its right one when horizontal); the
// antialiased line draws both at full intensity, base + levels - 1, which must
// stay at most 256, with levels = 2 to the power bits.
// A band cuts them to its rows; the steps of the rows above it are taken at
// once, with the values the row-by-row walk reaches.
void drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t color,
              std::uint8_t* buffer, const RowBand& band = wholeFrame);
void drawAALine(std::uint8_t* buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, int base,
                int levels, unsigned bits, const RowBand& band = wholeFrame);
