#pragma once
// Z-buffered polygon rasterizer. Fills one triangle with float corners, each
// with a reciprocal depth and a shade, keeping only the pixels nearer than the
// ZBuffer holds. Each row's span ends are gathered from the edges and filled
// before the next row; the ZBuffer is module-level, so the rasterizer is not
// reentrant.
#include <cstdint>

#include "display/frame.h"

struct DepthPoint {
    float x;               // screen column
    float y;               // screen row
    float invDepth;        // 1 / view depth: larger is nearer
    std::int32_t shade;    // grey level, 0 to 255
};

// One reciprocal depth per pixel, row by row; the lit z-buffer mode clears it every frame.
extern float ZBuffer[frameBytes];

// Sets every ZBuffer entry to 1e-30, farther than any surface that passes the near limit.
void clearZBuffer();

// Corners in any winding. Draws nothing for a triangle off the frame or with a
// corner beyond ±32767 columns; pixels at or behind the stored depth are kept.
void drawDepthTriangle(const DepthPoint* const corners[3]);
