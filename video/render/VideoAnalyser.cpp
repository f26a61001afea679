/*
 * Holds a stretch of audio and works out loudness and spectra for moments on its time line.
 * analyse sets the rate, start, tempo and gain that the queries read, so it runs before them.
 * bandLevels goes through bandLevel to spectrumAt, which keeps its results under a whole number of
 * 1/120 s steps.
 */
#include "video/render/VideoAnalyser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viz
{

namespace
{
    constexpr double defaultSampleRate = 44100.0;

    float finiteOrZero (float v) noexcept
    {
        return std::isfinite (v) ? v : 0.0f;
    }
}

// The buffer is twice the transform size because JUCE's frequency-only transform works in place
// and needs that room.
VideoAnalyser::VideoAnalyser()
    : fftBuffer ((size_t) (2 * fftSize), 0.0f), window ((size_t) fftSize), silentSpectrum ((size_t) numBins, 0.0f)
{
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));
}

int64_t VideoAnalyser::sampleIndexOf (double s) const noexcept
{
    // Rounding down, not towards zero, gives a time just before the start index -1, which sample
    // reads as silence, instead of 0.
    const double index = std::floor ((s - startTime) * sampleRate);
    // Far outside the audio either way reads silence; the clamp only keeps the conversion defined.
    constexpr double limit = 4.0e18;
    if (! (index > -limit))
        return (int64_t) -limit;
    return index < limit ? (int64_t) index : (int64_t) limit;
}

void VideoAnalyser::analyse (const float* newLeft, const float* newRight, int numSamples, double newSampleRate,
                             double bpm, double newStartTime, double newBeatOrigin, bool computeAverages, bool holdPeak)
{
    // A rate that cannot be one (0, negative, NaN) would make every time infinite: the audio is then
    // timed as at the default rate.
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
        newSampleRate = defaultSampleRate;
    if (! std::isfinite (newStartTime))
        newStartTime = 0.0;
    if (! std::isfinite (newBeatOrigin))
        newBeatOrigin = 0.0;
    if (! std::isfinite (bpm))
        bpm = 120.0;
    if (newLeft == nullptr)
        numSamples = 0;

    // Cached spectra are keyed by absolute time, so they are kept while the new stretch carries on
    // from the old one at the same rate. These tests need the old fields and so come before the
    // assignments.
    if (newSampleRate != sampleRate || newStartTime < startTime - 1.0e-6 || newStartTime > startTime + duration + 1.0)
        spectrumCache.clear();

    sampleRate = newSampleRate;
    startTime = newStartTime;
    sampleCount = std::max (numSamples, 0);
    duration = (double) sampleCount / sampleRate;
    beatOrigin = newBeatOrigin;
    // The clamp keeps a beat between 0.2 s (300 BPM) and 1.5 s (40 BPM), so dividing by it is
    // defined.
    beatSeconds = 60.0 / std::clamp (bpm, 40.0, 300.0);

    const auto n = (size_t) sampleCount;
    left.resize (n);
    right.resize (n);
    mono.resize (n);
    const float* r = newRight != nullptr ? newRight : newLeft;
    float m = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float l = finiteOrZero (newLeft[i]), rr = finiteOrZero (r[i]);
        left[i] = l;
        right[i] = rr;
        mono[i] = (rr + l) * 0.5f;
        m = std::max (m, std::abs (mono[i]));
    }

    // A held peak sinks 1.5 % a call, so the gain climbs gradually after a loud part: 0.8 followed
    // by silence gives 0.788.
    if (holdPeak)
        m = std::max (m, peak * 0.985f);
    peak = m;
    // A peak of 0.5 gives a gain of 1.9; the floor of 0.05 stops near-silence being raised more
    // than 19 times.
    gain = 0.95f / std::max (m, 0.05f);

    if (computeAverages)
    {
        double low = 1.0e-6, mid = 1.0e-6, high = 1.0e-6;
        avgLow = avgMid = avgHigh = 1.0e-6f;
        const double step = beatSeconds * 0.5;
        const double end = startTime + std::min (30.0, duration);
        int steps = 0;
        for (double tau = startTime; tau < end; tau = startTime + steps * step)
        {
            const auto levels = bandLevels (tau);
            low += levels.low;
            mid += levels.mid;
            high += levels.high;
            ++steps;
        }
        if (steps > 0)
        {
            avgLow = (float) (low / steps);
            avgMid = (float) (mid / steps);
            avgHigh = (float) (high / steps);
        }
    }
}

float VideoAnalyser::rmsAt (double t, double windowSeconds) const
{
    const double windowSamples = sampleRate * windowSeconds;
    if (! (windowSamples >= 1.0) || ! std::isfinite (t))
        return 0.0f;
    const auto n = (int64_t) std::min (windowSamples, 1.0e9);
    const auto first = sampleIndexOf (t - windowSeconds * 0.5);

    double sum = 0.0;
    for (int64_t offset = 0; offset < n; offset += 4)
    {
        const double v = sample (first + offset);
        sum += v * v;
    }
    // (n + 3) / 4 is the number of samples visited: n = 10 reads offsets 0, 4 and 8, and 13 / 4
    // gives 3.
    return (float) std::sqrt (sum / (double) ((n + 3) / 4));
}

const std::vector<float>& VideoAnalyser::spectrumAt (double t)
{
    if (! std::isfinite (t) || std::abs (t * 120.0) > 2.0e9)
        return silentSpectrum;

    const int key = (int) std::lround (t * 120.0);
    if (const auto found = spectrumCache.find (key); found != spectrumCache.end())
        return found->second;

    // The centre is taken from the key, not from t, so times sharing a key get the same spectrum:
    // 0.503 s has key 60 and is analysed at 0.5 s.
    const double centreTime = (double) key / 120.0;
    const auto centre = (int64_t) std::llround ((centreTime - startTime) * sampleRate);
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    for (int i = 0; i < fftSize; ++i)
        fftBuffer[(size_t) i] = sample (centre - fftSize / 2 + i) * window[(size_t) i];

    fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);
    ++fftCount;

    std::vector<float> magnitudes ((size_t) numBins);
    // A sine of amplitude A on a bin's centre comes out near A x 2048 / 4 after the window, so
    // this scaling brings it back to about A.
    for (size_t k = 0; k < (size_t) numBins; ++k)
        magnitudes[k] = fftBuffer[k] * 4.0f / (float) fftSize;

    if (spectrumCache.size() > maxCachedSpectra)
        spectrumCache.clear();
    return spectrumCache.emplace (key, std::move (magnitudes)).first->second;
}

float VideoAnalyser::bandLevel (double t, float lowHz, float highHz)
{
    const auto& s = spectrumAt (t);
    // At 44100 Hz a bin is about 21.5 Hz wide, so 35-160 Hz covers bins 1 to 8. Bin 0, the
    // constant offset, is left out.
    const int first = std::max (1, (int) std::floor (lowHz * (double) fftSize / sampleRate));
    const int last = std::min ((int) std::ceil (highHz * (double) fftSize / sampleRate), numBins - 1);
    // A band wholly above the top bin has no bins: it reads silent rather than 0/0.
    if (last < first)
        return 0.0f;
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += (double) s[(size_t) k] * s[(size_t) k];
    return (float) std::sqrt (sum / (double) (last - first + 1));
}

BandLevels VideoAnalyser::bandLevels (double t)
{
    BandLevels b;
    b.low = bandLevel (t, 35.0f, 160.0f);
    b.mid = bandLevel (t, 180.0f, 2500.0f);
    b.high = bandLevel (t, 5000.0f, 14000.0f);
    return b;
}

} // namespace viz
