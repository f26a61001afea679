#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TorvelinProcessor;

namespace torvelin::mix
{

// The MIX RACK page over the whole editor. For now an empty page; the mix rack panel brings the EQ
// graph, the compressors, tape and drift.
class MixPanel : public juce::Component
{
public:
    MixPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~MixPanel() override;

private:
    TorvelinProcessor& processor;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
};

} // namespace torvelin::mix
