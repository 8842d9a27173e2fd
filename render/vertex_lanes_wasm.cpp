// The vertex lanes of WebAssembly's SIMD path: the vertices of a batch two at
// a time, their view rows, projections and lighting formed in the two double
// lanes of 128-bit values, for the batch driver of vertex_lanes.h. Built only into the web build made for SIMD
// (-msimd128, web/CMakeLists.txt); elsewhere this file is empty.
//
// Why every lane holds the bits of the plain pass (transform.cpp, lighting.cpp):
// as on the NEON path, each lane makes the same IEEE double operations, on the
// same operands, in the same order, as one vertex alone. WebAssembly's sums,
// products, quotients and square roots are rounded correctly, never fused,
// and its narrowing to float rounds to nearest as float(...) does. Its
// conversion to a 32-bit integer saturates as truncToInt does, and gives 0
// for a value that is not a number, which truncToIntPair turns into the most
// negative integer. An early end of computeLighting becomes a mask that picks
// what that end gives.
#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include <cstdint>

#include "raster/fixed.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/vertex_batch.h"
#include "render/vertex_pair_lanes.h"
#include "scene/object.h"

namespace {
constexpr int lanes = 2;

// truncToInt of the two double lanes, in the two low 32-bit lanes.
v128_t truncToIntPair(v128_t v)
{
    const v128_t whole = wasm_i32x4_trunc_sat_f64x2_zero(v);
    const v128_t number = wasm_f64x2_eq(v, v);
    return wasm_v128_bitselect(whole, wasm_i32x4_splat(INT32_MIN), wasm_i32x4_shuffle(number, number, 0, 2, 0, 2));
}

// The two low 32-bit lanes as 64-bit ones.
v128_t widenedPair(v128_t v)
{
    return wasm_i64x2_extend_low_i32x4(v);
}

// A double rounded to a float and widened again, as a float field holds it.
v128_t roundedToFloat(v128_t v)
{
    return wasm_f64x2_promote_low_f32x4(wasm_f32x4_demote_f64x2_zero(v));
}

// A camera row as two equal lanes.
struct RowPair {
    v128_t x, y, z, offset;
};

RowPair rowPair(const float axis[3], float offset)
{
    return {wasm_f64x2_splat(axis[0]), wasm_f64x2_splat(axis[1]), wasm_f64x2_splat(axis[2]), wasm_f64x2_splat(offset)};
}

// The row's two floats, in the two low lanes.
v128_t rowOfPair(const RowPair& r, v128_t x, v128_t y, v128_t z)
{
    return wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(
        wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(r.x, x), wasm_f64x2_mul(r.y, y)), wasm_f64x2_mul(r.z, z)),
        r.offset));
}

// The two low 32-bit lanes into two entries of the batch.
void storePair(void* to, v128_t v)
{
    wasm_v128_store64_lane(to, v, 0);
}

void viewTwo(Vertex* const v[lanes], const RowPair& up, const RowPair& right, const RowPair& forward,
             ViewedBatch& batch, int at)
{
    const v128_t x = wasm_f64x2_make(v[0]->x, v[1]->x);
    const v128_t y = wasm_f64x2_make(v[0]->y, v[1]->y);
    const v128_t z = wasm_f64x2_make(v[0]->z, v[1]->z);
    const v128_t viewUp = rowOfPair(up, x, y, z);
    const v128_t viewRight = rowOfPair(right, x, y, z);
    const v128_t viewDepth = rowOfPair(forward, x, y, z);

    const v128_t depth = wasm_f64x2_promote_low_f32x4(viewDepth);
    const v128_t focal = wasm_f64x2_splat(focalLength);
    const v128_t sx =
        wasm_f64x2_add(wasm_f64x2_splat(screenCentreX),
                       wasm_f64x2_div(wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(viewRight), focal), depth));
    const v128_t sy =
        wasm_f64x2_sub(wasm_f64x2_splat(screenCentreY),
                       wasm_f64x2_div(wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(viewUp), focal), depth));
    storePair(batch.viewUp + at, viewUp);
    storePair(batch.viewRight + at, viewRight);
    storePair(batch.viewDepth + at, viewDepth);
    storePair(batch.screenX + at, wasm_f32x4_demote_f64x2_zero(sx));
    storePair(batch.screenY + at, wasm_f32x4_demote_f64x2_zero(sy));
    storePair(batch.invDepth + at, wasm_f32x4_demote_f64x2_zero(wasm_f64x2_div(wasm_f64x2_splat(1.0), depth)));
    storePair(batch.screenColumn + at, truncToIntPair(sx));
    storePair(batch.screenRow + at, truncToIntPair(sy));
}

struct Lanes3 {
    v128_t x, y, z;
};

