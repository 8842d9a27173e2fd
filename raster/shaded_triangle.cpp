#include "raster/shaded_triangle.h"

void drawShadedTriangle(const ShadedPoint* const[3]) {}
