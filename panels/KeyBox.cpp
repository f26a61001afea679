/*
 * Draws the detected key and the transpose, and changes the transpose through buttons, a key menu
 * and a double-click. Each way of changing it ends in setTranspose, which writes the processor's
 * parameter and leaves the drawn values alone. Painting uses shownKey and shownTranspose, which
 * are set from outside, while the buttons and the menu read the live parameter and the detected
 * key. Keys are numbered 0 to 11 for major and from 12 for minor, with negative values meaning no
 * key yet.
 */
#include "panels/KeyBox.h"

#include "dsp/KeyNames.h"
#include "editor/theme/SketchKit.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "editor/theme/ThemePanels.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

using namespace torvelin;

namespace
{
    constexpr int minTranspose = -12, maxTranspose = 12;
    constexpr int keyItemBase = 100; // key menu ids are the transpose + 100

    // An offset between notes brought into -5..+6.
    int wrappedOffset (int semitones)
    {
        // The second modulo makes negative remainders positive: -7 becomes 5. Then 7 becomes -5,
        // while 6 stays +6, so the shorter way round is chosen.
        const int f = ((semitones % 12) + 12) % 12;
        return f > 6 ? f - 12 : f;
    }

    juce::String offsetText (int f)
    {
        if (f == 0)
            return "   (original)";
        // Only the plus sign is added by hand; a negative number brings its own minus.
        return juce::String ("   (") + (f > 0 ? "+" : "") + juce::String (f) + ")";
    }

    juce::String transposeText (int t)
    {
        return t > 0 ? "+" + juce::String (t) : juce::String (t);
    }
}

KeyBox::KeyBox (TorvelinProcessor& p) : processor (p)
{
    downButton.setButtonText ("-");
    upButton.setButtonText ("+");
    pickButton.setButtonText ("PICK KEY");
    for (auto* b : { &downButton, &upButton })
    {
        addAndMakeVisible (b);
        // Held down, a button repeats after 400 ms and then each 120 ms, without speeding up.
        b->setRepeatSpeed (400, 120, -1);
    }
    addAndMakeVisible (pickButton);

    // Starts from the live parameter on each click or repeat, so held steps add up and stop at the
    // limits.
    downButton.onClick = [this] { setTranspose (juce::jlimit (minTranspose, maxTranspose, currentTranspose() - 1)); };
    upButton.onClick = [this] { setTranspose (juce::jlimit (minTranspose, maxTranspose, currentTranspose() + 1)); };
    pickButton.onClick = [this] { showKeyMenu(); };

    setTooltip ("KEY: the key TORVELIN hears in the audio coming in. TRANSPOSE shifts the whole loop up or down; "
                "the arrow shows the new key. Double-click the number to reset.");
    downButton.setTooltip ("Transpose down a semitone");
    upButton.setTooltip ("Transpose up a semitone");
    pickButton.setTooltip ("Pick the key you want: TORVELIN works out the transpose for you (C MIN loop -> E MIN = +4)");
    applyThemeColours();
}

KeyBox::~KeyBox() = default;

void KeyBox::applyThemeColours()
{
    // The colours are copied into the buttons, so this has to run again when the palette changes.
    // The box itself reads the palette as it paints and needs only the repaint.
    for (auto* b : { &downButton, &upButton, &pickButton })
    {
        b->setColour (juce::TextButton::buttonColourId, currentPalette.panel);
        b->setColour (juce::TextButton::textColourOffId, currentPalette.text);
    }
    repaint();
}

int KeyBox::currentTranspose() const
{
    const auto* raw = processor.rawParameter (ParamIds::transpose);
    return raw != nullptr ? juce::roundToInt (raw->load()) : 0;
}

void KeyBox::setTranspose (int semitones)
{
    if (dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (ParamIds::transpose)) == nullptr)
        return;
    processor.setParameterPlain (ParamIds::transpose, (float) semitones);
}

