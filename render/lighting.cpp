#include "render/lighting.h"

#include "scene/object.h"

void Vertex::computeLighting(const Light&, const Camera&) {}
