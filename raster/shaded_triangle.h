#pragma once
// Gouraud triangle rasterizer. Fills one triangle, given in whole pixels with a
// palette shade at each corner, into the FrameBuffer. Edges and shades step in
// 16.16 fixed point; there is no depth test, so callers draw back to front.
// It keeps nothing between triangles, so threads drawing bands of their own
// can run it at once.
#include <cstdint>

#include "raster/fixed.h"
#include "raster/row_band.h"

struct ShadedPoint {
    std::int32_t x;      // column, 0 at the left edge
    std::int32_t y;      // row, 0 at the top
    std::int32_t shade;  // palette index at this corner
};

// Corners in any winding. Clips to the frame by itself; draws nothing for a
// triangle that is flat, off the frame, or too far out for 16.16. Held to a
// band, it writes only the band's rows, each exactly as on the whole frame:
// the rows above the band are stepped over by one multiplication per value,
// which in 32-bit wrapping arithmetic is the sum of the additions it replaces.
void drawShadedTriangle(const ShadedPoint* const corners[3], const RowBand& band = wholeFrame);
