// The viewer's correctly rounded sine and cosine in the web build, whose
// toolchain has no build of the multiple-precision library that the native
// build rounds them with: the same doubles, from fixed-point sums with 416
// bits after the point. The angle is reduced by 2/pi to 1440 bits, so that a
// double of any size keeps all the bits it needs, and the sine and cosine of
// the rest are summed as Taylor series. The hardest doubles to round known for
// these two functions are decided within some 120 bits, and the sums err by
// far less than 2^-400: each result is the double nearest the exact value.
#include "render/rounded_trig.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {
using Limb = std::uint32_t;
constexpr int limbBits = 32;
constexpr int fractionLimbs = 13;
constexpr int fractionBits = fractionLimbs * limbBits;

// A value below 2^32 in fixed point, least significant limb first:
// limb[fractionLimbs] is its whole part.
struct Wide {
    std::array<Limb, fractionLimbs + 1> limb{};
};

// 2/pi times 2^1440, least significant limb first.
constexpr int twoOverPiBits = 1440;
constexpr std::array<Limb, twoOverPiBits / limbBits> twoOverPi = {
    0x8dffd880, 0x14a06840, 0x6599855f, 0x5ee61b08, 0xa9e39161, 0x9af4361d, 0xf0cfbc20, 0xfc7b6bab, 0x56033046,
    0x1f8d5d08, 0x6bfb5fb1, 0x8a5292ea, 0x3d0739f7, 0xebe5f17b, 0x7527bac7, 0x9e5fea2d, 0x4f463f66, 0x27cb09b7,
    0x6d367ecf, 0x5a0a6d1f, 0xef2f118b, 0xde05980f, 0x1ff897ff, 0xbdf9283b, 0x9c845f8b, 0x835339f4, 0x3991d639,
    0xb45f7e41, 0xe99c7026, 0x2ebb4484, 0xe88235f5, 0xb129a73e, 0xfe1deb1c, 0x09d1921c, 0x06492eea, 0x424dd2e0,
    0xb7246e3a, 0xdebbc561, 0xfe5163ab, 0x3c439041, 0xdb629599, 0xf534ddc0, 0xfc2757d1, 0x4e441529, 0xa2f9836e,
};
// pi/2 in the fixed point of Wide.
constexpr Wide halfPi = {{
    0x605614db,
    0x9a748636,
    0xdf2a3367,
    0x1c6809bb,
    0xa29410f3,
    0x76273644,
    0x04177d4c,
    0x14cf98e8,
    0x52049c11,
    0x01b839a2,
    0x898cc517,
    0x42d18469,
    0x921fb544,
    0x00000001,
}};

Wide sum(const Wide& a, const Wide& b)
{
    Wide s;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < s.limb.size(); ++i) {
        carry += std::uint64_t(a.limb[i]) + b.limb[i];
        s.limb[i] = Limb(carry);
        carry >>= limbBits;
    }
    return s;
}

// a - b, for a >= b.
Wide difference(const Wide& a, const Wide& b)
{
    Wide d;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < d.limb.size(); ++i) {
        const std::uint64_t v = std::uint64_t(a.limb[i]) - b.limb[i] - borrow;
        d.limb[i] = Limb(v);
        borrow = v >> 63;
    }
    return d;
}

// a times b with the bits below the last place dropped, for a product below 2^32.
Wide product(const Wide& a, const Wide& b)
{
    constexpr std::size_t n = fractionLimbs + 1;
    std::array<Limb, 2 * n> full{};
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < n; ++j) {
            carry += std::uint64_t(a.limb[i]) * b.limb[j] + full[i + j];
            full[i + j] = Limb(carry);
            carry >>= limbBits;
        }
        full[i + n] = Limb(carry);
    }
    Wide p;
    for (std::size_t i = 0; i < n; ++i)
        p.limb[i] = full[i + fractionLimbs];
    return p;
}

Wide quotient(const Wide& a, std::uint32_t divisor)
{
    Wide q;
    std::uint64_t rest = 0;
    for (std::size_t i = q.limb.size(); i-- > 0;) {
        rest = (rest << limbBits) | a.limb[i];
        q.limb[i] = Limb(rest / divisor);
        rest %= divisor;
    }
    return q;
}

bool isZero(const Wide& a)
{
    for (const Limb l : a.limb)
        if (l)
            return false;
    return true;
}

bool bitOf(const Wide& a, int index)
{
    return (a.limb[std::size_t(index / limbBits)] >> (index % limbBits)) & 1;
}

