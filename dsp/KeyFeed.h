#pragma once

#include "dsp/IirSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace torvelin
{

// The key-detection feed. The audio thread low-passes the mono input, averages it down to about
// 11 kHz and pushes it into a single-producer, single-consumer FIFO; the editor's key detection
// drains the FIFO into the analysis ring, builds the chroma and scores the 24 keys.
//
// The audio thread owns the decimation state, the low-pass and the FIFO's write side and reads
// detectedKey; everything from the analysis ring on belongs to the key detection.
class KeyFeed
{
public:
    static constexpr double targetRate = 11025.0;
    static constexpr double maxCutoffHz = 2400.0;
    static constexpr int fifoSize = 65536;
    static constexpr int ringSize = 8192;
    static constexpr int fftOrder = 13;

    // Krumhansl-Kessler key profiles, index 0 = the tonic.
    static constexpr std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    static constexpr std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    KeyFeed();

    // Message thread, with processing stopped: decimation, analysis rate and anti-alias filter for
    // the sample rate; clears the running average and the filter state.
    void prepare (double sampleRate);

    // Audio thread: feeds the mean of the first one or two channels. Decimated values that find the
    // FIFO full are dropped, so unread data is never overwritten.
    void push (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept;

    // Audio thread: push for samples already through lowPass (whose states the caller moved on).
    void pushLowPassed (const float* lowPassed, int numSamples) noexcept;

    // The running average that decimates the low-passed signal, for a loop that keeps it in
    // registers: take() it, add() each low-passed value (true when it gave a decimated value),
    // pushDecimated() what it gave, then give() it back.
    struct Average
    {
        float sum;
        int count;
        int decimation;

        bool add (float lowPassed, float& decimated) noexcept
        {
            sum += lowPassed;
            if (++count < decimation)
                return false;
            decimated = sum / (float) decimation;
            count = 0;
            sum = 0.0f;
            return true;
        }
    };
    Average takeAverage() const noexcept { return { accumulatedSum, accumulatedCount, decimation }; }
    void giveAverage (const Average& a) noexcept
    {
        accumulatedSum = a.sum;
        accumulatedCount = a.count;
    }
    // Audio thread: decimated values into the FIFO in batches of 128, as pushLowPassed puts its
    // values of one call.
    void pushDecimated (const float* values, int count) noexcept;

    // Key detection: copies count samples of the FIFO buffer from start into the analysis ring.
    void appendToRing (int start, int count) noexcept;

    // Pearson correlation of the chroma with the profile turned to the root (0-11): -1..1, and 0 for
    // a flat chroma.
    double profileCorrelation (const std::array<double, 12>& profile, int root) const noexcept;
    double profileCorrelation (const double* profile, int root) const noexcept;

    double analysisRate = targetRate;
    int decimation = 4;
    int accumulatedCount = 0;
    float accumulatedSum = 0.0f;
    IirSection lowPass;                        // identity until prepared

    juce::AbstractFifo fifo { fifoSize };
    std::vector<float> fifoBuffer;             // fifoSize samples

    std::vector<float> ring;                   // ringSize samples, the newest decimated input
    int ringIndex = 0;                         // next write position, also the oldest sample
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> fftBuffer;              // 2 << fftOrder floats
    std::array<double, 12> chroma {};          // pitch-class energies C..B

    std::atomic<int> detectedKey { -1 };
    float confidence = 0.0f;
    int silentHops = 0;
    double heardSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE (KeyFeed)
};

} // namespace torvelin
