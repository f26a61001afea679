#pragma once

#include "support/ImageProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvelin::test
{

// A mouse event on a component at a position, with the press position and whether the drag has
// moved significantly, as JUCE would hand it to the component; the modifiers carry the keys held
// and the button.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                                      bool draggedSinceDown = false, juce::ModifierKeys mods = juce::ModifierKeys())
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, draggedSinceDown);
}

// The component painted alone into a cleared (transparent) image of its size.
inline juce::Image paintAlone (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
{
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

} // namespace torvelin::test
