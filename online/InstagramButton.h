#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin::social
{

// The follow button of the editor. Its text stays empty: it draws its own label (with the social
// services).
class InstagramButton : public juce::TextButton
{
public:
    InstagramButton();
    ~InstagramButton() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstagramButton)
};

} // namespace torvelin::social
