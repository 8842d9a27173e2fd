#pragma once
// The point light of the lit modes. Vertex::computeLighting (lighting.cpp)
// turns it, the eye and the vertex normal into a grey level.

struct Light {
    float x, y, z;  // object space
};
