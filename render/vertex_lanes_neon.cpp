// The vertex lanes of the NEON path: the vertices of a batch two at a time,
// their view rows, projections and lighting formed in the two double lanes of
// 128-bit registers. Built only for ARM64, where every CPU has NEON; elsewhere
// this file is empty.
//
// Why every lane holds the bits of the plain pass (transform.cpp, lighting.cpp):
// each lane makes the same IEEE double operations, on the same operands, in
// the same order, as one vertex alone. Sums and products are separate
// instructions (the build never contracts them into fused ones), the square
// root and the division are correctly rounded as std::sqrt and / are, and the
// narrowing to float rounds to nearest as float(...) does. The conversion to
// an integer saturates in 64 bits and gives 0 for a value that is not a
// number; truncToIntPair narrows it as truncToInt does. An early end of
// computeLighting becomes a mask that picks what that end gives.
#if defined(__aarch64__)

#include <cstdint>

#include <arm_neon.h>

#include "raster/fixed.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/vertex_batch.h"
#include "render/vertex_pair_lanes.h"
#include "scene/object.h"

namespace {
constexpr int lanes = 2;

// truncToInt in two lanes.
int32x2_t truncToIntPair(float64x2_t v)
{
    const int64x2_t whole = vcvtq_s64_f64(v);  // toward zero, held at the ends of the 64-bit range
    const int64x2_t lowest = vdupq_n_s64(INT32_MIN);
    const int64x2_t highest = vdupq_n_s64(INT32_MAX);
    const int64x2_t held =
        vbslq_s64(vcgtq_s64(whole, highest), highest, vbslq_s64(vcltq_s64(whole, lowest), lowest, whole));
    const uint64x2_t number = vceqq_f64(v, v);
    return vmovn_s64(vbslq_s64(number, held, lowest));
}

// A double rounded to a float and widened again, as a float field holds it.
float64x2_t roundedToFloat(float64x2_t v)
{
    return vcvt_f64_f32(vcvt_f32_f64(v));
}

float64x2_t pairOf(double a, double b)
{
    return vcombine_f64(vdup_n_f64(a), vdup_n_f64(b));
}

// A camera row as two equal lanes.
struct RowPair {
    float64x2_t x, y, z, offset;
};

RowPair rowPair(const float axis[3], float offset)
{
    return {vdupq_n_f64(axis[0]), vdupq_n_f64(axis[1]), vdupq_n_f64(axis[2]), vdupq_n_f64(offset)};
}

float32x2_t rowOfPair(const RowPair& r, float64x2_t x, float64x2_t y, float64x2_t z)
{
    return vcvt_f32_f64(
        vaddq_f64(vaddq_f64(vaddq_f64(vmulq_f64(r.x, x), vmulq_f64(r.y, y)), vmulq_f64(r.z, z)), r.offset));
}

void viewTwo(Vertex* const v[lanes], const RowPair& up, const RowPair& right, const RowPair& forward,
             ViewedBatch& batch, int at)
{
    const float64x2_t x = pairOf(v[0]->x, v[1]->x);
    const float64x2_t y = pairOf(v[0]->y, v[1]->y);
    const float64x2_t z = pairOf(v[0]->z, v[1]->z);
    const float32x2_t viewUp = rowOfPair(up, x, y, z);
    const float32x2_t viewRight = rowOfPair(right, x, y, z);
    const float32x2_t viewDepth = rowOfPair(forward, x, y, z);

    const float64x2_t depth = vcvt_f64_f32(viewDepth);
    const float64x2_t focal = vdupq_n_f64(focalLength);
    const float64x2_t sx =
        vaddq_f64(vdupq_n_f64(screenCentreX), vdivq_f64(vmulq_f64(vcvt_f64_f32(viewRight), focal), depth));
    const float64x2_t sy =
        vsubq_f64(vdupq_n_f64(screenCentreY), vdivq_f64(vmulq_f64(vcvt_f64_f32(viewUp), focal), depth));

    vst1_f32(batch.viewUp + at, viewUp);
    vst1_f32(batch.viewRight + at, viewRight);
    vst1_f32(batch.viewDepth + at, viewDepth);
    vst1_f32(batch.screenX + at, vcvt_f32_f64(sx));
    vst1_f32(batch.screenY + at, vcvt_f32_f64(sy));
    vst1_f32(batch.invDepth + at, vcvt_f32_f64(vdivq_f64(vdupq_n_f64(1.0), depth)));
    vst1_s32(batch.screenColumn + at, truncToIntPair(sx));
    vst1_s32(batch.screenRow + at, truncToIntPair(sy));
}

struct Lanes3 {
    float64x2_t x, y, z;
};

Lanes3 difference(const float to[3], const Lanes3& from)
{
    return {roundedToFloat(vsubq_f64(vdupq_n_f64(to[0]), from.x)),
            roundedToFloat(vsubq_f64(vdupq_n_f64(to[1]), from.y)),
            roundedToFloat(vsubq_f64(vdupq_n_f64(to[2]), from.z))};
}

float64x2_t dot(const Lanes3& a, const Lanes3& b)
{
    return vaddq_f64(vaddq_f64(vmulq_f64(a.x, b.x), vmulq_f64(a.y, b.y)), vmulq_f64(a.z, b.z));
}

float64x2_t length(const Lanes3& v)
{
    return roundedToFloat(vsqrtq_f64(dot(v, v)));
}

uint64x2_t usable(float64x2_t length)
{
    return vcgeq_f64(length, vdupq_n_f64(shortestLength));
}

Lanes3 divided(const Lanes3& v, float64x2_t by)
{
    return {vdivq_f64(v.x, by), vdivq_f64(v.y, by), vdivq_f64(v.z, by)};
}

// Every lane runs the whole of computeLighting, and masks pick what each lane's
// early ends would have given: a lane whose light is too near, or behind its
// surface, is ambient; one without a usable eye or reflection has no specular
// term. The sum is formed in 64 bits, as there, so it cannot wrap.
void lightTwo(Vertex* const v[lanes], const Light& light, const Camera& camera, ViewedBatch& batch, int at)
{
    const Lanes3 position = {pairOf(v[0]->x, v[1]->x), pairOf(v[0]->y, v[1]->y), pairOf(v[0]->z, v[1]->z)};
    const Lanes3 normal = {pairOf(v[0]->nx, v[1]->nx), pairOf(v[0]->ny, v[1]->ny), pairOf(v[0]->nz, v[1]->nz)};
    const float lightPosition[3] = {light.x, light.y, light.z};
    const Lanes3 toLight = difference(lightPosition, position);
    const float64x2_t lightDistance = length(toLight);
    const Lanes3 l = divided(toLight, lightDistance);
    const int64x2_t diffuse = vmovl_s32(truncToIntPair(vmulq_f64(vdupq_n_f64(diffuseScale), dot(l, normal))));
    const uint64x2_t lit = vandq_u64(usable(lightDistance), vcgtq_s64(diffuse, vdupq_n_s64(0)));

    const float64x2_t mirror = vmulq_f64(vcvtq_f64_s64(diffuse), vdupq_n_f64(reflectionScale));
    const Lanes3 reflected = {roundedToFloat(vaddq_f64(vnegq_f64(l.x), vmulq_f64(normal.x, mirror))),
                              roundedToFloat(vaddq_f64(vnegq_f64(l.y), vmulq_f64(normal.y, mirror))),
                              roundedToFloat(vaddq_f64(vnegq_f64(l.z), vmulq_f64(normal.z, mirror)))};
    const Lanes3 toEye = difference(camera.eye, position);
    const float64x2_t eyeDistance = length(toEye);
    const float64x2_t reflectedLength = length(reflected);
    const float64x2_t s = dot(divided(toEye, eyeDistance), divided(reflected, reflectedLength));
    const uint64x2_t shows =
        vandq_u64(vandq_u64(usable(eyeDistance), usable(reflectedLength)), vcgeq_f64(s, vdupq_n_f64(0)));
    const float64x2_t s2 = vmulq_f64(s, s);
    const float64x2_t s4 = vmulq_f64(s2, s2);
    const int64x2_t specular = vbslq_s64(
        shows, vmovl_s32(truncToIntPair(vmulq_f64(vdupq_n_f64(specularScale), vmulq_f64(s4, s4)))), vdupq_n_s64(0));
    const int64x2_t sum = vaddq_s64(vaddq_s64(diffuse, specular), vdupq_n_s64(ambient));
    const int64x2_t ceiling = vdupq_n_s64(brightest);
    const int64x2_t floor = vdupq_n_s64(0);
    const int64x2_t held = vbslq_s64(vcgtq_s64(sum, ceiling), ceiling, vbslq_s64(vcltq_s64(sum, floor), floor, sum));
    vst1_s32(batch.intensity + at, vmovn_s64(vbslq_s64(lit, held, vdupq_n_s64(ambient))));
}

using NeonLanes = PairLanes<RowPair, rowPair, viewTwo, lightTwo>;
}

Vertex* transformWithNeon(Vertex* first, const Camera& camera, const Light* light, std::int32_t count)
{
    return NeonLanes::transform(first, camera, light, count);
}

#endif
