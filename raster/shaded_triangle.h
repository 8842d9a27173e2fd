#pragma once
// Gouraud triangle rasterizer. Fills one triangle, given in whole pixels with a
// palette shade at each corner, into the FrameBuffer. Edges and shades step in
// 16.16 fixed point; there is no depth test, so callers draw back to front.
// Not reentrant: the edge walk keeps leftX, rightX and leftShade at module level.
#include <cstdint>

struct ShadedPoint {
    std::int32_t x;      // column, 0 at the left edge
    std::int32_t y;      // row, 0 at the top
    std::int32_t shade;  // palette index at this corner
};

// Corners in any winding. Clips to the frame by itself; draws nothing for a
// triangle that is flat, off the frame, or too far out for 16.16.
void drawShadedTriangle(const ShadedPoint* const corners[3]);
