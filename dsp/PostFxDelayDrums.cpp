#include "dsp/PostFxEngine.h"
#include "dsp/PostFxLanes.h"

#include <algorithm>
#include <cmath>

// The per-sample stages that follow TAPE STOP: DELAY (two lines, mono or ping-pong), DRUMS (thump,
// snap, crunch, clip, width and motion) and MUFFLE (two low-passes with a gliding, optionally
// sweeping cutoff), then the REVERB send; and the sample loop from REEL's second part to the send,
// which has them all in this file so that they inline into it.

namespace torvelin
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925;
    constexpr int smallMask = PostFxEngine::smallRingSize - 1;

    // REEL's fixed drive's normalisation, computed once.
    const float reelNorm = 1.0f / std::tanh (1.9f);
}

//==============================================================================
void PostFxEngine::runDelay (float& l, float& r, const SampleFrame& f) noexcept
{
    // The lines run on every sample, gate or not: a closed gate only stops new input, so the
    // echoes already in them ring out with their feedback, until they have rung out entirely.
    if (delaySilent)
    {
        runSilentDelay (l, r, f.gate[postDelay]);
        return;
    }

    const float d = delaySamples.getNextValue();
    const float in = f.gate[postDelay]
                     * delayInFilters[1].processSample (delayInFilters[0].processSample ((l + r) * 0.5f));
    const double readPos = (double) delayIndex - d;
    float a, c;
    readRingPair (delayRingA.data(), delayRingB.data(), delayLineSize - 1, readPos, a, c);

    delayTapStates[0] = dampCoef * delayTapStates[0] + (1.0f - dampCoef) * a;
    delayTapStates[1] = dampCoef * delayTapStates[1] + (1.0f - dampCoef) * c;

    advanceFeedbackGate (in);

    const float fb = std::min (feedbackCeiling, feedbackNow) * feedbackGate;
    const float tapA = delayTapStates[0], tapB = delayTapStates[1];

    float wA, wB;
    if (delayModeNow == 1)
    {
        wA = wB = fb * (tapA + tapB) * 0.5f + fb * in;
    }
    else
    {
        // Ping-pong: the input enters the right-hand line, each echo crosses to the other side.
        wB = fb * tapA + fb * in;
        wA = fb * tapB;
    }
    delayRingA[(size_t) delayIndex] = wA;
    delayRingB[(size_t) delayIndex] = wB;
    delayZeroRun = (wA == 0.0f && wB == 0.0f) ? std::min (delayZeroRun + 1, delayLineSize) : 0;
    delayIndex = (delayIndex + 1) & (delayLineSize - 1);

    const float wet = 2.0f * delayMixSmooth.getNextValue() * curve;
    l += wet * a;
    r += wet * c;
}

