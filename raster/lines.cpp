#include "raster/lines.h"

#include <algorithm>

#include "display/frame.h"

namespace {
// Three blocks of 256 bytes: zeros, the identity, 255s. An additive pixel looks
// up (old + amount) and gets the sum clamped to a byte without a branch.
std::uint8_t addClampStorage[3 * 256];
std::uint8_t* const AddClampTable = addClampStorage + 256;  // index -256..511
}

void initLineTables()
{
    for (int k = -256; k < 512; ++k)
        AddClampTable[k] = std::uint8_t(std::clamp(k, 0, 255));
}

void plotPixel(std::int32_t x, std::int32_t y, std::int32_t color)
{
    if (x < frameWidth && x > 0 && y > 0 && y < frameHeight)
        FrameBuffer[RowOffsetTable[y] + x] = std::uint8_t(color);
}

std::uint8_t computeOutcode(float, float) { return 0; }
void drawClippedLine(float, float, float, float, std::int32_t) {}
void drawClippedAALine(float, float, float, float) {}
void drawLine(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint8_t*) {}
void drawAALine(std::uint8_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, int, int, unsigned) {}
