#pragma once

#include "dsp/vox/VoxBiquad.h"
#include "dsp/vox/VoxFastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvelin::vox
{

// One-pole coefficient for a time constant; a time at or below zero means an instant follower
// (a negative time would otherwise give a coefficient above 1 and a follower that grows without bound).
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return seconds > 0.0 ? (float) std::exp (-1.0 / (seconds * sampleRate)) : 0.0f;
}

// Peak follower with separate attack and release, as the compressors and de-essers use it.
inline float followPeak (float& envelope, float a, float attackCoef, float releaseCoef) noexcept
{
    envelope = a + (envelope - a) * (a > envelope ? attackCoef : releaseCoef);
    return envelope;
}

// Gain reduction in dB of a feed-forward compressor for an envelope: (threshold - level) (1 - 1/ratio)
// above the threshold, 0 below. The level's logarithm is the inline one (a few roundings from the
// library's, while the stage works).
inline float reductionDb (float envelope, float thresholdDb, float slope) noexcept
{
    return std::min (0.0f, (thresholdDb - fastmath::dbPerOctave * fastmath::log2 (envelope + 1e-9f)) * slope);
}

// reductionDb without its logarithm where the answer is known: at a ratio of 1, or with the envelope
// clearly below the threshold (by 0.0009 dB, far beyond the logarithm's rounding), the reduction is
// exactly 0, as reductionDb gives it there.
struct QuietReduction
{
    float boundForDb = std::numeric_limits<float>::quiet_NaN();
    float bound = 0.0f; // envelope + 1e-9 below this is below the threshold
    float slopeForRatio = std::numeric_limits<float>::quiet_NaN();
    float slope = 0.0f; // 1 - 1 / ratio

    float reduction (float envelope, float thresholdDb, float ratio) noexcept
    {
        if (thresholdDb != boundForDb)
        {
            boundForDb = thresholdDb;
            bound = (float) (std::pow (10.0, thresholdDb / 20.0) * (1.0 - 1.0e-4));
        }
        if (ratio <= 1.0f || envelope + 1e-9f < bound)
            return 0.0f;
        if (ratio != slopeForRatio)
        {
            slopeForRatio = ratio;
            slope = 1.0f - 1.0f / ratio;
        }
        return reductionDb (envelope, thresholdDb, slope);
    }
};

// 10^(dB / 20) as std::pow (10.0f, dB / 20.0f) gives it, worked out again only when dB moves.
struct CachedGain
{
    float forDb = std::numeric_limits<float>::quiet_NaN();
    float gain = 1.0f;

    float of (float db) noexcept
    {
        if (db != forDb)
        {
            forDb = db;
            gain = std::pow (10.0f, db / 20.0f);
        }
        return gain;
    }
};

// Feed-forward peak compressor with make-up gain.
struct VoxCompressor
{
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    float thresholdDb = -20.0f;
    float ratio = 3.0f;
    float makeupDb = 0.0f;
    float gainReductionDb = 0.0f;
    QuietReduction quiet;
    CachedGain gain;

    // process over a chunk in place, with a work buffer of n samples; reduction[i] receives each
    // sample's reduction. The envelope first (the recurrence), then the reductions and gains four at
    // a time, with the same bits as process (below the threshold the reduction comes out 0, its
    // minimum with 0, as the shortcut gives it).
    void processBlock (float* x, int n, float* work, float* reduction) noexcept
    {
        float env = envelope;
        for (int i = 0; i < n; ++i)
            reduction[i] = followPeak (env, std::abs (x[i]), attackCoef, releaseCoef) + 1e-9f;
        envelope = env;

        const float restGain = gain.of (makeupDb);
        if (! (ratio > 1.0f))
        {
            for (int i = 0; i < n; ++i)
            {
                x[i] *= restGain;
                reduction[i] = 0.0f;
            }
            gainReductionDb = 0.0f;
            return;
        }

        const float slope = 1.0f - 1.0f / ratio;
        fastmath::log2Of (reduction, work, n);
        for (int i = 0; i < n; ++i)
        {
            const float gr = std::min (0.0f, (thresholdDb - fastmath::dbPerOctave * work[i]) * slope);
            reduction[i] = gr;
            work[i] = (gr + makeupDb) * fastmath::log2Of10Over20;
        }
        fastmath::exp2Of (work, work, n);
        for (int i = 0; i < n; ++i)
            x[i] *= reduction[i] != 0.0f ? work[i] : restGain;
        gainReductionDb = n > 0 ? reduction[n - 1] : gainReductionDb;
    }

