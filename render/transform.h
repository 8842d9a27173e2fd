#pragma once
// The per-frame vertex pass of modes 1 to 6: each vertex moved into view space
// with the camera's rows (Vertex::transformToView) and projected once, so that
// the triangles sharing it read its screen position instead of dividing for it.
#include <cstdint>

#include "render/camera.h"
#include "scene/object.h"

struct Light;

// One camera row applied to the vertex's object-space position.
inline float viewRow(const float axis[3], float offset, const Vertex& p)
{
    return float(double(axis[0]) * double(p.x) + double(axis[1]) * double(p.y) + double(axis[2]) * double(p.z) +
                 double(offset));
}

// Vertex::transformToView, inline for the point mode, which moves each vertex as it plots it.
inline void moveToView(Vertex& v, const Camera& camera)
{
    v.viewUp = viewRow(camera.upAxis, camera.upOffset, v);
    v.viewRight = viewRow(camera.rightAxis, camera.rightOffset, v);
    v.viewDepth = viewRow(camera.forwardAxis, camera.forwardOffset, v);
}

// The vertices from first on, count of them or to the end of the list, and
// returns the one after the last. Sets the view fields and the projection.
Vertex* transformVertices(Vertex* first, const Camera& camera, std::int32_t count = INT32_MAX);
// The same, each vertex lit as well (Vertex::computeLighting), as modes 5 and 6 need.
Vertex* transformAndLightVertices(Vertex* first, const Camera& camera, const Light& light,
                                  std::int32_t count = INT32_MAX);
