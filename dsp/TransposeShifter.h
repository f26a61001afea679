#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace torvelin
{

// A small time-domain pitch shifter for whole-semitone shifts: a stereo delay line read by four
// sin^2-windowed taps a quarter of a sweep apart, whose delays sweep at a rate set by the ratio
// 2^(semitones / 12). The effect fades in over 30 ms when a shift is asked for and out again when
// it returns to zero; while idle only the delay lines are written, so a later shift finds the
// recent past in place.
class TransposeShifter
{
public:
    TransposeShifter() = default;

    // Sizes and clears the lines and returns to idle. Allocates when a line grows: call it from the
    // owner's prepare, never while audio runs. The last ratio is kept.
    void prepare (double sampleRate);

    // Clears the lines and returns to idle without allocating (after a non-finite output).
    void reset() noexcept;

    // Shifts samples 0 .. numSamples - 1 of channels 0 and 1 (channel 0 alone for a mono buffer) in
    // place. numSamples must not exceed the buffer's length. Never allocates.
    void process (juce::AudioBuffer<float>& buffer, int numSamples, int semitones) noexcept;

    double getWindowLength() const noexcept { return windowLength; }
    int getRingSize() const noexcept { return mask + 1; }
    float getWetStep() const noexcept { return wetStep; }
    float getWet() const noexcept { return wet; }
    bool isIdle() const noexcept { return wet <= 0.0f; }

private:
    std::vector<float> rings[2];
    int writeIndex = 0;
    int mask = 0;
    double windowLength = 3087.0; // 70 ms at 44.1 kHz
    double phase = 0.0;
    double ratio = 1.0;
    float wet = 0.0f;
    float wetStep = 0.001f;
};

} // namespace torvelin
