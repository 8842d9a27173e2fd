#pragma once
// The one batch driver of the wide vertex passes (vertex_lanes_avx2.cpp,
// vertex_lanes_neon.cpp): the vertices taken four at a time, each lanes file
// moving, projecting and lighting as many of them at once as its registers
// hold, and the results written back to the vertices here. What a batch
// cannot fill, the end of the list, goes to the plain arithmetic of
// transform.cpp. The driver is inlined into each instruction set's own entry,
// so that it is built for that set alone.
#include <cstdint>

#include "render/vertex_batch.h"
#include "scene/object.h"

struct Camera;
struct Light;

// What the lanes give for the four vertices of a batch, by position in the batch.
struct ViewedBatch {
    alignas(16) float viewUp[vertexBatch];
    alignas(16) float viewRight[vertexBatch];
    alignas(16) float viewDepth[vertexBatch];
    alignas(16) float screenX[vertexBatch];
    alignas(16) float screenY[vertexBatch];
    alignas(16) float invDepth[vertexBatch];
    alignas(16) std::int32_t screenColumn[vertexBatch];
    alignas(16) std::int32_t screenRow[vertexBatch];
    alignas(16) std::int32_t intensity[vertexBatch];
};

// Lanes is one instruction set's arithmetic: width vertices at a time
// (a divisor of vertexBatch), the camera's rows made once per pass
// (Lanes::Rows), and for width vertices from a batch position on
//     Lanes::view(vertices, rows, batch, at)   the view fields and projection,
//     Lanes::light(vertices, light, camera, batch, at)   the intensity.
template <typename Lanes, bool lit>
[[gnu::always_inline]] inline Vertex* transformInLanes(Vertex* v, const Camera& camera, const Light* light,
                                                       std::int32_t count)
{
    static_assert(vertexBatch % Lanes::width == 0);
    const typename Lanes::Rows rows(camera);
    Vertex* vertices[vertexBatch];
    while (int n = gatherBatch(v, count, vertices)) {
        if (n == vertexBatch) {
            ViewedBatch batch;
            for (int at = 0; at < vertexBatch; at += Lanes::width) {
                Lanes::view(vertices + at, rows, batch, at);
                if constexpr (lit)
                    Lanes::light(vertices + at, *light, camera, batch, at);
            }
            for (int i = 0; i < vertexBatch; ++i) {
                Vertex& p = *vertices[i];
                p.viewUp = batch.viewUp[i];
                p.viewRight = batch.viewRight[i];
                p.viewDepth = batch.viewDepth[i];
                p.screenColumn = batch.screenColumn[i];
                p.screenRow = batch.screenRow[i];
                p.screenX = batch.screenX[i];
                p.screenY = batch.screenY[i];
                p.invDepth = batch.invDepth[i];
                if constexpr (lit)
                    p.intensity = batch.intensity[i];
            }
        } else {
            transformBatchOneByOne(vertices, n, camera, light);
        }
        v = vertices[n - 1]->next;
        count -= n;
    }
    return v;
}
