#include "scene/object.h"

void Object::loadAsc(const char*, float) {}
