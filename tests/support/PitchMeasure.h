#pragma once

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace torvelin::test
{

// Spectral measurements of a pitch-shifted tone: the dominant line (Blackman-Harris window, so
// side lobes sit near -92 dB and cannot pass for a second line; log-parabolic interpolation between
// bins), the strongest other line, the RMS level and the ripple of the level envelope.
struct ToneReport
{
    double hz = 0.0;              // dominant line
    double secondLineDb = -300.0; // strongest line outside the dominant's main lobe, re the dominant
    double rms = 0.0;
    double rippleDb = 0.0;        // max / min of the RMS over whole periods of the dominant line
};

// The inputs every shifter grid plays, and the analysis length (about 0.7 s) for a rate.
inline constexpr double gridInputsHz[] = { 80.0, 100.0, 150.0, 200.0, 262.0, 440.0, 523.0, 1000.0, 2000.0 };
inline int gridMeterOrder (double sampleRate) { return sampleRate > 60000.0 ? 16 : 15; }

inline double centsBetween (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

class ToneMeter
{
public:
    // Analyses `size` = 2^order samples.
    explicit ToneMeter (int order) : fft (order), size (1 << order), window ((size_t) size), data ((size_t) (2 * size))
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        for (int i = 0; i < size; ++i)
        {
            const double x = 2.0 * pi * i / size;
            window[(size_t) i] = (float) (0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x));
        }
    }

    int getSize() const noexcept { return size; }

    // Spectrum magnitudes of x[0 .. size) into data[0 .. size / 2]. Unwindowed suits a ringing that
    // starts at x[0] and has died away by the end.
    void spectrum (const float* x, bool windowed = true)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = windowed ? x[i] * window[(size_t) i] : x[i];
        fft.performFrequencyOnlyForwardTransform (data.data());
    }

    // The strongest magnitude within three bins of hz, from the last spectrum.
    double magnitudeNear (double hz, double sr) const
    {
        const int centre = (int) std::lround (hz * size / sr);
        double m = 0.0;
        for (int k = std::max (0, centre - 3); k <= std::min (size / 2, centre + 3); ++k)
            m = std::max (m, (double) data[(size_t) k]);
        return m;
    }

    // The strongest line between loHz and hiHz (the whole band by default).
    double peakHz (double sr, double loHz = 10.0, double hiHz = 0.0) const
    {
        const int lo = std::max (2, (int) std::ceil (loHz * size / sr));
        const int hi = hiHz > 0.0 ? std::min (size / 2 - 2, (int) (hiHz * size / sr)) : size / 2 - 2;
        int peak = lo;
        for (int k = lo; k <= hi; ++k)
            if (data[(size_t) k] > data[(size_t) peak])
                peak = k;
        const double a = std::log (data[(size_t) peak - 1] + 1e-30), m = std::log (data[(size_t) peak] + 1e-30),
                     c = std::log (data[(size_t) peak + 1] + 1e-30);
        const double den = a - 2.0 * m + c;
        const double offset = den < 0.0 ? 0.5 * (a - c) / den : 0.0;
        return (peak + offset) * sr / size;
    }

    ToneReport measure (const float* x, double sr)
    {
        ToneReport r;
        spectrum (x);
        r.hz = peakHz (sr);

        const int peakBin = (int) std::lround (r.hz * size / sr);
        const float peak = data[(size_t) juce::jlimit (0, size / 2, peakBin)];
        float other = 0.0f;
        for (int k = std::max (2, (int) (10.0 * size / sr)); k < size / 2; ++k)
            if (std::abs (k - peakBin) > 6)
                other = std::max (other, data[(size_t) k]);
        r.secondLineDb = 20.0 * std::log10 ((other + 1e-30) / (peak + 1e-30));

        double sum = 0.0;
        for (int i = 0; i < size; ++i)
            sum += (double) x[i] * x[i];
        r.rms = std::sqrt (sum / size);

        // Level envelope over blocks of whole periods, at least 20 ms long.
        const double period = sr / r.hz;
        const int block = (int) std::lround (std::ceil (0.02 * sr / period) * period);
        double lo = 1e30, hi = 0.0;
        for (int start = 0; start + block <= size; start += block)
        {
            double s = 0.0;
            for (int i = start; i < start + block; ++i)
                s += (double) x[i] * x[i];
            lo = std::min (lo, s);
            hi = std::max (hi, s);
        }
        r.rippleDb = 10.0 * std::log10 ((hi + 1e-30) / (lo + 1e-30));
        return r;
    }

private:
    juce::dsp::FFT fft;
    int size;
    std::vector<float> window, data;
};

// Collects a grid of shifted tones and checks each against its target: the dominant line within
// the cents, the level within the decibels of the input's, no other line above secondLineDb, and a
// level envelope whose ripple stays below what a line that strong beating with the tone would give.
class GridTally
{
public:
    void add (int semitones, double inputHz, double targetHz, const ToneReport& r, double inputRms)
    {
        const double cents = centsBetween (r.hz, targetHz);
        const double level = 20.0 * std::log10 ((r.rms + 1e-30) / inputRms);
        worstCents = std::max (worstCents, std::abs (cents));
        lowLevel = std::min (lowLevel, level);
        highLevel = std::max (highLevel, level);
        worstSecond = std::max (worstSecond, r.secondLineDb);
        worstRipple = std::max (worstRipple, r.rippleDb);
        cases.push_back ({ semitones, inputHz, cents, level, r.secondLineDb, r.rippleDb });
    }

    void expectWithin (double centsLimit, double levelLimitDb, double secondLineLimitDb, const std::string& label) const
    {
        // A second line at secondLineLimitDb beating with the tone moves the level by this much.
        const double a = std::pow (10.0, secondLineLimitDb / 20.0);
        const double rippleLimit = 20.0 * std::log10 ((1.0 + a) / (1.0 - a));

        int failures = 0;
        for (const auto& c : cases)
        {
            if (std::abs (c.cents) <= centsLimit && std::abs (c.level) <= levelLimitDb && c.second <= secondLineLimitDb
                && c.ripple <= rippleLimit)
                continue;
            if (++failures <= 20)
                ADD_FAILURE() << label << ": " << c.semitones << " semitones on " << c.hz << " Hz: " << c.cents << " cents, level "
                              << c.level << " dB, second line " << c.second << " dB, ripple " << c.ripple << " dB";
        }
        EXPECT_EQ (failures, 0) << label;

        std::ostringstream summary;
        summary << label << ": " << cases.size() << " cases, worst " << worstCents << " cents, level " << lowLevel << " .. "
                << highLevel << " dB, second line " << worstSecond << " dB, ripple " << worstRipple << " dB";
        std::cout << summary.str() << std::endl;
    }

private:
    struct Case { int semitones; double hz, cents, level, second, ripple; };
    std::vector<Case> cases;
    double worstCents = 0.0, lowLevel = 1e9, highLevel = -1e9, worstSecond = -300.0, worstRipple = 0.0;
};

} // namespace torvelin::test
