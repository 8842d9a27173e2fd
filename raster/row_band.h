#pragma once
// The rows of the frame that one drawing thread owns. Every rasterizer can be
// held to a band: it then writes exactly the pixels of those rows that it
// writes when it draws the whole frame, in the same order, and nothing else.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "display/frame.h"

struct RowBand {
    std::int32_t first;  // the top row of the band, 0 to 479
    std::int32_t last;   // its bottom row, first to 479; a band with last < first holds no row
};

constexpr RowBand wholeFrame{0, frameHeight - 1};

// The rows a primitive can write, with a row to spare on either side for the
// rounding of its corners and of the line clipping; the whole frame for a
// corner row that is not a number.
struct RowSpan {
    std::int16_t first;
    std::int16_t last;

    bool meets(const RowBand& band) const { return first <= band.last && last >= band.first; }
};

inline RowSpan rowsReached(float y0, float y1, float y2)
{
    if (std::isnan(y0) || std::isnan(y1) || std::isnan(y2))
        return {0, frameHeight - 1};
    // Without a NaN, plain comparisons give the values of std::fmin and
    // std::fmax, and inline where those stay calls into the library: on
    // terrain-100k the calls took 8% of a frame of 15 threads.
    const double low = std::min({y0, y1, y2});
    const double high = std::max({y0, y1, y2});
    const double first = std::min(std::max(std::floor(low) - 1, 0.0), double(frameHeight - 1));
    const double last = std::min(std::max(std::floor(high) + 1, 0.0), double(frameHeight - 1));
    return {std::int16_t(first), std::int16_t(last)};
}
