#pragma once
// 16.16 fixed point for the solid line and the Gouraud rasterizer, and the one
// safe conversion from floating point to a 32-bit integer that every layer uses.
#include <cstdint>

using Fixed = std::int32_t;  // the value times 65536
constexpr int fixedShift = 16;
constexpr Fixed fixedOne = Fixed(1) << fixedShift;

// Multiplies by 65536 with the wrapping of a 32-bit shift, without undefined behaviour.
constexpr Fixed toFixed(std::int32_t whole)
{
    return Fixed(std::uint32_t(whole) << fixedShift);
}
constexpr std::int32_t fixedFloor(Fixed f)
{
    return f >> fixedShift;
}  // toward minus infinity
constexpr std::uint8_t paletteIndex(Fixed shade)
{
    return std::uint8_t(shade >> fixedShift);
}  // bits 16..23

// The 32-bit results of + and * where the rasterizers' arithmetic is 32-bit:
// formed in 64 bits and wrapped, the same bits where they fit.
constexpr std::int32_t wrap32(std::int64_t v)
{
    return std::int32_t(std::uint32_t(std::uint64_t(v)));
}

// Truncation toward zero to a 32-bit integer. Values beyond the range saturate
// and a value that is not a number becomes the most negative integer, which
// lies off every frame; nothing here traps.
constexpr std::int32_t truncToInt(double v)
{
    if (!(v > -2147483649.0))
        return INT32_MIN;
    if (v >= 2147483648.0)
        return INT32_MAX;
    return std::int32_t(v);
}
