#pragma once

// The equaliser's band chain (filterChain and the band runs under it) as it was before the chain
// kept its signal in double from band to band (each band rounded to float at its end, mid and side
// were formed in float), kept under another name so the tests can hold the product's chain against
// it, and the benchmark can time both in one process.

#include "dsp/mix/BandEqualiser.h"

#include <cmath>

namespace torvelin::test::reference
{
using namespace torvelin::mix;
using CascadeState = BandEq::CascadeState;
using ChainLink = BandEq::ChainLink;
constexpr int runLength = 4;

namespace chain
{
    // A run of samples through one biquad section, section state in registers across the run:
    // runBiquad's arithmetic on each sample, in order.
    template <int M>
    inline void runSection (const Biquad& b, double* state, double* y, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        double s0 = state[0], s1 = state[1];
        for (int j = 0; j < count; ++j)
        {
            const double x = y[j];
            const double out = b.b0 * x + s0;
            s0 = b.b1 * x - b.a1 * out + s1;
            s1 = b.b2 * x - b.a2 * out;
            y[j] = out;
        }
        state[0] = s0;
        state[1] = s1;
    }

    // The same on both channels side by side, one state per channel.
    template <int M>
    inline void runSectionPair (const Biquad& b, double* left, double* right, double* yl, double* yr, int m) noexcept
    {
        const int count = M > 0 ? M : m;
#if defined (__SSE2__) || defined (_M_X64)
        const __m128d b0 = _mm_set1_pd (b.b0), b1 = _mm_set1_pd (b.b1), b2 = _mm_set1_pd (b.b2);
        const __m128d a1 = _mm_set1_pd (b.a1), a2 = _mm_set1_pd (b.a2);
        __m128d s0 = _mm_set_pd (right[0], left[0]), s1 = _mm_set_pd (right[1], left[1]);
        for (int j = 0; j < count; ++j)
        {
            const __m128d x = _mm_set_pd (yr[j], yl[j]);
            const __m128d out = _mm_add_pd (_mm_mul_pd (b0, x), s0);
            s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, out)), s1);
            s1 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, out));
            _mm_storel_pd (yl + j, out);
            _mm_storeh_pd (yr + j, out);
        }
        _mm_storel_pd (left, s0);
        _mm_storeh_pd (right, s0);
        _mm_storel_pd (left + 1, s1);
        _mm_storeh_pd (right + 1, s1);
#else
        runSection<M> (b, left, yl, count);
        runSection<M> (b, right, yr, count);
