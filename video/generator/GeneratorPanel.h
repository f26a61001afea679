#pragma once

#include "processor/TorvelinProcessor.h"
#include "video/generator/GeneratorLookAndFeel.h"
#include "video/generator/LoopGenerator.h"
#include "video/generator/LoopTile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace torvelin
{

// One request of the loop generator page.
struct GeneratorRequest
{
    int id = 0;             // given when sent (0 while queued)
    int slot = -1;          // -1 a single loop, 0..9 a batch's slot, the selected slot for a swap
    bool isSwap = false;
    juce::var payload;      // a DynamicObject
    juce::String command;   // "generate" or "swapBass"
};

// The LOOP GENERATOR page: asks a loop generator for loops, one request at a time, keeps them in
// the processor's loop list and lets the user pick the one the loop player plays. Message thread
// only. No control of the editor opens it and the product ships no generator: it exists for an
// editor that creates one with a generator.
class GeneratorPanel : public juce::Component
{
public:
    static constexpr int notReadyTicksLimit = 1200;
    static constexpr juce::uint32 answerTimeoutMs = 45000;

    GeneratorPanel (TorvelinProcessor&, std::unique_ptr<LoopGenerator>);
    ~GeneratorPanel() override;

    // The editor's 16 ms tick.
    void tick();

    void queueGenerateRequest (int slot, int seed);
    void generateOne();
    void generateBatch();
    void swapBass();
    void nextKitSound();
    void sendNextGeneratorRequest();
    void sendRequest (GeneratorRequest request);
    void selectLoop (int slot);
    void refreshLoopButtons();
    void selectMood (int index);
    void refreshMoodChips();
    void setPreview();
    int requestBpm() const;
    juce::String moodName() const;
    juce::String bassTypeName() const;
    juce::String scaleName() const;

    // The generator's reports.
    void handleReady();
    void handleAnswer (const juce::var& answer);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Hooks (tests replace them): the millisecond counter and the source of random seeds.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<int()> seedSource;

    TorvelinProcessor& processor;
    std::unique_ptr<LoopGenerator> generator;
    bool generatorReady = false;
    int nextId = 1;
    int kitPick = 0;
    std::deque<GeneratorRequest> queue;
    std::map<int, GeneratorRequest> pending;
    juce::uint32 sendTime = 0;
    int notReadyTicks = 0;

    GeneratorLookAndFeel look; // before the controls, so it outlives them
    juce::ComboBox moodBox, bassBox, barsBox, keyBox, scaleBox, tempoBox;
    juce::TextButton moodChips[5];
    juce::TextButton kitToggle { "KIT SOUNDS" };
    juce::TextButton generateButton { "GENERATE" }, batchButton { juce::String (juce::CharPointer_UTF8 ("BATCH \xc3\x97" "10")) },
                     nextSoundButton { "NEXT SOUND" };
    juce::TextButton loopButtons[10];
    juce::TextButton previewToggle { juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6 PREVIEW")) }, loopOnToggle { "LOOP ON" };
    juce::Slider levelSlider;
    juce::Label statusLabel;
    LoopTile tile { processor };

private:
    void setStatus (const juce::String& text);

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> loopOnAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneratorPanel)
};

} // namespace torvelin
