// The per-frame move of every vertex into view space, and its projection. The
// vertex pass takes the vertices four at a time: on the AVX2 path their rows,
// projections and lighting are formed in the four lanes of a register, each
// lane with the same double operations, in the same order, as one vertex alone.
#include "render/transform.h"

#include <immintrin.h>

#include "raster/cpu_path.h"
#include "raster/fixed.h"
#include "render/camera.h"
#include "render/double_lanes.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
float row(const float axis[3], float offset, const Vertex& p)
{
    return float(double(axis[0]) * double(p.x) + double(axis[1]) * double(p.y) + double(axis[2]) * double(p.z) +
                 double(offset));
}

void project(Vertex& v)
{
    const double x = projectX(v);
    const double y = projectY(v);
    v.screenColumn = truncToInt(x);
    v.screenRow = truncToInt(y);
    v.screenX = float(x);
    v.screenY = float(y);
    v.invDepth = float(1.0 / double(v.viewDepth));
}

constexpr int batch = 4;

// Up to four vertices from first on; the count taken.
int gather(Vertex* first, std::int32_t count, Vertex* vertices[batch])
{
    int n = 0;
    for (Vertex* v = first; v && n < batch && n < count; v = v->next)
        vertices[n++] = v;
    return n;
}

void transformOneByOne(Vertex* const vertices[batch], int n, const Camera& camera)
{
    for (int i = 0; i < n; ++i) {
        vertices[i]->transformToView(camera);
        project(*vertices[i]);
    }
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
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r.x, x), _mm256_mul_pd(r.y, y)),
                                                    _mm256_mul_pd(r.z, z)),
                                      r.offset);
    return _mm256_cvtpd_ps(sum);
}

[[gnu::target("avx2")]] void transformFour(Vertex* const v[batch], const Row4& up, const Row4& right,
                                           const Row4& forward)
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

    alignas(16) float ups[batch], rights[batch], depths[batch], xs[batch], ys[batch], inverses[batch];
    alignas(16) std::int32_t columns[batch], rows[batch];
    _mm_store_ps(ups, viewUp);
    _mm_store_ps(rights, viewRight);
    _mm_store_ps(depths, viewDepth);
    _mm_store_ps(xs, _mm256_cvtpd_ps(sx));
    _mm_store_ps(ys, _mm256_cvtpd_ps(sy));
    _mm_store_ps(inverses, inverse);
    _mm_store_si128(reinterpret_cast<__m128i*>(columns), truncToInt4(sx));
    _mm_store_si128(reinterpret_cast<__m128i*>(rows), truncToInt4(sy));
    for (int i = 0; i < batch; ++i) {
        Vertex& p = *v[i];
        p.viewUp = ups[i];
        p.viewRight = rights[i];
        p.viewDepth = depths[i];
        p.screenColumn = columns[i];
        p.screenRow = rows[i];
        p.screenX = xs[i];
        p.screenY = ys[i];
        p.invDepth = inverses[i];
    }
}

// A batch transformed, then lit, one vertex at a time.
template <bool lit>
void transformAndLightOneByOne(Vertex* const* vertices, int n, const Camera& camera, const Light* light)
{
    transformOneByOne(vertices, n, camera);
    if (lit)
        for (int i = 0; i < n; ++i)
            vertices[i]->computeLighting(*light, camera);
}

template <bool lit>
Vertex* transformGeneric(Vertex* v, const Camera& camera, const Light* light, std::int32_t count)
{
    Vertex* vertices[batch];
    while (int n = gather(v, count, vertices)) {
        transformAndLightOneByOne<lit>(vertices, n, camera, light);
        v = vertices[n - 1]->next;
        count -= n;
    }
    return v;
}

template <bool lit>
[[gnu::target("avx2")]] Vertex* transformAvx2(Vertex* v, const Camera& camera, const Light* light,
                                              std::int32_t count)
{
    const Row4 up = row4(camera.upAxis, camera.upOffset);
    const Row4 right = row4(camera.rightAxis, camera.rightOffset);
    const Row4 forward = row4(camera.forwardAxis, camera.forwardOffset);
    Vertex* vertices[batch];
    while (int n = gather(v, count, vertices)) {
        if (n == batch) {
            transformFour(vertices, up, right, forward);
            if (lit)
                lightFourWithAvx2(vertices, *light, camera);
        } else {
            transformAndLightOneByOne<lit>(vertices, n, camera, light);
        }
        v = vertices[n - 1]->next;
        count -= n;
    }
    return v;
}

template <bool lit>
Vertex* transformOnPath(Vertex* first, const Camera& camera, const Light* light, std::int32_t count)
{
    if (kernelPath == CpuPath::avx2)
        return transformAvx2<lit>(first, camera, light, count);
    return transformGeneric<lit>(first, camera, light, count);
}
}

void Vertex::transformToView(const Camera& camera)
{
    viewUp = row(camera.upAxis, camera.upOffset, *this);
    viewRight = row(camera.rightAxis, camera.rightOffset, *this);
    viewDepth = row(camera.forwardAxis, camera.forwardOffset, *this);
}

Vertex* transformVertices(Vertex* first, const Camera& camera, std::int32_t count)
{
    return transformOnPath<false>(first, camera, nullptr, count);
}

Vertex* transformAndLightVertices(Vertex* first, const Camera& camera, const Light& light, std::int32_t count)
{
    return transformOnPath<true>(first, camera, &light, count);
}
