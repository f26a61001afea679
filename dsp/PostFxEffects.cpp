#include "dsp/PostFxEngine.h"

#include <algorithm>
#include <cmath>

// The per-sample effect stages of the post FX engine, in the order every sample passes them.
// Each stage keeps its rings, indices and followers current on every sample, whatever its gate, so
// an effect that opens later finds the recent past in place. The gated sound of SLICE, TAPE, PITCH,
// VOX, REEL, TAPE STOP, DELAY, DRUMS and MUFFLE is not built yet: while their gates are open the
// sample passes unchanged, and each stage marks where its sound goes.

namespace torvelin
{

void PostFxEngine::runSlice (float& l, float& r, const SampleFrame& f) noexcept
{
    const int w = (int) (sliceCount & sliceMask);
    sliceRing.getWritePointer (0)[w] = l;
    sliceRing.getWritePointer (1)[w] = r;

    if (f.gate[postSlice] > gateFloor)
    {
        // Sixteenth-step slice playback from the slice ring, blended by the gate.
    }

    ++sliceCount;
}

void PostFxEngine::runTape (float& l, float& r, const SampleFrame& f) noexcept
{
    static constexpr double wowRates[3] { 0.55, 6.3, 1.7 };
    for (int k = 0; k < 3; ++k)
    {
        wowPhases[k] += wowRates[k] / sampleRate;
        if (wowPhases[k] >= 1.0)
            wowPhases[k] -= 1.0;
    }

    wowRing.getWritePointer (0)[wowIndex] = l;
    wowRing.getWritePointer (1)[wowIndex] = r;

    // 5 ms attack, 300 ms release: the hiss follows the signal and is silent on silence.
    const float peak = std::max (std::abs (l), std::abs (r));
    envelope += (peak - envelope) * (peak > envelope ? attackCoef : releaseCoef);

    if (f.gate[postTape] > gateFloor)
    {
        // Wow and flutter read from the wow ring, saturation, tone, bump and hiss.
    }

    wowIndex = (wowIndex + 1) & (wowRingSize - 1);
}

void PostFxEngine::runPitch (float& l, float& r, const SampleFrame& f) noexcept
{
    pitchRing.getWritePointer (0)[pitchIndex] = l;
    pitchRing.getWritePointer (1)[pitchIndex] = r;

    if (f.gate[postPitch] > gateFloor)
    {
        // Two-tap shifter on the pitch ring at pitchRatio, mixed by pitchMixNow and the gate.
    }

    pitchIndex = (pitchIndex + 1) & (pitchRingSize - 1);
}

void PostFxEngine::runVox (float& l, float& r, const SampleFrame& f) noexcept
{
    voxMidRing[(size_t) voxMidIndex] = (l + r) * 0.5f;

    if (f.gate[postVox] > gateFloor)
    {
        // Band-limited, driven voice colour with a slowly moving side signal from the mid ring.
    }

    voxMidIndex = (voxMidIndex + 1) & (smallRingSize - 1);
}

void PostFxEngine::writeHistory (float l, float r) noexcept
{
    const int w = (int) (historyCount & historyMask);
    historyRing.getWritePointer (0)[w] = l;
    historyRing.getWritePointer (1)[w] = r;
}

void PostFxEngine::runReel (float&, float&, const SampleFrame& f) noexcept
{
    if (f.gate[postReel] > gateFloor)
    {
        // The bar so far replayed from the history ring at half speed.
    }
}

void PostFxEngine::runTapeStop (float&, float&, const SampleFrame& f) noexcept
{
    if (f.gate[postTapeStop] > gateFloor)
    {
        // The tape slowing to a halt over the end of each cycle, read from the history ring.
    }

    ++historyCount;
}

void PostFxEngine::runDelay (float&, float&, const SampleFrame& f) noexcept
{
    // The delay time and mix glide on every sample, gate or not.
    delaySamples.getNextValue();
    delayMixSmooth.getNextValue();

    // The two lines with their damped, feedback-limited taps go here: they run on every sample,
    // the gate scaling only what enters them.
    juce::ignoreUnused (f);

    delayIndex = (delayIndex + 1) & (delayLineSize - 1);
}

void PostFxEngine::runDrums (float&, float&, const SampleFrame& f) noexcept
{
    if (f.gate[postDrums] > gateFloor)
    {
        // Thump, snap, crunch, clip, width and motion, each while its amount is above zero.
    }
}

void PostFxEngine::runMuffle (float&, float&, const SampleFrame& f) noexcept
{
    if (f.gate[postMuffle] <= gateFloor)
    {
        muffleCount = 0; // the next opening updates the cutoff on its first sample
        return;
    }

    // Cutoff glide every 32 samples and the two low-passes, blended by the gate.
    ++muffleCount;
}

} // namespace torvelin
