#pragma once
// The one byte fill of the rasterizers: a run of pixels set to one palette
// index, the solid line's rows and the Gouraud span of one shade. Most runs
// are too short for a call to the library's fill to pay.
#include <cstdint>
#include <cstring>

// Sets count bytes from at on to value, none for a count of 0 or less: eight
// at a time with the last eight overlapping those before, or two overlapping
// fours, or two overlapping twos, or one.
inline void fillBytes(std::uint8_t* at, std::uint8_t value, int count)
{
    const std::uint64_t eight = 0x0101010101010101u * value;
    if (count >= 8) {
        std::uint8_t* const lastEight = at + count - 8;
        for (; at < lastEight; at += 8)
            std::memcpy(at, &eight, 8);
        std::memcpy(lastEight, &eight, 8);
    } else if (count >= 4) {
        const std::uint32_t four = std::uint32_t(eight);
        std::memcpy(at, &four, 4);
        std::memcpy(at + count - 4, &four, 4);
    } else if (count >= 2) {
        const std::uint16_t two = std::uint16_t(eight);
        std::memcpy(at, &two, 2);
        std::memcpy(at + count - 2, &two, 2);
    } else if (count == 1) {
        *at = value;
    }
}
