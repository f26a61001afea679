#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin::social
{

// The follow button of the editor: the Instagram glyph and "FOLLOW <handle>" (the glyph alone when
// the button is at most three times as wide as high). A click opens the build's profile link; a
// build without one shows the button disabled. Its text stays empty: it draws its own label.
class InstagramButton : public juce::TextButton
{
public:
    InstagramButton();
    ~InstagramButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The glyph's square and the label's box for the current size (the label empty when compact).
    struct Layout
    {
        juce::Rectangle<float> glyph, label;
        bool compact = false;
    };
    Layout layout() const;

    juce::String labelText() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstagramButton)
};

} // namespace torvelin::social
