#include "dsp/mix/EqDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace torvelin::mix
{

namespace
{
    using Complex = std::complex<double>;

    constexpr double pi = 3.14159265358979323846;
    constexpr double nyquistLimit = 0.97 * pi;   // 3.0473448739820994
    constexpr double bilinearAbove = 0.3 * pi;   // 0.9424777960769379
    constexpr double searchFrom = 0.2 * pi;      // 0.6283185307179586

    inline double dbToShape (double db, double divisor) noexcept { return std::pow (10.0, db / divisor); }

    AnalogSection section (int32_t kind, double w0, double q, double a = 1.0, double gain = 1.0) noexcept
    {
        AnalogSection s;
        s.kind = kind;
        s.w0 = w0;
        s.q = q;
        s.a = a;
        s.gain = gain;
        return s;
    }

    // Quality factors of the second-order pairs of an order-n Butterworth filter, lowest first. For
    // an even order the poles sit at (2j - 1) * pi / (2n) from the real axis; an odd order has its
    // real pole on the axis and the pairs at j * pi / n.
    double butterworthQ (int n, int j) noexcept
    {
        const double angle = (n % 2 == 0) ? (2.0 * j - 1.0) * pi / (2.0 * n) : j * pi / n;
        return 1.0 / (2.0 * std::cos (angle));
    }

    inline double squaredMagnitude (const AnalogSection& s, double omega) noexcept
    {
        return std::norm (sectionResponse (s, omega));
    }

    Biquad bilinear (const AnalogSection& s) noexcept
    {
        const double w = std::min (s.w0, 0.98 * pi);
        Biquad b;

        if (s.kind == SectionKind::lowPass2)
        {
            const double cw = std::cos (w);
            const double alpha = std::sin (w) / (2.0 * std::max (s.q, 1.0e-9));
            const double norm = 1.0 / (1.0 + alpha);
            b.b0 = (1.0 - cw) * 0.5 * norm;
            b.b1 = (1.0 - cw) * norm;
            b.b2 = b.b0;
            b.a1 = -2.0 * cw * norm;
            b.a2 = (1.0 - alpha) * norm;
        }
        else
        {
            const double c = std::tan (w * 0.5);
            b.b0 = c / (c + 1.0);
            b.b1 = b.b0;
            b.a1 = (c - 1.0) / (c + 1.0);
        }
        return b;
    }
}

//==================================================================================================
bool EqSettings::sameDesign (const EqSettings& other) const noexcept
{
    if (! (model == other.model && autoGain == other.autoGain && soloBand == other.soloBand
           && gainScale == other.gainScale && phaseMode == other.phaseMode
           && linearResolution == other.linearResolution))
        return false;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& a = bands[i];
        const auto& b = other.bands[i];
        if (! (a.on == b.on && a.type == b.type && a.freqHz == b.freqHz && a.gainDb == b.gainDb
               && a.q == b.q && a.slope == b.slope && a.stereo == b.stereo))
            return false;
    }
    return true;
}

//==================================================================================================
SectionList planBandSections (const EqBand& band, int model, double sampleRate,
                              double freqHz, double q, double gainDb) noexcept
{
    SectionList list;
    planBandSections (list, band, model, sampleRate, freqHz, q, gainDb);
    return list;
}

