#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace viz
{

struct BandLevels
{
    float low = 0.0f, mid = 0.0f, high = 0.0f;
};

// A stretch of recorded stereo audio with its time line and tempo, answering the painters' questions
// about a moment t: the loudness around it, its spectrum, three band levels and its place on the
// beat. Levels come from the mono mix scaled by `gain`, so a quiet take fills the screen as well as a
// loud one. One thread at a time: the queries fill the spectrum cache.
class VideoAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder; // 2048
    static constexpr int numBins = fftSize / 2;   // 1024 magnitudes
    static constexpr size_t maxCachedSpectra = 900;

    VideoAnalyser();

    // Replaces the held audio (the arrays are copied; a null right uses left for both channels).
    // startTime is the time of the first sample on the caller's time line, beatOrigin the time of a
    // beat on it. Non-finite samples are held as silence, so no NaN reaches a level or a path.
    void analyse (const float* left, const float* right, int numSamples, double sampleRate, double bpm,
                  double startTime, double beatOrigin, bool computeAverages, bool holdPeak);

    // RMS over windowSeconds centred on t, from every fourth sample.
    float rmsAt (double t, double windowSeconds) const;
    // 1024 magnitudes of the 2048-point Hann-windowed spectrum at t, cached in 1/120 s steps. The
    // reference stays valid until the next spectrumAt or analyse.
    const std::vector<float>& spectrumAt (double t);
    // RMS of the spectrum at t over lowHz..highHz; 0 for a band wholly above the top bin.
    float bandLevel (double t, float lowHz, float highHz);
    // 35-160 Hz, 180-2500 Hz and 5000-14000 Hz.
    BandLevels bandLevels (double t);

    // The mono sample at index i times gain; 0 outside the held samples.
    float sample (int64_t i) const noexcept
    {
        return i >= 0 && i < (int64_t) sampleCount ? mono[(size_t) i] * gain : 0.0f;
    }
    // floor((s - startTime) x sampleRate), kept inside the 64-bit range.
    int64_t sampleIndexOf (double s) const noexcept;

    double sampleRate = 44100.0;
    double beatSeconds = 0.5;
    double duration = 0.0;
    double startTime = 0.0;
    double beatOrigin = 0.0;
    int sampleCount = 0;
    float gain = 1.0f;
    float avgLow = 1.0e-6f, avgMid = 1.0e-6f, avgHigh = 1.0e-6f;
    std::vector<float> left, right, mono;
    float peak = 0.0f;

    // Spectra computed since construction (not cached ones): lets tests see the cache work.
    int64_t fftCount = 0;
    size_t cachedSpectra() const noexcept { return spectrumCache.size(); }

private:
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> fftBuffer;
    std::vector<float> window;
    std::unordered_map<int, std::vector<float>> spectrumCache;
    std::vector<float> silentSpectrum;
};

} // namespace viz