//==============================================================================
void PostFxEngine::runDrums (float& l, float& r, const SampleFrame& f) noexcept
{
    const float g = f.gate[postDrums];
    if (g <= gateFloor)
        return;

    // Above intensity 60 the amounts reach up to 1.6 times the settings; the mixes stay limited.
    const float o = juce::jlimit (0.0f, 1.6f, intensity / 60.0f);
    const float* amounts = settings.drumAmounts;
    const float snap = o * amounts[0], thump = o * amounts[1], clip = o * amounts[2];
    const float crunch = o * amounts[3], width = o * amounts[4], motion = o * amounts[5];

    const float x[2] { l, r };
    float v[2] { l, r };

    if (thump > 0.0f)
    {
        // Low shelf and 240 Hz peak, then a saturation that hits quiet passages harder.
        const float e = std::abs (x[0] + x[1]) * 0.5f;
        drumEnv = e > drumEnv ? drumEnv + 0.25f * (e - drumEnv) : 0.9997f * drumEnv;
        const float k = std::min (4.0f, 0.18f / (drumEnv + 0.03f));
        const float m = 0.55f * std::min (thump, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float u = drumFilters[thumpPeakL + ch].processSample (drumFilters[thumpShelfL + ch].processSample (v[ch]));
            v[ch] = u + m * std::tanh (k * u);
        }
    }

    if (snap > 0.0f)
    {
        const float m = 0.3f * std::min (snap, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float h = drumFilters[snapShelfL + ch].processSample (v[ch]);
            v[ch] = h + m * std::tanh (4.0f * drumFilters[snapHighPassL + ch].processSample (h));
        }
    }

    if (crunch > 0.0f)
    {
        // Biased drive for even harmonics, its offset removed, then a 5.5 kHz low-pass.
        const float bias = 0.15f * crunch;
        const float drive = 18.0f * crunch + 1.0f;
        const float offset = crunchOffset, norm = crunchNorm; // tanh (bias), 1 / tanh (0.35 drive + 1)
        const float mix = std::min (1.0f, 0.65f * crunch + 0.35f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float z = (std::tanh (drive * v[ch] + bias) - offset) * norm;
            v[ch] = (1.0f - mix) * v[ch] + 0.9f * mix * drumFilters[crunchLowPassL + ch].processSample (z);
        }
    }

    if (clip > 0.0f)
    {
        // Hard up to 0.85, a soft knee above: never past 1 before the trim.
        const float drive = 9.0f * clip + 1.0f;
        const float trim = 0.95f - 0.15f * std::min (clip, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float driven = drive * v[ch];
            float y = std::abs (driven);
            if (y > 0.85f)
                y = 0.85f + 0.15f * std::tanh ((y - 0.85f) / 0.15f);
            v[ch] = (driven < 0.0f ? -y : y) * trim;
        }
    }

    if (width > 0.0f)
    {
        // A 12 ms echo of the mid's upper part and the side's own highs widen the kit.
        const float mid = (v[0] + v[1]) * 0.5f;
        float side = (v[0] - v[1]) * 0.5f;
        auto& midRing = drumRings[2];
        midRing[(size_t) drumIndex] = drumFilters[widthMidHighPass].processSample (mid);
        const float earlier = midRing[(size_t) ((drumIndex - (int) (0.012 * sampleRate)) & smallMask)];
        side += (0.55f * earlier + 0.9f * drumFilters[widthSideHighPass].processSample (side)) * std::min (width, 1.2f);
        v[0] = mid + side;
        v[1] = mid - side;
    }

    if (motion > 0.0f)
    {
        auto& ringL = drumRings[0];
        auto& ringR = drumRings[1];
        ringL[(size_t) drumIndex] = v[0];
        ringR[(size_t) drumIndex] = v[1];
        const float amount = std::min (motion, 1.0f);
        const int mode = settings.drumMotionMode;

        if (mode == 2)
        {
            // Sample and hold: the held pair is refreshed every 1 + floor(9 x amount) samples. The
            // amount may fall between chunks, so a count already past the new period refreshes too.
            if (++drumHoldCount >= 1 + (int) std::floor (9.0f * amount))
            {
                drumHeld[0] = v[0];
                drumHeld[1] = v[1];
                drumHoldCount = 0;
            }
            for (int ch = 0; ch < 2; ++ch)
                v[ch] = 0.7f * amount * drumHeld[ch] + (1.0f - 0.7f * amount) * v[ch];
        }
        else
        {
            const bool flanger = mode == 0;
            drumPhase += (flanger ? 0.25 : 5.5) / sampleRate;
            if (drumPhase >= 1.0)
                drumPhase -= 1.0;
            const double seconds = std::sin (twoPi * drumPhase) * (flanger ? 0.0025 : 0.0012 * amount)
                                   + (flanger ? 0.0035 : 0.004);
            const double p = drumIndex - seconds * sampleRate;
            const float tl = readRing (ringL.data(), smallMask, p);
            const float tr = readRing (ringR.data(), smallMask, p);

            if (flanger)
            {
                ringL[(size_t) drumIndex] += 0.5f * amount * tl;
                ringR[(size_t) drumIndex] += 0.5f * amount * tr;
                v[0] = 0.6f * amount * tl + (1.0f - 0.45f * amount) * v[0];
                v[1] = 0.6f * amount * tr + (1.0f - 0.45f * amount) * v[1];
            }
            else
            {
                v[0] = (1.0f - amount) * v[0] + amount * tl;
                v[1] = (1.0f - amount) * v[1] + amount * tr;
            }
        }
    }

    drumIndex = (drumIndex + 1) & smallMask;
    l = x[0] + g * (v[0] - x[0]);
    r = x[1] + g * (v[1] - x[1]);
}

