#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TorvelinProcessor;

// The MAKE A VIDEO page over the whole editor. For now an empty page; the video maker brings the
// styles, the recording and the writer.
class VideoPanel : public juce::Component
{
public:
    VideoPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~VideoPanel() override;

    // Re-applies the current palette and themed fonts to the panel's controls, then repaints.
    void refreshControls();

private:
    TorvelinProcessor& processor;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoPanel)
};
