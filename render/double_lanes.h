#pragma once
// Helpers of the AVX2 vertex pass, which works on four vertices in the lanes
// of 256-bit registers: only called from functions built for AVX2.
#include <cstdint>

#include <immintrin.h>

// The 64-bit lane masks of a comparison as 32-bit lanes.
[[gnu::target("avx2")]] inline __m128i narrowMask(__m256d mask)
{
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_castsi256_si128(low);
}

// truncToInt in four lanes: the conversion gives the most negative integer for
// every value out of range and for one that is not a number, so only the
// values too large are set to the largest.
[[gnu::target("avx2")]] inline __m128i truncToInt4(__m256d v)
{
    const __m256d tooLarge = _mm256_cmp_pd(v, _mm256_set1_pd(2147483648.0), _CMP_GE_OQ);
    return _mm_blendv_epi8(_mm256_cvttpd_epi32(v), _mm_set1_epi32(INT32_MAX), narrowMask(tooLarge));
}

// A double rounded to a float and widened again, as a float field holds it.
[[gnu::target("avx2")]] inline __m256d roundedToFloat(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
