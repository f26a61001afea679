#pragma once

#include "editor/StandInPage.h"

#include <functional>

class TorvelinProcessor;

// The MAKE A VIDEO page over the whole editor. For now the stand-in page with its title and X; the
// video maker brings the styles, the recording and the writer.
class VideoPanel : public torvelin::StandInPage
{
public:
    VideoPanel (TorvelinProcessor&, std::function<void()> onClose);
    ~VideoPanel() override;

    // Re-applies the current palette and themed fonts to the panel's controls, then repaints.
    void refreshControls();

private:
    TorvelinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoPanel)
};