#endif
    }

    template <int M>
    inline void runCascadeRun (const BiquadCascade& c, double* state, double* y, int m) noexcept
    {
        for (int i = 0; i < c.count; ++i)
            runSection<M> (c.biquads[(size_t) i], state + 2 * i, y, m);
    }

    template <int M>
    inline void runCascadeRunPair (const BiquadCascade& c, double* left, double* right, double* yl, double* yr, int m) noexcept
    {
        for (int i = 0; i < c.count; ++i)
            runSectionPair<M> (c.biquads[(size_t) i], left + 2 * i, right + 2 * i, yl, yr, m);
    }

    // filterRun for a band of one section (most bands): sample by sample, no run buffer.
    template <int M>
    inline void filterRunOneSection (const Biquad& b, CascadeState* state, int32_t stereo,
                                     float* left, float* right, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        auto run = [&b] (double x, double& s0, double& s1)
        {
            const double y = b.b0 * x + s0;
            s0 = b.b1 * x - b.a1 * y + s1;
            s1 = b.b2 * x - b.a2 * y;
            return y;
        };
        double* sl = state[0].data();
        double* sr = state[1].data();
        double l0 = sl[0], l1 = sl[1], r0 = sr[0], r1 = sr[1];
        switch ((StereoMode) stereo)
        {
            case StereoMode::left:
                for (int j = 0; j < count; ++j)
                    left[j] = (float) run (left[j], l0, l1);
                break;
            case StereoMode::right:
                for (int j = 0; j < count; ++j)
                    right[j] = (float) run (right[j], r0, r1);
                break;
            case StereoMode::mid:
                for (int j = 0; j < count; ++j)
                {
                    const float side = (left[j] - right[j]) * 0.5f;
                    const float mid = (float) run ((left[j] + right[j]) * 0.5f, l0, l1);
                    left[j] = mid + side;
                    right[j] = mid - side;
                }
                break;
            case StereoMode::side:
                for (int j = 0; j < count; ++j)
                {
                    const float mid = (left[j] + right[j]) * 0.5f;
                    const float side = (float) run ((left[j] - right[j]) * 0.5f, l0, l1);
                    left[j] = mid + side;
                    right[j] = mid - side;
                }
                break;
            case StereoMode::stereo:
            default:
                for (int j = 0; j < count; ++j)
                {
                    left[j] = (float) run (left[j], l0, l1);
                    right[j] = (float) run (right[j], r0, r1);
                }
                break;
        }
        sl[0] = l0;
        sl[1] = l1;
        sr[0] = r0;
        sr[1] = r1;
    }

    // Up to `maxRun` samples of both channels through one band, by its stereo mode: section by
    // section over the run, in double between sections, rounded to float at the band's end (the
    // arithmetic of runCascade, sample by sample).
    template <int M>
    inline void filterRun (const BiquadCascade& c, CascadeState* state, int32_t stereo,
                           float* left, float* right, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        if (c.count == 1)
        {
            filterRunOneSection<M> (c.biquads[0], state, stereo, left, right, m);
            return;
        }

        constexpr std::size_t maxRun = M > 0 ? (std::size_t) M : 16;
        double yl[maxRun], yr[maxRun];
        switch ((StereoMode) stereo)
        {
            case StereoMode::left:
                for (int j = 0; j < count; ++j)
                    yl[j] = left[j];
                runCascadeRun<M> (c, state[0].data(), yl, m);
                for (int j = 0; j < count; ++j)
                    left[j] = (float) yl[j];
                break;
            case StereoMode::right:
                for (int j = 0; j < count; ++j)
                    yr[j] = right[j];
                runCascadeRun<M> (c, state[1].data(), yr, m);
                for (int j = 0; j < count; ++j)
                    right[j] = (float) yr[j];
                break;
            case StereoMode::mid:
            {
                float side[maxRun];
                for (int j = 0; j < count; ++j)
                {
                    side[j] = (left[j] - right[j]) * 0.5f;
                    yl[j] = (left[j] + right[j]) * 0.5f;
                }
                runCascadeRun<M> (c, state[0].data(), yl, m);
                for (int j = 0; j < count; ++j)
                {
                    const float mid = (float) yl[j];
                    left[j] = mid + side[j];
                    right[j] = mid - side[j];
                }
                break;
            }
            case StereoMode::side:
            {
                float mid[maxRun];
                for (int j = 0; j < count; ++j)
                {
                    mid[j] = (left[j] + right[j]) * 0.5f;
                    yl[j] = (left[j] - right[j]) * 0.5f;
                }
                runCascadeRun<M> (c, state[0].data(), yl, m);
                for (int j = 0; j < count; ++j)
                {
                    const float side = (float) yl[j];
                    left[j] = mid[j] + side;
                    right[j] = mid[j] - side;
                }
                break;
            }
            case StereoMode::stereo:
            default:
                for (int j = 0; j < count; ++j)
                {
                    yl[j] = left[j];
                    yr[j] = right[j];
                }
                runCascadeRunPair<M> (c, state[0].data(), state[1].data(), yl, yr, m);
                for (int j = 0; j < count; ++j)
                {
                    left[j] = (float) yl[j];
                    right[j] = (float) yr[j];
                }
                break;
        }
    }
}

// Up to 16 samples of both channels through one band, by its stereo mode.
inline void filterByStereo (const BiquadCascade& c, CascadeState* state, int32_t stereo,
                                    float* left, float* right, int numSamples) noexcept
{
    if (numSamples == runLength)
        chain::filterRun<runLength> (c, state, stereo, left, right, numSamples);
    else
        chain::filterRun<0> (c, state, stereo, left, right, std::min (numSamples, 16));
}

