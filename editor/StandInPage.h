#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvelin
{

// A page that covers the whole editor until its real content exists: opaque in the theme's
// `background`, its title at the top left and an X at the top right. The X and Escape call the
// close callback (which posts the closing: the page is never deleted inside its own handler).
// While it is up it keeps the keyboard, so Escape reaches it; other keys are left unhandled.
class StandInPage : public juce::Component
{
public:
    StandInPage (const juce::String& title, std::function<void()> onClose);
    ~StandInPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void lookAndFeelChanged() override;

    // The X's place: 44 x 44, 18 from the top and right edges.
    static juce::Rectangle<int> closeArea (int width);

    const juce::String title;
    juce::TextButton closeButton { "X" };

private:
    void styleCloseButton();

    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandInPage)
};

} // namespace torvelin
