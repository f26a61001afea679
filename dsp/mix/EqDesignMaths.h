#pragma once

#include "dsp/mix/EqDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

// The arithmetic the equaliser's designs share inside dsp/mix: an analog section's response as a
// fraction, and the same worked out in real parts, on a double or on two lanes at once.

namespace torvelin::mix::eqdetail
{

using Complex = std::complex<double>;

inline constexpr double pi = 3.14159265358979323846;

// The analog section's transfer function at omega as a numerator over a denominator (the
// section gain left out), so that its magnitude can also be had without a complex division.
struct Fraction
{
    Complex num { 1.0, 0.0 }, den { 1.0, 0.0 };
};

inline Fraction sectionFraction (const AnalogSection& sec, double omega) noexcept
{
    const Complex s (0.0, omega / sec.w0);
    const Complex s2 = s * s;
    const double a = sec.a;
    const double q = sec.q;
    const double ra = std::sqrt (a);
    const Complex d = s2 + s / q + 1.0;

    switch (sec.kind)
    {
        case SectionKind::lowPass2:   return { Complex (1.0, 0.0), d };
        case SectionKind::highPass2:  return { s2, d };
        case SectionKind::peak:       return { s2 + s * (a / q) + 1.0, s2 + s / (a * q) + 1.0 };
        case SectionKind::lowShelf2:  return { a * (s2 + (ra / q) * s + a), a * s2 + (ra / q) * s + 1.0 };
        case SectionKind::highShelf2: return { a * (a * s2 + (ra / q) * s + 1.0), s2 + (ra / q) * s + a };
        case SectionKind::lowPass1:   return { Complex (1.0, 0.0), 1.0 + s };
        case SectionKind::highPass1:  return { s, 1.0 + s };
        case SectionKind::notch:      return { s2 + 1.0, d };
        case SectionKind::bandPass:   return { s / q, d };
        case SectionKind::allPass2:   return { s2 - s / q + 1.0, d };
        case SectionKind::lowShelf1:  return { a * (1.0 + s / ra), 1.0 + ra * s };
        case SectionKind::highShelf1: return { 1.0 + ra * s, 1.0 + s / ra };
        default: break;
    }
    return {};
}

// Two lanes of doubles whose operators are the scalar ones lane by lane (SSE2 where there is
// one): the design code below runs on a double or on a Pair and gives the same figures on both.
#if defined (__SSE2__) || defined (_M_X64)
struct Pair
{
    __m128d v;
    Pair() noexcept = default;
    Pair (__m128d x) noexcept : v (x) {}
    Pair (double x) noexcept : v (_mm_set1_pd (x)) {}
    Pair (double lo, double hi) noexcept : v (_mm_set_pd (hi, lo)) {}
    double lo() const noexcept { return _mm_cvtsd_f64 (v); }
    double hi() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
};
inline Pair operator+ (Pair a, Pair b) noexcept { return _mm_add_pd (a.v, b.v); }
inline Pair operator- (Pair a, Pair b) noexcept { return _mm_sub_pd (a.v, b.v); }
inline Pair operator* (Pair a, Pair b) noexcept { return _mm_mul_pd (a.v, b.v); }
inline Pair operator/ (Pair a, Pair b) noexcept { return _mm_div_pd (a.v, b.v); }
inline Pair operator- (Pair a) noexcept { return _mm_xor_pd (a.v, _mm_set1_pd (-0.0)); }
inline Pair maxOf (Pair a, Pair b) noexcept { return _mm_max_pd (b.v, a.v); } // std::max (a, b), NaN included
inline Pair minOf (Pair a, Pair b) noexcept { return _mm_min_pd (b.v, a.v); } // std::min (a, b), NaN included
inline Pair rootOf (Pair a) noexcept { return _mm_sqrt_pd (a.v); }
using PairMask = __m128d;
inline PairMask greater (Pair a, Pair b) noexcept { return _mm_cmpgt_pd (a.v, b.v); }
inline PairMask less (Pair a, Pair b) noexcept { return _mm_cmplt_pd (a.v, b.v); }
inline Pair pick (PairMask m, Pair x, Pair y) noexcept { return _mm_or_pd (_mm_and_pd (m, x.v), _mm_andnot_pd (m, y.v)); }
inline Pair absOf (Pair a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a.v); }
inline PairMask notLess (Pair a, Pair b) noexcept { return _mm_cmpge_pd (a.v, b.v); } // a >= b, false at a NaN
inline PairMask eitherOf (PairMask m, PairMask n) noexcept { return _mm_or_pd (m, n); }
inline PairMask bothOf (PairMask m, PairMask n) noexcept { return _mm_and_pd (m, n); }
inline bool anyOf (PairMask m) noexcept { return _mm_movemask_pd (m) != 0; }
#else
struct Pair
{
    double l, h;
    Pair() noexcept = default;
    Pair (double x) noexcept : l (x), h (x) {}
    Pair (double lo, double hi) noexcept : l (lo), h (hi) {}
    double lo() const noexcept { return l; }
    double hi() const noexcept { return h; }
};
inline Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.h + b.h }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.h - b.h }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.h * b.h }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { a.l / b.l, a.h / b.h }; }
inline Pair operator- (Pair a) noexcept { return { -a.l, -a.h }; }
inline Pair maxOf (Pair a, Pair b) noexcept { return { std::max (a.l, b.l), std::max (a.h, b.h) }; }
inline Pair minOf (Pair a, Pair b) noexcept { return { std::min (a.l, b.l), std::min (a.h, b.h) }; }
inline Pair rootOf (Pair a) noexcept { return { std::sqrt (a.l), std::sqrt (a.h) }; }
struct PairMask { bool l, h; };
inline PairMask greater (Pair a, Pair b) noexcept { return { a.l > b.l, a.h > b.h }; }
inline PairMask less (Pair a, Pair b) noexcept { return { a.l < b.l, a.h < b.h }; }
inline Pair pick (PairMask m, Pair x, Pair y) noexcept { return { m.l ? x.l : y.l, m.h ? x.h : y.h }; }
inline Pair absOf (Pair a) noexcept { return { std::abs (a.l), std::abs (a.h) }; }
inline PairMask notLess (Pair a, Pair b) noexcept { return { a.l >= b.l, a.h >= b.h }; }
inline PairMask eitherOf (PairMask m, PairMask n) noexcept { return { m.l || n.l, m.h || n.h }; }
inline PairMask bothOf (PairMask m, PairMask n) noexcept { return { m.l && n.l, m.h && n.h }; }
inline bool anyOf (PairMask m) noexcept { return m.l || m.h; }
#endif