inline void filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept
{
    const int numRuns = (numSamples + runLength - 1) / runLength;
    const int steps = numRuns + numLinks - 1;
    for (int t = 0; t < steps; ++t)
    {
        const int first = std::max (0, t - numRuns + 1);
        const int last = std::min (numLinks - 1, t);
        for (int k = first; k <= last; ++k)
        {
            const auto& link = chain[k];
            const int from = (t - k) * runLength;
            filterByStereo (*link.cascade, link.state, link.stereo, left + from, right + from,
                            std::min (runLength, numSamples - from));
        }
    }
}

// The chain's exact sum, for telling the two apart where they differ: sample after sample through
// band after band in double, mid and side formed in double, rounded to float at the chain's end
// only (its own states: `chain`'s state pointers are this copy's).
inline void exactChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i], r = right[i];
        for (int k = 0; k < numLinks; ++k)
        {
            const auto& c = *chain[k].cascade;
            double* s0 = chain[k].state[0].data();
            double* s1 = chain[k].state[1].data();
            auto run = [&c] (double* st, double x)
            {
                for (int q = 0; q < c.count; ++q)
                    x = runBiquad (c.biquads[(size_t) q], st + 2 * q, x);
                return x;
            };
            switch ((StereoMode) chain[k].stereo)
            {
                case StereoMode::left:  l = run (s0, l); break;
                case StereoMode::right: r = run (s1, r); break;
                case StereoMode::mid:
                case StereoMode::side:
                {
                    double m = (l + r) * 0.5, s = (l - r) * 0.5;
                    (chain[k].stereo == (int32_t) StereoMode::mid ? m : s) = run (s0, chain[k].stereo == (int32_t) StereoMode::mid ? m : s);
                    l = m + s;
                    r = m - s;
                    break;
                }
                case StereoMode::stereo:
                default:
                    l = run (s0, l);
                    r = run (s1, r);
                    break;
            }
        }
        left[i] = (float) l;
        right[i] = (float) r;
    }
}

// One channel of a chain's whole render against the reference's: the error's energy relative to
// the reference's, in dB, over the samples where both are finite (-inf when they agree there).
inline double chainErrorDb (const float* got, const float* expected, int n) noexcept
{
    double error = 0.0, energy = 0.0;
    for (int i = 0; i < n; ++i)
        if (std::isfinite (got[i]) && std::isfinite (expected[i]))
        {
            const double d = (double) got[i] - (double) expected[i];
            error += d * d;
            energy += (double) expected[i] * (double) expected[i];
        }
    if (error == 0.0)
        return -HUGE_VAL;
    return energy > 0.0 ? 10.0 * std::log10 (error / energy) : HUGE_VAL;
}

// Whether a chain's sample is non-finite exactly where the kept chain's (or another order that
// rounds to float between bands) is. On huge signals the kept chain overflows its floats where the
// chain in double does not: there the chain's value only has to be one the output stage rejects as
// it does a non-finite one (at least 10000), clearing every filter.
inline bool finiteAsKept (float got, float kept, bool huge) noexcept
{
    if (huge)
        return std::isfinite (kept) || ! (std::abs (got) < 10000.0f);
    return std::isfinite (got) == std::isfinite (kept);
}

// One channel of a chain's render against the kept chain's (or another order that rounds to float
// between bands) and the exact sum's.
struct ChainAgreement
{
    double againstKept = 0.0, againstExact = 0.0, keptAgainstExact = 0.0;  // dB

    // Within -90 dB of the kept chain. Where the kept chain's own rounding is above -100 dB of the
    // exact sum (a chain whose whole response lies far below its bands' levels, where the rounding
    // at one band's end passes the later bands the signal does not; subnormal signals) the two
    // differ by that rounding: there the chain must be the closer to the exact sum by 6 dB. In
    // every case it is within -120 dB of the exact sum, or 6 dB closer than the kept chain.
    bool holds() const noexcept
    {
        const bool accurate = againstExact < -120.0 || againstExact < keptAgainstExact - 6.0;
        return accurate && (againstKept < -90.0 || (keptAgainstExact > -100.0 && againstExact < keptAgainstExact - 6.0));
    }
};

inline ChainAgreement compareChain (const float* got, const float* kept, const float* exact, int n) noexcept
{
    return { chainErrorDb (got, kept, n), chainErrorDb (got, exact, n), chainErrorDb (kept, exact, n) };
}

} // namespace torvelin::test::reference
