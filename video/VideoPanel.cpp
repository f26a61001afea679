#include "video/VideoPanel.h"

VideoPanel::VideoPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : StandInPage ("MAKE A VIDEO", std::move (closeCallback)), processor (p)
{
}

VideoPanel::~VideoPanel() = default;

void VideoPanel::refreshControls()
{
    lookAndFeelChanged();
}
