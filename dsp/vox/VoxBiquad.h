#pragma once

#include <algorithm>
#include <cmath>

namespace torvelin::vox
{

// One second-order section of the vocal chain, transposed direct form II in double precision.
// The designs are the audio-EQ cookbook's. A section starts as pass-through.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    // One sample in double: sections in a cascade hand it on without rounding to float between them.
    double step (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    float process (float in) noexcept { return (float) step (in); }

    void reset() noexcept { s1 = s2 = 0.0; }

    // A design at or beyond Nyquist (a 7 kHz corner at 8 kHz, say) would put the poles outside the
    // unit circle and the section would blow up; at or below 0 Hz it would do the same. Corners are
    // therefore kept inside (1 Hz, 0.49 x sample rate), which leaves every corner the chain uses at
    // 44.1 kHz and above as it is.
    static double designOmega (double sampleRate, double hz) noexcept
    {
        const double limited = std::clamp (hz, 1.0, 0.49 * sampleRate);
        return 2.0 * 3.14159265358979323846 * limited / sampleRate;
    }

    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
    {
        b0 = nb0 / na0;
        b1 = nb1 / na0;
        b2 = nb2 / na0;
        a1 = na1 / na0;
        a2 = na2 / na0;
    }

    void setLowPass (double sampleRate, double hz, double q) noexcept
    {
        const double w = designOmega (sampleRate, hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        setNormalised ((1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    void setHighPass (double sampleRate, double hz, double q) noexcept
    {
        const double w = designOmega (sampleRate, hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        setNormalised ((1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    // Band-pass with a constant 0 dB peak.
    void setBandPass (double sampleRate, double hz, double q) noexcept
    {
        const double w = designOmega (sampleRate, hz), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        setNormalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    // Equaliser high-pass: Q 0.7071 written as sin w / 1.4142.
    void setEqHighPass (double sampleRate, double hz) noexcept
    {
        const double w = designOmega (sampleRate, hz), c = std::cos (w), alpha = std::sin (w) / 1.4142;
        setNormalised ((1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    // Peaking bell of Q 0.9.
    void setPeak (double sampleRate, double hz, double db) noexcept
    {
        const double w = designOmega (sampleRate, hz), c = std::cos (w), alpha = std::sin (w) / 1.8;
        const double A = std::pow (10.0, db / 40.0);
        setNormalised (1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
    }

    // High shelf of slope 1.
    void setHighShelf (double sampleRate, double hz, double db) noexcept
    {
        const double w = designOmega (sampleRate, hz), c = std::cos (w);
        const double A = std::pow (10.0, db / 40.0);
        const double twoSqrtAAlpha = std::sin (w) * std::sqrt (2.0) * std::sqrt (A);
        const double a0 = (A + 1.0) - (A - 1.0) * c + twoSqrtAAlpha;
        setNormalised (A * ((A + 1.0) + (A - 1.0) * c + twoSqrtAAlpha),
                       -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                       A * ((A + 1.0) + (A - 1.0) * c - twoSqrtAAlpha),
                       a0,
                       2.0 * ((A - 1.0) - (A + 1.0) * c),
                       (A + 1.0) - (A - 1.0) * c - twoSqrtAAlpha);
    }
};

} // namespace torvelin::vox
