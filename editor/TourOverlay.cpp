/*
 * Darkens the editor and leads the user through a list of cards, leaving a pulsing hole over the
 * control each card talks about. Buttons and keys end in goToStep or finish; goToStep runs the old
 * card's leave action and the new card's enter action, then lays out card and buttons. stepIndex
 * is the shared state, and -1 means no card is up, which layout, painting and the destructor
 * check. The card has to be laid out before the buttons, since they are placed from cardArea.
 * Targets are asked for again at each layout, tick and paint, so the hole follows a control that
 * moves.
 */
#include "editor/TourOverlay.h"

#include "editor/HostKeys.h"
#include "editor/theme/LookAndFeelParts.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"
#include "userfiles/SettingsStore.h"

#include <cmath>

namespace torvelin
{

namespace
{
    // Around the card's content; the rows of the card from the top.
    constexpr float margin = 24.0f, counterRow = 18.0f, counterGap = 8.0f, titleRow = 30.0f, titleGap = 6.0f,
                    textGap = 16.0f, buttonRow = 40.0f;
    // Everything of the card's height but the text.
    constexpr float cardChrome = margin + counterRow + counterGap + titleRow + titleGap + textGap + buttonRow + margin;
    // The overlay's margin and the card's distance from its target.
    constexpr float edge = 16.0f, gapToTarget = 20.0f;
    constexpr float holeCorner = 14.0f;
    const juce::Colour scrimColour = juce::Colour (0xff000000).withAlpha ((juce::uint8) 189);
}

// Commas go in from the right, so the positions still to come stay valid: 1234567 gets one at
// index 4, then one at 1, giving 1,234,567. The widening to 64 bits comes before abs because the
// lowest int has no positive counterpart in 32 bits.
juce::String withThousandsCommas (int n)
{
    auto digits = juce::String (std::abs ((juce::int64) n));
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return n < 0 ? "-" + digits : digits;
}

//==============================================================================
TourOverlay::TourOverlay (std::vector<TourStep> cards, std::function<void()> finished)
    : steps (std::move (cards)), onFinish (std::move (finished))
{
    // While the tour shows it holds the keyboard (the arrows and Escape lead it; every other key,
    // space too, is left unhandled and goes on to the host); the editor gives the focus back to
    // where it was when the tour closes. Its buttons never take the focus.
    focusBefore = juce::Component::getCurrentlyFocusedComponent();
    setWantsKeyboardFocus (true);
    setKeepsKeys (*this);
    for (auto* b : { &backButton, &nextButton, &skipButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    lookparts::markPrimary (nextButton);
    styleButtons();

    // Needs no check for the first card, because the button is hidden there and goToStep clamps
    // the index anyway.
    backButton.onClick = [this] { goToStep (stepIndex - 1); };
    // On the last card this ends the tour. With an empty list the limit is -1, so a click finishes
    // instead of looking for a card.
    nextButton.onClick = [this] {
        if (stepIndex >= (int) steps.size() - 1)
            finish();
        else
            goToStep (stepIndex + 1);
    };
    skipButton.onClick = [this] { finish(); };

    startTimer (tickMs);

    // The first card comes with the next message, once the overlay is in place.
    juce::Component::SafePointer<TourOverlay> safe (this);
    // The overlay can be deleted before the message arrives, hence the safe pointer.
    juce::MessageManager::callAsync ([safe] {
        if (auto* overlay = safe.getComponent())
            overlay->goToStep (0);
    });
}

// After finish the index is -1, so the leave action does not run a second time here.
TourOverlay::~TourOverlay()
{
    stopTimer();
    // A tour closed with its editor still puts back what its card changed (the theme preview).
    if (stepIndex >= 0 && stepIndex < (int) steps.size() && steps[(size_t) stepIndex].onShow)
        steps[(size_t) stepIndex].onShow (false);
}

// The index is clamped to the list, and an empty list does nothing. Going to the card already
// shown runs neither action but still refreshes texts and layout.
void TourOverlay::goToStep (int index)
{
    if (steps.empty())
        return;
    index = juce::jlimit (0, (int) steps.size() - 1, index);

    const int previous = stepIndex;
    // Leaving comes before entering, so what the old card changed is put back before the new card
    // makes its own change.
    if (previous >= 0 && previous != index && steps[(size_t) previous].onShow)
        steps[(size_t) previous].onShow (false);
    // Set before the enter action, so a layout started from inside that action already uses the
    // new card.
    stepIndex = index;
    if (previous != index && steps[(size_t) index].onShow)
        steps[(size_t) index].onShow (true);

    const bool last = stepIndex == (int) steps.size() - 1;
    // Visibility must be settled before layoutButtons, which gives BACK room only while it is
    // visible.
    backButton.setVisible (stepIndex > 0);
    const juce::String nextText = last ? "DONE" : stepIndex == 0 ? "START THE TOUR" : "NEXT";
    if (nextButton.getButtonText() != nextText)
        nextButton.setButtonText (nextText);
    skipButton.setVisible (! last);

    layoutCard();
    layoutButtons();
    repaint();
}

void TourOverlay::finish()
{
    if (stepIndex >= 0 && stepIndex < (int) steps.size() && steps[(size_t) stepIndex].onShow)
        steps[(size_t) stepIndex].onShow (false);
    // Cleared before onFinish, so that destroying the overlay later finds no card to leave.
    stepIndex = -1;
    setSetting ("tour_done", "1");
    if (onFinish)
        onFinish();
}

// An empty result means the card has no target or its control has no size now; the card is then
// centred and no hole is drawn. Otherwise 8 px are added on each side: a control of 100 x 40 at
// (200, 300) gives 116 x 56 at (192, 292).
juce::Rectangle<int> TourOverlay::targetArea() const
{
    if (stepIndex < 0 || stepIndex >= (int) steps.size() || ! steps[(size_t) stepIndex].target)
        return {};
    const auto t = steps[(size_t) stepIndex].target();
    if (t.getWidth() <= 0 || t.getHeight() <= 0)
        return {};
    return t.expanded (8);
}

// The card is laid out again too, because the body text's font and colour are stored in bodyLayout
// when it is built.
void TourOverlay::styleButtons()
{
    const auto& p = currentPalette;
    nextButton.setColour (juce::TextButton::buttonColourId, p.accent);
    nextButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    backButton.setColour (juce::TextButton::buttonColourId, p.panel);
    backButton.setColour (juce::TextButton::textColourOffId, p.text);
    skipButton.setColour (juce::TextButton::buttonColourId, p.panel);
    skipButton.setColour (juce::TextButton::textColourOffId, p.dimText);
    layoutCard();
    repaint();
}

//==============================================================================
float TourOverlay::titleSize (const juce::String& title, float width)
{
    // Goes down in whole points and stops at 13 even if the title is still too wide; paint then
    // ends it with an ellipsis.
    float size = 22.0f;
    while (size > 13.0f && compat::stringWidth (themedFont (size, juce::Font::bold), title) > width)
        size -= 1.0f;
    return size;
}

void TourOverlay::layoutCard()
{
    if (stepIndex < 0 || stepIndex >= (int) steps.size())
        return;

    juce::AttributedString body;
    body.append (steps[(size_t) stepIndex].text, themedFont (13.5f, juce::Font::plain), currentPalette.dimText);
    body.setJustification (juce::Justification::left);
    body.setWordWrap (juce::AttributedString::byWord);
    // The huge height keeps the text from being cut, so the measured height is that of the whole
    // wrapped text.
    bodyLayout.createLayout (body, textWidth, 10000000.0f);
    const float textHeight = bodyLayout.getHeight();
    const float ch = textHeight + cardChrome;

    // A and V are the width and height inside the 16 px margin on both sides: 1048 and 828 for an
    // overlay of 1080 x 860.
    const float A = (float) juce::jmax (getWidth() - 32, 0), V = (float) juce::jmax (getHeight() - 32, 0);
    const auto t = targetArea().toFloat();

    if (t.isEmpty())
    {
        cardArea = { A / 2.0f + edge - centredWidth / 2.0f, V / 2.0f + edge - ch / 2.0f, centredWidth, ch };
    }
    else
    {
        float x, y;
        const float besideY = t.getY() + t.getHeight() / 2.0f - ch / 2.0f;
        const float besideRoom = cardWidth + gapToTarget;
        // The sides are tried in the order right, left, below, above, and the first with room for
        // card and gap wins. For example, text 100 high makes a card of 266, which needs 286
        // below; a target ending at 500 leaves 844 - 500 = 344, so the card starts at 520. If no
        // side has room, the card is centred and may cover the target.
        if ((A + edge) - t.getRight() >= besideRoom)
        {
            x = t.getRight() + gapToTarget;
            y = besideY;
        }
        else if (t.getX() - edge >= besideRoom)
        {
            x = t.getX() - gapToTarget - cardWidth;
            y = besideY;
        }
        else if ((V + edge) - t.getBottom() >= ch + gapToTarget)
        {
            y = t.getBottom() + gapToTarget;
            x = t.getX() + t.getWidth() / 2.0f - cardWidth / 2.0f;
        }
        else if (t.getY() - edge >= ch + gapToTarget)
        {
            y = t.getY() - gapToTarget - ch;
            x = t.getX() + t.getWidth() / 2.0f - cardWidth / 2.0f;
        }
        else
        {
            x = A / 2.0f + edge - cardWidth / 2.0f;
            y = V / 2.0f + edge - ch / 2.0f;
        }

        // Keeps the card inside the margin, for instance beside a target near a corner. A card
        // larger than the room starts at the margin and is cut to A or V below.
        x = x < edge ? edge : juce::jmin (x, juce::jmax (A - cardWidth, 0.0f) + edge);
        y = y < edge ? edge : juce::jmin (y, juce::jmax (V - ch, 0.0f) + edge);
        cardArea = { x, y, juce::jmin (A, cardWidth), juce::jmin (V, ch) };
    }

    // Remembers the theme this layout was made for; paint compares it and lays the card out again
    // after a change.
    layoutGeneration = themeGeneration;
}

void TourOverlay::layoutButtons()
{
    if (stepIndex < 0)
        return;

    const auto c = cardArea;
    const int x0 = juce::roundToInt (c.getX() + margin);
    // Width still unused in the row, handed out from the right. On a card 400 wide it starts at
    // 352: NEXT takes 110, the gap 8 and BACK 90, leaving 144, of which SKIP at the left uses 120.
    // On a narrow card the later buttons shrink, down to nothing, rather than overlap.
    int free = juce::roundToInt (juce::jmax (c.getWidth() - 2.0f * margin, 0.0f));
    const int y = juce::roundToInt (c.getY() + margin) + juce::roundToInt (juce::jmax (c.getHeight() - 2.0f * margin, 0.0f))
                  - (int) buttonRow;
    const int h = (int) buttonRow;

    const int next = juce::jmin (free, stepIndex == 0 ? 190 : 110);
    nextButton.setBounds (x0 + free - next, y, next, h);
    free -= next;

    if (backButton.isVisible())
    {
        free -= juce::jmin (free, 8);
        const int back = juce::jmin (free, 90);
        backButton.setBounds (x0 + free - back, y, back, h);
        free -= back;
    }

    skipButton.setBounds (x0, y, juce::jmin (free, 120), h);
}

void TourOverlay::resized()
{
    layoutCard();
    layoutButtons();
}

void TourOverlay::timerCallback()
{
    pulse += 0.05f;
    const auto t = targetArea();
    // The halo reaches at most 7 px beyond the target plus half its 6 px stroke, so 14 px cover it
    // and the rest of the overlay is not redrawn at each tick.
    if (! t.isEmpty())
        repaint (t.expanded (14));
}

//==============================================================================
void TourOverlay::paint (juce::Graphics& g)
{
    if (stepIndex < 0 || stepIndex >= (int) steps.size())
        return;
    if (layoutGeneration != themeGeneration)
        layoutCard();

    const auto& p = currentPalette;
    const auto& step = steps[(size_t) stepIndex];
    const auto t = targetArea().toFloat();

    // The scrim, with the target showing through its hole.
    juce::Path scrim;
    scrim.addRectangle (getLocalBounds().toFloat());
    if (! t.isEmpty())
        scrim.addRoundedRectangle (t, holeCorner);
    // Even-odd filling turns the inner rectangle into a hole; with non-zero winding it could be
    // filled as well.
    scrim.setUsingNonZeroWinding (false);
    g.setColour (scrimColour);
    g.fillPath (scrim);

    if (! t.isEmpty())
    {
        // Swings between 0 and 1, moving the halo 4 to 7 px out and its opacity from 0.18 to 0.36.
        // At 0.05 per tick one swing takes about 52 ticks.
        const float s = 0.5f + 0.5f * std::sin (2.4f * pulse);
        const float m = 4.0f + 3.0f * s;
        auto halo = t.expanded (m);
        halo.setSize (juce::jmax (halo.getWidth(), 0.0f), juce::jmax (halo.getHeight(), 0.0f));
        g.setColour (p.accent.withAlpha (0.18f + 0.18f * s));
        g.drawRoundedRectangle (halo, 17.0f, 6.0f);
        g.setColour (p.accent);
        g.drawRoundedRectangle (t, holeCorner, 2.2f);
    }

    g.setColour (p.panel);
    g.fillRoundedRectangle (cardArea, 18.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (cardArea, 18.0f, 1.5f);

    auto inner = juce::Rectangle<float> (cardArea.getX() + margin, cardArea.getY() + margin,
                                         juce::jmax (cardArea.getWidth() - 2.0f * margin, 0.0f),
                                         juce::jmax (cardArea.getHeight() - 2.0f * margin, 0.0f));
    // Takes no more than is left, so a card cut to a small window gets empty rows, not negative
    // ones. The rows taken here must match the sums in cardChrome, or the text runs into the
    // buttons.
    auto takeRow = [&inner] (float height) { return inner.removeFromTop (juce::jmin (inner.getHeight(), height)); };

    const auto counter = takeRow (counterRow);
    g.setColour (p.dimText);
    g.setFont (themedFont (12.0f, juce::Font::bold));
    g.drawText (counterText(), counter, juce::Justification::left, true);
    takeRow (counterGap);

    const auto titleArea = takeRow (titleRow);
    g.setColour (p.text);
    g.setFont (themedFont (titleSize (step.title, inner.getWidth()), juce::Font::bold));
    g.drawText (step.title, titleArea, juce::Justification::left, true);
    takeRow (titleGap);

    bodyLayout.draw (g, inner.withHeight (juce::jmin (inner.getHeight(), bodyLayout.getHeight() + 2.0f)));
}

juce::String TourOverlay::counterText() const
{
    if (stepIndex == 0)
        return juce::String (juce::CharPointer_UTF8 ("QUICK TOUR \xc2\xb7 ABOUT A MINUTE"));
    // The opening card is not counted: with 13 cards the second shows 1 / 12 and the last 12 / 12.
    return juce::String (stepIndex) + " / " + juce::String ((int) steps.size() - 1);
}

// Returning false leaves the key unhandled. That covers combinations with a modifier, and the left
// arrow on the first card.
bool TourOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        finish();
        return true;
    }
    if (code == juce::KeyPress::rightKey)
    {
        // Goes through the button, so the right arrow also ends the tour on the last card.
        nextButton.triggerClick();
        return true;
    }
    if (code == juce::KeyPress::leftKey && stepIndex > 0)
    {
        goToStep (stepIndex - 1);
        return true;
    }
    return false;
}

} // namespace torvelin