Lanes3 difference(const float to[3], const Lanes3& from)
{
    return {roundedToFloat(wasm_f64x2_sub(wasm_f64x2_splat(to[0]), from.x)),
            roundedToFloat(wasm_f64x2_sub(wasm_f64x2_splat(to[1]), from.y)),
            roundedToFloat(wasm_f64x2_sub(wasm_f64x2_splat(to[2]), from.z))};
}

v128_t dot(const Lanes3& a, const Lanes3& b)
{
    return wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(a.x, b.x), wasm_f64x2_mul(a.y, b.y)), wasm_f64x2_mul(a.z, b.z));
}

v128_t length(const Lanes3& v)
{
    return roundedToFloat(wasm_f64x2_sqrt(dot(v, v)));
}

v128_t usable(v128_t length)
{
    return wasm_f64x2_ge(length, wasm_f64x2_splat(shortestLength));
}

Lanes3 divided(const Lanes3& v, v128_t by)
{
    return {wasm_f64x2_div(v.x, by), wasm_f64x2_div(v.y, by), wasm_f64x2_div(v.z, by)};
}

// Every lane runs the whole of computeLighting, and masks pick what each lane's
// early ends would have given: a lane whose light is too near, or behind its
// surface, is ambient; one without a usable eye or reflection has no specular
// term. The sum is formed in 64 bits, as there, so it cannot wrap.
void lightTwo(Vertex* const v[lanes], const Light& light, const Camera& camera, ViewedBatch& batch, int at)
{
    const Lanes3 position = {wasm_f64x2_make(v[0]->x, v[1]->x), wasm_f64x2_make(v[0]->y, v[1]->y),
                             wasm_f64x2_make(v[0]->z, v[1]->z)};
    const Lanes3 normal = {wasm_f64x2_make(v[0]->nx, v[1]->nx), wasm_f64x2_make(v[0]->ny, v[1]->ny),
                           wasm_f64x2_make(v[0]->nz, v[1]->nz)};
    const float lightPosition[3] = {light.x, light.y, light.z};
    const Lanes3 toLight = difference(lightPosition, position);
    const v128_t lightDistance = length(toLight);
    const Lanes3 l = divided(toLight, lightDistance);
    const v128_t diffuse32 = truncToIntPair(wasm_f64x2_mul(wasm_f64x2_splat(diffuseScale), dot(l, normal)));
    const v128_t diffuse = widenedPair(diffuse32);
    const v128_t lit = wasm_v128_and(usable(lightDistance), wasm_i64x2_gt(diffuse, wasm_i64x2_splat(0)));

    const v128_t mirror = wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(diffuse32), wasm_f64x2_splat(reflectionScale));
    const Lanes3 reflected = {roundedToFloat(wasm_f64x2_add(wasm_f64x2_neg(l.x), wasm_f64x2_mul(normal.x, mirror))),
                              roundedToFloat(wasm_f64x2_add(wasm_f64x2_neg(l.y), wasm_f64x2_mul(normal.y, mirror))),
                              roundedToFloat(wasm_f64x2_add(wasm_f64x2_neg(l.z), wasm_f64x2_mul(normal.z, mirror)))};
    const Lanes3 toEye = difference(camera.eye, position);
    const v128_t eyeDistance = length(toEye);
    const v128_t reflectedLength = length(reflected);
    const v128_t s = dot(divided(toEye, eyeDistance), divided(reflected, reflectedLength));
    const v128_t shows = wasm_v128_and(wasm_v128_and(usable(eyeDistance), usable(reflectedLength)),
                                       wasm_f64x2_ge(s, wasm_f64x2_splat(0)));
    const v128_t s2 = wasm_f64x2_mul(s, s);
    const v128_t s4 = wasm_f64x2_mul(s2, s2);
    const v128_t specular = wasm_v128_and(
        shows, widenedPair(truncToIntPair(wasm_f64x2_mul(wasm_f64x2_splat(specularScale), wasm_f64x2_mul(s4, s4)))));
    const v128_t sum = wasm_i64x2_add(wasm_i64x2_add(diffuse, specular), wasm_i64x2_splat(ambient));
    const v128_t ceiling = wasm_i64x2_splat(brightest);
    const v128_t floor = wasm_i64x2_splat(0);
    const v128_t held = wasm_v128_bitselect(ceiling, wasm_v128_bitselect(floor, sum, wasm_i64x2_gt(floor, sum)),
                                            wasm_i64x2_gt(sum, ceiling));
    const v128_t intensity = wasm_v128_bitselect(held, wasm_i64x2_splat(ambient), lit);
    storePair(batch.intensity + at, wasm_i32x4_shuffle(intensity, intensity, 0, 2, 0, 2));
}

using WasmLanes = PairLanes<RowPair, rowPair, viewTwo, lightTwo>;
}

Vertex* transformWithWasmSimd(Vertex* first, const Camera& camera, const Light* light, std::int32_t count)
{
    return WasmLanes::transform(first, camera, light, count);
}

#endif
