#pragma once

#include "processor/CubeModel.h"
#include "video/render/VideoAnalyser.h"

#include <juce_graphics/juce_graphics.h>

// The vector cube's turn loop and the scope's trigger, as plain functions beside their painters.
namespace viz
{

// The loop's turn for a two-beat slot (any slot, negative ones too): R U R′ U′ F L′ M′ L.
torvelin::CubeMove vectorTurn (int64_t slot) noexcept;
// "MOVE " and the turn's notation.
juce::String vectorCaption (int64_t slot);

// The turn at a time: its slot, the time since it began in units of 0.24 s and the eased angle.
struct VectorTurnState
{
    int64_t slot = 0;
    torvelin::CubeMove move;
    double u = 0.0;
    double angle = 0.0;
    bool highlighted() const noexcept { return u < 1.6; }
    // Whether the cubie at (x, y, z) is in the highlighted turning layer.
    bool inTurningLayer (int x, int y, int z) const noexcept;
};
VectorTurnState vectorTurnAt (const VideoAnalyser& analyser, double t) noexcept;

// 0 up to 0, 1 from 1, 4u³ below a half, else 1 − (2 − 2u)³ / 2.
float cubicEase (float u) noexcept;

// The first rising zero crossing from s to s + 1499 that still climbs 6 samples on; s when none is.
int64_t findTrigger (const VideoAnalyser& analyser, int64_t s) noexcept;

} // namespace viz
