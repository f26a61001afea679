// The equaliser's section designs held against the code they replaced: a copy of the earlier design
// functions is kept below, and every band type, slope and EQ model over gains, corners, Q and rates
// (a dynamic band's gain sweep among them, through the kept-corner path) must give the same warps and
// coefficients within rounding.

#include "dsp/mix/EqDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <vector>

using namespace torvelin::mix;

namespace earlier
{
    using Complex = std::complex<double>;

    constexpr double pi = 3.14159265358979323846;
    constexpr double nyquistLimit = 0.97 * pi;
    constexpr double bilinearAbove = 0.3 * pi;
    constexpr double searchFrom = 0.2 * pi;

    struct OldGrid
    {
        double w0 = -1.0;
        std::array<double, 10> w {}, c1 {}, s1 {}, c2 {}, s2 {};
    };

    inline double squaredMagnitude (const AnalogSection& s, double omega) noexcept
    {
        return std::norm (sectionResponse (s, omega));
    }

    // |H|^2 of the analog section, as the matched design sees it: floored, and reciprocal for the
    // inverted design.
    inline double matchTarget (const AnalogSection& s, double omega, bool inverted) noexcept
    {
        double m = squaredMagnitude (s, omega);
        if (inverted)
            m = 1.0 / std::max (m, 1.0e-30);
        return std::max (m, 1.0e-30);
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

    // Largest log error of a digital section against the analog one over ten frequencies spaced
    // logarithmically from an eighth of the corner to just below Nyquist. The grid and the analog
    // magnitudes are the same for every candidate of a warp search, so they are worked out once.
    struct ErrorGrid
    {
        Complex z1[10], z2[10];
        double analog[10];

        explicit ErrorGrid (const AnalogSection& section) noexcept
        {
            const double bottom = std::max (section.w0 / 8.0, 0.001);
            for (int k = 0; k < 10; ++k)
            {
                const double w = bottom * std::pow (nyquistLimit / bottom, k / 9.0);
                z1[k] = std::polar (1.0, -w);
                z2[k] = z1[k] * z1[k];
                analog[k] = std::max (squaredMagnitude (section, w), 1.0e-6);
            }
        }

        double errorOf (const Biquad& b) const noexcept
        {
            double worst = 0.0;
            for (int k = 0; k < 10; ++k)
            {
                const Complex h = (b.b0 + b.b1 * z1[k] + b.b2 * z2[k]) / (1.0 + b.a1 * z1[k] + b.a2 * z2[k]);
                const double hd = std::max (std::norm (h), 1.0e-6);
                worst = std::max (worst, std::abs (std::log10 (hd / analog[k])));
            }
            return worst;
        }
    };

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

    // The part of a matched design that does not depend on the warp: the poles, the magnitudes at
    // 0 and pi, and whether the section is designed as the inverse of its boost.
    struct MatchedPoles
    {
        Biquad b;
        bool inverted = false;
        bool done = false;      // first-order and all-pass sections need no match frequency
        double a0sq = 0.0, a1sq = 0.0, h0 = 0.0, hPi = 0.0;
    };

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
        m.h0 = matchTarget (sec, 0.0, inverted);
        m.hPi = matchTarget (sec, pi, inverted);
        return m;
    }

    // Zeros by matching the squared magnitude at 0, at pi and at the match frequency warp * w0.
    Biquad matchedZeros (const AnalogSection& sec, const MatchedPoles& m, double warp) noexcept
    {
        if (m.done)
            return m.b;

        Biquad b = m.b;
        const double matchW = std::clamp (warp * sec.w0, 1.0e-5, nyquistLimit);
        const double a0sq = m.a0sq;
        const double a1sq = m.a1sq;
        const double hM = matchTarget (sec, matchW, m.inverted);

        const double bb0 = m.h0 * a0sq;
        const double bb1 = m.hPi * a1sq;
        const double sinHalf = std::sin (matchW * 0.5);
        const double phi1 = sinHalf * sinHalf;
        const double phi0 = 1.0 - phi1;
        const double phi2 = 4.0 * phi0 * phi1;
        const double bb2 = ((phi0 * a0sq + phi1 * a1sq - 4.0 * b.a2 * phi2) * hM - phi0 * bb0 - phi1 * bb1)
                         / std::max (phi2, 1.0e-300);

        const double r0 = std::sqrt (std::max (bb0, 0.0));
        const double r1 = std::sqrt (std::max (bb1, 0.0));
        const double wMean = (r0 + r1) * 0.5;
        b.b0 = (wMean + std::sqrt (std::max (wMean * wMean + bb2, 0.0))) * 0.5;
        b.b1 = (r0 - r1) * 0.5;
        b.b2 = b.b0 > 1.0e-300 ? -bb2 / (4.0 * b.b0) : 0.0;

        if (m.inverted && b.b0 > 1.0e-300)
        {
            const Biquad f = b;
            b.b0 = 1.0 / f.b0;
            b.b1 = f.a1 / f.b0;
            b.b2 = f.a2 / f.b0;
            b.a1 = f.b1 / f.b0;
            b.a2 = f.b2 / f.b0;
        }
        return b;
    }