juce::PopupMenu KeyBox::buildKeyMenu() const
{
    juce::PopupMenu menu;
    const int k = processor.keyFeed.detectedKey.load();
    const int t = currentTranspose();
    // With no key there is no offset to work out, so the menu holds a single disabled line.
    if (k < 0)
    {
        menu.addSectionHeader ("Play your loop first");
        menu.addItem (-1, "TORVELIN needs a few seconds of audio to hear the key", false);
        return menu;
    }

    const int root = k % 12;
    const bool major = k < 12;
    auto addKey = [&] (int keyIndex, int f) {
        // Ticks the entry that leads to the same note as the current transpose, even an octave
        // apart: at t = -8 the +4 entry is ticked, since -12 % 12 is 0.
        menu.addItem (f + keyItemBase, keyName (keyIndex) + offsetText (f), true, (t - f) % 12 == 0);
    };

    menu.addSectionHeader ("Loop is in " + keyName (k) + ". Change it to:");
    // Same mode as the loop, so the offset is the distance between roots: from C minor to E minor
    // is 4 - 0 = +4.
    for (int n = 0; n < 12; ++n)
        addKey (major ? n : 12 + n, wrappedOffset (n - root));
    menu.addSeparator();
    menu.addSectionHeader (major ? "Or a minor key (same notes as its relative major):"
                                 : "Or a major key (same notes as its relative minor):");
    // The other mode is reached through its relative key, 3 semitones up from a minor root or 9 up
    // from a major one. A C major loop offers A minor at 9 + 3 - 0 = 12, which wraps to 0 and
    // reads as the original.
    for (int n = 0; n < 12; ++n)
        addKey (major ? 12 + n : n, wrappedOffset (major ? n + 3 - root : n + 9 - root));
    return menu;
}

void KeyBox::showKeyMenu()
{
    // The menu answers later, when the box may already be gone; the safe pointer is then null and
    // the choice is dropped.
    juce::Component::SafePointer<KeyBox> safe (this);
    buildKeyMenu().showMenuAsync (juce::PopupMenu::Options()
                                      .withTargetComponent (&pickButton)
                                      .withParentComponent (getTopLevelComponent())
                                      .withMinimumWidth (200),
                                  [safe] (int id) {
                                      if (safe != nullptr)
                                          safe->keyMenuChosen (id);
                                  });
}

void KeyBox::keyMenuChosen (int id)
{
    // Lets through only offsets -5 to +6, so 104 sets +4. A dismissed menu returns 0 and changes
    // nothing.
    if (id >= keyItemBase - 5 && id <= keyItemBase + 6)
        setTranspose (id - keyItemBase);
}

juce::Rectangle<int> KeyBox::transposeNumberArea() const
{
    const int h = getHeight();
    // Sits between the two step buttons, which end at 116 and begin at 160. Paint draws the number
    // in the same place, so change both together.
    return { 118, h / 2 + 1, 40, h / 2 - 6 };
}

void KeyBox::resized()
{
    const float h = (float) getHeight();
    // The buttons fill the lower half, slightly inside the text row: at a height of 60 they start
    // at 32 and are 22 high. PICK KEY takes the remaining width less 8 pixels on the right.
    const int a = juce::roundToInt (h / 2.0f + 1.0f) + 1;
    const int b = juce::roundToInt (h / 2.0f - 6.0f) - 2;
    downButton.setBounds (88, a, 28, b);
    upButton.setBounds (160, a, 28, b);
    pickButton.setBounds (194, a, getWidth() - 202, b);
}

