#pragma once
// The per-pixel work of the z-buffered rasterizer: one span of a row filled
// with the depth test. Shade and depth step along the span as 32-bit floats,
// each sum rounded once, exactly as a walk column by column gives them; the
// wider paths (cpu_path.h) produce the same values several columns at a time
// where that is provably the same.
#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "display/frame.h"
#include "raster/cpu_path.h"
#include "raster/depth_buffer.h"

// The depth test of the z-buffered mode: a depth in front of the eye and
// nearer than the stored one. A depth that is not a number, stored or new,
// passes it on no side. Every path's column and block of columns keeps exactly
// this rule, which the tests hold each of them to.
constexpr bool passesDepthTest(float z, float stored)
{
    return z > 0 && z > stored;
}

// One column of the pixel rule: a depth that passes the depth test replaces
// the stored one, and the pixel takes the shade's low byte. The test is formed
// as a mask and both are written back, the unchanged ones as they were, so a
// column walk holds no branch but its own end.
inline void depthPixel(std::uint8_t& pixel, float& stored, float z, std::int32_t shade)
{
#if defined(__x86_64__)
    const __m128 depth = _mm_set_ss(z);
    const __m128 old = _mm_load_ss(&stored);
    // Compared in every lane, which leaves lane 0 as the one-lane comparison
    // would, without merging the others back in.
    const __m128 nearer = _mm_and_ps(_mm_cmpgt_ps(depth, _mm_setzero_ps()), _mm_cmpgt_ps(depth, old));
    _mm_store_ss(&stored, _mm_or_ps(_mm_and_ps(nearer, depth), _mm_andnot_ps(nearer, old)));
    const std::int32_t keep = _mm_cvtsi128_si32(_mm_castps_si128(nearer));
    pixel = std::uint8_t((shade & keep) | (pixel & ~keep));
#else
    const std::int32_t keep = -std::int32_t(passesDepthTest(z, stored));
    stored = keep ? z : stored;
    pixel = std::uint8_t((shade & keep) | (pixel & ~keep));
#endif
}

// The same for a span of wideSpanColumns or more, on the widest path the CPU runs.
void fillWideDepthSpan(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s,
                       float dz, float ds);
// Below this many columns a span is walked column by column: finding its runs
// would cost more than the sums they replace.
constexpr std::int32_t wideSpanColumns = 16;

// One column's step along a span: shade and depth each move by their step,
// the sum rounded once to a float.
inline void stepColumn(float& z, float& s, float dz, float ds)
{
    s = float(double(s) + double(ds));
    z = float(double(z) + double(dz));
}

#if defined(__x86_64__)
// A span shorter than wideSpanColumns on the AVX2 path, whose row holds the
// wideSpanColumns columns from x: the chains' sums are made one column at a
// time as the walk makes them, each into its lane of a register, and the depth
// test and the pixels eight columns at once, the columns past the span read
// and written back as they were.
void fillShortDepthSpanAvx2(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s,
                            float dz, float ds);
// The fewest columns for which that costs less than the walk's own tests.
constexpr std::int32_t shortAvx2SpanColumns = 4;
#endif

// Columns x to end of one row, 0 <= x <= end < 640, starting from depth z and
// shade s and stepping by dz and ds per column. The shade of every column lies
// within ±2^24, where its truncation to an integer needs no range test.
// pixels and depths are the row's first byte and first ZBuffer entry.
inline void fillDepthSpan(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s,
                          float dz, float ds)
{
    if (end - x + 1 >= wideSpanColumns) {
        fillWideDepthSpan(pixels, depths, x, end, z, s, dz, ds);
        return;
    }
#if defined(__x86_64__)
    if (kernelPath == CpuPath::avx2 && end - x + 1 >= shortAvx2SpanColumns && x + wideSpanColumns <= frameWidth) {
        fillShortDepthSpanAvx2(pixels, depths, x, end, z, s, dz, ds);
        return;
    }
#endif
    for (; x <= end; ++x) {
        depthPixel(pixels[x], depths[x], z, std::int32_t(s));
        stepColumn(z, s, dz, ds);
    }
}

// 1.0 / d rounded to double, for d below reciprocalCount.
constexpr std::int32_t reciprocalCount = 1024;
extern double spanReciprocals[reciprocalCount];

// A span's step per column, difference / columns in double rounded to a float,
// for columns of 2 or more. Where the product with the rounded reciprocal lies
// far enough from a float's rounding boundary, within the range of normal
// floats, it rounds to the same float as the quotient: the two doubles differ
// by less than 3 units of their last place, and a float's last place is 2^29
// of those. Elsewhere the division is made.
inline float spanStep(double difference, std::int32_t columns)
{
    if (columns < reciprocalCount) {
        const double product = difference * spanReciprocals[columns];
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(product);
        const std::uint32_t exponent = std::uint32_t(bits >> 52) & 0x7ff;
        const std::uint32_t belowFloat = std::uint32_t(bits) & 0x1fffffff;  // the bits a float drops
        constexpr std::uint32_t half = 0x10000000;
        constexpr std::uint32_t margin = 16;
        if (exponent > 1023 - 125 && exponent < 1023 + 126 && belowFloat - (half - margin) > 2 * margin)
            return float(product);
        if (difference == 0)
            return float(product);
    }
    return float(difference / double(columns));
}
