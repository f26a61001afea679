#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TorvelinProcessor;

// The editor window. Sized from the processor's window scale (1080 x 860 at scale 1) and driven by
// a 16 ms timer that keeps the cube answering when the host stops calling the processor.
class TorvelinEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int baseWidth = 1080;
    static constexpr int baseHeight = 860;
    static constexpr int tickMs = 16;

    explicit TorvelinEditor (TorvelinProcessor&);
    ~TorvelinEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void tick();

    TorvelinProcessor& processor;
    juce::GenericAudioProcessorEditor parameterPanel;
    int initialFxMode = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvelinEditor)
};
