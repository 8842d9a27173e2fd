#pragma once
// The per-frame vertex pass of modes 1 to 6: each vertex moved into view space
// with the camera's rows (Vertex::transformToView) and projected once, so that
// the triangles sharing it read its screen position instead of dividing for it.
#include <cstdint>

struct Camera;
struct Light;
struct Vertex;

// The vertices from first on, count of them or to the end of the list, and
// returns the one after the last. Sets the view fields and the projection.
Vertex* transformVertices(Vertex* first, const Camera& camera, std::int32_t count = INT32_MAX);
// The same, each vertex lit as well (Vertex::computeLighting), as modes 5 and 6 need.
Vertex* transformAndLightVertices(Vertex* first, const Camera& camera, const Light& light,
                                  std::int32_t count = INT32_MAX);
