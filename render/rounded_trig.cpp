// The viewer's sine and cosine, remembered for the last few angles: each new
// angle is rounded afresh by roundedSineCosine, and a frame brings at most three.
#include "render/rounded_trig.h"

#include <bit>
#include <cstdint>

namespace {
struct Remembered {
    std::uint64_t radians;  // the bits of the angle, so that -0 and 0, and any NaN, are told apart
    SineCosine values;
    bool made;
};
// Heading, pitch and light angle fit, with one to spare for the step between two views.
Remembered remembered[4];
int nextReplaced = 0;
}

SineCosine sineCosine(double radians)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(radians);
    for (const Remembered& r : remembered)
        if (r.made && r.radians == bits)
            return r.values;
    Remembered& r = remembered[nextReplaced];
    nextReplaced = (nextReplaced + 1) % 4;
    r = {bits, roundedSineCosine(radians), true};
    return r.values;
}
