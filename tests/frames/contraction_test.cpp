// The build never fuses a product and a sum into one rounding: the frames
// depend on each double operation being rounded on its own, on every target.
// GCC fuses them where the target has the instruction and the language mode
// allows it (ARM64 in GNU mode, x86-64 built for FMA); -ffp-contract=off
// forbids it everywhere, and this test is built with the project's flags.
#include <gtest/gtest.h>

namespace {
// A product of two doubles that are not floats is rounded, as in the
// lighting's dot products, where l = toLight / distance.
[[gnu::noinline]] double productPlus(double a, double b, double c)
{
    return a * b + c;
}
[[gnu::noinline]] double dotPlus(double ax, double bx, double ay, double by)
{
    return ax * bx + ay * by;
}

TEST(ContractionTest, ProductAndSumAreRoundedEachOnTheirOwn)
{
    // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 rounds to 1, so the sum with -1 is 0;
    // fused into one rounding it would be -2^-60.
    volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
    EXPECT_EQ(productPlus(a, b, c), 0.0);
    // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60 rounds to 1 + 2^-29; a dot product
    // with (1 + 2^-29) × -1 is 0 only when both products are rounded.
    volatile double d = 1.0 + 0x1p-30, e = 1.0 + 0x1p-29, minusOne = -1.0;
    EXPECT_EQ(dotPlus(d, d, e, minusOne), 0.0);
}
}
