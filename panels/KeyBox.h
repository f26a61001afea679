#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TorvelinProcessor;

// The key box under the cube: the detected key, transpose down and up, and the key picker.
// For now it holds the buttons and the shown values; the key panel brings the drawing and actions.
class KeyBox : public juce::Component
{
public:
    explicit KeyBox (TorvelinProcessor&);
    ~KeyBox() override;

    // The current palette on the three buttons, then a repaint.
    void applyThemeColours();

    void resized() override;

    // The key and transpose the box last showed; the editor tick compares and repaints.
    int shownKey = -2;
    int shownTranspose = -99;

    juce::TextButton downButton, upButton, pickButton;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyBox)
};
