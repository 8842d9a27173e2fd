#pragma once
// The viewer's basis: three rows of a view transform built from an eye and the
// point it looks at, with the world's up fixed to +z.

struct Camera {
    float eye[3];
    float target[3];
    float upAxis[3];
    float upOffset;  // -(upAxis · eye)
    float rightAxis[3];
    float rightOffset;
    float forwardAxis[3];
    float forwardOffset;

    // Stores eye and target, then builds the rows with up (0, 0, 1).
    void setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ);
    void buildBasis(const float eye[3], const float target[3], const float up[3]);
};

// Divides by the length; a vector of length exactly 0 stays as it is.
void normalize(float v[3]);
// out = a × b.
void cross(float out[3], const float a[3], const float b[3]);
