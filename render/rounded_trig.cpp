// Correctly rounded sine and cosine through MPFR, which rounds every result
// of its own to the precision asked: 53 bits, a double's, to nearest. Each
// new angle costs about a microsecond, and a frame brings at most three.
#include "render/rounded_trig.h"

#include <bit>
#include <cstdint>

#include <mpfr.h>

namespace {
struct Remembered {
    std::uint64_t radians;  // the bits of the angle, so that -0 and 0, and any NaN, are told apart
    SineCosine values;
    bool made;
};
// Heading, pitch and light angle fit, with one to spare for the step between two views.
Remembered remembered[4];
int nextReplaced = 0;

SineCosine rounded(double radians)
{
    // Declared in place with a double's precision: nothing is allocated.
    MPFR_DECL_INIT(x, 53);
    MPFR_DECL_INIT(sine, 53);
    MPFR_DECL_INIT(cosine, 53);
    mpfr_set_d(x, radians, MPFR_RNDN);  // exact: x holds every double
    mpfr_sin_cos(sine, cosine, x, MPFR_RNDN);
    // Exact as well: both are 53-bit values within a double's normal range.
    return {mpfr_get_d(sine, MPFR_RNDN), mpfr_get_d(cosine, MPFR_RNDN)};
}
}

SineCosine sineCosine(double radians)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(radians);
    for (const Remembered& r : remembered)
        if (r.made && r.radians == bits)
            return r.values;
    Remembered& r = remembered[nextReplaced];
    nextReplaced = (nextReplaced + 1) % 4;
    r = {bits, rounded(radians), true};
    return r.values;
}
