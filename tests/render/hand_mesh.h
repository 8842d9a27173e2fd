#pragma once
// Small meshes built by hand for the mode tests, seen by a camera at the origin
// looking along +x: view depth is x, viewRight is -y and viewUp is z, so a
// corner can be placed at a screen position and depth of the test's choosing.
#include <cmath>
#include <limits>

#include "render/camera.h"
#include "scene/object.h"

struct HandMesh {
    Object object;
    Camera camera;

    HandMesh() { camera.setLookAt(0, 0, 0, 1, 0, 0); }

    // The corner that projects to (screenX, screenY) at this depth; exactly so
    // when the offsets from (320, 240) times depth / 640 are binary fractions.
    // A corner on the view axis stays on it at any depth, infinite too.
    Vertex* corner(double screenX, double screenY, float depth)
    {
        const double right = screenX == 320 ? 0 : (screenX - 320) * double(depth) / 640;
        const double up = screenY == 240 ? 0 : (240 - screenY) * double(depth) / 640;
        ++object.vertexCount;
        return new Vertex(object, depth, float(-right), float(up));
    }

    // A face whose normal points at the eye (toward -x) or away from it.
    Triangle* face(Vertex* a, Vertex* b, Vertex* c, bool towardEye = true)
    {
        return faceWithNormal(a, b, c, towardEye ? -1.0f : 1.0f, 0, 0);
    }

    Triangle* faceWithNormal(Vertex* a, Vertex* b, Vertex* c, float nx, float ny, float nz)
    {
        Triangle* t = new Triangle(object, a, b, c, object.defaultMaterial);
        t->nx = nx;
        t->ny = ny;
        t->nz = nz;
        ++object.triangleCount;
        return t;
    }

    // A face of three corners at one depth: a right angle at (x, y), legs of
    // size pixels to the right and down.
    Triangle* flatFace(double x, double y, double size, float depth, bool towardEye = true)
    {
        return face(corner(x, y, depth), corner(x + size, y, depth), corner(x, y + size, depth), towardEye);
    }
};

inline const float notANumber = std::numeric_limits<float>::quiet_NaN();
inline const float infinity = std::numeric_limits<float>::infinity();
