// Mode 6: every vertex lit, the ZBuffer cleared, and each front-facing triangle
// handed to the z-buffered rasterizer in list order. The per-pixel depth test
// alone decides what shows, so there is no sort and no limit on depth.
#include "render/camera.h"
#include "render/face_projection.h"
#include "render/lighting.h"
#include "render/lookahead.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

namespace {
// The front-facing triangles are projected a batch ahead of their fills.
// Projecting one triangle does not depend on the fill of the one before, so
// the vertex loads and the divisions of a whole batch overlap instead of each
// waiting for the previous triangle's spans; the triangles are still drawn one
// by one in list order, which is all the depth test's ties depend on.
constexpr int batchSize = 64;
}

void Object::drawZBuffered(const Camera& camera, const Light& light)
{
    transformAndLightVertices(vertices, camera, light);
    clearZBuffer();
    DepthFace batch[batchSize];
    const Triangle* t = triangles;
    TriangleLookahead ahead(t);
    while (t) {
        int count = 0;
        for (; t && count < batchSize; t = t->next, ahead.step()) {
            if (!passesNearTest(*t))
                continue;
            if (facesAwayWithNormals(*t, camera.eye))
                continue;
            batch[count++] = projectDepth(*t);
        }
        for (int k = 0; k < count; ++k)
            drawDepth(batch[k], wholeFrame);
    }
}