//==============================================================================
void PostFxEngine::runMuffle (float& l, float& r, const SampleFrame& f) noexcept
{
    const float g = f.gate[postMuffle];
    if (g <= gateFloor)
    {
        muffleCount = 0; // the next opening updates the cutoff on its first sample
        return;
    }

    if (muffleCount == 0)
    {
        double cutoff = settings.muffleHz;
        const int bars = settings.muffleSweepBars;
        if (bars > 0)
        {
            // One sweep up to about three times the base and back per cycle, lowest at its start.
            const double cycle = 4.0 * bars;
            const double phase = wrapInto (f.beat, cycle) / cycle;
            cutoff *= std::pow (2.0, 1.6 * (0.5 - 0.5 * std::cos (twoPi * phase)));
        }
        cutoff *= (1.0 - curve) * 2.5 + 1.0; // lower intensity, brighter
        cutoff = std::min (std::max (cutoff, 200.0), 0.45 * sampleRate);

        muffleCutoff.setTargetValue ((float) cutoff);
        const float now = muffleCutoff.skip (32);
        muffleFilters[0].setCutoffFrequency (now);
        muffleFilters[1].setCutoffFrequency (now);
    }
    muffleCount = (muffleCount + 1) & 31;

    float* io[2] { &l, &r };
    for (int ch = 0; ch < 2; ++ch)
    {
        const float y = muffleFilters[1].processSample (ch, muffleFilters[0].processSample (ch, *io[ch]));
        *io[ch] += g * (1.12f * y - *io[ch]);
    }
}

//==============================================================================
void PostFxEngine::runReelBack (float& l, float& r, const float* tanhs, const ReelStep& step) noexcept
{
    if (! step.on)
        return;

    // Both channels side by side through the 9000 Hz and then the 5200 Hz low-pass (the chunk's
    // lane designs were taken before its first sample).
    const float g = step.g, fade = step.fade;
    const postfxlanes::Lanes in { tanhs[0] * reelNorm, tanhs[1] * reelNorm, 0.0f, 0.0f };
    const postfxlanes::Lanes y = postfxlanes::laneStep (reelLanes[1].k, reelLanes[1].s1, reelLanes[1].s2,
                                                        postfxlanes::laneStep (reelLanes[0].k, reelLanes[0].s1, reelLanes[0].s2, in));
    l += g * (fade * y[0] - l);
    r += g * (fade * y[1] - r);
}

void PostFxEngine::mixTapeStop (float& l, float& r, const StopStep& step) noexcept
{
    if (step.mix)
    {
        const float k = step.k;
        l += k * (step.out[0] - l);
        r += k * (step.out[1] - r);
    }
}

//==============================================================================
void PostFxEngine::runReverbSend (float& l, float& r, const SampleFrame& f) noexcept
{
    const float g = f.gate[postReverb];
    sendBuffer.getWritePointer (0)[f.index] = g * reverbSendFilters[0].processSample (l);
    sendBuffer.getWritePointer (1)[f.index] = g * reverbSendFilters[1].processSample (r);

    const float amount = reverbAmountSmooth.getNextValue();
    const float duck = 1.0f - 0.5f * amount * curve * g;
    l *= duck;
    r *= duck;
}

//==============================================================================
// A run's last pass (REEL's second part, TAPE STOP's mix, DELAY, DRUMS, MUFFLE, the send), one loop
// here so that the stages of this file are inlined into it.
__attribute__ ((flatten)) void PostFxEngine::runReelToSend (const SampleFrame* frames, int m, const float* runL, const float* runR,
                                                           const float* drive, const ReelStep* reelSteps, const StopStep* stopSteps,
                                                           float* left, float* right) noexcept
{
    for (int j = 0; j < m; ++j)
    {
        const SampleFrame& frame = frames[j];
        float l = runL[j], r = runR[j];
        runReelBack (l, r, drive + 2 * j, reelSteps[j]);
        mixTapeStop (l, r, stopSteps[j]);
        runDelay (l, r, frame);
        runDrums (l, r, frame);
        runMuffle (l, r, frame);
        runReverbSend (l, r, frame);

        // A mono chunk shares one channel: the right path, written last, is what remains.
        left[j] = l;
        right[j] = r;
    }
}

} // namespace torvelin
