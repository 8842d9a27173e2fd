/*
 * Pins down how a camera turns an eye and a target into three axis rows, each with an offset, and
 * how that record lies in memory. The layout is checked at compile time. The tests then call
 * setLookAt and compare the rows exactly where the results are exact floats, and through dot
 * products within a tolerance where they are rounded. The last test runs normalize and cross on
 * their own, as a zero or tiny direction depends on them.
 */
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace {
// Expected rows in the record's own order, up, right, forward, so the braced lists in the cases
// must keep that order.
struct Rows {
    float up[3], upOffset;
    float right[3], rightOffset;
    float forward[3], forwardOffset;
};

void expectRows(const Camera& c, const Rows& r)
{
    // == on floats: minus zero counts as zero, which is all an axis of zeros needs.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.upAxis[i], r.up[i]) << "upAxis[" << i << "]";
        EXPECT_EQ(c.rightAxis[i], r.right[i]) << "rightAxis[" << i << "]";
        EXPECT_EQ(c.forwardAxis[i], r.forward[i]) << "forwardAxis[" << i << "]";
    }
    EXPECT_EQ(c.upOffset, r.upOffset);
    EXPECT_EQ(c.rightOffset, r.rightOffset);
    EXPECT_EQ(c.forwardOffset, r.forwardOffset);
}

// Works in double, where a product of two floats is exact, so the tolerances measure the rounding
// of the axes and not of this sum.
double dot(const float a[3], const float b[3])
{
    return double(a[0]) * double(b[0]) + double(a[1]) * double(b[1]) + double(a[2]) * double(b[2]);
}
}

// The view transform reads the record as eighteen floats in this order.
static_assert(sizeof(Camera) == 18 * sizeof(float));
// With these positions fixed, the three floats of eye fit only at 0 to 2, which leaves float 13
// for rightOffset.
static_assert(offsetof(Camera, target) == 3 * sizeof(float));
static_assert(offsetof(Camera, upAxis) == 6 * sizeof(float));
static_assert(offsetof(Camera, upOffset) == 9 * sizeof(float));
static_assert(offsetof(Camera, rightAxis) == 10 * sizeof(float));
static_assert(offsetof(Camera, forwardAxis) == 14 * sizeof(float));
static_assert(offsetof(Camera, forwardOffset) == 17 * sizeof(float));