inline double maxOf (double a, double b) noexcept { return std::max (a, b); }
inline double rootOf (double a) noexcept { return std::sqrt (a); }
inline bool greater (double a, double b) noexcept { return a > b; }
inline double pick (bool m, double x, double y) noexcept { return m ? x : y; }

// The analog section at s = i x (x = omega / w0) as sectionFraction forms it, in real arithmetic:
// the same operations in the same order on the parts that are not zero, so every figure comes
// out exactly as from the complex one.
template <typename T>
struct Parts
{
    T nr { 1.0 }, ni { 0.0 }, dr { 1.0 }, di { 0.0 };
};

template <typename T>
inline Parts<T> analogParts (const AnalogSection& sec, T x, T xx) noexcept
{
    const double a = sec.a;
    const double q = sec.q;
    const T one (1.0), zero (0.0);
    switch (sec.kind)
    {
        case SectionKind::lowPass2:   return { one, zero, one - xx, x / T (q) };
        case SectionKind::highPass2:  return { -xx, zero, one - xx, x / T (q) };
        case SectionKind::peak:       return { one - xx, x * T (a / q), one - xx, x / T (a * q) };
        case SectionKind::lowShelf2:
        {
            const T im = x * T (std::sqrt (a) / q);
            return { T (a) * (T (a) - xx), T (a) * im, one - xx * T (a), im };
        }
        case SectionKind::highShelf2:
        {
            const T im = x * T (std::sqrt (a) / q);
            return { T (a) * (one - xx * T (a)), T (a) * im, T (a) - xx, im };
        }
        case SectionKind::lowPass1:   return { one, zero, one, x };
        case SectionKind::highPass1:  return { zero, x, one, x };
        case SectionKind::notch:      return { one - xx, zero, one - xx, x / T (q) };
        case SectionKind::bandPass:   return { zero, x / T (q), one - xx, x / T (q) };
        case SectionKind::allPass2:   return { one - xx, -(x / T (q)), one - xx, x / T (q) };
        case SectionKind::lowShelf1:  return { T (a), T (a) * (x / T (std::sqrt (a))), one, x * T (std::sqrt (a)) };
        case SectionKind::highShelf1: return { one, x * T (std::sqrt (a)), one, x / T (std::sqrt (a)) };
        default: break;
    }
    return {};
}

// Operands the division below takes as the runtime does: zero or well inside the range (its
// scaling steps are then exact and its ratio never subnormal).
inline bool plainOperand (double v) noexcept
{
    const double m = std::abs (v);
    return m == 0.0 || (m > 1.0e-100 && m < 1.0e100);
}

