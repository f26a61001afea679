#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace torvelin::test
{

// A software renderer that also writes down every path fill: its shape (device coordinates), the
// solid colour it was filled with (transparent for gradients and images) and the bounds of the
// innermost path clip in force. Strokes arrive as fills of their outlines.
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Fill
    {
        juce::Path path;
        juce::Colour colour;    // the solid colour, or transparent black
        bool solid = false;
        juce::Rectangle<float> clip; // bounds of the innermost clipping path; empty when none
    };

    explicit RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    std::vector<Fill> fills;

    void setFill (const juce::FillType& f) override
    {
        current = f;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (f);
    }

    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        Fill f;
        f.path = p;
        f.path.applyTransform (t);
        f.solid = current.isColour();
        f.colour = f.solid ? current.colour : juce::Colour();
        f.clip = clips.back();
        fills.push_back (std::move (f));
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }

    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        clips.back() = p.getBoundsTransformed (t);
        juce::LowLevelGraphicsSoftwareRenderer::clipToPath (p, t);
    }

    void saveState() override
    {
        clips.push_back (clips.back());
        juce::LowLevelGraphicsSoftwareRenderer::saveState();
    }

    void restoreState() override
    {
        if (clips.size() > 1)
            clips.pop_back();
        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
    }

private:
    juce::FillType current;
    std::vector<juce::Rectangle<float>> clips { juce::Rectangle<float>() };
};

} // namespace torvelin::test
