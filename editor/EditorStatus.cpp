// The status line fitted to its cell, and the standalone program's hint that the sequencer waits
// for audio.
#include "editor/TorvelinEditor.h"

#include "editor/theme/ThemeFonts.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

using namespace torvelin;

namespace
{
    constexpr float statusHeight = 14.0f, smallestStatusHeight = 7.0f;
    // Glyph widths are measured in floats; the fitted line keeps this much room so the label's
    // own measure never finds it a hair too wide and wraps it.
    constexpr float fitSlack = 0.5f;
}

juce::Font TorvelinEditor::statusFontFor (const juce::String& text, float width)
{
    auto font = themedFont (statusHeight, juce::Font::bold);
    if (width <= 0.0f)
        return font;
    for (float h = statusHeight; h > smallestStatusHeight; h -= 0.25f)
    {
        font = themedFont (h, juce::Font::bold);
        if (compat::stringWidth (font, text) <= width - fitSlack)
            break;
    }
    return font;
}

float TorvelinEditor::statusTextWidth() const
{
    const auto border = statusLabel.getBorderSize();
    return (float) (statusLabel.getWidth() - border.getLeftAndRight());
}

void TorvelinEditor::fitStatusFont()
{
    statusLabel.setFont (statusFontFor (statusLabel.getText(), statusTextWidth()));
}

void TorvelinEditor::showStatusText (const juce::String& text)
{
    if (text == statusLabel.getText())
        return;
    statusLabel.setText (text, juce::dontSendNotification);
    fitStatusFont();
}

bool TorvelinEditor::audioMissing() const
{
    // A plug-in in a stopped host keeps its sequencer waiting without a word: the host's transport
    // says why. The standalone program has no transport, only its audio device.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return false;
    const auto* run = processor.rawParameter (ParamIds::seqRun);
    if (run == nullptr || run->load() <= 0.5f)
        return false;
    return juce::Time::getMillisecondCounter() - processor.lastBlockTime() >= noAudioMs;
}
