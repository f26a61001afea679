#pragma once

#include "dsp/AutoLevel.h"
#include "dsp/IirSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace torvelin
{

class KeyFeed;

// Energy of three bands (lows below about 110 Hz, mids around 320 Hz, highs above about 4 kHz) and
// of the whole signal, smoothed over about 2 s. Measures the first channel of a mono chunk, else
// the mean of the first two.
struct BandEnergyMeter
{
    IirSection lowPass;
    IirSection bandPass;
    IirSection highPass;
    double full = 0.0;
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double lastFull = 0.0; // mean square of the last chunk, not smoothed

    // Designs the three filters (allocates) and zeroes their states and the energies.
    void prepare (double sampleRate);
    // Zeroes the filter states and the energies; keeps the designs. Never allocates.
    void reset() noexcept;
    // With a key feed, also pushes the chunk into it (as its push would), its low-pass run beside
    // the meter's filters. With chunkSquares, also gives the chunk's sum of squares over every
    // channel and sample, added in AutoLevel::meanSquare's order (channel by channel), its serial
    // sum run beside the filters.
    void analyse (const juce::AudioBuffer<float>& chunk, int numSamples, double sampleRate, KeyFeed* keyFeed = nullptr,
                  double* chunkSquares = nullptr) noexcept;
    // The smoothing step of analyse, on the chunk's sums of squares (of the signal and its bands).
    void addSums (double sumFull, double sumLow, double sumMid, double sumHigh, int numSamples, double sampleRate) noexcept;
};

// The input's measures the audio road takes on a chunk before the engines: the input meter, the
// key feed where it waits for this chunk, and the chunk's sum of squares for the auto level. An
// engine whose own pass reads the unchanged chunk may carry them in that pass (done then); an
// engine that does not runs measure() on the chunk before it writes the chunk.
struct InputMeasure
{
    BandEnergyMeter* meter = nullptr;
    KeyFeed* keyFeed = nullptr; // null: no key feed with this chunk
    double sampleRate = 44100.0;
    double squares = 0.0;       // the chunk's sum of squares, in AutoLevel::meanSquare's order
    bool done = false;

    // The meter's own pass, as the audio road would run it (once).
    void measure (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
    {
        if (done)
            return;
        meter->analyse (chunk, numSamples, sampleRate, keyFeed, &squares);
        done = true;
    }
};

// Pulls back large shifts of the tonal balance the engines make: compares each band's share of
// the whole signal before and after them, then cuts excess highs (up to 8 dB) and excess mids
// (up to 6 dB) and lifts lost lows (up to 6 dB) by adding filtered copies of the signal.
class ToneBalance
{
public:
    // Measures the chunk before the engines; the audio road feeds it.
    BandEnergyMeter inputMeter;
    // Measures the chunk after the engines, inside process().
    BandEnergyMeter outputMeter;

    // Everything that allocates: the meters' and the corrections' designs, and room for chunks of
    // up to maxBlockSize samples (at least 512) to run in one pass. Zeroes every measure.
    void prepare (double sampleRate, int maxBlockSize = 0);

    // Zeroes every state and correction, keeping the designs. Never allocates.
    void reset() noexcept;

    // Corrects the first two channels of the chunk in place.
    void process (juce::AudioBuffer<float>& chunk, int numSamples) noexcept;
    // The same; where the pass also gave the corrected chunk's sum of squares (every channel and
    // sample, in AutoLevel::meanSquare's order: the chunk came out as it went in but for the sign
    // of a zero), gives it in chunkSquares and returns true.
    bool process (juce::AudioBuffer<float>& chunk, int numSamples, double& chunkSquares) noexcept;
    // The same with the auto level's width guard run beside the pass, on the chunk as it comes in
    // (its highs and widths in room of this object's, valid until the next process). The run is
    // done where the pass gave the sum and the chunk came out bit for bit as it went in, so the
    // followers saw the corrected chunk.
    bool process (juce::AudioBuffer<float>& chunk, int numSamples, double& chunkSquares, AutoLevel::GuardRun& guard) noexcept;

    // A stereo chunk that fits the prepared room runs its meter and its corrections' filters in
    // one pass. Off, every chunk takes the two passes, the reference the one pass matches bit for bit.
    void setShortcuts (bool on) noexcept { shortcuts = on; }

    double getSampleRate() const noexcept { return sampleRate; }
    float getHighCut() const noexcept { return highCut; }
    float getMidCut() const noexcept { return midCut; }
    float getLowLift() const noexcept { return lowLift; }

    // The frequency a filter is designed at: its nominal one, kept below the Nyquist frequency so
    // that low sample rates (8 kHz) still give a stable design.
    static double designFrequency (double nominalHz, double sampleRate) noexcept;

private:
    void updateCorrections (int numSamples) noexcept;
    bool processInOnePass (juce::AudioBuffer<float>& chunk, int numSamples, double* chunkSquares,
                           AutoLevel::GuardRun* guard = nullptr) noexcept;

    bool shortcuts = true;
    std::vector<float> scratch; // the corrections' filter outputs, four lanes a sample and channel
    std::vector<float> guardRoom; // a guard run's highs, then its widths

    double sampleRate = 48000.0;
    float highCut = 0.0f; // dB, -8 .. 0
    float midCut = 0.0f;  // dB, -6 .. 0
    float lowLift = 0.0f; // dB, 0 .. +6
    float highGain = 0.0f, midGain = 0.0f, lowGain = 0.0f; // smoothed (correction gain - 1)
    float gainCoef = 0.0001f;
    IirSection highFilter[2];
    IirSection midFilter[2];
    IirSection lowFilter[2];
};

// The engines' output through the tone balance, then the auto level. Where the auto level's last
// chunk took its gain-settled width guard, the guard's followers run inside the balance's one pass
// (two serial chains in one loop), and serve where the chunk came out of the balance as it went in
// and the gain settles again; anywhere else the two run one after the other, as the two plain
// calls would. True where the followers' run served.
bool balanceThenLevel (ToneBalance& balance, AutoLevel& level, juce::AudioBuffer<float>& chunk, int numSamples,
                       float outGain, bool abDry) noexcept;

// Whether balanceThenLevel can run the guard's followers beside at all: only the one pass's wide
// (AVX) loop carries them; elsewhere the two always run one after the other.
bool balanceCarriesTheGuard() noexcept;

} // namespace torvelin
