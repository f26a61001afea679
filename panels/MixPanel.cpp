#include "panels/MixPanel.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

namespace torvelin::mix
{

MixPanel::MixPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : processor (p), graph (p), onClose (std::move (closeCallback))
{
    // The page covers the cube completely: nothing behind it needs painting, and every click in
    // its area is the page's.
    setOpaque (true);

    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };

    addAndMakeVisible (graph);
    graph.onBandSelected = [this] (int band) { showBand (band); };
    graph.onNeedsModel = [this] { setParameterValue (ParamIds::eqType, 1.0f); };
    graph.onMessage = [this] (const juce::String& text) {
        statusText = text;
        repaint();
    };

    startTimer (timerMs);
}

MixPanel::~MixPanel()
{
    stopTimer();
    // Nothing stays soloed once the page that shows the solo is gone.
    processor.soloBand.exchange (-1);
}

void MixPanel::setParameterValue (const juce::String& id, float value)
{
    processor.setParameterPlain (id, value);
}

void MixPanel::showBand (int band)
{
    selectedBand = band;
}

//==============================================================================
void MixPanel::timerCallback()
{
    graph.refresh();

    // A band switched off behind the graph's back (the host, a preset) is no longer selected.
    if (graph.selectedBand >= 0)
    {
        const auto* on = processor.rawParameter (bandParamId (graph.selectedBand + 1, 0));
        if (on != nullptr && std::lrint (on->load()) == 0)
            graph.setSelectedBand (-1);
    }
}

//==============================================================================
void MixPanel::resized()
{
    auto area = getLocalBounds().reduced (24);

    auto header = area.removeFromTop (52);
    closeButton.setBounds (header.removeFromRight (44).reduced (4, 8));

    area.removeFromTop (4);
    area.removeFromTop (40); // the vibe row
    area.removeFromTop (10);
    graph.setBounds (area.removeFromTop (370));
    area.removeFromTop (6);
    area.removeFromTop (34); // the band editor row
    area.removeFromTop (10);
    statusArea = area.removeFromBottom (26);
}

void MixPanel::paint (juce::Graphics& g)
{
    const auto& pal = currentPalette;
    const int w = getWidth(), h = getHeight();
    g.fillAll (pal.background);

    const int t = juce::jmin (w - 48, 200);
    const int headerHeight = juce::jmin (h - 48, 52);
    g.setColour (pal.text);
    g.setFont (themedFont (30.0f, juce::Font::bold));
    g.drawText ("MIX RACK", juce::Rectangle<int> (24, 24, juce::jmax (0, t), juce::jmax (0, headerHeight)),
                juce::Justification::centredLeft, true);

    g.setColour (pal.dimText);
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawText ("Analog-style EQ, compressors, tape + drift after the TORVELIN FX",
                juce::Rectangle<int> (24 + t, 24, juce::jmax (0, w - 48 - t - 340), juce::jmax (0, headerHeight)),
                juce::Justification::centredLeft, true);

    g.setColour (pal.text);
    g.setFont (themedFont (14.0f, juce::Font::plain));
    g.drawText (statusText, statusArea, juce::Justification::centredLeft, true);
}

} // namespace torvelin::mix
