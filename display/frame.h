#pragma once
// The frame every rasterizer writes: 640 × 480 palette indexes, one byte a
// pixel, rows 640 bytes apart, with the table of row starts and the two
// palettes. No SDL here: tests and tools point FrameBuffer at memory of their own.
#include <cstdint>

constexpr int frameWidth = 640;
constexpr int frameHeight = 480;
constexpr int frameBytes = frameWidth * frameHeight;

// Pixel (x, y) is FrameBuffer[RowOffsetTable[y] + x].
extern std::uint8_t* FrameBuffer;
extern std::int32_t RowOffsetTable[frameHeight];

// Entry y becomes 640 × y.
void fillRowOffsetTable();

// Every byte of the frame becomes 0, black in both palettes.
void clearFrame();

// One palette entry in the layout of the display library's colour record.
struct PaletteColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t unused;  // never written, stays 0
};

// The palette a frame is shown in: the grey ramp below, or the mesh's colour
// table, which the render modes copy in (render/modes.h).
extern PaletteColor paletteColors[256];

// Entry i becomes (i, i, i).
void fillGreyPalette();

// Unlocks the window's surface where it must be locked, so that a failure can
// be reported; does nothing where no display is open.
void unlockScreen();
// The display registers its unlock here when it opens.
void setScreenUnlock(void (*unlock)());
