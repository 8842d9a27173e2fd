// The per-frame move of every vertex into view space, and the point mode.
#include "app/camera.h"
#include "raster/fixed.h"
#include "raster/lines.h"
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
        if (v->viewDepth > nearLimit)
            plotPixel(truncToInt(projectX(*v)), truncToInt(projectY(*v)), 255);
    }
}
