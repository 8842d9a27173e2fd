// Correctly rounded sine and cosine through MPFR, which rounds every result
// of its own to the precision asked: 53 bits, a double's, to nearest. Each
// new angle costs about a microsecond.
#include <mpfr.h>

#include "render/rounded_trig.h"

SineCosine roundedSineCosine(double radians)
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