void planBandSections (SectionList& list, const EqBand& band, int model, double sampleRate,
                       double freqHz, double q, double gainDb) noexcept
{
    list.count = 0;

    const double freq = std::clamp (freqHz, 10.0, 30000.0);
    q = std::clamp (q, 0.025, 40.0);
    if (band.type < 0 || band.type > 9)
        return;

    const double w0 = 2.0 * pi * freq / sampleRate;
    const double g = gainDb;
    const double absG = std::abs (g);

    switch ((BandType) band.type)
    {
        case BandType::bell:
        {
            if (model == (int) EqModel::punch)        q *= 0.6 + 0.09 * absG;
            else if (model == (int) EqModel::console) q *= 0.85;
            else if (model == (int) EqModel::tube && g > 0.0) q *= 0.6;
            list.append (section (SectionKind::peak, w0, q, dbToShape (g, 40.0)));
            break;
        }

        case BandType::lowShelf:
        case BandType::highShelf:
        {
            const bool low = band.type == (int32_t) BandType::lowShelf;
            q *= 0.7071;
            if (model == (int) EqModel::console)    q *= 1.6;
            else if (model == (int) EqModel::tube)  q *= 0.75;
            else if (model == (int) EqModel::punch) q *= 0.75 + 0.06 * absG;
            list.append (section (low ? SectionKind::lowShelf2 : SectionKind::highShelf2, w0, q, dbToShape (g, 40.0)));

            // The tube shelf's boost comes with a resonance: a dip above a low shelf, a lift below a
            // high one.
            if (model == (int) EqModel::tube && g > 0.0)
            {
                if (low)
                    list.append (section (SectionKind::peak, 2.9 * w0, 0.8, dbToShape (-0.42 * g, 40.0)));
                else
                    list.append (section (SectionKind::peak, 0.8 * w0, 0.5, dbToShape (0.25 * g, 40.0)));
            }
            break;
        }

        case BandType::lowCut:
        case BandType::highCut:
        {
            static constexpr int orders[] = { 1, 2, 3, 4, 6, 8, 12, 16, 24 };
            const bool low = band.type == (int32_t) BandType::lowCut;
            const int n = orders[std::clamp (band.slope, 0, 8)];

            if (n % 2 == 1)
                list.append (section (low ? SectionKind::highPass1 : SectionKind::lowPass1, w0, 0.7071));

            for (int j = 1; j <= n / 2; ++j)
            {
                // Only the lowest-Q pair follows the band's Q: Q 1 is Butterworth, others shape the knee.
                const double pairQ = butterworthQ (n, j) * (j == 1 ? q : 1.0);
                list.append (section (low ? SectionKind::highPass2 : SectionKind::lowPass2, w0, pairQ));
            }
            break;
        }

        case BandType::notch:    list.append (section (SectionKind::notch, w0, 2.0 * q)); break;
        case BandType::bandPass: list.append (section (SectionKind::bandPass, w0, q)); break;
        case BandType::allPass:  list.append (section (SectionKind::allPass2, w0, q)); break;

        case BandType::tilt:
            list.append (section (SectionKind::lowShelf2, w0, 0.5, dbToShape (-g, 80.0)));
            list.append (section (SectionKind::highShelf2, w0, 0.5, dbToShape (g, 80.0)));
            break;

        case BandType::flatTilt:
        {
            // One first-order shelf per octave from 20 Hz, each adding g/5 dB above its corner, then
            // pivoted through 0 dB at the band frequency.
            const double shelfA = dbToShape (g / 5.0, 20.0);
            for (int j = 0; j <= 10; ++j)
                list.append (section (SectionKind::highShelf1, 2.0 * pi * 20.0 * std::pow (2.0, j) / sampleRate, 1.0, shelfA));

            double sumDb = 0.0;
            for (int i = 0; i < list.count; ++i)
                sumDb += 20.0 * std::log10 (std::abs (sectionResponse (list.sections[(size_t) i], w0)));
            list.sections[0].gain = std::pow (10.0, -sumDb / 20.0);
            break;
        }
    }
}

//==================================================================================================
namespace
{
    // The analog section's transfer function at omega as a numerator over a denominator (the
    // section gain left out), so that its magnitude can also be had without a complex division.
    struct Fraction
    {
        Complex num { 1.0, 0.0 }, den { 1.0, 0.0 };
    };

    Fraction sectionFraction (const AnalogSection& sec, double omega) noexcept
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
}

namespace
{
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
}

