#include "dsp/MoreFxEngine.h"

// HARMONY (13), between the two passes, and the second pass's RESONATE (12), SWIRL (1), SWEEP (2),
// PAN (3) and CHOP (16). Not built yet: each stage keeps its smoother moving and passes the signal
// through; the HARMONY shifters still follow the chain so that their rings hold the recent past.

namespace torvelin
{

void MoreFxEngine::prepareHarmonyModulation()
{
    harmonyShifters[0].prepare (sampleRate);
    harmonyShifters[1].prepare (sampleRate);
}

void MoreFxEngine::resetHarmonyModulation() noexcept
{
    chopGain = 1.0f;
}

void MoreFxEngine::beginHarmonyModulationChunk (int) noexcept {}

void MoreFxEngine::harmonyStage (const Io& io) noexcept
{
    auto& smoother = smoothers[moreHarmony];
    for (int i = 0; i < io.numSamples; ++i)
        smoother.advance();

    harmonyShifters[0].process (chainCopy, io.numSamples, 0);
    harmonyShifters[1].process (chainCopy, io.numSamples, 0);
}

void MoreFxEngine::resonateStage (int, float&, float&) noexcept { smoothers[moreResonate].advance(); }
void MoreFxEngine::swirlStage (int, float&, float&) noexcept { smoothers[moreSwirl].advance(); }
void MoreFxEngine::sweepStage (int, float&, float&) noexcept { smoothers[moreSweep].advance(); }
void MoreFxEngine::panStage (int, float&, float&) noexcept { smoothers[morePan].advance(); }
void MoreFxEngine::chopStage (int, float&, float&) noexcept { smoothers[moreChop].advance(); }

} // namespace torvelin
