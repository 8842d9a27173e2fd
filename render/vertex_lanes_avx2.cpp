// The vertex lanes of the AVX2 path: four vertices at a time, their view rows,
// projections and lighting formed in the four double lanes of 256-bit
// registers. Built only for x86-64; elsewhere this file is empty.
//
// Why every lane holds the bits of the plain pass (transform.cpp, lighting.cpp):
// each lane makes the same IEEE double operations, on the same operands, in
// the same order, as one vertex alone. Sums and products are separate
// instructions (the functions are built for AVX2 without FMA, and the build
// never contracts), the square root and the division are correctly rounded as
// std::sqrt and / are, and _mm256_cvtpd_ps rounds to the nearest float as
// float(...) does. The conversion to an integer truncates like truncToInt,
// whose ends truncToInt4 mends, and an early end of computeLighting becomes a
// mask that picks what that end gives.
#if defined(__x86_64__)

#include <cstdint>

#include <immintrin.h>

#include "raster/fixed.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/vertex_batch.h"
#include "render/vertex_lanes.h"
#include "scene/object.h"

namespace {
// The 64-bit lane masks of a comparison as 32-bit lanes.
[[gnu::target("avx2")]] __m128i narrowMask(__m256d mask)
{
    const __m256i low =
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_castsi256_si128(low);
}

// truncToInt in four lanes: the conversion gives the most negative integer for
// every value out of range and for one that is not a number, so only the
// values too large are set to the largest.
[[gnu::target("avx2")]] __m128i truncToInt4(__m256d v)
{
    const __m256d tooLarge = _mm256_cmp_pd(v, _mm256_set1_pd(2147483648.0), _CMP_GE_OQ);
    return _mm_blendv_epi8(_mm256_cvttpd_epi32(v), _mm_set1_epi32(INT32_MAX), narrowMask(tooLarge));
}

// A double rounded to a float and widened again, as a float field holds it.
[[gnu::target("avx2")]] __m256d roundedToFloat(__m256d v)
{
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

// A camera row as four equal lanes.
struct Row4 {
    __m256d x, y, z, offset;
};

[[gnu::target("avx2")]] Row4 row4(const float axis[3], float offset)
{
    return {_mm256_set1_pd(axis[0]), _mm256_set1_pd(axis[1]), _mm256_set1_pd(axis[2]), _mm256_set1_pd(offset)};
}

[[gnu::target("avx2")]] __m128 rowOf4(const Row4& r, __m256d x, __m256d y, __m256d z)
{
    const __m256d sum = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r.x, x), _mm256_mul_pd(r.y, y)), _mm256_mul_pd(r.z, z)), r.offset);
    return _mm256_cvtpd_ps(sum);
}

[[gnu::target("avx2")]] void viewFour(Vertex* const v[vertexBatch], const Row4& up, const Row4& right,
                                      const Row4& forward, ViewedBatch& batch)
{
    const __m256d x = _mm256_setr_pd(v[0]->x, v[1]->x, v[2]->x, v[3]->x);
    const __m256d y = _mm256_setr_pd(v[0]->y, v[1]->y, v[2]->y, v[3]->y);
    const __m256d z = _mm256_setr_pd(v[0]->z, v[1]->z, v[2]->z, v[3]->z);
    const __m128 viewUp = rowOf4(up, x, y, z);
    const __m128 viewRight = rowOf4(right, x, y, z);
    const __m128 viewDepth = rowOf4(forward, x, y, z);

    const __m256d depth = _mm256_cvtps_pd(viewDepth);
    const __m256d focal = _mm256_set1_pd(focalLength);
    const __m256d sx = _mm256_add_pd(_mm256_set1_pd(screenCentreX),
                                     _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(viewRight), focal), depth));
    const __m256d sy = _mm256_sub_pd(_mm256_set1_pd(screenCentreY),
                                     _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(viewUp), focal), depth));
    const __m128 inverse = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_set1_pd(1.0), depth));

    _mm_store_ps(batch.viewUp, viewUp);
    _mm_store_ps(batch.viewRight, viewRight);
    _mm_store_ps(batch.viewDepth, viewDepth);
    _mm_store_ps(batch.screenX, _mm256_cvtpd_ps(sx));
    _mm_store_ps(batch.screenY, _mm256_cvtpd_ps(sy));
    _mm_store_ps(batch.invDepth, inverse);
    _mm_store_si128(reinterpret_cast<__m128i*>(batch.screenColumn), truncToInt4(sx));
    _mm_store_si128(reinterpret_cast<__m128i*>(batch.screenRow), truncToInt4(sy));
}

struct Lanes3 {
    __m256d x, y, z;
};

[[gnu::target("avx2")]] Lanes3 difference4(const float to[3], const Lanes3& from)
{
    return {roundedToFloat(_mm256_sub_pd(_mm256_set1_pd(to[0]), from.x)),
            roundedToFloat(_mm256_sub_pd(_mm256_set1_pd(to[1]), from.y)),
            roundedToFloat(_mm256_sub_pd(_mm256_set1_pd(to[2]), from.z))};
}

[[gnu::target("avx2")]] __m256d dot4(const Lanes3& a, const Lanes3& b)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a.x, b.x), _mm256_mul_pd(a.y, b.y)), _mm256_mul_pd(a.z, b.z));
}

[[gnu::target("avx2")]] __m256d length4(const Lanes3& v)
{
    return roundedToFloat(_mm256_sqrt_pd(dot4(v, v)));
}

[[gnu::target("avx2")]] __m256d usable4(__m256d length)
{
    return _mm256_cmp_pd(length, _mm256_set1_pd(shortestLength), _CMP_GE_OQ);
}

