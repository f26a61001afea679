#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvelin::usage
{

// The bar that asks once whether anonymous usage statistics may be sent. Each button stores the
// answer, then calls onDone (the editor removes the bar later, never inside that call).
class ConsentBar : public juce::Component
{
public:
    ConsentBar();
    ~ConsentBar() override;

    std::function<void()> onDone;

    void resized() override;

    juce::TextButton sureButton { "SURE" }, noButton { "NO THANKS" };

private:
    void answer (bool yes);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsentBar)
};

} // namespace torvelin::usage
