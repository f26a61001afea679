/*
 * Paints a small card with a title, a line of text and two buttons, and stores the answer as the
 * usage consent. A click on either button leads to answer, which ends by calling onDone. Text rows
 * and buttons are laid out separately from the current size, so their fixed widths have to be
 * changed together.
 */
#include "online/ConsentBar.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"

namespace torvelin::usage
{

namespace
{
    constexpr int textLeft = 14, textTop = 6, buttonsWidth = 278;
}

ConsentBar::ConsentBar()
{
    addAndMakeVisible (sureButton);
    addAndMakeVisible (noButton);
    sureButton.onClick = [this] { answer (true); };
    noButton.onClick = [this] { answer (false); };
}

ConsentBar::~ConsentBar() = default;

void ConsentBar::answer (bool yes)
{
    // Stored before the callback, so that onDone already finds the new choice in place.
    setConsent (yes);
    if (onDone)
        onDone();
}

juce::Rectangle<int> ConsentBar::titleRow() const
{
    const int t = juce::jmax (getHeight() - 12, 0);
    return { textLeft, textTop, juce::jmax (0, getWidth() - buttonsWidth), t / 2 };
}

juce::Rectangle<int> ConsentBar::bodyRow() const
{
    const int t = juce::jmax (getHeight() - 12, 0);
    // The odd pixel goes to the body: a height of 47 gives t = 35, so 17 px of title and 18 of
    // body.
    return { textLeft, textTop + t / 2, juce::jmax (0, getWidth() - buttonsWidth), t - t / 2 };
}

void ConsentBar::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> card (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0), (float) juce::jmax (getHeight() - 2, 0));
    g.setColour (currentPalette.panel.withAlpha ((juce::uint8) 247));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (currentPalette.accent3);
    g.drawRoundedRectangle (card, 8.0f, 1.5f);

    const auto title = titleRow(), body = bodyRow();
    if (title.getWidth() <= 0)
        return;

    g.setColour (currentPalette.text);
    g.setFont (themedFont (13.0f, juce::Font::bold));
    g.drawFittedText (titleText, title, juce::Justification::centredLeft, 1, 0.8f);

    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (11.5f, juce::Font::plain));
    g.drawFittedText (bodyText, body, juce::Justification::topLeft, 1, 0.75f);
}

void ConsentBar::resized()
{
    auto inner = juce::Rectangle<int> (10, 9, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 18, 0));
    // Space is taken from the right in this order, so a narrow bar shrinks the sure button first:
    // at width 200 the inner 180 px are split into 110, a gap of 8 and 62.
    noButton.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), 110)));
    inner.removeFromRight (juce::jmin (inner.getWidth(), 8));
    sureButton.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), 120)));
}

} // namespace torvelin::usage
