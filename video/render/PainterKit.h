#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

// What the eight style painters share: the video palette, the alpha notation, the per-style history,
// the beat and sample conventions, glowStroke and drawGrid.
namespace viz
{

class VideoAnalyser;
class VideoFrameRenderer;

// Six rows of the video styles' colours; a style uses the row of its accent index (clamped 0..5).
struct PaletteRow
{
    juce::Colour background, accent, light, dim, dark, darker, darkest;
};

constexpr int numPaletteRows = 6;
extern const std::array<std::array<juce::uint32, 7>, numPaletteRows> videoPalette;
PaletteRow paletteRowFor (int accentIndex) noexcept;

// Fixed colours beside the palette.
const juce::Colour alertRed { 0xffe3264fu };
const juce::Colour alertGold { 0xffe8b84au };

// The colour with its alpha byte replaced by n (0..255).
inline juce::Colour withAlphaByte (juce::Colour c, int n) noexcept
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, n));
}

// The colour with its alpha byte replaced by a fraction: 0 at or below 0, 255 at or above 1, else
// round(a x 255).
juce::Colour withAlphaFraction (juce::Colour c, double a) noexcept;

// The only state painters keep from frame to frame (one per renderer, emptied by its reset).
struct VideoHistory
{
    double lastTime = -1.0e9;
    bool started = false;
    std::vector<float> bars;
    std::vector<float> peaks;
    std::array<float, 2> needle { -20.0f, -20.0f };
    std::vector<juce::Colour> colourMap;
    double reference = 0.0;
    bool referenceReady = false;
    std::map<int, std::vector<uint8_t>> rowCache;
};

// Beats since the analyser's beat origin, the phase in [0, 1) and exp(-7 x phase).
double beatsAt (const VideoAnalyser&, double t) noexcept;
double beatPhaseAt (const VideoAnalyser&, double t) noexcept;
double beatPulseAt (const VideoAnalyser&, double t) noexcept;

// The point at an angle (radians, clockwise on screen from the right) on a circle.
inline juce::Point<float> pointOnCircle (juce::Point<float> centre, double radius, double angle) noexcept
{
    return { centre.x + (float) (radius * std::cos (angle)), centre.y + (float) (radius * std::sin (angle)) };
}

// A path stroked three times, 5 x width and 2.2 x width in the glow colour at 0.16 and 0.45 of its
// alpha, then width in the core colour; nothing when the path or the clip is empty.
void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour glowColour, juce::Colour coreColour, float width);

// A square grid of 2-unit bars in the style's accent at alpha (a fraction), none on the area's edges.
void drawGrid (const VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, float spacing, float alpha);

// The largest magnitude of band k of `bands` bands spread logarithmically from lo to hi Hz; 0 when
// the band has no bins.
float bandPeak (const std::vector<float>& spectrum, double sampleRate, double lo, double hi, int bands, int k) noexcept;

} // namespace viz
