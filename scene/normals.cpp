#include "scene/object.h"

void Object::computeNormals() {}
