#pragma once
// The ZBuffer: one reciprocal depth per pixel of the frame, written by the
// z-buffered rasterizer and reset by its clears, and beside it the columns of
// each row written since the last clear, so that a clear resets only those.
// Both tables are shared by the drawing threads; each row of both is written
// only by the thread that holds the band of rows it lies in.
#include <cstdint>

#include "display/frame.h"
#include "raster/row_band.h"

// One reciprocal depth per pixel, row by row; the lit z-buffer mode clears it every frame.
extern float ZBuffer[frameBytes];

// Sets every ZBuffer entry to 1e-30, farther than any surface that passes the near limit.
void clearZBuffer();
// The same for the band's rows only.
void clearZBufferRows(const RowBand& band);

// The columns of a row the rasterizer may have written since the last clear,
// none when first > last.
struct WrittenColumns {
    std::int16_t first;
    std::int16_t last;
};
extern WrittenColumns zBufferWrittenColumns[frameHeight];

// Records that row y's ZBuffer entries from column first to last may have been
// written, so that the next clear resets them.
inline void noteDepthsWritten(std::int32_t y, std::int32_t first, std::int32_t last)
{
    WrittenColumns& row = zBufferWrittenColumns[y];
    if (first < row.first)
        row.first = std::int16_t(first);
    if (last > row.last)
        row.last = std::int16_t(last);
}
