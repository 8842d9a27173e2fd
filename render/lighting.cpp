// Per-vertex lighting of the lit modes: an ambient 32, a diffuse term from the
// point light and a specular term from the light's reflection towards the eye,
// summed into the vertex's grey level. Vectors and lengths are kept as floats,
// every product, dot product and quotient is formed in double.
#include "render/lighting.h"

#include <cmath>

#include <immintrin.h>


#include "raster/fixed.h"
#include "render/camera.h"
#include "render/double_lanes.h"
#include "scene/object.h"

namespace {
constexpr double diffuseScale = 128.0;
constexpr double reflectionScale = 0.015625;  // the diffuse term over 64
constexpr double specularScale = 95.0;
constexpr std::int32_t ambient = 32;
constexpr std::int32_t brightest = 255;
constexpr double shortestLength = 0.00001;

struct Vector {
    float x, y, z;
};

Vector difference(float toX, float toY, float toZ, const Vertex& from)
{
    return {float(double(toX) - double(from.x)), float(double(toY) - double(from.y)),
            float(double(toZ) - double(from.z))};
}

float length(const Vector& v)
{
    return float(std::sqrt(double(v.x) * double(v.x) + double(v.y) * double(v.y) + double(v.z) * double(v.z)));
}

// False for a length too short to divide by, and for one that is not a number.
bool usable(float length) { return double(length) >= shortestLength; }
}

void Vertex::computeLighting(const Light& light, const Camera& camera)
{
    const Vector toLight = difference(light.x, light.y, light.z, *this);
    const float lightDistance = length(toLight);
    if (!usable(lightDistance)) {
        intensity = ambient;
        return;
    }
    const double lx = double(toLight.x) / double(lightDistance);
    const double ly = double(toLight.y) / double(lightDistance);
    const double lz = double(toLight.z) / double(lightDistance);
    const std::int32_t diffuse =
        truncToInt(diffuseScale * (lx * double(nx) + ly * double(ny) + lz * double(nz)));
    if (diffuse <= 0) {
        // A surface turned away from the light keeps the ambient level; nothing is subtracted.
        intensity = ambient;
        return;
    }

    // The light direction mirrored about the normal, with twice l·N taken from the integer diffuse term.
    const double mirror = double(diffuse) * reflectionScale;
    const Vector reflected = {float(-lx + double(nx) * mirror), float(-ly + double(ny) * mirror),
                              float(-lz + double(nz) * mirror)};

    std::int32_t specular = 0;
    const Vector toEye = difference(camera.eye[0], camera.eye[1], camera.eye[2], *this);
    const float eyeDistance = length(toEye);
    const float reflectedLength = length(reflected);
    if (usable(eyeDistance) && usable(reflectedLength)) {
        const double s = double(toEye.x) / double(eyeDistance) * (double(reflected.x) / double(reflectedLength)) +
                         double(toEye.y) / double(eyeDistance) * (double(reflected.y) / double(reflectedLength)) +
                         double(toEye.z) / double(eyeDistance) * (double(reflected.z) / double(reflectedLength));
        if (s >= 0) {
            const double s2 = s * s;
            const double s4 = s2 * s2;
            specular = truncToInt(specularScale * (s4 * s4));
        }
    }

    // Both terms are positive here, and either may be as large as an int holds.
    std::int64_t sum = std::int64_t(diffuse) + specular + ambient;
    if (sum > brightest)
        sum = brightest;
    if (sum < 0)
        sum = 0;
    intensity = std::int32_t(sum);
}

namespace {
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

[[gnu::target("avx2")]] __m256d length4(const Lanes3& v) { return roundedToFloat(_mm256_sqrt_pd(dot4(v, v))); }

[[gnu::target("avx2")]] __m256d usable4(__m256d length)
{
    return _mm256_cmp_pd(length, _mm256_set1_pd(shortestLength), _CMP_GE_OQ);
}

[[gnu::target("avx2")]] Lanes3 divided4(const Lanes3& v, __m256d by)
{
    return {_mm256_div_pd(v.x, by), _mm256_div_pd(v.y, by), _mm256_div_pd(v.z, by)};
}
}

// Every lane runs the whole of computeLighting, and masks pick what each lane's
// early ends would have given: a lane whose light is too near, or behind its
// surface, is ambient; one without a usable eye or reflection has no specular term.
[[gnu::target("avx2")]] void lightFourWithAvx2(Vertex* const v[4], const Light& light, const Camera& camera)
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
    const __m128i lit = _mm_and_si128(narrowMask(usable4(lightDistance)), _mm_cmpgt_epi32(diffuse, _mm_setzero_si128()));

    const __m256d mirror = _mm256_mul_pd(_mm256_cvtepi32_pd(diffuse), _mm256_set1_pd(reflectionScale));
    const __m256d sign = _mm256_set1_pd(-0.0);  // negation flips the sign bit alone, of a zero too
    const Lanes3 reflected = {
        roundedToFloat(_mm256_add_pd(_mm256_xor_pd(l.x, sign), _mm256_mul_pd(normal.x, mirror))),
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
    const __m128i specular = _mm_and_si128(narrowMask(shows), truncToInt4(_mm256_mul_pd(_mm256_set1_pd(specularScale),
                                                                                      _mm256_mul_pd(s4, s4))));
    // Each term is held to the ceiling before the sum, which then cannot wrap;
    // in a lit lane both are at least 0, so the clamped sum is the same.
    const __m128i ceiling = _mm_set1_epi32(brightest);
    const __m128i sum = _mm_max_epi32(
        _mm_min_epi32(_mm_add_epi32(_mm_add_epi32(_mm_min_epi32(diffuse, ceiling), _mm_min_epi32(specular, ceiling)),
                                    _mm_set1_epi32(ambient)),
                      ceiling),
        _mm_setzero_si128());
    alignas(16) std::int32_t intensity[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(intensity), _mm_blendv_epi8(_mm_set1_epi32(ambient), sum, lit));
    for (int i = 0; i < 4; ++i)
        v[i]->intensity = intensity[i];
}
