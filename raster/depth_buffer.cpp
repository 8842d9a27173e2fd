// The ZBuffer and its written columns, and the clears that reset them.
#include "raster/depth_buffer.h"

#include <algorithm>

float ZBuffer[frameBytes];
WrittenColumns zBufferWrittenColumns[frameHeight];

namespace {
constexpr float clearedDepth = 1e-30f;

// The ZBuffer starts out as zeros, so the first clear takes every column.
const bool startsWritten = [] {
    for (WrittenColumns& row : zBufferWrittenColumns)
        row = {0, frameWidth - 1};
    return true;
}();
}

void clearZBuffer()
{
    clearZBufferRows(wholeFrame);
}

void clearZBufferRows(const RowBand& band)
{
    // Only what the last frame wrote is reset: a small mesh far off touches a
    // few rows, and the clear costs no more than its pixels did.
    for (std::int32_t y = band.first; y <= band.last; ++y) {
        WrittenColumns& row = zBufferWrittenColumns[y];
        if (row.first <= row.last)
            std::fill(ZBuffer + y * frameWidth + row.first, ZBuffer + y * frameWidth + row.last + 1, clearedDepth);
        row = {frameWidth, -1};
    }
}
