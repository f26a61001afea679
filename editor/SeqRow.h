#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TorvelinProcessor;

namespace torvelin
{

// A move index (2 x the letter's place in "RLUDFBMES", + 1 for the other way) as its short text:
// "R", "R′" ...; "·" for a rest (any index below 0). Indices above 17 name the S row.
juce::String moveName (int moveIndex);

// A move's short text as words: "R" -> "RIGHT SIDE, CLOCKWISE", "E′" -> "MIDDLE SLICE (FLAT), THE
// OTHER WAY"; empty for an empty text or a text that starts with no move letter.
juce::String describeMove (const juce::String& moveText);

} // namespace torvelin

// The 16 sequencer steps in the lower strip of the cube page. The row keeps no state: every paint
// reads the steps and the step last played from the processor, and releasing the mouse over a cell
// opens that step's menu (a rest or one of the 18 moves), whose choice is stored through the
// processor's atomic steps.
class SeqRow : public juce::Component
{
public:
    explicit SeqRow (TorvelinProcessor&);
    ~SeqRow() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The step under an x of the row (cell pitch width / 16), clamped to 0-15.
    int stepAt (float x) const noexcept;

    // The step menu: "REST" (id 1), then the 18 moves (ids 100-117) with their words.
    static juce::PopupMenu makeStepMenu();

    // A menu result for a step: 1 stores a rest, 100-117 that move, anything else nothing; the row
    // repaints in every case.
    void applyMenuResult (int step, int result);

    // How the step menu is shown; empty: asynchronously against the row. Tests catch it here.
    std::function<void (const juce::PopupMenu&, int step)> showMenuForTesting;

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqRow)
};
