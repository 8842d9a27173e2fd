#include "scene/object.h"

SortResult Object::sortTriangles(const Camera&) { return {0, 2100000000, 0}; }
