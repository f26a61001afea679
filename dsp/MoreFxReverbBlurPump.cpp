#include "dsp/MoreFxEngine.h"

// GATE VERB (7) and SWELL (8), which collect their reverb input at the end of the second pass, their
// reverbs, then SHIMMER (9), BLUR (15) and PUMP (0). The gate, the reversed swell playback, the
// shimmer loop, the spectral blur and the pump gain are not built yet: the stages keep their
// smoothers moving, the reverbs render silent sends while awake, and nothing is added.

namespace torvelin
{

void MoreFxEngine::prepareReverbBlurPump()
{
    if (blurFft == nullptr)
        blurFft = std::make_unique<juce::dsp::FFT> (11);
}

void MoreFxEngine::resetReverbBlurPump() noexcept
{
    swellLastSegment = -1.0;
    pumpGain = 1.0f;
    blurPosition = 0;
    blurFrozen = false;
}

void MoreFxEngine::beginReverbBlurPumpChunk (int) noexcept {}

void MoreFxEngine::gateVerbCollect (int i, float, float) noexcept
{
    smoothers[moreGateVerb].advance();
    if (! gateVerb.awake())
        return;

    gateVerb.send.getWritePointer (0)[i] = 0.0f;
    gateVerb.send.getWritePointer (1)[i] = 0.0f;
    voiceBuffers[0].getWritePointer (0)[i] = 0.0f; // gate level
}

void MoreFxEngine::swellCollect (int i, float, float) noexcept
{
    const float a = smoothers[moreSwell].advance();
    if (! swell.awake())
        return;

    swell.send.getWritePointer (0)[i] = 0.0f;
    swell.send.getWritePointer (1)[i] = 0.0f;
    voiceBuffers[0].getWritePointer (1)[i] = a;
}

void MoreFxEngine::gateVerbReverbStage (const Io& io) noexcept
{
    if (! gateVerb.awake())
        return;

    float* wetL = gateVerb.send.getWritePointer (0);
    float* wetR = gateVerb.send.getWritePointer (1);
    gateVerb.reverb.process (wetL, wetR, io.numSamples);

    // Only the reverb is gated; the dry signal is untouched.
    const float* gate = voiceBuffers[0].getReadPointer (0);
    for (int i = 0; i < io.numSamples; ++i)
    {
        io.left[i] += gate[i] * 2.6f * wetL[i];
        io.right[i] += gate[i] * 2.6f * wetR[i];
    }
}

void MoreFxEngine::swellReverbStage (const Io& io) noexcept
{
    if (! swell.awake())
        return;

    swell.reverb.process (swell.send.getWritePointer (0), swell.send.getWritePointer (1), io.numSamples);
}

void MoreFxEngine::shimmerStage (const Io& io) noexcept
{
    auto& smoother = smoothers[moreShimmer];
    for (int i = 0; i < io.numSamples; ++i)
        smoother.advance();
}

void MoreFxEngine::blurStage (const Io& io) noexcept
{
    auto& smoother = smoothers[moreBlur];
    for (int i = 0; i < io.numSamples; ++i)
        smoother.advance();
}

void MoreFxEngine::pumpStage (const Io& io) noexcept
{
    auto& smoother = smoothers[morePump];
    for (int i = 0; i < io.numSamples; ++i)
        smoother.advance();
}

} // namespace torvelin
