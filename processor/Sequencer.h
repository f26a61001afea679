#pragma once

#include "processor/CubeModel.h"

namespace torvelin
{

static constexpr int numSequencerSteps = 16;

// The quarter turn a sequencer step value plays (values below 0 are rests and play nothing).
// Values 0..17 are the move index; larger values play the S row, prime for an odd value.
CubeMove sequencerTurn (int stepValue) noexcept;

// Step length in beats for the seqRate parameter value: 1, 1/2 or 1/4 beat ("1/4", "1/8", "1/16");
// the value is truncated and clamped to the three choices.
double sequencerStepLength (float rateValue) noexcept;

} // namespace torvelin
