// The depth-tested span. A span's shade and depth are
// each a chain of float sums, s + ds + ds + ..., rounded once per column; the
// wide paths find runs of columns where that chain is an arithmetic series in
// the bits of the float and form the whole run at once, several columns to a
// register, with the same bits the chain gives.
#include "raster/depth_span.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "raster/cpu_path.h"

double spanReciprocals[reciprocalCount];

namespace {
const bool reciprocalsMade = [] {
    for (std::int32_t d = 1; d < reciprocalCount; ++d)
        spanReciprocals[d] = 1.0 / double(d);
    return true;
}();

// Runs of exact steps. Take a float v with 2^e <= |v| < 2^(e+1), whose bits
// are those of its magnitude counted in units of the binade's spacing
// u = 2^(e-23), and a step d. While the exact sum |v| + d stays within the
// binade, its rounding is to the nearest multiple of u, and that is |v| plus
// d rounded to a multiple of u: the same q on every column, unless d lies
// exactly halfway between two multiples, where the tie goes to the even
// neighbour (see below). So column i of the chain has the bits of v plus
// i × q/u for as long as every sum stays inside the binade; a sum that
// leaves it is rounded to another spacing, and there the chain is taken one
// column at a time, as is a start at zero, at a subnormal, an infinity or a
// value that is not a number.
struct Run {
    std::int32_t steps;      // columns after the first that the series reaches
    std::int32_t increment;  // q/u, added to the bits per column
};

constexpr std::uint32_t magnitudeMask = 0x7fffffff;
constexpr int mantissaBits = 23;

// The steps, up to want, from v by d that keep to one series.
[[gnu::always_inline]] inline Run exactRun(float v, float d, std::int32_t want)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t magnitude = bits & magnitudeMask;
    const std::uint32_t exponent = magnitude >> mantissaBits;
    if (exponent == 0 || exponent == 255)
        return {0, 0};
    if (d == 0)
        return {want, 0};  // a normal number plus a zero is itself
    if (!(d - d == 0))
        return {0, 0};
    // The step as the magnitude sees it: a negative chain grows in magnitude with a negative d.
    const float toward = bits >> 31 ? -d : d;
    const float m = std::bit_cast<float>(magnitude);
    const float next = float(double(m) + double(toward));
    const std::uint32_t nextBits = std::bit_cast<std::uint32_t>(next);
    const std::uint32_t low = exponent << mantissaBits;         // 2^e
    const std::uint32_t high = (exponent + 1) << mantissaBits;  // 2^(e+1); a negative next lies above it
    // A first sum that reaches either end of the binade, or beyond, is rounded
    // to the neighbouring spacing, or may be; so is none of the chain.
    if (!(nextBits > low && nextBits < high))
        return {0, 0};
    // next - m is exact (both are multiples of u within a factor of 2), and so
    // is its difference from the step; half a spacing is 2^(e-24).
    const double rest = double(toward) - (double(next) - double(m));
    const double halfSpacing = std::bit_cast<double>(std::uint64_t(exponent + 1023 - 127 - 24) << 52);
    // On a tie, a sum from an even significand goes to the even neighbour of
    // the two, which keeps the significand even: from there every column adds
    // the same even increment. From an odd one the first sum goes its own way.
    if ((rest == halfSpacing || rest == -halfSpacing) && (magnitude & 1))
        return {0, 0};
    const std::int32_t increment = std::int32_t(nextBits - magnitude);
    // Each sum stays inside the binade while the series itself does: growing,
    // it then stays below 2^(e+1) - u/2; shrinking, above 2^e + u/2.
    const std::int64_t last = std::int64_t(magnitude) + std::int64_t(increment) * want;
    if (last > std::int64_t(low) && last < std::int64_t(high))
        return {want, increment};
    if (increment > 0)
        return {std::int32_t(high - 1 - magnitude) / increment, increment};
    return {std::int32_t(magnitude - low - 1) / -increment, increment};
}

float stepped(float v, std::int32_t increment, std::int32_t columns)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) + std::uint32_t(increment) * std::uint32_t(columns));
}

// Blocks of columns of one run, as many as a register holds: the depth test,
// and the nearer depths and shades blended into the row. Each block takes the
// bits of both series for its columns, and leaves the next block's.
#if defined(__x86_64__)
struct GenericBlock {
    static constexpr int lanes = 4;
    __m128i z, s, zStride, sStride;

