#pragma once

#include "processor/BlockTransport.h"
#include "processor/EffectSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// The engine of FX modes 0-6 that the cube's position drives. Pass-through until built.
class CubeFxEngine
{
public:
    void prepare (double, int) {}

    void setSettings (const CubeFxSettings& s) noexcept { settings = s; }
    const CubeFxSettings& getSettings() const noexcept { return settings; }

    // Set-level command: slot 0..9 on when v > 0, level max (v, 1); the position code becomes "CUSTOM".
    void setLevel (int slot, int v) noexcept
    {
        if (slot < 0 || slot >= numCubeFxSlots)
            return;
        v = juce::jlimit (0, 100, v);
        settings.slots[slot].on = v > 0;
        settings.slots[slot].level = juce::jmax (v, 1);
        settings.setPositionCode ("CUSTOM");
    }

    void setIntensity (float) noexcept {}
    void setMix (float) noexcept {}
    void setOutputDb (float) noexcept {}
    void setAbDry (bool) noexcept {}
    void setLevelsEnabled (bool) noexcept {}

    void process (juce::AudioBuffer<float>&, const BlockTransport&) noexcept {}

private:
    CubeFxSettings settings;
};

} // namespace torvelin
