#pragma once

#include "editor/StandInPage.h"

#include <functional>

class TorvelinProcessor;

namespace torvelin::mix
{

// The MIX RACK page over the whole editor. For now the stand-in page with its title and X; the
// mix rack panel brings the EQ graph, the compressors, tape and drift.
class MixPanel : public torvelin::StandInPage
{
public:
    MixPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~MixPanel() override;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
};

} // namespace torvelin::mix
