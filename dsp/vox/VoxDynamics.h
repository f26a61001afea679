#pragma once

#include "dsp/vox/VoxBiquad.h"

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

inline float reductionDb (float envelope, float thresholdDb, float ratio) noexcept
{
    return std::min (0.0f, (thresholdDb - 20.0f * std::log10 (envelope + 1e-9f)) * (1.0f - 1.0f / ratio));
}

// reductionDb without its logarithm where the answer is known: at a ratio of 1, or with the envelope
// clearly below the threshold (by 0.0009 dB, far beyond the logarithm's rounding), the reduction is
// exactly 0, as reductionDb gives it there.
struct QuietReduction
{
    float boundForDb = std::numeric_limits<float>::quiet_NaN();
    float bound = 0.0f; // envelope + 1e-9 below this is below the threshold

    float reduction (float envelope, float thresholdDb, float ratio) noexcept
    {
        if (thresholdDb != boundForDb)
        {
            boundForDb = thresholdDb;
            bound = (float) (std::pow (10.0, thresholdDb / 20.0) * (1.0 - 1.0e-4));
        }
        if (ratio <= 1.0f || envelope + 1e-9f < bound)
            return 0.0f;
        return reductionDb (envelope, thresholdDb, ratio);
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

    float process (float x) noexcept
    {
        followPeak (envelope, std::abs (x), attackCoef, releaseCoef);
        gainReductionDb = quiet.reduction (envelope, thresholdDb, ratio);
        return x * gain.of (gainReductionDb + makeupDb);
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

    QuietReduction quiet;
    CachedGain gain;

    float process (float x) noexcept
    {
        const float s = sideB.process (sideA.process (x));
        followPeak (envelope, std::abs (s), attackCoef, releaseCoef);
        const float gr = quiet.reduction (envelope, thresholdDb, ratio);
        return (x - s) + s * gain.of (gr);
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

    float process (float x) noexcept
    {
        followPeak (envelope, std::abs (x), attack, release);
        peak = std::max (peak * peakDecay, envelope);
        return std::clamp (2.0f * envelope / (peak + 1e-6f), 0.0f, 1.0f);
    }
};

} // namespace torvelin::vox