    // The warp search's error measure, worked out without a complex division or a logarithm per
    // frequency: the largest ratio (over or under 1) of the digital to the analog squared magnitude.
    // Its order agrees with ErrorGrid's log error except between candidates a rounding apart; the
    // search settles those with ErrorGrid itself, so it keeps exactly the warp it always kept.
    struct FastErrorGrid
    {
        const OldGrid& grid;
        double analog[10];

        FastErrorGrid (const AnalogSection& section, OldGrid& g) noexcept : grid (g)
        {
            if (g.w0 != section.w0)
            {
                const double bottom = std::max (section.w0 / 8.0, 0.001);
                for (size_t k = 0; k < 10; ++k)
                {
                    const double w = bottom * std::pow (nyquistLimit / bottom, (double) k / 9.0);
                    g.w[k] = w;
                    g.c1[k] = std::cos (w);
                    g.s1[k] = std::sin (w);
                    g.c2[k] = g.c1[k] * g.c1[k] - g.s1[k] * g.s1[k];
                    g.s2[k] = 2.0 * g.c1[k] * g.s1[k];
                }
                g.w0 = section.w0;
            }
            for (size_t k = 0; k < 10; ++k)
            {
                const auto f = sectionFraction (section, g.w[k]);
                analog[k] = std::max (std::norm (f.num) / std::norm (f.den) * (section.gain * section.gain), 1.0e-6);
            }
        }

        // Stops as soon as the error passes `enough` (the value returned is then only known to be
        // larger).
        double errorOf (const Biquad& b, double enough) const noexcept
        {
            double worst = 1.0;
            for (size_t k = 0; k < 10 && worst <= enough; ++k)
            {
                // z^-1 = c - i s, z^-2 = c2 - i s2.
                const double nr = b.b0 + b.b1 * grid.c1[k] + b.b2 * grid.c2[k], ni = -(b.b1 * grid.s1[k] + b.b2 * grid.s2[k]);
                const double dr = 1.0 + b.a1 * grid.c1[k] + b.a2 * grid.c2[k], di = -(b.a1 * grid.s1[k] + b.a2 * grid.s2[k]);
                const double hd = std::max ((nr * nr + ni * ni) / (dr * dr + di * di), 1.0e-6);
                const double ratio = hd / analog[k];
                worst = std::max (worst, std::max (ratio, 1.0 / ratio));
            }
            return worst;
        }
    };

    Biquad designMatched (const AnalogSection& sec, double warp) noexcept
    {
        return matchedZeros (sec, matchedPoles (sec), warp);
    }

    Biquad digitizeSection (const AnalogSection& sec, float& warpOut, OldGrid& searchGrid) noexcept;

    Biquad digitizeSection (const AnalogSection& sec, float& warpOut) noexcept
    {
        OldGrid grid;
        return digitizeSection (sec, warpOut, grid);
    }

