// Per-vertex lighting of the lit modes: an ambient 32, a diffuse term from the
// point light and a specular term from the light's reflection towards the eye,
// summed into the vertex's grey level. Vectors and lengths are kept as floats,
// every product, dot product and quotient is formed in double.
#include "render/lighting.h"

#include <cmath>

#include "raster/fixed.h"
#include "render/camera.h"
#include "scene/object.h"

namespace {
struct Vector {
    float x, y, z;
};

Vector difference(float toX, float toY, float toZ, const Vertex& from)
{
    return {float(double(toX) - double(from.x)), float(double(toY) - double(from.y)),
            float(double(toZ) - double(from.z))};
}

float length(const Vector& v)
{
    return float(std::sqrt(double(v.x) * double(v.x) + double(v.y) * double(v.y) + double(v.z) * double(v.z)));
}

// False for a length too short to divide by, and for one that is not a number.
bool usable(float length)
{
    return double(length) >= shortestLength;
}
}

void Vertex::computeLighting(const Light& light, const Camera& camera)
{
    const Vector toLight = difference(light.x, light.y, light.z, *this);
    const float lightDistance = length(toLight);
    if (!usable(lightDistance)) {
        intensity = ambient;
        return;
    }
    const double lx = double(toLight.x) / double(lightDistance);
    const double ly = double(toLight.y) / double(lightDistance);
    const double lz = double(toLight.z) / double(lightDistance);
    const std::int32_t diffuse = truncToInt(diffuseScale * (lx * double(nx) + ly * double(ny) + lz * double(nz)));
    if (diffuse <= 0) {
        // A surface turned away from the light keeps the ambient level; nothing is subtracted.
        intensity = ambient;
        return;
    }

    // The light direction mirrored about the normal, with twice l·N taken from the integer diffuse term.
    const double mirror = double(diffuse) * reflectionScale;
    const Vector reflected = {float(-lx + double(nx) * mirror), float(-ly + double(ny) * mirror),
                              float(-lz + double(nz) * mirror)};

    std::int32_t specular = 0;
    const Vector toEye = difference(camera.eye[0], camera.eye[1], camera.eye[2], *this);
    const float eyeDistance = length(toEye);
    const float reflectedLength = length(reflected);
    if (usable(eyeDistance) && usable(reflectedLength)) {
        const double s = double(toEye.x) / double(eyeDistance) * (double(reflected.x) / double(reflectedLength)) +
                         double(toEye.y) / double(eyeDistance) * (double(reflected.y) / double(reflectedLength)) +
                         double(toEye.z) / double(eyeDistance) * (double(reflected.z) / double(reflectedLength));
        if (s >= 0) {
            const double s2 = s * s;
            const double s4 = s2 * s2;
            specular = truncToInt(specularScale * (s4 * s4));
        }
    }

    // Both terms are positive here, and either may be as large as an int holds.
    std::int64_t sum = std::int64_t(diffuse) + specular + ambient;
    if (sum > brightest)
        sum = brightest;
    if (sum < 0)
        sum = 0;
    intensity = std::int32_t(sum);
}
