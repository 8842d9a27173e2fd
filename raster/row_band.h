#pragma once
// The rows of the frame that one drawing thread owns. Every rasterizer can be
// held to a band: it then writes exactly the pixels of those rows that it
// writes when it draws the whole frame, in the same order, and nothing else.
#include <cstdint>

#include "display/frame.h"

struct RowBand {
    std::int32_t first;  // the top row of the band, 0 to 479
    std::int32_t last;   // its bottom row, first to 479; a band with last < first holds no row
};

constexpr RowBand wholeFrame{0, frameHeight - 1};
