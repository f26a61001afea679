#pragma once

#include "processor/BlockTransport.h"
#include "processor/EffectSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// The second engine of FX modes 0-6. Pass-through until built.
class PostFxEngine
{
public:
    void prepare (double, int) {}

    void setSettings (const PostFxSettings& s) noexcept { settings = s; }
    const PostFxSettings& getSettings() const noexcept { return settings; }

    void setIntensity (float) noexcept {}
    void setHiss (float) noexcept {}
    void setLevelsEnabled (bool) noexcept {}

    void process (juce::AudioBuffer<float>&, const BlockTransport&) noexcept {}

private:
    PostFxSettings settings;
};

} // namespace torvelin
