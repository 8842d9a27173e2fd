/*
 * Turns an eye and a target into the rows of a view transform. setLookAt stores both points and
 * buildBasis derives forward, then right from forward, then up from those two, so the order is
 * fixed.
 */
#include "render/camera.h"

#include <cmath>

namespace {
double dot(const float a[3], const float b[3])
{
    return double(a[0]) * double(b[0]) + double(a[1]) * double(b[1]) + double(a[2]) * double(b[2]);
}

void setRow(float axis[3], float& offset, const float v[3], const float eye[3])
{
    for (int i = 0; i < 3; ++i)
        axis[i] = v[i];
    // Makes the eye come out as 0 on this axis: with axis (0, 0, 1) and eye (0, 0, 5) the offset
    // is -5.
    offset = float(-dot(v, eye));
}
}

void normalize(float v[3])
{
    // In double, the square of a nonzero float neither overflows nor vanishes.
    const double length = std::sqrt(dot(v, v));
    if (length == 0)
        return;
    for (int i = 0; i < 3; ++i)
        v[i] = float(double(v[i]) / length);
}

void cross(float out[3], const float a[3], const float b[3])
{
    // All three are computed before out is written, so out may be a or b.
    const float x = float(double(a[1]) * double(b[2]) - double(b[1]) * double(a[2]));
    const float y = float(double(b[0]) * double(a[2]) - double(a[0]) * double(b[2]));
    const float z = float(double(a[0]) * double(b[1]) - double(b[0]) * double(a[1]));
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Camera::setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ)
{
    eye[0] = eyeX;
    eye[1] = eyeY;
    eye[2] = eyeZ;
    target[0] = targetX;
    target[1] = targetY;
    target[2] = targetZ;
    const float worldUp[3] = {0, 0, 1};
    const float e[3] = {eyeX, eyeY, eyeZ};
    const float t[3] = {targetX, targetY, targetZ};
    buildBasis(e, t, worldUp);
}

void Camera::buildBasis(const float eyeAt[3], const float targetAt[3], const float up[3])
{
    float f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = float(double(targetAt[i]) - double(eyeAt[i]));
    normalize(f);
    // Looking straight up or down, f × up is the zero vector and normalize leaves
    // it so: right and up stay zero and every point lies on the view axis.
    float r[3];
    // Looking along +x, r becomes (0, -1, 0) and u below (0, 0, 1).
    cross(r, f, up);
    normalize(r);
    float u[3];
    cross(u, r, f);
    normalize(u);
    setRow(upAxis, upOffset, u, eyeAt);
    setRow(rightAxis, rightOffset, r, eyeAt);
    setRow(forwardAxis, forwardOffset, f, eyeAt);
}