Complex sectionResponse (const AnalogSection& sec, double omega) noexcept
{
    const auto f = sectionFraction (sec, omega);
    const Complex h = sec.kind >= SectionKind::lowPass2 && sec.kind <= SectionKind::highShelf1 ? f.num / f.den : Complex (1.0, 0.0);
    return h * sec.gain;
}

Complex listResponse (const SectionList& list, double omega) noexcept
{
    Complex h (1.0, 0.0);
    for (int i = 0; i < list.count; ++i)
        h *= sectionResponse (list.sections[(size_t) i], omega);
    return h;
}

Complex biquadResponse (const Biquad& b, double omega) noexcept
{
    const Complex z1 = std::polar (1.0, -omega);
    const Complex z2 = z1 * z1;
    return (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
}

//==================================================================================================
namespace
{
    // The part of a matched design that does not depend on the warp: the poles, the magnitudes at
    // 0 and pi, and whether the section is designed as the inverse of its boost.
    struct MatchedPoles
    {
        Biquad b;
        bool inverted = false;
        bool done = false;      // first-order and all-pass sections need no match frequency
        double a0sq = 0.0, a1sq = 0.0, h0 = 0.0, hPi = 0.0;
    };

    // pi over the corner, kept in `grid` for its corner.
    inline const WarpSearchGrid& piOver (const AnalogSection& sec, WarpSearchGrid& grid) noexcept
    {
        if (grid.piW0 != sec.w0)
        {
            grid.xPi = pi / sec.w0;
            grid.xxPi = grid.xPi * grid.xPi;
            grid.piW0 = sec.w0;
        }
        return grid;
    }

    // The magnitude at 0 without the division: the parts there are real, and the runtime divides
    // real parts plainly.
    inline double matchTargetAtZero (const AnalogSection& sec, bool inverted) noexcept
    {
        if (sec.kind >= SectionKind::lowPass2 && sec.kind <= SectionKind::highShelf1)
        {
            const auto p = analogParts (sec, 0.0, 0.0);
            if (p.ni == 0.0 && p.di == 0.0 && p.dr != 0.0 && std::isfinite (p.nr) && std::isfinite (p.dr))
            {
                const double h = (p.nr / p.dr) * sec.gain;
                double m = h * h;
                if (inverted)
                    m = 1.0 / std::max (m, 1.0e-30);
                return std::max (m, 1.0e-30);
            }
        }
        return matchTarget (sec, 0.0, 0.0, inverted);
    }

    // Whether matchedPoles designs the section as the inverse of its boost.
    inline bool invertedDesign (const AnalogSection& sec) noexcept
    {
        switch (sec.kind)
        {
            case SectionKind::peak:
            case SectionKind::lowShelf2:
            case SectionKind::lowShelf1:  return sec.a < 1.0;
            case SectionKind::highShelf2:
            case SectionKind::highShelf1: return sec.a > 1.0;
            default:                      return false;
        }
    }

    // Everything but the magnitude at pi (hPi), which the caller works out beside a match
    // frequency's (both on one Pair) unless the section is done.
    MatchedPoles matchedPoles (const AnalogSection& sec) noexcept
    {
        // Pole frequency and quality. The poles always sit at the lower corner (shelves) or the
        // higher Q (peaks); a cut is designed as the inverse of the equal boost.
        MatchedPoles m;
        double w = sec.w0;
        double q = sec.q;
        bool inverted = false;
        const double ra = std::sqrt (sec.a);

        switch (sec.kind)
        {
            case SectionKind::peak:
                if (sec.a < 1.0) { inverted = true; q = q / sec.a; }
                else             { q = q * sec.a; }
                break;
            case SectionKind::lowShelf2:
            case SectionKind::lowShelf1:
                if (sec.a < 1.0) { inverted = true; w = sec.w0 * ra; }
                else             { w = sec.w0 / ra; }
                break;
            case SectionKind::highShelf2:
            case SectionKind::highShelf1:
                if (sec.a > 1.0) { inverted = true; w = sec.w0 / ra; }
                else             { w = sec.w0 * ra; }
                break;
            default:
                break;
        }

        w = std::clamp (w, 1.0e-7, nyquistLimit);
        m.inverted = inverted;
        Biquad& b = m.b;

        if (isFirstOrderKind (sec.kind))
        {
            const double p = std::exp (-w);
            const double m0 = std::sqrt (matchTarget (sec, 0.0, inverted));
            const double mPi = std::sqrt (matchTarget (sec, pi, inverted));
            b.b0 = ((1.0 - p) * m0 + (1.0 + p) * mPi) * 0.5;
            b.b1 = ((1.0 - p) * m0 - (1.0 + p) * mPi) * 0.5;
            b.a1 = -p;
            b.b2 = b.a2 = 0.0;

            if (inverted && b.b0 > 1.0e-30)
            {
                const double b0 = b.b0, b1 = b.b1, a1 = b.a1;
                b.b0 = 1.0 / b0;
                b.b1 = a1 / b0;
                b.a1 = b1 / b0;
            }
            m.done = true;
            return m;
        }

        // Poles by impulse invariance.
        const double zeta = 0.5 / std::max (q, 1.0e-4);
        if (zeta < 1.0)
            b.a1 = -2.0 * std::exp (-zeta * w) * std::cos (w * std::sqrt (1.0 - zeta * zeta));
        else
            b.a1 = -2.0 * std::exp (-zeta * w) * std::cosh (w * std::sqrt (zeta * zeta - 1.0));
        b.a2 = std::exp (-2.0 * zeta * w);

        if (sec.kind == SectionKind::allPass2)
        {
            b.b0 = b.a2 * sec.gain;
            b.b1 = b.a1 * sec.gain;
            b.b2 = sec.gain;
            m.done = true;
            return m;
        }

        m.a0sq = (1.0 + b.a1 + b.a2) * (1.0 + b.a1 + b.a2);
        m.a1sq = (1.0 - b.a1 + b.a2) * (1.0 - b.a1 + b.a2);
        m.h0 = matchTargetAtZero (sec, inverted);
        return m;
    }

    // The match frequency of a warp: everything of it that depends on the corner only.
    inline MatchPoint matchPoint (double w0, double warp) noexcept
    {
        MatchPoint p;
        p.w0 = w0;
        p.warp = warp;
        const double matchW = std::clamp (warp * w0, 1.0e-5, nyquistLimit);
        p.x = matchW / w0;
        p.xx = p.x * p.x;
        const double sinHalf = std::sin (matchW * 0.5);
        p.phi1 = sinHalf * sinHalf;
        p.phi0 = 1.0 - p.phi1;
        p.phi2 = 4.0 * p.phi0 * p.phi1;
        return p;
    }

    template <typename T>
    struct Zeros
    {
        T b0, b1, b2, a1, a2;
    };

    // Zeros by matching the squared magnitude at 0, at pi and at the match frequency (hM there).
    template <typename T>
    inline Zeros<T> matchedZeros (const MatchedPoles& m, T phi0, T phi1, T phi2, T hM) noexcept
    {
        const Biquad& poles = m.b;
        const double a0sq = m.a0sq;
        const double a1sq = m.a1sq;
        const double bb0 = m.h0 * a0sq;
        const double bb1 = m.hPi * a1sq;
        const T bb2 = ((phi0 * T (a0sq) + phi1 * T (a1sq) - T (4.0 * poles.a2) * phi2) * hM - phi0 * T (bb0) - phi1 * T (bb1))
                    / maxOf (phi2, T (1.0e-300));

        const double r0 = std::sqrt (std::max (bb0, 0.0));
        const double r1 = std::sqrt (std::max (bb1, 0.0));
        const double wMean = (r0 + r1) * 0.5;
        Zeros<T> z;
        z.b0 = (T (wMean) + rootOf (maxOf (T (wMean * wMean) + bb2, T (0.0)))) * T (0.5);
        z.b1 = T ((r0 - r1) * 0.5);
        const auto live = greater (z.b0, T (1.0e-300));
        z.b2 = pick (live, -bb2 / (T (4.0) * z.b0), T (0.0));
        z.a1 = T (poles.a1);
        z.a2 = T (poles.a2);

        if (m.inverted)
        {
            const Zeros<T> f = z;
            z.b0 = pick (live, T (1.0) / f.b0, f.b0);
            z.b1 = pick (live, f.a1 / f.b0, f.b1);
            z.b2 = pick (live, f.a2 / f.b0, f.b2);
            z.a1 = pick (live, f.b1 / f.b0, f.a1);
            z.a2 = pick (live, f.b2 / f.b0, f.a2);
        }
        return z;
    }

    inline Biquad biquadOf (const Zeros<double>& z) noexcept
    {
        Biquad b;
        b.b0 = z.b0;
        b.b1 = z.b1;
        b.b2 = z.b2;
        b.a1 = z.a1;
        b.a2 = z.a2;
        return b;
    }

    inline void biquadsOf (const Zeros<Pair>& z, Biquad& lo, Biquad& hi) noexcept
    {
        lo.b0 = z.b0.lo(); lo.b1 = z.b1.lo(); lo.b2 = z.b2.lo(); lo.a1 = z.a1.lo(); lo.a2 = z.a2.lo();
        hi.b0 = z.b0.hi(); hi.b1 = z.b1.hi(); hi.b2 = z.b2.hi(); hi.a1 = z.a1.hi(); hi.a2 = z.a2.hi();
    }

    // Two match points on one Pair.
    inline Pair xOf (const MatchPoint& p, const MatchPoint& q) noexcept { return { p.x, q.x }; }
    inline Pair xxOf (const MatchPoint& p, const MatchPoint& q) noexcept { return { p.xx, q.xx }; }

    inline Zeros<Pair> matchedZeros (const MatchedPoles& m, const MatchPoint& p, const MatchPoint& q, Pair hM) noexcept
    {
        return matchedZeros (m, Pair (p.phi0, q.phi0), Pair (p.phi1, q.phi1), Pair (p.phi2, q.phi2), hM);
    }

    // The warp search's error measure, worked out without a complex division or a logarithm per
    // frequency: the largest ratio (over or under 1) of the digital to the analog squared magnitude.
    // Its order agrees with the exact measure's log error except between candidates a rounding
    // apart; the search settles those with the exact measure itself, so it keeps exactly the warp it
    // always kept.
    struct FastErrorGrid
    {
        const WarpSearchGrid& grid;
        double analog[10];

        FastErrorGrid (const AnalogSection& section, WarpSearchGrid& g) noexcept : grid (g)
        {
            if (g.w0 != section.w0)
            {
                const double bottom = std::max (section.w0 / 8.0, 0.001);
                for (size_t k = 0; k < 10; ++k)
                {
                    const double w = bottom * std::pow (nyquistLimit / bottom, (double) k / 9.0);
                    g.w[k] = w;
                    g.x[k] = w / section.w0;
                    g.xx[k] = g.x[k] * g.x[k];
                    g.c1[k] = std::cos (w);
                    g.s1[k] = std::sin (w);
                    g.c2[k] = g.c1[k] * g.c1[k] - g.s1[k] * g.s1[k];
                    g.s2[k] = 2.0 * g.c1[k] * g.s1[k];
                }
                g.w0 = section.w0;
            }

            // std::norm (f.num) / std::norm (f.den) * gain^2 of sectionFraction, floored.
            const Pair gainSq (section.gain * section.gain);
            for (size_t k = 0; k < 10; k += 2)
            {
                const auto p = analogParts (section, Pair (g.x[k], g.x[k + 1]), Pair (g.xx[k], g.xx[k + 1]));
                const Pair a = maxOf ((p.nr * p.nr + p.ni * p.ni) / (p.dr * p.dr + p.di * p.di) * gainSq, Pair (1.0e-6));
                analog[k] = a.lo();
                analog[k + 1] = a.hi();
            }
        }

        // The digital section's squared magnitude at frequencies k and k + 1 as a numerator over a
        // denominator.
        inline void digitalParts (const Biquad& b, size_t k, Pair& num, Pair& den) const noexcept
        {
            // z^-1 = c - i s, z^-2 = c2 - i s2.
            const Pair b0 (b.b0), b1 (b.b1), b2 (b.b2), a1 (b.a1), a2 (b.a2), one (1.0);
            const Pair c1 (grid.c1[k], grid.c1[k + 1]), s1 (grid.s1[k], grid.s1[k + 1]);
            const Pair c2 (grid.c2[k], grid.c2[k + 1]), s2 (grid.s2[k], grid.s2[k + 1]);
            const Pair nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
            const Pair dr = one + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
            num = nr * nr + ni * ni;
            den = dr * dr + di * di;
        }

        // The largest of max (r, 1 / r) over the frequencies, r being the digital over the analog
        // squared magnitude. A rounded 1 / r never rises as r does, so the largest 1 / r is 1 over the
        // smallest r: one division in place of ten, and exactly the same figure. The largest and
        // smallest r pass by NaNs, so the figure does not depend on the order of the frequencies.
        double errorOf (const Biquad& b) const noexcept
        {
            // Two frequencies at a time, each with the scalar arithmetic.
            Pair largest (1.0), smallest (1.0);
            for (size_t k = 0; k < 10; k += 2)
            {
                Pair num, den;
                digitalParts (b, k, num, den);
                const Pair hd = maxOf (num / den, Pair (1.0e-6));
                const Pair ratio = hd / Pair (analog[k], analog[k + 1]);
                largest = maxOf (largest, ratio);
                smallest = minOf (smallest, ratio);
            }
            const double over = std::max (largest.lo(), largest.hi());
            const double under = 1.0 / std::min (smallest.lo(), smallest.hi());
            return std::max (over, under);
        }

        // True only where errorOf (b) is certainly above `limit`: some ratio r lies plainly (by a
        // relative 1e-10, far beyond the few roundings between) above limit or below 1 / limit. It
        // compares products in place of the two divisions per frequency: with the denominator
        // d >= 1e-290, the analog magnitude a >= 1e-6 and 1 <= limit < 1e100 no product leaves the
        // normal range towards zero, and one that overflows or meets a NaN only ever answers false
        // or stands for a ratio that is indeed infinite or zero. False says nothing.
        bool plainlyAbove (const Biquad& b, double limit) const noexcept
        {
            if (! (limit >= 1.0 && limit < 1.0e100))
                return false;
            const Pair up (limit * (1.0 + 1.0e-10)), floorFactor (1.0e-6 * (1.0 + 1.0e-10)), smallest (1.0e-290);

            // From the top down: near Nyquist, where the warps part, a losing candidate mostly shows.
            for (size_t k = 10; k > 0;)
            {
                k -= 2;
                Pair num, den;
                digitalParts (b, k, num, den);
                const Pair a (analog[k], analog[k + 1]);
                // r above limit: num > up a den. r below 1 / limit: max (num, 1e-6 den) up < a den.
                const auto high = greater (num, (up * a) * den);
                const auto low = less (maxOf (num, den * floorFactor) * up, a * den);
                if (anyOf (bothOf (notLess (den, smallest), eitherOf (high, low))))
                    return true;
            }
            return false;
        }
    };

    // The search's exact measure, as it has always been worked out: the largest log error of the
    // digital section against the analog one over the grid, complex division and logarithm per
    // frequency. Needed only where two candidates' errors lie within a hair of each other. Its z^-1
    // and z^-2 are kept in the grid for the corner.
    struct ExactErrorGrid
    {
        const WarpSearchGrid& grid;
        double analog[10];

        ExactErrorGrid (const AnalogSection& section, WarpSearchGrid& g) noexcept : grid (g)
        {
            if (g.exactW0 != g.w0)
            {
                for (size_t k = 0; k < 10; ++k)
                {
                    const Complex z1 = std::polar (1.0, -g.w[k]);
                    const Complex z2 = z1 * z1;
                    g.z1r[k] = z1.real();
                    g.z1i[k] = z1.imag();
                    g.z2r[k] = z2.real();
                    g.z2i[k] = z2.imag();
                }
                g.exactW0 = g.w0;
            }
            for (size_t k = 0; k < 10; ++k)
                analog[k] = std::max (squaredMagnitude (section, g.w[k]), 1.0e-6);
        }

        double errorOf (const Biquad& b) const noexcept
        {
            double worst = 0.0;
            for (size_t k = 0; k < 10; ++k)
            {
                const Complex z1 (grid.z1r[k], grid.z1i[k]), z2 (grid.z2r[k], grid.z2i[k]);
                const Complex h = (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
                const double hd = std::max (std::norm (h), 1.0e-6);
                worst = std::max (worst, std::abs (std::log10 (hd / analog[k])));
            }
            return worst;
        }
    };

    // The kept match point of `grid` for this corner and warp.
    inline const MatchPoint& keptPoint (const AnalogSection& sec, double warp, WarpSearchGrid& grid) noexcept
    {
        if (grid.kept.w0 != sec.w0 || grid.kept.warp != warp)
            grid.kept = matchPoint (sec.w0, warp);
        return grid.kept;
    }

    inline Biquad designMatchedWith (const AnalogSection& sec, double warp, WarpSearchGrid& grid) noexcept
    {
        if (isFirstOrderKind (sec.kind) || sec.kind == SectionKind::allPass2)
            return matchedPoles (sec).b;

        // The magnitudes at pi and at the match frequency side by side, before the poles: neither
        // needs them, so their divisions overlap the poles' exponentials.
        const auto& piGrid = piOver (sec, grid);
        const auto& point = keptPoint (sec, warp, grid);
        const Pair h = matchTarget (sec, Pair (piGrid.xPi, point.x), Pair (piGrid.xxPi, point.xx), invertedDesign (sec));
        auto poles = matchedPoles (sec);
        poles.hPi = h.lo();
        return biquadOf (matchedZeros (poles, point.phi0, point.phi1, point.phi2, h.hi()));
    }
}

Biquad designMatched (const AnalogSection& sec, double warp) noexcept
{
    WarpSearchGrid grid;
    return designMatchedWith (sec, warp, grid);
}

Biquad designMatched (const AnalogSection& sec, double warp, WarpSearchGrid& grid) noexcept
{
    return designMatchedWith (sec, warp, grid);
}

Biquad digitizeSection (const AnalogSection& sec, float& warpOut) noexcept
{
    WarpSearchGrid grid;
    return digitizeSection (sec, warpOut, grid);
}

Biquad digitizeSection (const AnalogSection& sec, float& warpOut, WarpSearchGrid& searchGrid) noexcept
{
    warpOut = 1.0f;

    // High corners of the plain low-passes: the bilinear design keeps their roll-off into Nyquist.
    if ((sec.kind == SectionKind::lowPass2 || sec.kind == SectionKind::lowPass1) && sec.w0 > bilinearAbove)
        return bilinear (sec);

    if (sec.kind == SectionKind::lowPass1 || sec.kind == SectionKind::highPass1 || sec.kind == SectionKind::allPass2
        || sec.kind == SectionKind::lowShelf1 || sec.kind == SectionKind::highShelf1 || sec.w0 < searchFrom)
        return designMatchedWith (sec, 1.0, searchGrid);

    // Near Nyquist the match frequency decides how the curve bends; keep the warp that fits best.
    // The poles are the same for every candidate; only the zeros follow the warp, and the
    // candidates are designed two at a time.
    static constexpr double warps[] = { 1.0, 0.85, 0.7, 0.55, 1.15 };
    constexpr int numWarps = (int) std::size (warps);
    static_assert (numWarps == std::tuple_size<decltype (searchGrid.candidates)>::value);
    auto& points = searchGrid.candidates;
    if (points[0].w0 != sec.w0)
        for (size_t i = 0; i < (size_t) numWarps; ++i)
            points[i] = matchPoint (sec.w0, warps[i]);

    const auto& piGrid = piOver (sec, searchGrid);
    const bool inv = invertedDesign (sec);
    const Pair hPi0 = matchTarget (sec, Pair (piGrid.xPi, points[0].x), Pair (piGrid.xxPi, points[0].xx), inv);
    const Pair h12 = matchTarget (sec, xOf (points[1], points[2]), xxOf (points[1], points[2]), inv);
    const Pair h34 = matchTarget (sec, xOf (points[3], points[4]), xxOf (points[3], points[4]), inv);
    auto poles = matchedPoles (sec);
    poles.hPi = hPi0.lo();

    Biquad candidates[numWarps];
    biquadsOf (matchedZeros (poles, points[1], points[2], h12), candidates[1], candidates[2]);
    biquadsOf (matchedZeros (poles, points[3], points[4], h34), candidates[3], candidates[4]);
    candidates[0] = biquadOf (matchedZeros (poles, points[0].phi0, points[0].phi1, points[0].phi2, hPi0.hi()));

    const FastErrorGrid fast (sec, searchGrid);
    int best = 0;

    // The first strictly best candidate wins. Errors within a hair of each other are compared with
    // the exact measure, as the search has always compared them.
    constexpr double hair = 1.0e-9;

    // The warp a band kept last time mostly wins again as its gain moves. Where that candidate's
    // error lies plainly (several hairs) below every other one's, the search below could only end
    // on it: every earlier best gives way to it, and no later candidate comes within a hair of it.
    // That is settled with one error worked out in full and products for the others; the outcome
    // never depends on which candidate is checked first.
    const int guess = std::clamp ((int) searchGrid.lastBest, 0, numWarps - 1);
    const double guessError = fast.errorOf (candidates[guess]);
    const double clearLimit = guessError * (1.0 + 4.0 * hair);
    bool clear = true;
    for (int i = 0; i < numWarps && clear; ++i)
        clear = i == guess || fast.plainlyAbove (candidates[i], clearLimit);

    if (clear)
    {
        best = guess;
    }
    else
    {
        double errors[numWarps];
        for (int i = 0; i < numWarps; ++i)
            errors[i] = i == guess ? guessError : fast.errorOf (candidates[i]);

        std::optional<ExactErrorGrid> exactGrid;
        bool exactKnown[numWarps] = {};
        double exact[numWarps] = {};
        auto exactError = [&] (int i)
        {
            if (! exactGrid)
                exactGrid.emplace (sec, searchGrid);
            if (! exactKnown[i])
            {
                exact[i] = exactGrid->errorOf (candidates[i]);
                exactKnown[i] = true;
            }
            return exact[i];
        };

        // Every candidate's error in full: the old search stopped a candidate's sum once it passed
        // the best one's, which only ever left a figure that lost both comparisons below anyway.
        for (int i = 1; i < numWarps; ++i)
        {
            const double bestE = errors[best];
            const double e = errors[i];
            if (e < bestE * (1.0 - hair))
                best = i;
            else if (e <= bestE * (1.0 + hair) && exactError (i) < exactError (best))
                best = i;
        }
    }

    searchGrid.lastBest = best;
    warpOut = (float) warps[best];
    return candidates[best];
}

} // namespace torvelin::mix
