#include "dsp/mix/EqDesign.h"
#include "dsp/mix/EqDesignMaths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// The bands' digital designs: biquads matched to the analog sections' magnitudes at 0, at pi and
// at a match frequency, the search for the warp of that frequency that fits best near Nyquist,
// and the bilinear design of the plain low-passes' high corners.

namespace torvelin::mix
{

using namespace eqdetail;

namespace
{
    constexpr double nyquistLimit = 0.97 * pi;   // 3.0473448739820994
    constexpr double bilinearAbove = 0.3 * pi;   // 0.9424777960769379
    constexpr double searchFrom = 0.2 * pi;      // 0.6283185307179586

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
        const auto ra = [&sec] { return std::sqrt (sec.a); }; // the shelves' corner factor

        switch (sec.kind)
        {
            case SectionKind::peak:
                if (sec.a < 1.0) { inverted = true; q = q / sec.a; }
                else             { q = q * sec.a; }
                break;
            case SectionKind::lowShelf2:
            case SectionKind::lowShelf1:
                if (sec.a < 1.0) { inverted = true; w = sec.w0 * ra(); }
                else             { w = sec.w0 / ra(); }
                break;
            case SectionKind::highShelf2:
            case SectionKind::highShelf1:
                if (sec.a > 1.0) { inverted = true; w = sec.w0 / ra(); }
                else             { w = sec.w0 * ra(); }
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
