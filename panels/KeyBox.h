#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TorvelinProcessor;

// The key box under the cube: the key TORVELIN hears, the transpose in semitones with "-" and "+"
// (both repeat while held), a double-click on the number to reset it, and PICK KEY, which works
// out the transpose that reaches a chosen key. It has no timer: the editor's tick hands it the
// values to show. Message thread only.
class KeyBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit KeyBox (TorvelinProcessor&);
    ~KeyBox() override;

    // The current palette on the three buttons, then a repaint.
    void applyThemeColours();

    // Sets the host parameter "transpose" (snapped to its range, host-notified); nothing without it.
    void setTranspose (int semitones);
    // The "transpose" parameter's value rounded to whole semitones (0 without the parameter).
    int currentTranspose() const;

    // The key menu for the processor's detected key and the current transpose; results 95-106 are
    // a transpose + 100.
    juce::PopupMenu buildKeyMenu() const;
    void showKeyMenu();
    void keyMenuChosen (int id);

    // The transpose number's rectangle, where a double-click resets.
    juce::Rectangle<int> transposeNumberArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The key and transpose the box last showed; the editor tick compares and repaints.
    int shownKey = -2;
    int shownTranspose = -99;

    juce::TextButton downButton, upButton, pickButton;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyBox)
};
