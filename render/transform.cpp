// The per-frame move of every vertex into view space, and the point mode.
#include "raster/fixed.h"
#include "raster/lines.h"
#include "render/camera.h"
#include "render/modes.h"
#include "scene/object.h"

namespace {
float row(const float axis[3], float offset, const Vertex& p)
{
    return float(double(axis[0]) * double(p.x) + double(axis[1]) * double(p.y) + double(axis[2]) * double(p.z) +
                 double(offset));
}
}

void Vertex::transformToView(const Camera& camera)
{
    viewUp = row(camera.upAxis, camera.upOffset, *this);
    viewRight = row(camera.rightAxis, camera.rightOffset, *this);
    viewDepth = row(camera.forwardAxis, camera.forwardOffset, *this);
}

void Object::drawPoints(const Camera& camera)
{
    for (Vertex* v = vertices; v; v = v->next) {
        v->transformToView(camera);
        // A vertex just past the near limit and far off the axis projects beyond
        // the int range: truncToInt holds it at the range's end, and a NaN goes
        // to the most negative int, so plotPixel drops both like any off-frame point.
        if (v->viewDepth > nearLimit)
            plotPixel(truncToInt(projectX(*v)), truncToInt(projectY(*v)), 255);
    }
}
