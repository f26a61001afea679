#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// The pencil-on-paper drawing kit of the SKETCH theme: wobbly lines that overshoot their ends and
// are gone over twice, jittered hatching, hand-drawn arcs and ellipses, and two generated images
// (the fibre texture and the paper sheet). All jitter comes from seeded xorshift32 streams, so the
// same call always draws the same strokes and a control looks the same on every repaint. Every
// stroke is in one fixed ink colour, never a palette colour. Message thread only.
namespace torvelin
{

// The ink of every stroke, hatch line and fibre; the paper of the SKETCH fills.
const juce::Colour sketchInk { 0xff2b2b2e };
const juce::Colour sketchPaper { 0xfff2f0ea };

// Ink at a fractional alpha: 0 at or below 0, 255 at or above 1, else 255 x alpha to the nearest.
juce::Colour sketchInkAt (float alpha);

// An xorshift32 stream. A stream made from an int seed starts at seed x 0x9E3779B1 + 0x9E3779B9
// (wrapping), so neighbouring seeds give unrelated streams; the texture and paper start from fixed
// states directly.
struct SketchStream
{
    uint32_t state;

    static SketchStream fromSeed (int seed) noexcept
    {
        return { (uint32_t) seed * 0x9E3779B1u + 0x9E3779B9u };
    }

    // 0..1.
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state & 0xFFFFFFu) / 16777215.0f;
    }

    // -1..1.
    float symmetric() noexcept { return 2.0f * next() - 1.0f; }
};

// One hand-drawn line: each pass starts up to 4 px before `from` and ends past `to`, bows sideways
// and is stroked with round ends; passes after the first are lighter (0.55 x alpha) and thinner
// (0.7 x width). Nothing is drawn for passes <= 0.
void drawSketchLine (juce::Graphics&, juce::Point<float> from, juce::Point<float> to, float width, float alpha,
                     int seed, int passes);

// Receives one fill of a pencil mark: its outline, or (outline null) the round dot inscribed in
// `dot`, and its ink alpha (drawn as sketchInkAt (alpha)).
using SketchPassSink = std::function<void (const juce::Path* outline, juce::Rectangle<float> dot, float alpha)>;

// The fills drawSketchLine makes, in its order, for a context of the given physical pixel scale.
void forEachSketchLinePass (juce::Point<float> from, juce::Point<float> to, float width, float alpha, int seed,
                            int passes, float scale, const SketchPassSink&);

// The closed outline of four corners: four two-pass lines with seeds seed + 977 i.
void drawSketchQuad (juce::Graphics&, const juce::Point<float> corners[4], float width, float alpha, int seed);
void drawSketchRect (juce::Graphics&, juce::Rectangle<float> r, float width, float alpha, int seed);

// Parallel lines at an angle (degrees, clockwise on screen), spacing apart with their positions
// jittered by up to 20 % of it, clipped to the area rounded to whole pixels. Nothing for an empty
// area or a spacing <= 0.
void fillSketchHatch (juce::Graphics&, juce::Rectangle<float> area, float spacing, float angleDegrees, float width,
                      float alpha, int seed);

// `count` slanted lines across a four-corner shape from its first edge (or its last, q0-q3) to the
// opposite one, clipped to the shape. The clip is restored afterwards; nothing for count < 1.
// `covered`, when given, is a convex four-corner area inside the shape that the caller paints over
// in full afterwards: the lines leave out what lies under it.
void hatchSketchQuad (juce::Graphics&, const juce::Point<float> corners[4], int count, bool alongFirstEdge,
                      float width, float alpha, int seed, const juce::Point<float>* covered = nullptr);

// The lines hatchSketchQuad fills (count >= 1), in its order, before its clip to the shape.
void forEachSketchQuadHatchLine (const juce::Point<float> corners[4], int count, bool alongFirstEdge, float width,
                                 float alpha, int seed, const juce::Point<float>* covered, const SketchPassSink&);

// A hand-drawn circular arc (JUCE's radians, clockwise from 12 o'clock), two passes.
void drawSketchArc (juce::Graphics&, float cx, float cy, float radius, float fromRadians, float toRadians,
                    float width, float alpha, int seed);

// A hand-drawn ellipse inscribed in r: two passes of slightly more than a full turn.
void drawSketchEllipse (juce::Graphics&, juce::Rectangle<float> r, float width, float alpha, int seed);

// A seed that stays the same while the component keeps its name, x, y and width (its height does
// not count): hash(name) ^ salt ^ y * 19349663 ^ w * 83492791 ^ x * 73856093 on 32 bits.
int componentSeed (const juce::Component&, int salt);

// The 256 x 256 tileable fibre texture (ARGB); getSketchTexture returns the one of the process,
// made on first use.
juce::Image makeSketchTexture();
const juce::Image& getSketchTexture();

// Fills a shape with the tiled texture rotated about the origin; nothing for opacity <= 0.005.
void fillWithSketchTexture (juce::Graphics&, const juce::Path& shape, float opacity, float angleDegrees);

// A new 1080 x 860 opaque RGB paper sheet: warm off-white near (242, 240, 237), darker towards the
// edges, with soft blotches and per-pixel grain.
juce::Image makeSketchPaper();

} // namespace torvelin
