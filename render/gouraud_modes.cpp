#include "scene/object.h"

void Object::drawSortedTriangles(const Camera&, bool) {}
void Object::drawLitTriangles(const Camera&, const Light&) {}