void KeyBox::paint (juce::Graphics& g)
{
    // One pixel is kept free on each side for the outline, and a tiny box gives zero, not a
    // negative size.
    const float d = (float) juce::jmax (0, getWidth() - 2);
    const float e = (float) juce::jmax (0, getHeight() - 2);
    const juce::Rectangle<float> frame (1.0f, 1.0f, d, e);
    const auto& colours = currentPalette;
    const bool sketch = currentThemeIndex == themeSketch;

    if (sketch)
    {
        const juce::Point<float> corners[4] = { frame.getTopLeft(), frame.getTopRight(), frame.getBottomRight(), frame.getBottomLeft() };
        // The modulo joins the last corner back to the first, closing the frame.
        for (int side = 0; side < 4; ++side)
            drawSketchLine (g, corners[side], corners[(side + 1) % 4], 1.2f, 0.8f, 5150 + 977 * side, 2);
    }
    else if (currentThemeIndex == themeRetro)
    {
        // The black shape is drawn first and 3 pixels further down and right than the panel, which
        // leaves a hard shadow showing.
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (4.0f, 4.0f, d, e, 8.0f);
        g.setColour (colours.panel);
        g.fillRoundedRectangle (frame, 8.0f);
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (frame, 8.0f, 2.0f);
    }
    else if (currentThemeIndex == themeSlate || currentThemeIndex == themeSession)
    {
        drawThemedPanel (g, frame, true);
    }
    else
    {
        g.setColour (colours.panel.withAlpha ((juce::uint8) 235));
        g.fillRoundedRectangle (frame, 8.0f);
        g.setColour (colours.outline);
        g.drawRoundedRectangle (frame, 8.0f, 1.2f);
    }

    const float h = (float) getHeight();
    // The upper row's height: 29 for a box 60 high. Below 16 pixels of frame height, the first
    // limit takes over.
    const float r = juce::jmin (juce::jmax (0.0f, e - 8.0f), e / 2.0f);
    float freeWidth = juce::jmax (0.0f, d - 20.0f);

    g.setFont (themedFont (11.0f, juce::Font::bold));
    g.setColour (colours.dimText);
    // The label takes up to 30 pixels and the key gets what is left: at a width of 300, 278 is
    // split into 30 and 248.
    const float l = juce::jmin (freeWidth, 30.0f);
    freeWidth -= l;
    const float m = l + 11.0f;
    g.drawText (sketch ? "key" : "KEY", juce::Rectangle<float> (11.0f, 5.0f, l, r), juce::Justification::centredLeft, true);

    const auto valueFont = themedFont (15.0f, juce::Font::bold);
    g.setFont (valueFont);
    const auto keyText = keyName (shownKey);
    g.setColour (shownKey >= 0 ? colours.text : colours.mutedText);
    if (shownTranspose != 0 && shownKey >= 0)
    {
        // The escaped bytes are a right arrow in UTF-8, so they need the explicit UTF-8 pointer to
        // be read correctly.
        const auto shown = keyText + juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  "));
        g.drawText (shown, juce::Rectangle<float> (m, 5.0f, freeWidth, r), juce::Justification::centredLeft, true);
        // Measured in the font it was drawn with, so the new key starts right after the arrow in
        // its own colour.
        const float k = compat::stringWidth (valueFont, shown);
        g.setColour (colours.accent3);
        g.drawText (keyName (transposeKey (shownKey, shownTranspose)),
                    juce::Rectangle<float> (m + k, 5.0f, juce::jmax (0.0f, freeWidth - k), r), juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (shownKey < 0 ? juce::String ("listening...") : keyText, juce::Rectangle<float> (m, 5.0f, freeWidth, r),
                    juce::Justification::centredLeft, true);
    }

    g.setFont (themedFont (11.0f, juce::Font::bold));
    g.setColour (colours.dimText);
    g.drawText (sketch ? "transpose" : "TRANSPOSE", juce::Rectangle<float> (10.0f, h / 2.0f + 1.0f, 78.0f, h / 2.0f - 6.0f),
                juce::Justification::centredLeft, true);

    g.setFont (valueFont);
    g.setColour (shownTranspose != 0 ? colours.accent3 : colours.text);
    g.drawText (transposeText (shownTranspose), juce::Rectangle<float> (118.0f, h / 2.0f + 1.0f, 40.0f, h / 2.0f - 6.0f),
                juce::Justification::centred, true);
}

void KeyBox::mouseUp (const juce::MouseEvent& event)
{
    // Only the upper half opens the menu, which leaves the lower half free for the double-click
    // reset. A drag that ends here does not count as a click.
    if ((float) event.y < (float) getHeight() / 2.0f && ! event.mouseWasDraggedSinceMouseDown())
        showKeyMenu();
}

void KeyBox::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (transposeNumberArea().contains (event.getPosition()))
        setTranspose (0);
}
