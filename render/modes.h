#pragma once
// What every drawing mode shares: the screen constants of the perspective
// projection, the projection itself, and the choice of mode and palette.
#include "scene/object.h"

struct Camera;
struct Light;

constexpr double screenCentreX = 320.0;
constexpr double screenCentreY = 240.0;
constexpr double focalLength = 640.0;
constexpr double nearLimit = 10.0;

// The projection, in double precision from the stored view fields; screen y grows downwards.
inline double projectX(const Vertex& v) { return screenCentreX + double(v.viewRight) * focalLength / double(v.viewDepth); }
inline double projectY(const Vertex& v) { return screenCentreY - double(v.viewUp) * focalLength / double(v.viewDepth); }

// Whether all three corners are at the near limit or beyond; false for a depth that is not a number.
inline bool passesNearTest(const Triangle& t)
{
    return t.v0->viewDepth >= nearLimit && t.v1->viewDepth >= nearLimit && t.v2->viewDepth >= nearLimit;
}

enum class ModePalette { grey, colorTable, none };
// Modes 3 and 4 use the object's colour table, 0 to 2, 5 and 6 the grey ramp, others none.
ModePalette paletteForMode(int mode);

// Draws one frame of the mode into FrameBuffer; a mode outside 0 to 6 draws nothing.
void drawMode(Object& object, int mode, const Camera& camera, const Light& light);
