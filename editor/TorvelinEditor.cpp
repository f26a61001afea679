#include "editor/TorvelinEditor.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

TorvelinEditor::TorvelinEditor (TorvelinProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), parameterPanel (p)
{
    addAndMakeVisible (parameterPanel);

    float scale = processor.uiScale;
    if (! (scale > 0.0f))
        scale = 1.0f;

    setResizable (true, true);
    setResizeLimits (baseWidth / 2, baseHeight / 2, baseWidth * 2, baseHeight * 2);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / baseHeight);
    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
    processor.uiScale = (float) getWidth() / (float) baseWidth;

    if (auto* mode = processor.rawParameter (torvelin::ParamIds::fxMode))
        initialFxMode = (int) std::lrint (mode->load());

    tick();
    startTimer (tickMs);
}

TorvelinEditor::~TorvelinEditor()
{
    stopTimer();
}

void TorvelinEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TorvelinEditor::resized()
{
    parameterPanel.setBounds (getLocalBounds());
    processor.uiScale = (float) getWidth() / (float) baseWidth;
}

void TorvelinEditor::timerCallback()
{
    tick();
}

void TorvelinEditor::tick()
{
    TorvelinProcessor::CubeEvent events[TorvelinProcessor::eventsPerRead];
    processor.readEvents (events);
    processor.drainCommandsIfIdle();
}
