#pragma once

#include "processor/BlockTransport.h"
#include "processor/EffectSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace torvelin
{

// The engine of FX mode 8 (MORE FX). Pass-through until built.
class MoreFxEngine
{
public:
    void prepare (double, int) {}

    void setSettings (const MoreFxSettings& s) noexcept { settings = s; }
    const MoreFxSettings& getSettings() const noexcept { return settings; }

    // Set-level command on more-FX slot 0..18.
    void setLevel (int slot, int v) noexcept
    {
        if (slot < 0 || slot >= numMoreFxSlots)
            return;
        v = juce::jlimit (0, 100, v);
        settings.slots[slot].on = v > 0;
        settings.slots[slot].level = juce::jmax (v, 1);
    }

    void setIntensity (float) noexcept {}
    void setDetectedKey (int) noexcept {}

    void process (juce::AudioBuffer<float>&, const BlockTransport&) noexcept {}

private:
    MoreFxSettings settings;
};

} // namespace torvelin