    GenericBlock(std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits, std::int32_t sStep)
    {
        const __m128i column = _mm_setr_epi32(0, 1, 2, 3);
        z = _mm_add_epi32(_mm_set1_epi32(std::int32_t(zBits)), times(column, zStep));
        s = _mm_add_epi32(_mm_set1_epi32(std::int32_t(sBits)), times(column, sStep));
        zStride = _mm_set1_epi32(std::int32_t(std::uint32_t(zStep) * lanes));
        sStride = _mm_set1_epi32(std::int32_t(std::uint32_t(sStep) * lanes));
    }
    // The four multiples 0 to 3 of step, without SSE4.1's 32-bit product.
    static __m128i times(__m128i column, std::int32_t step)
    {
        const __m128i one = _mm_set1_epi32(step);
        return _mm_add_epi32(
            _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(column, _mm_set1_epi32(1)), _mm_set1_epi32(1)), one),
            _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(column, _mm_set1_epi32(2)), _mm_set1_epi32(2)),
                          _mm_add_epi32(one, one)));
    }
    [[gnu::always_inline]] void fill(std::uint8_t* pixels, float* depths)
    {
        const __m128 depth = _mm_castsi128_ps(z);
        const __m128 stored = _mm_loadu_ps(depths);
        const __m128 nearer = _mm_and_ps(_mm_cmpgt_ps(depth, _mm_setzero_ps()), _mm_cmpgt_ps(depth, stored));
        _mm_storeu_ps(depths, _mm_or_ps(_mm_and_ps(nearer, depth), _mm_andnot_ps(nearer, stored)));
        const __m128i shade = _mm_and_si128(_mm_cvttps_epi32(_mm_castsi128_ps(s)), _mm_set1_epi32(0xff));
        const __m128i keep = _mm_castps_si128(nearer);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(shade, shade), _mm_setzero_si128());
        const __m128i keepBytes = _mm_packs_epi16(_mm_packs_epi32(keep, keep), _mm_setzero_si128());
        std::int32_t shownBits;
        std::memcpy(&shownBits, pixels, 4);
        const __m128i shown = _mm_cvtsi32_si128(shownBits);
        shownBits =
            _mm_cvtsi128_si32(_mm_or_si128(_mm_and_si128(keepBytes, bytes), _mm_andnot_si128(keepBytes, shown)));
        std::memcpy(pixels, &shownBits, 4);
        z = _mm_add_epi32(z, zStride);
        s = _mm_add_epi32(s, sStride);
    }
};
#else
// Without vector registers of a known width, a block is its four columns
// taken one by one, each from its own term of both series.
struct GenericBlock {
    static constexpr int lanes = 4;
    std::uint32_t z, s;
    std::int32_t zStep, sStep;

    GenericBlock(std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits, std::int32_t sStep)
        : z(zBits), s(sBits), zStep(zStep), sStep(sStep)
    {
    }
    void fill(std::uint8_t* pixels, float* depths)
    {
        for (int i = 0; i < lanes; ++i) {
            depthPixel(pixels[i], depths[i], std::bit_cast<float>(z), std::int32_t(std::bit_cast<float>(s)));
            z += std::uint32_t(zStep);
            s += std::uint32_t(sStep);
        }
    }
};
#endif

#if defined(__x86_64__)
struct Sse41Block {
    static constexpr int lanes = 4;
    __m128i z, s, zStride, sStride;

    [[gnu::target("sse4.1")]] Sse41Block(std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits,
                                         std::int32_t sStep)
    {
        const __m128i column = _mm_setr_epi32(0, 1, 2, 3);
        z = _mm_add_epi32(_mm_set1_epi32(std::int32_t(zBits)), _mm_mullo_epi32(column, _mm_set1_epi32(zStep)));
        s = _mm_add_epi32(_mm_set1_epi32(std::int32_t(sBits)), _mm_mullo_epi32(column, _mm_set1_epi32(sStep)));
        zStride = _mm_set1_epi32(std::int32_t(std::uint32_t(zStep) * lanes));
        sStride = _mm_set1_epi32(std::int32_t(std::uint32_t(sStep) * lanes));
    }
    [[gnu::target("sse4.1")]] void fill(std::uint8_t* pixels, float* depths)
    {
        const __m128 depth = _mm_castsi128_ps(z);
        const __m128 stored = _mm_loadu_ps(depths);
        const __m128 nearer = _mm_and_ps(_mm_cmpgt_ps(depth, _mm_setzero_ps()), _mm_cmpgt_ps(depth, stored));
        _mm_storeu_ps(depths, _mm_blendv_ps(stored, depth, nearer));
        // Byte 0 of each column's integer shade, and of its mask.
        const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i bytes = _mm_shuffle_epi8(_mm_cvttps_epi32(_mm_castsi128_ps(s)), lowBytes);
        const __m128i keep = _mm_shuffle_epi8(_mm_castps_si128(nearer), lowBytes);
        std::int32_t shownBits;
        std::memcpy(&shownBits, pixels, 4);
        shownBits = _mm_cvtsi128_si32(_mm_blendv_epi8(_mm_cvtsi32_si128(shownBits), bytes, keep));
        std::memcpy(pixels, &shownBits, 4);
        z = _mm_add_epi32(z, zStride);
        s = _mm_add_epi32(s, sStride);
    }
};

