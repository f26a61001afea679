#include "dsp/PostFxEngine.h"

#include <algorithm>

// REVERB: the tail stage that runs once per chunk after the sample loop (the per-sample send and
// dry duck sit with the last sample loop's stages, which inline them). Kind 0 is the convolution with the generated impulse; kinds 1-3 are the small,
// medium and large FdnReverbs. Each reverb runs only while its tail can still be heard.

namespace torvelin
{

namespace
{
    constexpr double fdnTailSeconds[3] { 1.2, 2.8, 6.5 };
    constexpr double convolutionTailSeconds = 4.6;

    int addCapped (int count, int n) noexcept
    {
        return (int) std::min ((juce::int64) count + n, (juce::int64) PostFxEngine::idleLimit);
    }
}

void PostFxEngine::runReverbTails (juce::AudioBuffer<float>& chunk, int numChannels, int n, float amountAtStart) noexcept
{
    const auto& gate = gates[postReverb];
    const bool active = gate.getCurrentValue() > gateFloor || gate.isSmoothing();
    reverbOffCount = active ? 0 : addCapped (reverbOffCount, n);

    // The wet gain ramps across the chunk from the amount at its start to the amount now.
    const float k0 = 1.4f * curve * amountAtStart;
    const float k1 = 1.4f * curve * reverbAmountSmooth.getCurrentValue();
    auto addWet = [&] (const float* wet, float* out)
    {
        for (int k = 0; k < n; ++k)
            out[k] += wet[k] * (k0 + (k1 - k0) * (float) k / (float) n);
    };

    for (int k = 0; k < 3; ++k)
    {
        const bool fed = active && reverbKindNow == k + 1;
        const int before = fdnIdle[k];
        fdnIdle[k] = fed ? 0 : addCapped (fdnIdle[k], n);
        const int tailLength = (int) (fdnTailSeconds[k] * sampleRate);

        if (fdnIdle[k] < tailLength)
        {
            if (fdnScratch.getNumSamples() < n)
                fdnScratch.setSize (2, n, false, false, true); // only for chunks longer than prepared

            for (int ch = 0; ch < 2; ++ch)
            {
                if (fed)
                    fdnScratch.copyFrom (ch, 0, sendBuffer, ch, 0, n);
                else
                    fdnScratch.clear (ch, 0, n);
            }

            fdn[k].process (fdnScratch.getWritePointer (0), fdnScratch.getWritePointer (1), n);
            for (int ch = 0; ch < numChannels; ++ch)
                addWet (fdnScratch.getReadPointer (ch), chunk.getWritePointer (ch));
        }
        else if (before < tailLength)
        {
            fdn[k].clear(); // the tail has run out: a later feed starts from silence
        }
    }

    if (active && reverbKindNow == 0)
    {
        convIdle = 0;
    }
    else
    {
        convIdle = addCapped (convIdle, n);
        sendBuffer.clear (0, n);
        sendBuffer.clear (1, n);
    }

    const int convolutionTail = (int) (convolutionTailSeconds * sampleRate);
    if (reverbOffCount < convolutionTail && convIdle < convolutionTail)
    {
        convolution.process (sendBuffer.getWritePointer (0), sendBuffer.getWritePointer (1), n);

        for (int ch = 0; ch < numChannels; ++ch)
            addWet (sendBuffer.getReadPointer (ch), chunk.getWritePointer (ch));
        if (numChannels == 1)
            addWet (sendBuffer.getReadPointer (1), chunk.getWritePointer (0));
    }
}

} // namespace torvelin