[[gnu::target("avx2")]] Lanes3 divided4(const Lanes3& v, __m256d by)
{
    return {_mm256_div_pd(v.x, by), _mm256_div_pd(v.y, by), _mm256_div_pd(v.z, by)};
}

// Every lane runs the whole of computeLighting, and masks pick what each lane's
// early ends would have given: a lane whose light is too near, or behind its
// surface, is ambient; one without a usable eye or reflection has no specular term.
[[gnu::target("avx2")]] void lightFour(Vertex* const v[vertexBatch], const Light& light, const Camera& camera,
                                       ViewedBatch& batch)
{
    const Lanes3 position = {_mm256_setr_pd(v[0]->x, v[1]->x, v[2]->x, v[3]->x),
                             _mm256_setr_pd(v[0]->y, v[1]->y, v[2]->y, v[3]->y),
                             _mm256_setr_pd(v[0]->z, v[1]->z, v[2]->z, v[3]->z)};
    const Lanes3 normal = {_mm256_setr_pd(v[0]->nx, v[1]->nx, v[2]->nx, v[3]->nx),
                           _mm256_setr_pd(v[0]->ny, v[1]->ny, v[2]->ny, v[3]->ny),
                           _mm256_setr_pd(v[0]->nz, v[1]->nz, v[2]->nz, v[3]->nz)};
    const float lightPosition[3] = {light.x, light.y, light.z};
    const Lanes3 toLight = difference4(lightPosition, position);
    const __m256d lightDistance = length4(toLight);
    const Lanes3 l = divided4(toLight, lightDistance);
    const __m128i diffuse = truncToInt4(_mm256_mul_pd(_mm256_set1_pd(diffuseScale), dot4(l, normal)));
    const __m128i lit =
        _mm_and_si128(narrowMask(usable4(lightDistance)), _mm_cmpgt_epi32(diffuse, _mm_setzero_si128()));
    if (_mm_testz_si128(lit, lit)) {
        // Four vertices turned away from the light, as the far side of a mesh
        // gives them side by side: every lane ends at the ambient level, and
        // the reflection and the eye's two square roots and six divisions are
        // not worked out for any.
        _mm_store_si128(reinterpret_cast<__m128i*>(batch.intensity), _mm_set1_epi32(ambient));
        return;
    }

    const __m256d mirror = _mm256_mul_pd(_mm256_cvtepi32_pd(diffuse), _mm256_set1_pd(reflectionScale));
    const __m256d sign = _mm256_set1_pd(-0.0);  // negation flips the sign bit alone, of a zero too
    const Lanes3 reflected = {roundedToFloat(_mm256_add_pd(_mm256_xor_pd(l.x, sign), _mm256_mul_pd(normal.x, mirror))),
                              roundedToFloat(_mm256_add_pd(_mm256_xor_pd(l.y, sign), _mm256_mul_pd(normal.y, mirror))),
                              roundedToFloat(_mm256_add_pd(_mm256_xor_pd(l.z, sign), _mm256_mul_pd(normal.z, mirror)))};
    const Lanes3 toEye = difference4(camera.eye, position);
    const __m256d eyeDistance = length4(toEye);
    const __m256d reflectedLength = length4(reflected);
    const __m256d s = dot4(divided4(toEye, eyeDistance), divided4(reflected, reflectedLength));
    const __m256d shows = _mm256_and_pd(_mm256_and_pd(usable4(eyeDistance), usable4(reflectedLength)),
                                        _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_GE_OQ));
    const __m256d s2 = _mm256_mul_pd(s, s);
    const __m256d s4 = _mm256_mul_pd(s2, s2);
    const __m128i specular = _mm_and_si128(
        narrowMask(shows), truncToInt4(_mm256_mul_pd(_mm256_set1_pd(specularScale), _mm256_mul_pd(s4, s4))));
    // Each term is held to the ceiling before the sum, which then cannot wrap;
    // in a lit lane both are at least 0, so the clamped sum is the same.
    const __m128i ceiling = _mm_set1_epi32(brightest);
    const __m128i sum = _mm_max_epi32(
        _mm_min_epi32(_mm_add_epi32(_mm_add_epi32(_mm_min_epi32(diffuse, ceiling), _mm_min_epi32(specular, ceiling)),
                                    _mm_set1_epi32(ambient)),
                      ceiling),
        _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(batch.intensity), _mm_blendv_epi8(_mm_set1_epi32(ambient), sum, lit));
}

// The four lanes of a 256-bit register, for the batch driver.
struct Avx2Lanes {
    static constexpr int width = vertexBatch;
    struct Rows {
        Row4 up, right, forward;
        [[gnu::target("avx2")]] explicit Rows(const Camera& camera)
            : up(row4(camera.upAxis, camera.upOffset)), right(row4(camera.rightAxis, camera.rightOffset)),
              forward(row4(camera.forwardAxis, camera.forwardOffset))
        {
        }
    };
    [[gnu::target("avx2")]] static void view(Vertex* const v[], const Rows& rows, ViewedBatch& batch, int)
    {
        viewFour(v, rows.up, rows.right, rows.forward, batch);
    }
    [[gnu::target("avx2")]] static void light(Vertex* const v[], const Light& light, const Camera& camera,
                                              ViewedBatch& batch, int)
    {
        lightFour(v, light, camera, batch);
    }
};
}

[[gnu::target("avx2"), gnu::flatten]] Vertex* transformWithAvx2(Vertex* first, const Camera& camera, const Light* light,
                                                                std::int32_t count)
{
    return light ? transformInLanes<Avx2Lanes, true>(first, camera, light, count)
                 : transformInLanes<Avx2Lanes, false>(first, camera, light, count);
}

#endif
