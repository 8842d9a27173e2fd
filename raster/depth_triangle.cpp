#include "raster/depth_triangle.h"

float ZBuffer[frameBytes];

void clearZBuffer() {}
void drawDepthTriangle(const DepthPoint* const[3]) {}
