#include "scene/object.h"

void Object::drawZBuffered(const Camera&, const Light&) {}
