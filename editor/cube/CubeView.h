#pragma once

#include "processor/CubeModel.h"
#include "processor/EditorHandover.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

class TorvelinProcessor;

// The cube on the cube page: it draws the processor's cube, turns it by drag and animates the turns
// the processor reports. For now it keeps the cube it was last given and draws nothing: the cube
// view's drawing, drag and animation arrive in their own change.
class CubeView : public juce::Component
{
public:
    explicit CubeView (TorvelinProcessor&);
    ~CubeView() override;

    // Once per editor tick: takes the new turn events, advances the animation, repaints.
    void pumpEvents();
    // A preset load: from the moves before it to the moves after it, ending at the serial.
    void jumpTo (const std::vector<torvelin::CubeMove>& oldMoves, const std::vector<torvelin::CubeMove>& newMoves,
                 uint32_t serial);
    // A restored state: the snapshot's cube, without animation.
    void syncTo (const torvelin::CubeSnapshot& snapshot);

private:
    TorvelinProcessor& processor;
    torvelin::CubeState cube;
    uint32_t lastSerial = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CubeView)
};
