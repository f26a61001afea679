#pragma once

#include "processor/EffectSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class TorvelinProcessor;

// The what's-lit meters: which effects the cube's position switched on, and their levels. For now
// it holds the copies the editor tick keeps up to date and draws nothing: the meters' drawing and
// level setting arrive in their own change.
class LitMeters : public juce::Component
{
public:
    explicit LitMeters (TorvelinProcessor&);
    ~LitMeters() override;

    // The settings last shown, copied from the snapshot by the editor tick.
    torvelin::CubeFxSettings cubeFx;
    torvelin::PostFxSettings postFx;
    torvelin::MoreFxSettings moreFx;
    bool moreFxMode = false;
    uint32_t seenThemeGeneration = 0;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LitMeters)
};
