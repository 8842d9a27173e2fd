#pragma once
// The sine and cosine of the viewer's angles, rounded correctly: each is the
// double nearest the exact value. The maths library's are off by one unit in
// the last place at a few angles, and at which ones depends on the CPU it
// picks its code for, so its directions differ between machines; these do not.

struct SineCosine {
    double sin, cos;
};

// Both of radians, each rounded to the nearest double. The last few angles
// are remembered, since the viewer asks the same ones frame after frame; not
// reentrant, the viewer being moved by one thread.
SineCosine sineCosine(double radians);
// The same, worked out afresh: through MPFR natively (rounded_trig_mpfr.cpp),
// in fixed point in the web build (web/rounded_trig.cpp).
SineCosine roundedSineCosine(double radians);
