#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin::mix
{

// The mix rack's settings as read from the parameters every chunk.
struct RackSettings
{
    bool rackOn = false;
    int soloBand = -1;
};

// Equaliser, compressor, tape and drift after the effects. Pass-through until built.
class MixRack
{
public:
    void setSampleRate (double sr) noexcept { sampleRate = sr; }
    void prepare (double sr, int) { sampleRate = sr; }
    void setNonRealtime (bool) noexcept {}
    void setSettings (const RackSettings& s) noexcept { settings = s; }
    void process (juce::AudioBuffer<float>&, int, bool) noexcept {}
    int getLatencySamples() const noexcept { return 0; }

private:
    double sampleRate = 44100.0;
    RackSettings settings;
};

} // namespace torvelin::mix
