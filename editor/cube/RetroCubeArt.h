#pragma once

#include "editor/cube/CubeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The RETRO theme's cube: an old game box on a video screen. A dark radial backdrop, glossy
// stickers with a hard black outline, a tilted yellow title box, scanlines and a vignette, a
// tape-deck label and, drawn fresh on every paint outside the cached picture, a date and clock line.
// Every colour but the stickers' and the backdrop's edge is fixed. Message thread only.
namespace torvelin
{

// The title box's place in a view of width W: a 760-unit design scaled by e and turned by -3
// degrees about (cx, cy).
struct RetroBoxLayout
{
    float z = 0.0f;   // clamp(0.34 W, 160, 220)
    float e = 0.0f;   // z / 760
    float cx = 0.0f, cy = 0.0f;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f; // the box before the turn
    float angle = 0.0f; // radians
};

RetroBoxLayout retroBoxLayout (float viewWidth);

// The badge over the box's top edge, centred on the box's centre line, as wide as its text plus
// 50 e (before the turn).
juce::Rectangle<float> retroBadgeBounds (const RetroBoxLayout&, const juce::String& text);

// The clock line's text for a local time, e.g. "MAR.05 1981  9:05:03": the year is always 1981.
juce::String retroClockText (const juce::Time& localTime);

// The title box alone: shadow, box, product word, mark, tagline and badge.
void drawRetroTitleBox (juce::Graphics&, float viewWidth);

// The whole cached picture: backdrop, faces, title box, overlay (remade into overlay when its size
// or stamp is out of date) and the tape-deck label.
void paintRetroCube (juce::Graphics&, const std::vector<CubeFaceView>& faces, int width, int height,
                     juce::Image& overlay, uint32_t& overlayGeneration);

// The date and clock line at the bottom left.
void drawRetroClock (juce::Graphics&, int height, const juce::Time& localTime);

} // namespace torvelin
