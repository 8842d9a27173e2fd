// The web build's sine and cosine (web/rounded_trig.cpp) against MPFR's
// correctly rounded ones, which the native build uses: bit for bit, at every
// angle the viewer reaches in long runs, near multiples of pi/2, and at doubles
// of every size.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "render/rounded_trig.h"
#include "render/viewer.h"

namespace {
SineCosine byMpfr(double radians)
{
    MPFR_DECL_INIT(x, 53);
    MPFR_DECL_INIT(sine, 53);
    MPFR_DECL_INIT(cosine, 53);
    mpfr_set_d(x, radians, MPFR_RNDN);
    mpfr_sin_cos(sine, cosine, x, MPFR_RNDN);
    return {mpfr_get_d(sine, MPFR_RNDN), mpfr_get_d(cosine, MPFR_RNDN)};
}

// The differing angles, none where all agree; a NaN agrees with a NaN.
std::vector<double> disagreements(const std::vector<double>& angles)
{
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    std::vector<double> differing;
    for (const double a : angles) {
        const SineCosine web = roundedSineCosine(a);
        const SineCosine reference = byMpfr(a);
        if (!same(web.sin, reference.sin) || !same(web.cos, reference.cos))
            differing.push_back(a);
    }
    return differing;
}

TEST(WebRoundedTrigTest, EveryAngleOfTheViewerAndTheLight)
{
    std::vector<double> angles;
    // Heading and pitch step by half a degree, the light by three.
    for (float degrees = -6000; degrees <= 6000; degrees += 0.5f)
        angles.push_back(double(degrees) * viewRadians);
    for (float degrees = 0; degrees <= 60000; degrees += 3)
        angles.push_back(double(degrees) * lightRadians);
    EXPECT_EQ(disagreements(angles), std::vector<double>{});
}

TEST(WebRoundedTrigTest, NearMultiplesOfAQuarterTurn)
{
    // Where the sine or the cosine comes near 0, and every bit of the reduction counts.
    std::vector<double> angles;
    for (int k = -400; k <= 400; ++k) {
        double a = k * (M_PI / 2);
        for (int step = 0; step < 4; ++step)
            a = std::nextafter(a, -std::numeric_limits<double>::infinity());
        for (int step = 0; step < 9; ++step) {
            angles.push_back(a);
            a = std::nextafter(a, std::numeric_limits<double>::infinity());
        }
    }
    // A double known to lie very near a multiple of pi/2.
    angles.push_back(0x1.6ac5b262ca1ffp+849);
    EXPECT_EQ(disagreements(angles), std::vector<double>{});
}

TEST(WebRoundedTrigTest, DoublesOfEverySize)
{
    std::mt19937_64 random(20261225);
    std::vector<double> angles = {0.0,
                                  -0.0,
                                  0x1p-27,
                                  -0x1p-27,
                                  std::nextafter(0x1p-27, 0.0),
                                  0x1p-1074,
                                  1e22,
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 6000; ++i) {
        const int exponent = int(random() % 1100) - 60;
        const double unit = 0.5 + double(random() >> 11) * 0x1p-54;
        angles.push_back((random() & 1 ? -1 : 1) * std::ldexp(unit, exponent));
    }
    EXPECT_EQ(disagreements(angles), std::vector<double>{});
}
}
