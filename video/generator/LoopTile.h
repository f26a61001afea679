#pragma once

#include "processor/TorvelinProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace torvelin
{

// The colour of a loop's mood: fixed for four moods, the theme's main accent for any other text.
juce::Colour moodColour (const juce::String& mood);

// The NOW PLAYING tile of the loop generator page: the selected loop's 480 peak bars with the loop
// player's progress, its names, and a drag that hands the loop out of the window as a 24-bit WAV.
class LoopTile : public juce::Component
{
public:
    static constexpr int numPeaks = 480;

    explicit LoopTile (TorvelinProcessor&);

    void setLoop (std::shared_ptr<LoopData> loop);
    const std::shared_ptr<LoopData>& getLoop() const noexcept { return loop; }

    // The tile's drag: writes the loop into "TORVELIN Loops" of the Music folder and starts an
    // external drag of the file once the pointer is more than 5 pixels from where it began.
    void exportLoopWav (int distanceFromDragStart);
    // The file the shown loop drags out as (no file is written), or an invalid File.
    juce::File fileForLoop() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    std::array<float, numPeaks> peaks {};
    bool hasPeaks = false;
    float drawnProgress = -1.0f;
    bool dragStarted = false;

    // Hooks (tests replace them): the user's Music folder and the external drag.
    std::function<juce::File()> musicFolder;
    std::function<void (const juce::StringArray& files)> externalDrag;

private:
    TorvelinProcessor& processor;
    std::shared_ptr<LoopData> loop;
};

} // namespace torvelin
