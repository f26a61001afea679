#pragma once

#include "dsp/GrainShifter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// Whole-semitone transpose of a stereo chunk in place: the aligned four-tap shifter (GrainShifter)
// of 30 ms grains, faded in over 30 ms when a shift is asked for and out again when it returns to
// zero. While idle only the delay lines are written, so a later shift finds the recent past in place.
//
// With fixedLatency (the processor's transpose) every shift comes out at one fixed delay,
// getLatencySamples(), whatever the amount and the input, and the dry signal mixed in while the
// shift fades in is delayed by the same amount (a 5 ms crossfade takes it there when a shift starts
// from idle and back when the shift returns to zero), so an owner can report that delay whenever
// the shift is not zero. Without it (HARMONY's voices) the delay is as short as the grains fit.
class TransposeShifter
{
public:
    TransposeShifter() = default;

    // Sizes and clears the lines and returns to idle. Allocates when a line grows: call it from the
    // owner's prepare, never while audio runs. The last ratio is kept.
    void prepare (double sampleRate, bool fixedLatency = false);

    // The delay of the shifted sound while a shift is asked for (0 without fixedLatency).
    int getLatencySamples() const noexcept { return shifter.getLatency(); }

    // Clears the lines and returns to idle without allocating (after a non-finite output).
    void reset() noexcept;

    // Shifts samples 0 .. numSamples - 1 of channels 0 and 1 (channel 0 alone for a mono buffer) in
    // place. numSamples must not exceed the buffer's length. Never allocates.
    void process (juce::AudioBuffer<float>& buffer, int numSamples, int semitones) noexcept;

    double getWindowLength() const noexcept { return shifter.getGrainLength(); }
    int getRingSize() const noexcept { return shifter.getRingSize(); }
    float getWetStep() const noexcept { return wetStep; }
    float getWet() const noexcept { return wet; }
    bool isIdle() const noexcept { return wet <= 0.0f && dryDelay <= 0.0f; }

private:
    GrainShifter shifter;
    bool prepared = false;
    float wet = 0.0f;
    float wetStep = 0.001f;
    // Fixed latency: the share of the delayed dry in the dry signal, and its change per sample.
    float dryDelay = 0.0f;
    float dryDelayStep = 0.004f;
};

} // namespace torvelin