    Biquad digitizeSection (const AnalogSection& sec, float& warpOut, OldGrid& searchGrid) noexcept
    {
        warpOut = 1.0f;

        // High corners of the plain low-passes: the bilinear design keeps their roll-off into Nyquist.
        if ((sec.kind == SectionKind::lowPass2 || sec.kind == SectionKind::lowPass1) && sec.w0 > bilinearAbove)
            return bilinear (sec);

        if (sec.kind == SectionKind::lowPass1 || sec.kind == SectionKind::highPass1 || sec.kind == SectionKind::allPass2
            || sec.kind == SectionKind::lowShelf1 || sec.kind == SectionKind::highShelf1 || sec.w0 < searchFrom)
            return earlier::designMatched (sec, 1.0);

        // Near Nyquist the match frequency decides how the curve bends; keep the warp that fits best.
        // The poles are the same for every candidate; only the zeros follow the warp.
        static constexpr double warps[] = { 1.0, 0.85, 0.7, 0.55, 1.15 };
        constexpr int numWarps = (int) std::size (warps);
        const auto poles = matchedPoles (sec);
        const FastErrorGrid fast (sec, searchGrid);
    Biquad candidates[numWarps];
        double errors[numWarps];

        // The first strictly best candidate wins. A candidate is dropped as soon as its error is plainly
        // above the best one's; errors within a hair of each other are compared with the exact measure,
        // as the search has always compared them.
        constexpr double hair = 1.0e-9;
        std::optional<ErrorGrid> grid;
        bool exactKnown[numWarps] = {};
        double exact[numWarps] = {};
        auto exactError = [&] (int i)
        {
            if (! grid)
                grid.emplace (sec);
            if (! exactKnown[i])
            {
                exact[i] = grid->errorOf (candidates[i]);
                exactKnown[i] = true;
            }
            return exact[i];
        };

        candidates[0] = matchedZeros (sec, poles, warps[0]);
        errors[0] = fast.errorOf (candidates[0], std::numeric_limits<double>::infinity());
        int best = 0;
        for (int i = 1; i < numWarps; ++i)
        {
            const double bestE = errors[best];
            candidates[i] = matchedZeros (sec, poles, warps[i]);
            const double e = errors[i] = fast.errorOf (candidates[i], bestE * (1.0 + hair));
            if (e < bestE * (1.0 - hair))
                best = i;
            else if (e <= bestE * (1.0 + hair) && exactError (i) < exactError (best))
                best = i;
        }

        warpOut = (float) warps[best];
        return candidates[best];
    }

}

namespace
{
    // Agreement of one coefficient: the earlier value within a relative 1e-12 (zero stays zero).
    bool agrees (double now, double before)
    {
        return now == before || std::abs (now - before) <= 1.0e-12 * std::abs (before);
    }

    struct Tally
    {
        int designs = 0, exact = 0, searched = 0, otherWarps = 0;
    };

    void expectSame (const Biquad& now, const Biquad& before, Tally& tally, const char* what)
    {
        const double n[] = { now.b0, now.b1, now.b2, now.a1, now.a2 };
        const double b[] = { before.b0, before.b1, before.b2, before.a1, before.a2 };
        bool exact = true;
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_TRUE (agrees (n[i], b[i])) << what << ": coefficient " << i << " is " << n[i] << ", was " << b[i];
            exact = exact && n[i] == b[i];
        }
        ++tally.designs;
        tally.exact += exact ? 1 : 0;
    }

    std::vector<int32_t> slopesOf (int type)
    {
        if (type == (int) BandType::lowCut || type == (int) BandType::highCut)
            return { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
        return { 1 };
    }

    EqBand bandOf (int type, int slope)
    {
        EqBand b;
        b.on = true;
        b.type = type;
        b.slope = slope;
        return b;
    }

    // The EQ model shapes bells and shelves only.
    std::vector<int> modelsOf (int type)
    {
        if (type == (int) BandType::bell || type == (int) BandType::lowShelf || type == (int) BandType::highShelf)
            return { 0, 1, 2, 3, 4 };
        return { 0 };
    }

    // The warps a band keeps: the search's list as floats.
    constexpr float keptWarps[] = { 1.0f, 0.85f, 0.7f, 0.55f, 1.15f };

    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double corners[] = { 10.0, 31.0, 120.0, 700.0, 2500.0, 4700.0, 4800.0, 7300.0, 11000.0, 15500.0,
                               19000.0, 21000.0, 22000.0, 23500.0, 30000.0 };
    const double qs[] = { 0.025, 0.4, 1.0, 3.3, 40.0 };
    const double gains[] = { -30.0, -17.3, -6.0, -0.5, -0.021, -1.0e-7, 0.0, 1.0e-9, 0.02, 0.37, 2.5, 9.0, 24.0, 30.0 };
}

