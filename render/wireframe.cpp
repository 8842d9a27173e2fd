#include "scene/object.h"

void Object::drawWireframe(const Camera&) {}
void Object::drawDepthCuedWireframe(const Camera&) {}
