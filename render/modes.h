#pragma once
// What every drawing mode shares: the screen constants of the perspective
// projection, the projection itself, the culling tests, and the choice of palette.
#include "scene/object.h"

struct Camera;
struct Light;

constexpr double screenCentreX = 320.0;
constexpr double screenCentreY = 240.0;
constexpr double focalLength = 640.0;
constexpr double nearLimit = 10.0;

// The projection, in double precision from the stored view fields; screen y grows downwards.
inline double projectX(const Vertex& v)
{
    return screenCentreX + double(v.viewRight) * focalLength / double(v.viewDepth);
}
inline double projectY(const Vertex& v)
{
    return screenCentreY - double(v.viewUp) * focalLength / double(v.viewDepth);
}

// Whether all three corners are at the near limit or beyond; false for a depth that is not a number.
inline bool passesNearTest(const Triangle& t)
{
    return t.v0->viewDepth >= nearLimit && t.v1->viewDepth >= nearLimit && t.v2->viewDepth >= nearLimit;
}

// Whether the face is turned away from the eye: the eye lies behind the plane
// of the face, seen from its centroid. A product that is not a number counts as
// turned away; one of exactly 0 (seen edge-on) does not.
inline bool facesAway(const Triangle& t, const float eye[3])
{
    const double dx = double(eye[0]) - double(t.cx);
    const double dy = double(eye[1]) - double(t.cy);
    const double dz = double(eye[2]) - double(t.cz);
    return !(dx * double(t.nx) + dy * double(t.ny) + dz * double(t.nz) >= 0);
}

// The culling of the sorted and the z-buffered modes: a face with a corner that
// has no normal is kept whichever way it faces.
inline bool facesAwayWithNormals(const Triangle& t, const float eye[3])
{
    return !(t.v0->noNormal | t.v1->noNormal | t.v2->noNormal) && facesAway(t, eye);
}

// Fills paletteColors with the palette the mode is shown in, as its record
// in the mode table says: modes 3 and 4 the object's colour table, every entry
// copied unscaled; 0 to 2, 5 and 6 the grey ramp. A mode outside the table
// draws nothing and has no palette: the entries are left as they are, and the
// answer is false.
bool fillModePalette(const Object& object, int mode);
