#pragma once

#include "editor/cube/CubeView.h"
#include "processor/TorvelinProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <ostream>
#include <vector>

namespace torvelin::test
{

// A cube command as the six numbers of the record, for tables and messages.
struct Command
{
    int type = 0, axis = 0, layer = 1, dir = 1, arg = 0, value = 0;

    Command() = default;
    Command (int t, int a, int l, int d, int g, int v) : type (t), axis (a), layer (l), dir (d), arg (g), value (v) {}
    explicit Command (const CubeCommand& c) : Command (c.type, c.axis, c.layer, c.dir, c.arg, c.value) {}

    bool operator== (const Command& o) const
    {
        return type == o.type && axis == o.axis && layer == o.layer && dir == o.dir && arg == o.arg && value == o.value;
    }
};

inline std::ostream& operator<< (std::ostream& os, const Command& c)
{
    return os << "{" << c.type << ", " << c.axis << ", " << c.layer << ", " << c.dir << ", " << c.arg << ", " << c.value << "}";
}

// A mouse event on a component at a point, the press having started at another.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1,
                             position != downAt);
}

// A cube view of the editor's size on its own processor, with a clock the test steps and the
// commands it sends recorded (and passed on to the processor).
struct CubeViewRig
{
    static constexpr int width = 584, height = 460;

    std::unique_ptr<TorvelinProcessor> processor = std::make_unique<TorvelinProcessor>();
    CubeView view { *processor };
    double now = 0.0;
    std::vector<Command> sent;
    juce::Point<float> downAt;

    CubeViewRig()
    {
        view.setSize (width, height);
        view.clock = [this] { return now; };
        view.sendCommand = [this] (const CubeCommand& c) {
            sent.emplace_back (c);
            processor->pushCommand (c);
        };
    }

    void press (float x, float y)
    {
        downAt = { x, y };
        view.mouseDown (mouseEventAt (view, downAt, downAt));
    }
    void drag (float x, float y) { view.mouseDrag (mouseEventAt (view, { x, y }, downAt)); }
    void release (float x, float y) { view.mouseUp (mouseEventAt (view, { x, y }, downAt)); }

    // The view painted alone into a cleared image of its size (at least 1 x 1).
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true);
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }
};

} // namespace torvelin::test
