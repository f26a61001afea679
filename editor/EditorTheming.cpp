// The editor's theme applied: the palette's colours and fonts on the controls the editor holds, the
// theme's look-and-feel, and the panels it holds told of the change.
#include "editor/TorvelinEditor.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemeLookAndFeels.h"
#include "editor/theme/ThemePalette.h"

using namespace torvelin;

//==============================================================================
void TorvelinEditor::applyTheme()
{
    // Only the palette and index are read here, so both must already hold the new theme when this
    // runs.
    const auto& p = currentPalette;
    const int theme = currentThemeIndex;

    // This look-and-feel serves the theme indices that the switch further down does not name.
    applyThemeColours (plainLookAndFeel, PopupStyle::plain);

    rackShownOn = false;
    mixButton.setButtonText ("MIX RACK");

    // Common base colours first. Lines below give some of these buttons a different colour, so
    // they have to come after this loop or it would overwrite them.
    for (auto* b : std::initializer_list<juce::TextButton*> { &undoButton, &shuffleButton, &solveButton, &dailyButton,
                                                              &abButton, &runButton, &randomizeButton, &patternButton,
                                                              &themeButton, &sizeButton, &videoButton, &tourButton,
                                                              &followButton, &mixButton })
    {
        b->setColour (juce::TextButton::buttonColourId, p.panel);
        b->setColour (juce::TextButton::buttonOnColourId, p.text);
        b->setColour (juce::TextButton::textColourOnId, p.textOnAccent);
        b->setColour (juce::TextButton::textColourOffId, p.text);
    }
    shuffleButton.setColour (juce::TextButton::textColourOffId, p.accent);
    // A tint 22% of the way from panel to accent: a channel at 0 in one and 100 in the other ends
    // up at about 22.
    mixButton.setColour (juce::TextButton::buttonColourId, p.panel.interpolatedWith (p.accent, 0.22f));
    // Alpha 217 of 255 is about 85%, so a little of what lies beneath shows through.
    lettersButton.setColour (juce::TextButton::buttonColourId, p.panel.withAlpha ((juce::uint8) 217));
    lettersButton.setColour (juce::TextButton::textColourOffId, p.accent3);
    themeButton.setColour (juce::TextButton::textColourOffId, p.dimText);
    sizeButton.setColour (juce::TextButton::textColourOffId, p.dimText);
    followButton.setColour (juce::TextButton::textColourOffId, p.accent);

    // Kept under a name because three loops below walk it; the array behind the list lives as long
    // as this variable.
    const std::initializer_list<juce::Slider*> sliders { &intensitySlider, &mixKnob, &hissKnob, &outKnob };
    for (auto* s : sliders)
    {
        s->setColour (juce::Slider::thumbColourId, p.text);
        s->setColour (juce::Slider::trackColourId, p.accent);
        s->setColour (juce::Slider::rotarySliderFillColourId, p.accent);
    }

    for (auto* label : { &codeLabel, &statusLabel, &moveLabel })
        label->setColour (juce::Label::textColourId, p.text);
    codeLabel.setColour (juce::Label::textColourId, theme == themeSession ? p.text : p.accent3);
    moveLabel.setColour (juce::Label::textColourId, p.accent);
    codeLabel.setFont (themedFont (22.0f, juce::Font::bold));
    // No fixed height here, unlike its neighbours: the themed font may have other glyph widths, so
    // the height is searched again from 14 downwards until the present text fits.
    fitStatusFont();
    moveLabel.setFont (themedFont (40.0f, juce::Font::bold));

    // These are recoloured whichever theme is current, so the one picked further down already
    // carries the new palette when it is installed.
    applyThemeColours (vectorLookAndFeel, PopupStyle::vector);
    applyThemeColours (retroLookAndFeel, PopupStyle::paperAware);
    applyThemeColours (sketchLookAndFeel, PopupStyle::paperAware);
    applyThemeColours (dawLookAndFeel, PopupStyle::paperAware);

    for (auto* s : sliders)
    {
        if (theme == themeRetro)
        {
            s->setColour (juce::Slider::textBoxOutlineColourId, p.outline);
            s->setColour (juce::Slider::textBoxBackgroundColourId, p.inset);
            s->setColour (juce::Slider::textBoxTextColourId, p.text);
        }
        else if (theme == themeSketch || theme == themeSlate || theme == themeSession)
        {
            // Alpha zero: the value box is drawn with neither outline nor fill.
            s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
            s->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
            if (theme == themeSketch)
                s->setColour (juce::Slider::textBoxTextColourId, p.text);
        }
        else
        {
            // A colour set on the slider itself wins over the look-and-feel's. Removing it lets
            // the look-and-feel decide again after a theme that had set one.
            s->removeColour (juce::Slider::textBoxOutlineColourId);
            s->removeColour (juce::Slider::textBoxBackgroundColourId);
            s->removeColour (juce::Slider::textBoxTextColourId);
        }
    }

    // A theme can be applied before the content has a size or the preset bar exists; the layout is
    // skipped then. It comes after the fonts above.
    if (content.getWidth() > 0 && presetBar != nullptr)
        layoutChildren();

    // setLookAndFeel takes no ownership: the component just points at one of these members.
    juce::LookAndFeel* look = &plainLookAndFeel;
    switch (theme)
    {
        case themeVector:  look = &vectorLookAndFeel; break;
        case themeRetro:   look = &retroLookAndFeel; break;
        case themeSketch:  look = &sketchLookAndFeel; break;
        case themeSlate:
        case themeSession: look = &dawLookAndFeel; break;
        default:           break;
    }
    if (&getLookAndFeel() != look)
        setLookAndFeel (look);
    // Sent even when the pointer stayed the same. Going from themeSlate to themeSession keeps
    // dawLookAndFeel installed, yet its colours have changed and the children must hear of it.
    sendLookAndFeelChange();

    // A juce::Slider rebuilds its value box in this call, so it has to follow both the box colours
    // and the installed look-and-feel.
    for (auto* s : sliders)
        s->lookAndFeelChanged();

    if (presetBar != nullptr)
        presetBar->applyThemeColours();
    keyBox.applyThemeColours();

    // Replaces the text colour the button loop gave; the themeRetro case uses a fixed colour
    // instead of a palette entry.
    videoButton.setColour (juce::TextButton::textColourOffId,
                           theme == themeRetro ? juce::Colour (0xffffd500)
                           : theme == themeSketch ? p.text
                           : (theme == themeSlate || theme == themeSession) ? p.accent
                                                                            : p.accent2);

    // Null while the panel is closed, as with the tour below.
    if (videoPanel != nullptr)
        videoPanel->refreshControls();
    if (tourOverlay != nullptr)
        tourOverlay->styleButtons();

    for (auto* tab : { &beatFxTab, &vocalsTab })
    {
        tab->getProperties().set ("tab", true);
        // Comparing two bools picks exactly one tab: with vocalMode true, vocalsTab gives true ==
        // true and beatFxTab false == true; with it false the results swap.
        const bool selected = (tab == &vocalsTab) == vocalMode;
        // No notification, so restyling does not act like a click on the tab.
        tab->setToggleState (selected, juce::dontSendNotification);
        juce::Colour fill, text;
        if (selected)
        {
            fill = theme == themeVector ? p.accent.withAlpha ((juce::uint8) 76)
                   : (theme == themeSlate || theme == themeSession) ? p.accent
                                                                    : p.accent2;
            text = theme == themeVector ? p.accent2 : p.background;
        }
        else
        {
            fill = p.panel.withAlpha ((juce::uint8) 0);
            text = theme == themeRetro ? juce::Colour (0xbfffd500) : p.dimText;
        }
        // On and off ids get equal values, so the toggle state alone does not change which colours
        // are drawn.
        tab->setColour (juce::TextButton::buttonColourId, fill);
        tab->setColour (juce::TextButton::buttonOnColourId, fill);
        tab->setColour (juce::TextButton::textColourOffId, text);
        tab->setColour (juce::TextButton::textColourOnId, text);
    }

    if (vocalView != nullptr)
        vocalView->applyThemeColours();

    // From here the two counters are equal, which records that this editor has applied the current
    // generation.
    seenThemeGeneration = themeGeneration;

    content.repaint();
    // Direct children are repainted one by one too: a child buffered to an image would keep its
    // old picture if only its parent were repainted.
    for (auto* child : content.getChildren())
        child->repaint();
}
