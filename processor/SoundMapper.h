#pragma once

#include "processor/CubeModel.h"
#include "dsp/EffectSettings.h"

// Turns a cube position into effect settings, deterministically: the same position always gives the
// same sound, on every machine. The solved cube gives every record's defaults.
//
// Every value comes from Mulberry32 generators seeded with hashes of the facelet string (alone or
// followed by a short tag). The order of the draws is part of the contract: each call of next()
// advances a generator, also one whose value ends up unused, so reordering or skipping a draw
// changes the sound of every position after it.

namespace torvelin
{

// FX modes, as the fxMode parameter counts them.
enum FxMode : int
{
    fxStudio = 0, fxChaos, fxAfterHours, fxVocalTexture, fxDrums, fxBeat, fxGlitch,
    fxVocalChain, fxMoreFx,
    numFxModes
};

// The cube FX engine's slots, filters, grain and step patterns. Independent of the FX mode.
CubeFxSettings mapCubeFx (const CubeState& cube) noexcept;

// The post FX engine's effects for an FX mode 0..8, including which cube FX slots the mode allows.
PostFxSettings mapPostFx (const CubeState& cube, int fxMode) noexcept;

// The tone colour of the general and AFTER HOURS sets. faceletBuffer holds the 54 facelet
// characters and room for a 7-byte tag behind them; the colour tag is written there.
void mapPostColour (char* faceletBuffer, PostFxSettings& r) noexcept;

// The more-FX engine's main effect, its companions and every per-effect value.
MoreFxSettings mapMoreFx (const CubeState& cube) noexcept;

// GATE VERB, SWELL, SHIMMER and BLUR: at most one of them is ever switched on by the mapper.
bool isReverbSlot (int slot) noexcept;

} // namespace torvelin
