// The per-frame move of every vertex into view space, and its projection: the
// plain arithmetic of one vertex, which the wide paths repeat in the lanes of
// their registers (render/vertex_lanes_avx2.cpp, vertex_lanes_neon.cpp).
#include "render/transform.h"

#include "raster/cpu_path.h"
#include "raster/fixed.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/modes.h"
#include "render/vertex_batch.h"
#include "scene/object.h"

namespace {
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
}

void transformBatchOneByOne(Vertex* const* vertices, int n, const Camera& camera, const Light* light)
{
    for (int i = 0; i < n; ++i) {
        vertices[i]->transformToView(camera);
        project(*vertices[i]);
        if (light)
            vertices[i]->computeLighting(*light, camera);
    }
}

namespace {
// The pass of the path the kernels take. Every path gives the bits of this
// file's arithmetic; each lanes file says why its lanes do.
Vertex* transformOnPath(Vertex* first, const Camera& camera, const Light* light, std::int32_t count)
{
#if defined(__x86_64__)
    if (kernelPath == CpuPath::avx2)
        return transformWithAvx2(first, camera, light, count);
#elif defined(__aarch64__)
    if (kernelPath == CpuPath::neon)
        return transformWithNeon(first, camera, light, count);
#elif defined(__wasm_simd128__)
    if (kernelPath == CpuPath::wasmSimd)
        return transformWithWasmSimd(first, camera, light, count);
#endif
    Vertex* vertices[vertexBatch];
    while (int n = gatherBatch(first, count, vertices)) {
        transformBatchOneByOne(vertices, n, camera, light);
        first = vertices[n - 1]->next;
        count -= n;
    }
    return first;
}
}

void Vertex::transformToView(const Camera& camera)
{
    moveToView(*this, camera);
}

Vertex* transformVertices(Vertex* first, const Camera& camera, std::int32_t count)
{
    return transformOnPath(first, camera, nullptr, count);
}

Vertex* transformAndLightVertices(Vertex* first, const Camera& camera, const Light& light, std::int32_t count)
{
    return transformOnPath(first, camera, &light, count);
}