// Eight columns of a row from its first, the depths and the shades' bits one
// to a lane: those of the columns of part that pass the depth test replace
// the stored depths and take the shades' low bytes; the other columns are
// written back as they were.
[[gnu::target("avx2"), gnu::always_inline]] inline void fillColumnsAvx2(std::uint8_t* pixels, float* depths,
                                                                        __m256 depth, __m256i shadeBits, __m256 part)
{
    const __m256 stored = _mm256_loadu_ps(depths);
    const __m256 nearer = _mm256_and_ps(_mm256_and_ps(part, _mm256_cmp_ps(depth, _mm256_setzero_ps(), _CMP_GT_OQ)),
                                        _mm256_cmp_ps(depth, stored, _CMP_GT_OQ));
    _mm256_storeu_ps(depths, _mm256_blendv_ps(stored, depth, nearer));
    // Byte 0 of each column's integer shade and of its mask, four from each half.
    const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i shades = _mm256_shuffle_epi8(_mm256_cvttps_epi32(_mm256_castsi256_ps(shadeBits)), lowBytes);
    const __m256i keeps = _mm256_shuffle_epi8(_mm256_castps_si256(nearer), lowBytes);
    const __m128i bytes = _mm_unpacklo_epi32(_mm256_castsi256_si128(shades), _mm256_extracti128_si256(shades, 1));
    const __m128i keep = _mm_unpacklo_epi32(_mm256_castsi256_si128(keeps), _mm256_extracti128_si256(keeps, 1));
    const __m128i shown = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), _mm_blendv_epi8(shown, bytes, keep));
}

// A mask of the first columns of eight.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 firstColumnsAvx2(std::int32_t columns)
{
    return _mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(columns), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

struct Avx2Block {
    static constexpr int lanes = 8;
    __m256i z, s, zStride, sStride;

    [[gnu::target("avx2")]] Avx2Block(std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits, std::int32_t sStep)
    {
        const __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        z = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(zBits)),
                             _mm256_mullo_epi32(column, _mm256_set1_epi32(zStep)));
        s = _mm256_add_epi32(_mm256_set1_epi32(std::int32_t(sBits)),
                             _mm256_mullo_epi32(column, _mm256_set1_epi32(sStep)));
        zStride = _mm256_set1_epi32(std::int32_t(std::uint32_t(zStep) * lanes));
        sStride = _mm256_set1_epi32(std::int32_t(std::uint32_t(sStep) * lanes));
    }
    [[gnu::target("avx2")]] void fill(std::uint8_t* pixels, float* depths)
    {
        fillColumnsAvx2(pixels, depths, _mm256_castsi256_ps(z), s, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
        z = _mm256_add_epi32(z, zStride);
        s = _mm256_add_epi32(s, sStride);
    }
    // The first columns of the block, fewer than its lanes, where the row
    // holds the whole block: the columns after them are read and written back
    // as they were.
    [[gnu::target("avx2")]] void fillPart(std::uint8_t* pixels, float* depths, std::int32_t columns)
    {
        fillColumnsAvx2(pixels, depths, _mm256_castsi256_ps(z), s, firstColumnsAvx2(columns));
    }
};
#endif

#if defined(__aarch64__)
// Eight columns in two registers of four: the block takes only the bits of
// the series, compares floats and truncates the shades toward zero (every
// shade of a run lies within ±2^24, where that is the plain conversion), so
// it makes no float arithmetic at all. The eight low bytes of the shades and
// of the masks are narrowed into one register, blended into the row's eight
// pixels and stored whole.
struct NeonBlock {
    static constexpr int lanes = 8;
    static constexpr int half = 4;
    uint32x4_t z[2], s[2], zStride, sStride;

