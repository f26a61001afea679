#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TorvelinProcessor;

// The 16 sequencer steps in the lower strip of the cube page. For now an empty row: the steps'
// drawing and step menu arrive in their own change.
class SeqRow : public juce::Component
{
public:
    explicit SeqRow (TorvelinProcessor&);
    ~SeqRow() override;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqRow)
};
