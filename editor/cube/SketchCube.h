#pragma once

#include "editor/cube/CubeView.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The SKETCH theme's cube: a pencil drawing on the paper. A hatched shadow and a table line under
// it, cells in graphite, stickers in pencil tones (never the palette's colours) with hatching,
// short strokes, heavy edges and glints. Every stroke's jitter is seeded by a constant or by the
// sticker's index, so a sticker keeps its hand-drawn look on every repaint and as it turns.
namespace torvelin
{

// The pencil darkness of each cube colour id.
float sketchTone (int colour) noexcept;

// The ground under the cube of a view of width x height: a hatched shadow, scribbles and the table
// line.
void drawSketchGround (juce::Graphics&, int width, int height);

// One fill of the faces' drawing, written down for tests: its outline in view coordinates, its
// colour (solid) or a paper-and-ink patch (not solid, transparent black), and the bounds of the
// shape it is clipped to (empty when none).
struct SketchMark
{
    juce::Path path;
    juce::Colour colour;
    bool solid = false;
    juce::Rectangle<float> clip;
};

// The whole SKETCH cube: the ground (drawn also for an empty face list), then the faces in list
// order. The ground depends on the size alone and is kept in `ground` at g's pixel scale (remade
// when it does not match), since its long flat strokes cost more than a blit. The faces are drawn
// into a layer of their own and that is drawn over the ground; `marks`, when given, receives
// every fill made in it.
void paintSketchCube (juce::Graphics&, const std::vector<CubeFaceView>& faces, int width, int height,
                      juce::Image& ground, std::vector<SketchMark>* marks = nullptr);

} // namespace torvelin
