#include "render/rounded_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <mpfr.h>

#include "render/viewer.h"

namespace {
// The angles the keys reach, in the viewer's own float steps: headings and
// pitches in half degrees from the start-up view, light angles in steps of 3.

// sin and cos to 200 bits, then rounded to a double: the reference.
SineCosine reference(double radians)
{
    MPFR_DECL_INIT(x, 200);
    MPFR_DECL_INIT(sine, 200);
    MPFR_DECL_INIT(cosine, 200);
    mpfr_set_d(x, radians, MPFR_RNDN);
    mpfr_sin(sine, x, MPFR_RNDN);
    mpfr_cos(cosine, x, MPFR_RNDN);
    return {mpfr_get_d(sine, MPFR_RNDN), mpfr_get_d(cosine, MPFR_RNDN)};
}

void expectReference(double radians)
{
    const SineCosine got = sineCosine(radians);
    const SineCosine want = reference(radians);
    EXPECT_EQ(got.sin, want.sin) << "sin " << radians;
    EXPECT_EQ(got.cos, want.cos) << "cos " << radians;
}

TEST(RoundedTrigTest, ViewAnglesTheKeysReachAreRoundedToTheNearestDouble)
{
    // Every 997th half degree between the two ends a float heading reaches,
    // and the headings where one maths library or another rounds the wrong way.
    for (float heading = -8388608.0f; heading <= 8388608.0f; heading = float(double(heading) + 997 * 0.5))
        expectReference(double(heading) * viewRadians);
    for (float heading : {692.5f, -692.5f, 180.0f, 90.0f, 1.0f, 0.5f, 0.0f, 179.0f})
        expectReference(double(heading) * viewRadians);
}

TEST(RoundedTrigTest, LightAnglesTheKeysReachAreRoundedToTheNearestDouble)
{
    int step = 0;
    for (float angle = 45; step < 40000000; ++step) {
        if (step % 997 == 0 || angle == 1155.0f)
            expectReference(double(angle) * lightRadians);
        const float next = float(double(angle) + 3.0);
        if (next == angle)
            break;  // beyond 2^26 a step of 3 rounds back to the same float
        angle = next;
    }
}

TEST(RoundedTrigTest, AnAngleAskedAgainGivesTheSameValues)
{
    const SineCosine first = sineCosine(1.25);
    for (double other : {2.0, 3.0, 4.0, 5.0, 6.0})
        sineCosine(other);
    const SineCosine again = sineCosine(1.25);
    EXPECT_EQ(first.sin, again.sin);
    EXPECT_EQ(first.cos, again.cos);
    EXPECT_EQ(sineCosine(-0.0).sin, -0.0);
    EXPECT_TRUE(std::signbit(sineCosine(-0.0).sin));
}
}