// The double nearest a, for 2^-300 < a < 2: the 53 bits from its leading one,
// rounded by those below to nearest (a tie, which no sine or cosine of a
// double but 0 meets, to even).
double nearestDouble(const Wide& a)
{
    if (isZero(a))
        return 0.0;
    int top = fractionBits;
    while (!bitOf(a, top))
        --top;
    std::uint64_t significand = 0;
    for (int i = top; i > top - 53; --i)
        significand = (significand << 1) | std::uint64_t(bitOf(a, i));
    const int half = top - 53;
    bool below = false;
    for (int i = half - 1; i >= 0 && !below; --i)
        below = bitOf(a, i);
    if (bitOf(a, half) && (below || (significand & 1)))
        ++significand;
    return std::ldexp(double(significand), top - 52 - fractionBits);
}

// The sine and cosine of r, 0 <= r < pi/2: the terms r^k / k! go to the
// cosine for even k and to the sine for odd k, added and taken away in turn,
// which are summed apart and subtracted once.
void taylor(const Wide& r, Wide& sine, Wide& cosine)
{
    Wide added[2], taken[2];  // [0] the cosine's, [1] the sine's
    Wide term;
    term.limb[fractionLimbs] = 1;
    for (std::uint32_t k = 0; !isZero(term); ++k) {
        Wide& into = k % 4 < 2 ? added[k % 2] : taken[k % 2];
        into = sum(into, term);
        term = quotient(product(term, r), k + 1);
    }
    cosine = difference(added[0], taken[0]);
    sine = difference(added[1], taken[1]);
}

// |radians| * 2/pi as a quarter turn (0 to 3, its whole part mod 4) and the
// fraction beyond it, for a finite radians of 2^-80 or more: the significand
// times the bits of 2/pi that reach the 416 bits after the point.
void quarterTurns(double radians, int& quarter, Wide& fraction)
{
    int exponent = 0;
    const double unit = std::frexp(std::fabs(radians), &exponent);  // |radians| = unit * 2^exponent
    const std::uint64_t significand = std::uint64_t(std::ldexp(unit, 53));
    const int scale = exponent - 53;  // |radians| = significand * 2^scale
    // significand * twoOverPi, least significant limb first: |radians| * 2/pi * 2^(1440 - scale).
    std::array<Limb, twoOverPi.size() + 2> scaled{};
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t factor = Limb(significand >> (half * limbBits));
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < twoOverPi.size(); ++i) {
            carry += factor * twoOverPi[i] + scaled[i + std::size_t(half)];
            scaled[i + std::size_t(half)] = Limb(carry);
            carry >>= limbBits;
        }
        for (std::size_t i = twoOverPi.size() + std::size_t(half); carry && i < scaled.size(); ++i) {
            carry += scaled[i];
            scaled[i] = Limb(carry);
            carry >>= limbBits;
        }
    }
    // The point lies 1440 - scale bits up; the Wide takes the 416 below it and the 32 above.
    const int lowest = twoOverPiBits - scale - fractionBits;
    Wide turns;
    for (int i = 0; i < (fractionLimbs + 1) * limbBits; ++i) {
        const int from = lowest + i;
        if (from < 0 || from >= int(scaled.size()) * limbBits)
            continue;
        if ((scaled[std::size_t(from / limbBits)] >> (from % limbBits)) & 1)
            turns.limb[std::size_t(i / limbBits)] |= Limb(1) << (i % limbBits);
    }
    quarter = int(turns.limb[fractionLimbs] & 3);
    turns.limb[fractionLimbs] = 0;
    fraction = turns;
}
}

SineCosine roundedSineCosine(double radians)
{
    if (!std::isfinite(radians))
        return {radians - radians, radians - radians};
    // Below 2^-27 the sine rounds to the angle and the cosine to 1: x^3/6 and
    // x^2/2 are less than half a unit in their last places.
    if (std::fabs(radians) < 0x1p-27)
        return {radians, 1.0};
    int quarter = 0;
    Wide fraction;
    quarterTurns(radians, quarter, fraction);
    Wide sine, cosine;
    taylor(product(fraction, halfPi), sine, cosine);
    const double s = nearestDouble(sine);
    const double c = nearestDouble(cosine);
    // The angle is quarter * pi/2 + r for |radians|; the sine is odd.
    const double sign = std::signbit(radians) ? -1.0 : 1.0;
    switch (quarter) {
    case 0: return {sign * s, c};
    case 1: return {sign * c, -s};
    case 2: return {-sign * s, -c};
    default: return {-sign * c, s};
    }
}
