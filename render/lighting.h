#pragma once
// The point light of the lit modes. Vertex::computeLighting (lighting.cpp)
// turns it, the eye and the vertex normal into a grey level.

struct Light {
    float x, y, z;  // object space
};

struct Camera;
struct Vertex;

// Four vertices lit at once, each lane of AVX2 registers with the operations
// computeLighting makes for one vertex, in the same order. Called only on the
// AVX2 path (raster/cpu_path.h).
void lightFourWithAvx2(Vertex* const vertices[4], const Light& light, const Camera& camera);
