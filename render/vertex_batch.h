#pragma once
// The vertex pass of the wide paths (raster/cpu_path.h) takes the vertices four
// at a time into the lanes of its registers; what it cannot fill, the end of
// the list, it hands back to the plain arithmetic of transform.cpp.
#include <cstdint>

#include "scene/object.h"

struct Camera;
struct Light;

constexpr int vertexBatch = 4;

// Up to four vertices from first on, no more than count; the number taken.
inline int gatherBatch(Vertex* first, std::int32_t count, Vertex* vertices[vertexBatch])
{
    int n = 0;
    for (Vertex* v = first; v && n < vertexBatch && n < count; v = v->next)
        vertices[n++] = v;
    return n;
}

// The vertices of a batch moved into view space, projected and, where a light
// is given, lit, one after another (transform.cpp).
void transformBatchOneByOne(Vertex* const* vertices, int n, const Camera& camera, const Light* light);

#if defined(__x86_64__)
// The pass of transformVertices (no light) and transformAndLightVertices on the
// AVX2 path: render/vertex_lanes_avx2.cpp.
Vertex* transformWithAvx2(Vertex* first, const Camera& camera, const Light* light, std::int32_t count);
#elif defined(__aarch64__)
// The same on the NEON path: render/vertex_lanes_neon.cpp.
Vertex* transformWithNeon(Vertex* first, const Camera& camera, const Light* light, std::int32_t count);
#elif defined(__wasm_simd128__)
// The same on WebAssembly's SIMD path: render/vertex_lanes_wasm.cpp.
Vertex* transformWithWasmSimd(Vertex* first, const Camera& camera, const Light* light, std::int32_t count);
#endif