    NeonBlock(std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits, std::int32_t sStep)
    {
        static constexpr std::uint32_t columns[half] = {0, 1, 2, 3};
        const uint32x4_t column = vld1q_u32(columns);
        z[0] = vaddq_u32(vdupq_n_u32(zBits), vmulq_n_u32(column, std::uint32_t(zStep)));
        s[0] = vaddq_u32(vdupq_n_u32(sBits), vmulq_n_u32(column, std::uint32_t(sStep)));
        z[1] = vaddq_u32(z[0], vdupq_n_u32(std::uint32_t(zStep) * half));
        s[1] = vaddq_u32(s[0], vdupq_n_u32(std::uint32_t(sStep) * half));
        zStride = vdupq_n_u32(std::uint32_t(zStep) * lanes);
        sStride = vdupq_n_u32(std::uint32_t(sStep) * lanes);
    }
    // The shades, whose bits the series hold, truncated to integers.
    static uint32x4_t wholeShades(uint32x4_t bits)
    {
        return vreinterpretq_u32_s32(vcvtq_s32_f32(vreinterpretq_f32_u32(bits)));
    }
    // Byte 0 of each of the eight columns.
    static uint8x8_t lowBytes(uint32x4_t first, uint32x4_t second)
    {
        return vmovn_u16(vcombine_u16(vmovn_u32(first), vmovn_u32(second)));
    }
    [[gnu::always_inline]] void fill(std::uint8_t* pixels, float* depths)
    {
        uint32x4_t keep[2];
        for (int h = 0; h < 2; ++h) {
            const float32x4_t depth = vreinterpretq_f32_u32(z[h]);
            const float32x4_t stored = vld1q_f32(depths + h * half);
            keep[h] = vandq_u32(vcgtzq_f32(depth), vcgtq_f32(depth, stored));
            vst1q_f32(depths + h * half, vbslq_f32(keep[h], depth, stored));
        }
        const uint8x8_t bytes = lowBytes(wholeShades(s[0]), wholeShades(s[1]));
        const uint8x8_t keepBytes = lowBytes(keep[0], keep[1]);
        vst1_u8(pixels, vbsl_u8(keepBytes, bytes, vld1_u8(pixels)));
        for (int h = 0; h < 2; ++h) {
            z[h] = vaddq_u32(z[h], zStride);
            s[h] = vaddq_u32(s[h], sStride);
        }
    }
};
#endif

#if defined(__wasm_simd128__)
// The NEON block's eight columns in WebAssembly's 128-bit values: only the
// bits of the series, float comparisons and the shades' truncation toward
// zero (within ±2^24, the plain conversion), then the eight low bytes of the
// shades and of the masks blended into the row's eight pixels.
struct WasmSimdBlock {
    static constexpr int lanes = 8;
    static constexpr int half = 4;
    v128_t z[2], s[2], zStride, sStride;

