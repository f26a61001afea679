#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// Shifts the input by whole semitones. Pass-through until the shifter is built.
class TransposeShifter
{
public:
    void prepare (double) noexcept {}
    void process (juce::AudioBuffer<float>&, int, int) noexcept {}
};

} // namespace torvelin
