/*
 * Holds the frame state shared by drawing and display, and fills its tables. FrameBuffer starts
 * null, so it must point at frameBytes writable bytes before clearFrame runs, and RowOffsetTable
 * holds zeros until filled.
 */
#include "display/frame.h"

#include <cstring>

std::uint8_t* FrameBuffer = nullptr;
std::int32_t RowOffsetTable[frameHeight];
PaletteColor paletteColors[256];

namespace {
void (*screenUnlock)() = nullptr;
}

void fillRowOffsetTable()
{
    for (int y = 0; y < frameHeight; ++y)
        RowOffsetTable[y] = y * frameWidth;
}

void clearFrame()
{
    std::memset(FrameBuffer, 0, frameBytes);
}

void fillGreyPalette()
{
    for (int i = 0; i < 256; ++i)
        paletteColors[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
}

void unlockScreen()
{
    if (screenUnlock)
        screenUnlock();
}

void setScreenUnlock(void (*unlock)())
{
    screenUnlock = unlock;
}