TEST(CameraTest, LookAtBuildsTheRowsOfTheViewTransform)
{
    struct Case {
        const char* name;
        float eye[3];
        float target[3];
        Rows rows;
    };
    // Each offset is minus the dot product of its axis and the eye: eye (1, 2, 3) looking along
    // (0, 1, 0) gives forwardOffset -2. Looking straight up or down, forward × (0, 0, 1) is zero,
    // so right and up have no direction and their offsets are 0 too.
    const Case cases[] = {
        {"from +x at the origin", {10, 0, 0}, {0, 0, 0}, {{0, 0, 1}, 0, {0, 1, 0}, 0, {-1, 0, 0}, 10}},
        {"farther along the same line", {10, 0, 0}, {-1000, 0, 0}, {{0, 0, 1}, 0, {0, 1, 0}, 0, {-1, 0, 0}, 10}},
        {"from the origin along +y", {0, 0, 0}, {0, 5, 0}, {{0, 0, 1}, 0, {1, 0, 0}, 0, {0, 1, 0}, 0}},
        {"level, offsets from the eye", {1, 2, 3}, {1, 9, 3}, {{0, 0, 1}, -3, {1, 0, 0}, -1, {0, 1, 0}, -2}},
        {"straight up: right and up stay zero", {1, 2, 3}, {1, 2, 50}, {{0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, 1}, -3}},
        {"straight down", {1, 2, 3}, {1, 2, -7}, {{0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, -1}, 3}},
        {"eye on the target: all zero", {4, 5, 6}, {4, 5, 6}, {{0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, 0}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        camera.setLookAt(c.eye[0], c.eye[1], c.eye[2], c.target[0], c.target[1], c.target[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(camera.eye[i], c.eye[i]);
            EXPECT_EQ(camera.target[i], c.target[i]);
        }
        expectRows(camera, c.rows);
    }
}

TEST(CameraTest, TiltedViewKeepsRightLevelAndUpTowardsTheSky)
{
    Camera camera;
    // The direction is (1, 2, -0.5), and its cross product with (0, 0, 1) is (2, -1, 0), hence the
    // signs expected of right.
    camera.setLookAt(3, 4, 5, 4, 6, 4.5f);
    const float* f = camera.forwardAxis;
    const float* r = camera.rightAxis;
    const float* u = camera.upAxis;
    EXPECT_EQ(r[2], 0);  // f × (0, 0, 1) has no z
    EXPECT_GT(u[2], 0);
    EXPECT_GT(r[0], 0);  // looking along +y mostly, right is towards +x
    EXPECT_LT(r[1], 0);
    for (const float* axis : {f, r, u})
        EXPECT_NEAR(dot(axis, axis), 1.0, 1e-6);
    EXPECT_NEAR(dot(f, r), 0.0, 1e-6);
    EXPECT_NEAR(dot(f, u), 0.0, 1e-6);
    EXPECT_NEAR(dot(r, u), 0.0, 1e-6);
    // Every row measures from the eye.
    EXPECT_NEAR(dot(u, camera.eye) + camera.upOffset, 0.0, 1e-5);
    // The tolerance is wider than for the axes because eye coordinates up to 5 multiply their
    // rounding.
    EXPECT_NEAR(dot(r, camera.eye) + camera.rightOffset, 0.0, 1e-5);
    EXPECT_NEAR(dot(f, camera.eye) + camera.forwardOffset, 0.0, 1e-5);
}

TEST(CameraTest, DistanceToTheTargetDoesNotChangeTheRows)
{
    // Scaled by a power of two the direction normalises to the same floats.
    Camera nearer, farther;
    nearer.setLookAt(3, 4, 5, 4, 6, 5.5f);
    // The directions are (1, 2, 0.5) and (8, 16, 4), a factor of 8.
    farther.setLookAt(3, 4, 5, 11, 20, 9);
    expectRows(farther, {{nearer.upAxis[0], nearer.upAxis[1], nearer.upAxis[2]},
                         nearer.upOffset,
                         {nearer.rightAxis[0], nearer.rightAxis[1], nearer.rightAxis[2]},
                         nearer.rightOffset,
                         {nearer.forwardAxis[0], nearer.forwardAxis[1], nearer.forwardAxis[2]},
                         nearer.forwardOffset});
}

TEST(CameraTest, VectorOperations)
{
    float v[3] = {3, 0, 4};
    normalize(v);
    EXPECT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0.8f);
    float zero[3] = {0, -0.0f, 0};
    // Dividing by the zero length would give NaN. The sign needs signbit below, since == takes -0
    // for 0.
    normalize(zero);
    EXPECT_EQ(zero[0], 0);
    EXPECT_TRUE(std::signbit(zero[1]));  // left as it was
    EXPECT_EQ(zero[2], 0);
    // The square is about 1e-60; rounded to a float it would be 0 and the vector would pass for a
    // zero one.
    float tiny[3] = {1e-30f, 0, 0};  // its square underflows a float, not a double
    normalize(tiny);
    EXPECT_EQ(tiny[0], 1);

    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3];
    // The result comes first, then the factors in order; swapping x and y would give -1 in z.
    cross(z, x, y);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[2], 1);
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    float c[3];
    cross(c, a, b);
    // 2·6 - 3·5 = -3, then 3·4 - 1·6 = 6 and 1·5 - 2·4 = -3.
    EXPECT_EQ(c[0], -3);
    EXPECT_EQ(c[1], 6);
    EXPECT_EQ(c[2], -3);
}
