// The two line modes: the antialiased edges of the front faces in list order,
// and the depth-cued edges of the sorted faces, back to front, in a grey that
// runs from white at the nearest key of the frame to black at the farthest.
#include "render/camera.h"
#include "render/face_projection.h"
#include "render/lookahead.h"
#include "render/modes.h"
#include "render/transform.h"
#include "scene/object.h"

void Object::drawWireframe(const Camera& camera)
{
    transformVertices(vertices, camera);
    TriangleLookahead ahead(triangles);
    for (const Triangle* t = triangles; t; t = t->next, ahead.step()) {
        // Every face is culled here, also one with a corner that has no normal.
        if (!passesNearTest(*t) || facesAway(*t, camera.eye))
            continue;
        drawAddedEdges(projectEdges(*t, 0), wholeFrame);
    }
}

void Object::drawDepthCuedWireframe(const Camera& camera)
{
    transformVertices(vertices, camera);
    const SortResult sorted = sortTriangles(camera);
    for (std::int32_t i = sorted.visibleCount - 1; i >= 0; --i) {
        const Triangle& t = *sortedTriangles[i];
        drawSolidEdges(projectEdges(t, depthCue(t.sortKey, sorted)), wholeFrame);
    }
}
