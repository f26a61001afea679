#include "dsp/MoreFxEngine.h"

// TIME (slot 17) and CHOPS (slot 18): the first two stages of the first pass, which cut and replay
// the recent input on the beat grid, and the CHOPS reverb that runs right after the pass. The time
// tricks and the chop voice are not built yet: both stages keep their smoothers moving and pass the
// signal through, and CHOPS sends nothing to its reverb.

namespace torvelin
{

void MoreFxEngine::prepareBeatSlices() {}

void MoreFxEngine::resetBeatSlices() noexcept
{
    timeLastStep = -1;
}

void MoreFxEngine::beginBeatSlicesChunk (int) noexcept {}

void MoreFxEngine::timeStage (int, float&, float&) noexcept
{
    smoothers[moreTime].advance();
    timeLastStep = -1;
}

void MoreFxEngine::chopsStage (int i, float&, float&) noexcept
{
    smoothers[moreChops].advance();
    chops.send.getWritePointer (0)[i] = 0.0f;
    chops.send.getWritePointer (1)[i] = 0.0f;
}

void MoreFxEngine::chopsReverbStage (const Io& io) noexcept
{
    if (! chops.awake())
        return;

    float* wetL = chops.send.getWritePointer (0);
    float* wetR = chops.send.getWritePointer (1);
    chops.reverb.process (wetL, wetR, io.numSamples);

    for (int i = 0; i < io.numSamples; ++i)
    {
        io.left[i] += wetL[i];
        io.right[i] += wetR[i];
    }
}

} // namespace torvelin
