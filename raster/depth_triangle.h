#pragma once
// Z-buffered polygon rasterizer. Fills one triangle with float corners, each
// with a reciprocal depth and a shade, keeping only the pixels nearer than the
// ZBuffer holds. Each row's span ends are gathered from the edges and filled
// before the next row. The ZBuffer is shared: threads that draw at once must
// hold each to a band of rows of its own.
#include <cstdint>

#include "display/frame.h"
#include "raster/depth_buffer.h"
#include "raster/row_band.h"

struct DepthPoint {
    float x;             // screen column
    float y;             // screen row
    float invDepth;      // 1 / view depth: larger is nearer
    std::int32_t shade;  // grey level, 0 to 255
};

// Corners in any winding. Draws nothing for a triangle off the frame or with a
// corner beyond ±32767 columns; pixels at or behind the stored depth are kept.
// Held to a band, it writes the pixels and depths of the band's rows only,
// exactly as on the whole frame: every row is computed from the corners alone.
void drawDepthTriangle(const DepthPoint* const corners[3], const RowBand& band);
inline void drawDepthTriangle(const DepthPoint* const corners[3])
{
    drawDepthTriangle(corners, wholeFrame);
}
