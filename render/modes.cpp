#include "render/modes.h"

ModePalette paletteForMode(int mode)
{
    switch (mode) {
    case 0: case 1: case 2: case 5: case 6:
        return ModePalette::grey;
    case 3: case 4:
        return ModePalette::colorTable;
    default:
        return ModePalette::none;
    }
}

void drawMode(Object& object, int mode, const Camera& camera, const Light& light)
{
    switch (mode) {
    case 0: object.drawPoints(camera); break;
    case 1: object.drawWireframe(camera); break;
    case 2: object.drawDepthCuedWireframe(camera); break;
    case 3: object.drawSortedTriangles(camera, false); break;
    case 4: object.drawSortedTriangles(camera, true); break;
    case 5: object.drawLitTriangles(camera, light); break;
    case 6: object.drawZBuffered(camera, light); break;
    default: break;
    }
}