TEST (EqDesignAgreement, EveryBandDesignsAsItDidBefore)
{
    Tally tally;
    for (const double rate : rates)
        for (int type = 0; type <= 9; ++type)
            for (const int slope : slopesOf (type))
                for (const int model : modelsOf (type))
                    for (const double hz : corners)
                        for (const double q : qs)
                            for (const double gainDb : gains)
                            {
                                SCOPED_TRACE (testing::Message() << "type " << type << " slope " << slope << " model " << model << " at "
                                                                 << hz << " Hz, Q " << q << ", " << gainDb << " dB, " << rate << " Hz");
                                const auto list = planBandSections (bandOf (type, slope), model, rate, hz, q, gainDb);
                                for (int k = 0; k < list.count; ++k)
                                {
                                    const auto& s = list.sections[(size_t) k];
                                    float warp = 0.0f, earlierWarp = 0.0f;
                                    const auto now = digitizeSection (s, warp);
                                    const auto before = earlier::digitizeSection (s, earlierWarp);
                                    ASSERT_EQ (warp, earlierWarp) << "section " << k;
                                    expectSame (now, before, tally, "digitized");
                                    ++tally.searched;
                                    tally.otherWarps += warp != 1.0f ? 1 : 0;

                                    for (const float kept : keptWarps)
                                        expectSame (designMatched (s, kept), earlier::designMatched (s, kept), tally, "matched");
                                }
                            }

    EXPECT_GT (tally.otherWarps, tally.searched / 50); // the table reaches the search's other warps
    RecordProperty ("designs", tally.designs);
    RecordProperty ("bitExact", tally.exact);
}

// A dynamic band redesigns at one corner as its gain moves, keeping what the corner decides; the
// kept figures must follow the corner when it moves and give the designs of a fresh start.
TEST (EqDesignAgreement, KeptCornersDesignAsAFreshStart)
{
    Tally tally;
    for (const double rate : rates)
        for (int type = 0; type <= 9; ++type)
            for (const int slope : slopesOf (type))
                for (const int model : modelsOf (type))
                {
                    std::array<WarpSearchGrid, 2> searchGrids {};
                    for (const double hz : corners)
                        for (const double q : { 0.025, 1.0, 40.0 })
                        {
                            // Gains up and down in uneven steps, through 0 dB and tiny moves.
                            std::vector<double> sweep;
                            for (double g = -30.0; g <= 30.0; g += 2.9)
                                sweep.push_back (g);
                            for (const double g : { 0.0, 1.0e-8, -1.0e-8, 0.021, -0.021, 0.0 })
                                sweep.push_back (g);
                            for (double g = 29.0; g >= -29.0; g -= 5.3)
                                sweep.push_back (g);

                            for (const double gainDb : sweep)
                            {
                                SCOPED_TRACE (testing::Message() << "type " << type << " slope " << slope << " model " << model << " at "
                                                                 << hz << " Hz, Q " << q << ", " << gainDb << " dB, " << rate << " Hz");
                                const auto list = planBandSections (bandOf (type, slope), model, rate, hz, q, gainDb);
                                for (int k = 0; k < std::min (list.count, 2); ++k)
                                {
                                    const auto& s = list.sections[(size_t) k];
                                    float warp = 0.0f, earlierWarp = 0.0f;
                                    const auto now = digitizeSection (s, warp, searchGrids[(size_t) k]);
                                    const auto before = earlier::digitizeSection (s, earlierWarp);
                                    ASSERT_EQ (warp, earlierWarp) << "section " << k;
                                    expectSame (now, before, tally, "digitized with a kept grid");

                                    // The zero-latency path keeps the warp for gain-only moves.
                                    expectSame (designMatched (s, earlierWarp, searchGrids[(size_t) k]), earlier::designMatched (s, earlierWarp),
                                                tally, "matched with a kept grid");
                                }
                            }
                        }
                }
    RecordProperty ("designs", tally.designs);
    RecordProperty ("bitExact", tally.exact);
}