    WasmSimdBlock(std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits, std::int32_t sStep)
    {
        const v128_t column = wasm_i32x4_make(0, 1, 2, 3);
        z[0] = wasm_i32x4_add(wasm_i32x4_splat(std::int32_t(zBits)), wasm_i32x4_mul(column, wasm_i32x4_splat(zStep)));
        s[0] = wasm_i32x4_add(wasm_i32x4_splat(std::int32_t(sBits)), wasm_i32x4_mul(column, wasm_i32x4_splat(sStep)));
        z[1] = wasm_i32x4_add(z[0], wasm_i32x4_splat(std::int32_t(std::uint32_t(zStep) * half)));
        s[1] = wasm_i32x4_add(s[0], wasm_i32x4_splat(std::int32_t(std::uint32_t(sStep) * half)));
        zStride = wasm_i32x4_splat(std::int32_t(std::uint32_t(zStep) * lanes));
        sStride = wasm_i32x4_splat(std::int32_t(std::uint32_t(sStep) * lanes));
    }
    // Byte 0 of each of the eight columns, in the low eight bytes.
    static v128_t lowBytes(v128_t first, v128_t second)
    {
        return wasm_i8x16_shuffle(first, second, 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    [[gnu::always_inline]] void fill(std::uint8_t* pixels, float* depths)
    {
        const v128_t all = wasm_i32x4_splat(-1);
        blend(pixels, depths, all, all);
        for (int h = 0; h < 2; ++h) {
            z[h] = wasm_i32x4_add(z[h], zStride);
            s[h] = wasm_i32x4_add(s[h], sStride);
        }
    }
    // The first columns of the block, fewer than its lanes, where the row
    // holds the whole block: the columns after them are read and written back
    // as they were.
    [[gnu::always_inline]] void fillPart(std::uint8_t* pixels, float* depths, std::int32_t columns)
    {
        const v128_t count = wasm_i32x4_splat(columns);
        blend(pixels, depths, wasm_i32x4_lt(wasm_i32x4_make(0, 1, 2, 3), count),
              wasm_i32x4_lt(wasm_i32x4_make(4, 5, 6, 7), count));
    }

private:
    // The columns of the two halves' masks that pass the depth test take the
    // block's depths and shades.
    [[gnu::always_inline]] void blend(std::uint8_t* pixels, float* depths, v128_t first, v128_t second)
    {
        const v128_t part[2] = {first, second};
        v128_t keep[2];
        for (int h = 0; h < 2; ++h) {
            const v128_t stored = wasm_v128_load(depths + h * half);
            keep[h] = wasm_v128_and(
                part[h], wasm_v128_and(wasm_f32x4_gt(z[h], wasm_f32x4_splat(0)), wasm_f32x4_gt(z[h], stored)));
            wasm_v128_store(depths + h * half, wasm_v128_bitselect(z[h], stored, keep[h]));
        }
        const v128_t bytes = lowBytes(wasm_i32x4_trunc_sat_f32x4(s[0]), wasm_i32x4_trunc_sat_f32x4(s[1]));
        const v128_t shown = wasm_v128_load64_zero(pixels);
        wasm_v128_store64_lane(pixels, wasm_v128_bitselect(bytes, shown, lowBytes(keep[0], keep[1])), 0);
    }
};
#endif

// Blocks that fill part of their columns as well (fillPart).
template <typename Block>
constexpr bool fillsPart = requires(Block& block, std::uint8_t* pixels, float* depths)
{
    block.fillPart(pixels, depths, 1);
};

// The columns of one run: whole blocks, then the rest column by column, each
// from its own term of both series; or, with a block that fills part of its
// columns and a row that holds it, the rest as a last block.
template <typename Block>
[[gnu::always_inline]] inline void fillRun(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t count,
                                           std::uint32_t zBits, std::int32_t zStep, std::uint32_t sBits,
                                           std::int32_t sStep)
{
    std::int32_t i = 0;
    if constexpr (fillsPart<Block>) {
        const std::int32_t whole = count - count % Block::lanes;
        if (whole < count && x + whole + Block::lanes <= frameWidth) {
            Block block(zBits, zStep, sBits, sStep);
            for (; i < whole; i += Block::lanes)
                block.fill(pixels + x + i, depths + x + i);
            block.fillPart(pixels + x + i, depths + x + i, count - i);
            return;
        }
    }
    if (count >= Block::lanes) {
        Block block(zBits, zStep, sBits, sStep);
        for (; i + Block::lanes <= count; i += Block::lanes)
            block.fill(pixels + x + i, depths + x + i);
    }
    for (; i < count; ++i) {
        const float depth = std::bit_cast<float>(zBits + std::uint32_t(zStep) * std::uint32_t(i));
        const float shade = std::bit_cast<float>(sBits + std::uint32_t(sStep) * std::uint32_t(i));
        depthPixel(pixels[x + i], depths[x + i], depth, std::int32_t(shade));
    }
}

template <typename Block>
[[gnu::always_inline]] inline void fillSpanAtOnce(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end,
                                                  float z, float s, float dz, float ds)
{
    // A span too short to fill a block twice is walked column by column: the
    // series would cost more to find than the sums they replace.
    while (end - x + 1 >= 2 * Block::lanes) {
        const std::int32_t left = end - x + 1;
        const Run zRun = exactRun(z, dz, left);
        const Run sRun = zRun.steps == 0 ? Run{0, 0} : exactRun(s, ds, zRun.steps);
        const std::int32_t count = sRun.steps;
        if (count == 0) {
            // A column where a chain leaves its binade, or is at a tie on an odd significand.
            depthPixel(pixels[x], depths[x], z, std::int32_t(s));
            stepColumn(z, s, dz, ds);
            ++x;
            continue;
        }
        fillRun<Block>(pixels, depths, x, count, std::bit_cast<std::uint32_t>(z), zRun.increment,
                       std::bit_cast<std::uint32_t>(s), sRun.increment);
        z = stepped(z, zRun.increment, count);
        s = stepped(s, sRun.increment, count);
        x += count;
    }
    for (; x <= end; ++x) {
        depthPixel(pixels[x], depths[x], z, std::int32_t(s));
        stepColumn(z, s, dz, ds);
    }
}

void fillSpanGeneric(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s, float dz,
                     float ds)
{
    fillSpanAtOnce<GenericBlock>(pixels, depths, x, end, z, s, dz, ds);
}

#if defined(__x86_64__)
[[gnu::target("sse4.1"), gnu::flatten]] void fillSpanSse41(std::uint8_t* pixels, float* depths, std::int32_t x,
                                                           std::int32_t end, float z, float s, float dz, float ds)
{
    fillSpanAtOnce<Sse41Block>(pixels, depths, x, end, z, s, dz, ds);
}

[[gnu::target("avx2"), gnu::flatten]] void fillSpanAvx2(std::uint8_t* pixels, float* depths, std::int32_t x,
                                                        std::int32_t end, float z, float s, float dz, float ds)
{
    fillSpanAtOnce<Avx2Block>(pixels, depths, x, end, z, s, dz, ds);
}
#endif

#if defined(__aarch64__)
[[gnu::flatten]] void fillSpanNeon(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z,
                                   float s, float dz, float ds)
{
    fillSpanAtOnce<NeonBlock>(pixels, depths, x, end, z, s, dz, ds);
}
#endif

#if defined(__wasm_simd128__)
[[gnu::flatten]] void fillSpanWasmSimd(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z,
                                       float s, float dz, float ds)
{
    fillSpanAtOnce<WasmSimdBlock>(pixels, depths, x, end, z, s, dz, ds);
}
#endif
}

#if defined(__x86_64__)
namespace {
// Eight terms of both chains from z and s, each sum rounded once as the walk
// rounds it, one to a lane; z and s move on past them.
[[gnu::target("avx2"), gnu::always_inline]] inline void chainTerms(float& z, float& s, float dz, float ds,
                                                                   __m256& depths, __m256i& shadeBits)
{
    float zTerms[8], sTerms[8];
    for (int i = 0; i < 8; ++i) {
        zTerms[i] = z;
        sTerms[i] = s;
        stepColumn(z, s, dz, ds);
    }
    depths = _mm256_setr_ps(zTerms[0], zTerms[1], zTerms[2], zTerms[3], zTerms[4], zTerms[5], zTerms[6], zTerms[7]);
    shadeBits = _mm256_castps_si256(
        _mm256_setr_ps(sTerms[0], sTerms[1], sTerms[2], sTerms[3], sTerms[4], sTerms[5], sTerms[6], sTerms[7]));
}
}

[[gnu::target("avx2")]] void fillShortDepthSpanAvx2(std::uint8_t* pixels, float* depths, std::int32_t x,
                                                    std::int32_t end, float z, float s, float dz, float ds)
{
    static_assert(wideSpanColumns == 2 * 8, "the row holds the two blocks a short span reads and writes");
    const std::int32_t count = end - x + 1;
    __m256 zFirst, zSecond;
    __m256i sFirst, sSecond;
    chainTerms(z, s, dz, ds, zFirst, sFirst);
    if (count <= 8) {
        fillColumnsAvx2(pixels + x, depths + x, zFirst, sFirst, firstColumnsAvx2(count));
        return;
    }
    chainTerms(z, s, dz, ds, zSecond, sSecond);
    fillColumnsAvx2(pixels + x, depths + x, zFirst, sFirst, firstColumnsAvx2(8));
    fillColumnsAvx2(pixels + x + 8, depths + x + 8, zSecond, sSecond, firstColumnsAvx2(count - 8));
}
#endif

void fillWideDepthSpan(std::uint8_t* pixels, float* depths, std::int32_t x, std::int32_t end, float z, float s,
                       float dz, float ds)
{
    switch (kernelPath) {
#if defined(__x86_64__)
    case CpuPath::avx2: fillSpanAvx2(pixels, depths, x, end, z, s, dz, ds); break;
    case CpuPath::sse41: fillSpanSse41(pixels, depths, x, end, z, s, dz, ds); break;
#endif
#if defined(__aarch64__)
    case CpuPath::neon: fillSpanNeon(pixels, depths, x, end, z, s, dz, ds); break;
#endif
#if defined(__wasm_simd128__)
    case CpuPath::wasmSimd: fillSpanWasmSimd(pixels, depths, x, end, z, s, dz, ds); break;
#endif
    default: fillSpanGeneric(pixels, depths, x, end, z, s, dz, ds); break;
    }
}
