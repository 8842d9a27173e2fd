#pragma once
// The point light of the lit modes. Vertex::computeLighting (lighting.cpp)
// turns it, the eye and the vertex normal into a grey level.
#include <cstdint>

struct Light {
    float x, y, z;  // object space
};

// The terms' scales and limits, which the wide paths' lanes use as well.
constexpr double diffuseScale = 128.0;
constexpr double reflectionScale = 0.015625;  // the diffuse term over 64
constexpr double specularScale = 95.0;
constexpr std::int32_t ambient = 32;
constexpr std::int32_t brightest = 255;
constexpr double shortestLength = 0.00001;  // a length below this is not divided by