#if defined (__SSE2__) || defined (_M_X64)
inline bool plainOperands (Pair a, Pair b, Pair c, Pair d) noexcept
{
    const __m128d zero = _mm_setzero_pd(), low = _mm_set1_pd (1.0e-100), high = _mm_set1_pd (1.0e100);
    auto plain = [&] (Pair v)
    {
        const __m128d m = absOf (v).v;
        return _mm_or_pd (_mm_cmpeq_pd (m, zero), _mm_and_pd (_mm_cmpgt_pd (m, low), _mm_cmplt_pd (m, high)));
    };
    const __m128d both = _mm_and_pd (_mm_and_pd (plain (a), plain (b)), _mm_and_pd (plain (c), plain (d)));
    const __m128d divisorZero = _mm_and_pd (_mm_cmpeq_pd (c.v, zero), _mm_cmpeq_pd (d.v, zero));
    return _mm_movemask_pd (_mm_andnot_pd (divisorZero, both)) == 3;
}
#else
inline bool plainOperands (Pair a, Pair b, Pair c, Pair d) noexcept
{
    return plainOperand (a.lo()) && plainOperand (a.hi()) && plainOperand (b.lo()) && plainOperand (b.hi())
        && plainOperand (c.lo()) && plainOperand (c.hi()) && plainOperand (d.lo()) && plainOperand (d.hi())
        && ! (c.lo() == 0.0 && d.lo() == 0.0) && ! (c.hi() == 0.0 && d.hi() == 0.0);
}
#endif

// (a + ib) / (c + id) as the compiler's runtime divides complex numbers (Smith's method), without
// the call. Operands outside the plain range go to the runtime itself.
inline void divideComplex (double a, double b, double c, double d, double& x, double& y) noexcept
{
    if (! (plainOperand (a) && plainOperand (b) && plainOperand (c) && plainOperand (d)) || (c == 0.0 && d == 0.0))
    {
        const Complex h = Complex (a, b) / Complex (c, d);
        x = h.real();
        y = h.imag();
        return;
    }

    constexpr double tiny = std::numeric_limits<double>::min();
    if (std::abs (c) < std::abs (d))
    {
        const double ratio = c / d;
        const double denom = (c * ratio) + d;
        if (std::abs (ratio) > tiny)
        {
            x = ((a * ratio) + b) / denom;
            y = ((b * ratio) - a) / denom;
        }
        else
        {
            x = ((c * (a / d)) + b) / denom;
            y = ((c * (b / d)) - a) / denom;
        }
    }
    else
    {
        const double ratio = d / c;
        const double denom = (d * ratio) + c;
        if (std::abs (ratio) > tiny)
        {
            x = ((b * ratio) + a) / denom;
            y = (b - (a * ratio)) / denom;
        }
        else
        {
            x = (a + (d * (b / c))) / denom;
            y = (b - (d * (a / c))) / denom;
        }
    }
}

// The same on two lanes. In the plain range the ratio is zero or far from subnormal, and at zero
// the runtime's other order gives the same parts up to the sign of a zero; only their squares
// are used.
inline void divideComplex (Pair a, Pair b, Pair c, Pair d, Pair& x, Pair& y) noexcept
{
    const bool plain = plainOperands (a, b, c, d);
    if (! plain)
    {
        double xl, yl, xh, yh;
        divideComplex (a.lo(), b.lo(), c.lo(), d.lo(), xl, yl);
        divideComplex (a.hi(), b.hi(), c.hi(), d.hi(), xh, yh);
        x = Pair (xl, xh);
        y = Pair (yl, yh);
        return;
    }

    // |c| < |d|: ratio c/d, denominator c ratio + d, parts (a ratio + b) and (b ratio - a);
    // else ratio d/c, denominator d ratio + c, parts (b ratio + a) and (b - a ratio).
    const auto dLarger = less (absOf (c), absOf (d));
    const Pair small = pick (dLarger, c, d), large = pick (dLarger, d, c);
    const Pair ratio = small / large;
    const Pair denom = (small * ratio) + large;
    x = ((pick (dLarger, a, b) * ratio) + pick (dLarger, b, a)) / denom;
    y = pick (dLarger, (b * ratio) - a, b - (a * ratio)) / denom;
}

// std::norm (sectionResponse (sec, omega)) for x = omega / w0 and xx = x * x.
template <typename T>
inline T analogSquared (const AnalogSection& sec, T x, T xx) noexcept
{
    const auto p = analogParts (sec, x, xx);
    T hr, hi;
    divideComplex (p.nr, p.ni, p.dr, p.di, hr, hi);
    hr = hr * T (sec.gain);
    hi = hi * T (sec.gain);
    return hr * hr + hi * hi;
}

// |H|^2 of the analog section, as the matched design sees it: floored, and reciprocal for the
// inverted design.
template <typename T>
inline T matchTarget (const AnalogSection& s, T x, T xx, bool inverted) noexcept
{
    T m = analogSquared (s, x, xx);
    if (inverted)
        m = T (1.0) / maxOf (m, T (1.0e-30));
    return maxOf (m, T (1.0e-30));
}

inline double matchTarget (const AnalogSection& s, double omega, bool inverted) noexcept
{
    const double x = omega / s.w0;
    return matchTarget (s, x, x * x, inverted);
}

} // namespace torvelin::mix::eqdetail
