#pragma once

#include "editor/theme/ThemeLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin
{

// The look of the SLATE and SESSION themes: audio-workstation controls (bevelled buttons with LEDs,
// fader caps and tick-marked knobs in SLATE; flat light-grey controls in SESSION). The editor owns
// one and sets its colour scheme whenever the theme is applied. Vertical sliders, labels outside a
// slider and everything not overridden are juce::LookAndFeel_V4's.
class DawLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DawLookAndFeel();
    ~DawLookAndFeel() override;

    // A tab: in a radio group, carrying the component property "tab", or narrower than 64 px. In
    // SLATE every button but a tab has an LED.
    static bool isTab (const juce::Button&);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // The outline with or without the keyboard focus (drawTextEditorOutline asks the editor).
    static void drawTextEditorFrame (juce::Graphics&, int width, int height, bool focused);

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& o) override
    {
        return menuParentFor (o);
    }
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DawLookAndFeel)
};

} // namespace torvelin
