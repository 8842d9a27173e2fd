#pragma once
// The per-pixel work of the z-buffered rasterizer: one span of a row filled
// with the depth test, and the ZBuffer's clear. Shade and depth step along the
// span as 32-bit floats, each sum rounded once, exactly as a walk column by
// column gives them; the wider paths (cpu_path.h) produce the same values
// several columns at a time where that is provably the same.
#include <cstdint>

// One column of the pixel rule: a depth in front of the eye and nearer than
// the stored one replaces it, and the pixel takes the shade's low byte.
inline void depthPixel(std::uint8_t& pixel, float& stored, float z, std::int32_t shade)
{
    if (z > 0 && z > stored) {
        stored = z;
        pixel = std::uint8_t(shade);
    }
}

// Columns x to end of one row, 0 <= x <= end < 640, starting from depth z and
// shade s and stepping by dz and ds per column. The shade of every column lies
// within ±2^24, where its truncation to an integer needs no range test.
// pixels and depths are the row's first byte and first ZBuffer entry.
void fillDepthSpan(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s,
                   float dz, float ds);

// Records that row y's ZBuffer entries from column first to last may have been
// written, so that the next clear resets them.
void noteDepthsWritten(std::int32_t y, std::int32_t first, std::int32_t last);
