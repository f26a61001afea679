#include "video/VideoPanel.h"

VideoPanel::VideoPanel (TorvelinProcessor& p, std::function<void()> closeCallback)
    : processor (p), onClose (std::move (closeCallback))
{
}

VideoPanel::~VideoPanel() = default;

void VideoPanel::refreshControls()
{
    repaint();
}