    float process (float x) noexcept
    {
        followPeak (envelope, std::abs (x), attackCoef, releaseCoef);
        gainReductionDb = quiet.reduction (envelope, thresholdDb, ratio);
        // While it reduces, the gain moves every sample: the inline power. At rest it is the
        // make-up alone, worked out once.
        if (gainReductionDb != 0.0f)
            return x * fastmath::exp2 ((gainReductionDb + makeupDb) * fastmath::log2Of10Over20);
        return x * gain.of (makeupDb);
    }
};

// Split-band compressor on the top octaves: only the band above the side band's corner is turned
// down, without make-up.
struct VoxDeEsserBand
{
    Biquad sideA, sideB;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    float thresholdDb = -30.0f;
    float ratio = 4.0f;

    void setUp (double sampleRate, double hz, float threshold, float newRatio) noexcept
    {
        sideA.setHighPass (sampleRate, hz, 0.7071);
        sideB.setHighPass (sampleRate, hz, 0.7071);
        attackCoef = onePoleCoefficient (0.001, sampleRate);
        releaseCoef = onePoleCoefficient (0.04, sampleRate);
        thresholdDb = threshold;
        ratio = newRatio;
    }

    // A chunk in place, with two work buffers of n samples: the side band and its envelope first
    // (the recurrences), then the reductions and gains four at a time. Below the threshold the
    // reduction comes out 0 (its minimum with 0) and the gain 2^0, exactly 1.
    void processBlock (float* x, int n, float* side, float* work) noexcept
    {
        auto a = sideA, b = sideB;
        float env = envelope;
        for (int i = 0; i < n; ++i)
        {
            const float s = (float) b.step (a.step (x[i]));
            side[i] = s;
            work[i] = followPeak (env, std::abs (s), attackCoef, releaseCoef) + 1e-9f;
        }
        sideA = a;
        sideB = b;
        envelope = env;

        if (! (ratio > 1.0f))
        {
            for (int i = 0; i < n; ++i)
                x[i] = (x[i] - side[i]) + side[i]; // no reduction (x only up to a rounding)
            return;
        }
        const float slope = 1.0f - 1.0f / ratio;
        fastmath::log2Of (work, work, n);
        for (int i = 0; i < n; ++i)
            work[i] = std::min (0.0f, (thresholdDb - fastmath::dbPerOctave * work[i]) * slope)
                      * fastmath::log2Of10Over20;
        fastmath::exp2Of (work, work, n);
        for (int i = 0; i < n; ++i)
            x[i] = (x[i] - side[i]) + side[i] * work[i];
    }
};

// Follows the voice so that the echoes can step back while it sings: near 1 while singing, falling
// towards 0 in pauses (the envelope against its slowly decaying peak).
struct VoxDuckEnvelope
{
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;
    float peak = 0.0f;
    float peakDecay = 0.9999f;

    // Follows one sample; value() is what the echoes read (left uncomputed where none plays).
    void follow (float x) noexcept
    {
        followPeak (envelope, std::abs (x), attack, release);
        peak = std::max (peak * peakDecay, envelope);
    }

    float value() const noexcept { return std::clamp (2.0f * envelope / (peak + 1e-6f), 0.0f, 1.0f); }

    float process (float x) noexcept
    {
        follow (x);
        return value();
    }
};

} // namespace torvelin::vox
