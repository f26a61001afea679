#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvelin::usage
{

// The slim card that asks once whether anonymous usage statistics may be shared: a two-line text
// and the buttons SURE and NO THANKS. Each button stores the answer, then calls onDone (the editor
// removes the bar later, never inside that call). Colours and fonts are read from the current
// theme at every paint; the buttons draw with the editor's look-and-feel.
class ConsentBar : public juce::Component
{
public:
    ConsentBar();
    ~ConsentBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Installed by the editor; empty until then.
    std::function<void()> onDone;

    juce::TextButton sureButton { "SURE" }, noButton { "NO THANKS" };

    // The two text rows at the bar's size (empty when the bar is too narrow for text).
    juce::Rectangle<int> titleRow() const;
    juce::Rectangle<int> bodyRow() const;

    static constexpr const char* titleText = "Help make TORVELIN better? Share anonymous usage stats.";
    static constexpr const char* bodyText =
        "Which presets, FX and themes get used. No audio, files or email. Change it any time in the theme menu.";

private:
    void answer (bool yes);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsentBar)
};

} // namespace torvelin::usage
