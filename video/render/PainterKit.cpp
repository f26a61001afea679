/*
 * Turns a style's accent index, a moment in time or a spectrum into the colours, beat values and
 * magnitudes that painters draw with, and strokes glowing paths and grids. No function here keeps
 * state between calls. The beat functions build on one another: beatPulseAt takes its phase from
 * beatPhaseAt, which takes its beats from beatsAt, so a change to how beats are counted reaches
 * all three.
 */
#include "video/render/PainterKit.h"

#include "video/render/VideoAnalyser.h"
#include "video/render/VideoFrameRenderer.h"

#include <algorithm>
#include <cmath>

namespace viz
{

const std::array<std::array<juce::uint32, 7>, numPaletteRows> videoPalette { {
    { 0xff050806, 0xff3dffb5, 0xffd8ffee, 0xff1fa37a, 0xff1a2a20, 0xff0b1a12, 0xff030604 },
    { 0xff0a0703, 0xffffb547, 0xfffff1d6, 0xffa8722a, 0xff2e2010, 0xff1c1206, 0xff070402 },
    { 0xff03080a, 0xff35d6b4, 0xffdafff6, 0xff1f8a75, 0xff12302a, 0xff072019, 0xff020807 },
    { 0xff070305, 0xffff4d6d, 0xffffe1e7, 0xff9a2a40, 0xff2a1018, 0xff12070b, 0xff070305 },
    { 0xff04060a, 0xff3ddcff, 0xffe0f8ff, 0xff2a7f99, 0xff13202a, 0xff08121c, 0xff020306 },
    { 0xff07050c, 0xffb98cff, 0xfff0e6ff, 0xff6b4fa8, 0xff241a38, 0xff140d22, 0xff050309 },
} };

PaletteRow paletteRowFor (int accentIndex) noexcept
{
    const auto& row = videoPalette[(size_t) std::clamp (accentIndex, 0, numPaletteRows - 1)];
    return { juce::Colour (row[0]), juce::Colour (row[1]), juce::Colour (row[2]), juce::Colour (row[3]),
             juce::Colour (row[4]), juce::Colour (row[5]), juce::Colour (row[6]) };
}

juce::Colour withAlphaFraction (juce::Colour c, double a) noexcept
{
    // Written as a negated test so that a NaN fraction also becomes fully transparent instead of
    // reaching the cast below.
    if (! (a > 0.0))
        return c.withAlpha ((juce::uint8) 0);
    if (a >= 1.0)
        return c.withAlpha ((juce::uint8) 255);
    return c.withAlpha ((juce::uint8) std::nearbyint (a * 255.0)); // halves to even: 0.7 is 178
}

double beatsAt (const VideoAnalyser& analyser, double t) noexcept
{
    return (t - analyser.beatOrigin) / analyser.beatSeconds;
}

double beatPhaseAt (const VideoAnalyser& analyser, double t) noexcept
{
    const double b = beatsAt (analyser, t);
    // Floor, not truncation, keeps the phase in range before the beat origin: -0.25 beats gives
    // -0.25 + 1 = 0.75.
    return b - std::floor (b);
}

double beatPulseAt (const VideoAnalyser& analyser, double t) noexcept
{
    // This is 1 on the beat, about 0.03 half way and below 0.001 just before the next beat, where
    // it jumps back to 1.
    return std::exp (-7.0 * beatPhaseAt (analyser, t));
}

void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour glowColour, juce::Colour coreColour, float width)
{
    if (path.isEmpty() || g.isClipEmpty())
        return;
    const int alpha = glowColour.getAlpha();
    auto stroke = [&] (juce::Colour c, float thickness) {
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    // The widest stroke goes first so that the core ends up on top. A glow alpha of 217 becomes 35
    // here and 98 in the next stroke.
    stroke (glowColour.withAlpha ((juce::uint8) std::min (255L, std::lround (alpha * 0.16))), 5.0f * width);
    stroke (glowColour.withAlpha ((juce::uint8) std::min (255L, std::lround (alpha * 0.45))), 2.2f * width);
    stroke (coreColour, width);
}

void drawGrid (const VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, float spacing, float alpha)
{
    // With a spacing of 0 the loops below would never reach the far edge.
    if (! (spacing > 0.0f))
        return;
    g.setColour (withAlphaFraction (renderer.palette().accent, alpha));
    // Starting at 1 and stopping short of the right edge keeps both edges free: a width of 960 at
    // spacing 96 gets bars at 96 to 864.
    for (int i = 1; area.getX() + (float) i * spacing < area.getRight(); ++i)
        g.fillRect (area.getX() + (float) i * spacing - 1.0f, area.getY(), 2.0f, area.getHeight());
    for (int i = 1; area.getY() + (float) i * spacing < area.getBottom(); ++i)
        g.fillRect (area.getX(), area.getY() + (float) i * spacing - 1.0f, area.getWidth(), 2.0f);
}

float bandPeak (const std::vector<float>& spectrum, double sampleRate, double lo, double hi, int bands, int k) noexcept
{
    if (bands <= 0 || spectrum.empty() || ! (lo > 0.0) || ! (sampleRate > 0.0))
        return 0.0f;
    const double lower = lo * std::pow (hi / lo, (double) k / bands);
    const double upper = lo * std::pow (hi / lo, (double) (k + 1) / bands);
    // Rounding outwards gives narrow low bands some bins, which neighbours may share, and bin 0
    // (DC) is left out. At 48 kHz a bin is 23.4 Hz wide, so band 0 of 36 from 40 Hz to 14 kHz (40
    // to 47.1 Hz) reads bins 1 to 3.
    const int first = std::max (1, (int) std::floor (lower * 2048.0 / sampleRate));
    const int last = std::min ((int) std::ceil (upper * 2048.0 / sampleRate), (int) spectrum.size() - 1);
    float best = 0.0f;
    for (int bin = first; bin <= last; ++bin)
        best = std::max (best, spectrum[(size_t) bin]);
    return best;
}

} // namespace viz
