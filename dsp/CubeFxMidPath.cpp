// The cube FX engine's mid path: CRYSTAL (the pitch-up shimmer, its reverb and feedback), FREEZE
// and SPRAY joining their voice bands with the FREEZE wash, and DRIFT; each with the idle path that
// keeps its states while it is off.

#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

using namespace cubefx;

namespace
{
    constexpr double pi = 3.14159265358979323846;
}

bool CubeFxEngine::checkCrystalQuiet() const noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        if (shimmerHighPass[ch].s1 != 0.0f || shimmerHighPass[ch].s2 != 0.0f
            || returnHighPass[ch].s1 != 0.0f || returnHighPass[ch].s2 != 0.0f)
            return false;
        for (float x : shimmerDelay[ch])
            if (x != 0.0f)
                return false;
        const float* fb = feedbackBus.getReadPointer (ch);
        for (int i = 0; i < feedbackBus.getNumSamples(); ++i)
            if (fb[i] != 0.0f)
                return false;
    }
    return true;
}

void CubeFxEngine::runCrystal (const ChunkBuses& c) noexcept
{
    const int n = c.n;
    const double sr = sampleRate;
    float* const* bPath = c.bPath;
    float* const* sb = c.sb;
    float* const* fb = c.fb;
    const bool crystalActive = slotAmount (cubeCrystal) > 0.0;

    // 10. CRYSTAL: two crossfaded taps sweeping through a delay line read at double speed. Off,
    // settled and with its line, filters, feedback and tail silent it would only write zeros into
    // a silent line: then only its sweep and write position move on.
    const bool crystalOff = isAt (crystalSend, 0.0f) && isAt (crystalFeedback, 0.0f) && shimmerTail >= (int) (5.0 * sr);
    crystalQuiet = crystalOff && (crystalQuiet || checkCrystalQuiet());
    if (crystalQuiet)
    {
        const double phaseStep = 1.0 / (0.05 * sr);
        if (idlePhases.stepped)
            shimmerPhase = idlePhases.shimmer;
        else
            for (int i = 0; i < n; ++i)
                shimmerPhase = wrapStep (shimmerPhase, phaseStep);
        shimmerWrite = (int) ((shimmerWrite + (int64_t) n) % (int64_t) shimmerDelay[0].size());
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (sb[ch], sb[ch] + n, 0.0f);
            std::fill (fb[ch], fb[ch] + n, 0.0f);
        }
    }
    else
    {
        const int N = (int) shimmerDelay[0].size();
        float* line[2] = { shimmerDelay[0].data(), shimmerDelay[1].data() };
        const double phaseStep = 1.0 / (0.05 * sr);

        for (int i = 0; i < n; ++i)
        {
            const float send = targets[crystalSend].getNextValue();
            float window[2];
            double readPos[2];
            for (int k = 0; k < 2; ++k)
            {
                const double z = frac (0.5 * k + shimmerPhase);
                window[k] = (float) (0.5 * std::cos (2.0 * pi * z) + 0.5);
                const double delay = (0.03 - (2.0 * frac (0.5 + z) - 1.0) * 0.025) * sr;
                readPos[k] = (double) shimmerWrite - delay;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                const float u = send * bPath[ch][i] + fb[ch][i];
                line[ch][shimmerWrite] = u;
                float sum = 0.0f;
                for (int k = 0; k < 2; ++k)
                    sum += readWrapped (line[ch], N, readPos[k]) * window[k] * 0.5f;
                sb[ch][i] = shimmerHighPass[ch].processSample (0.8f * (sum + u));
            }

            shimmerPhase = frac (shimmerPhase + phaseStep);
            shimmerWrite = (shimmerWrite + 1) % N;
        }
    }

    // 11. Shimmer reverb and its feedback for the next chunk.
    shimmerTail = crystalActive ? 0 : addSaturating (shimmerTail, n);
    if (! crystalQuiet)
    {
        if (shimmerTail < (int) (5.0 * sr))
            shimmerReverb.process (sb[0], sb[1], n);
        else
            shimmerBus.clear (0, n);

        for (int i = 0; i < n; ++i)
        {
            const float amount = targets[crystalFeedback].getNextValue();
            for (int ch = 0; ch < 2; ++ch)
                fb[ch][i] = returnHighPass[ch].processSample (amount * sb[ch][i]);
        }
    }
}

void CubeFxEngine::runFreezeAndSpray (const ChunkBuses& c) noexcept
{
    const int n = c.n;
    const double sr = sampleRate;
    float* const* bPath = c.bPath;
    float* const* pb = c.pb;
    float* const* sb = c.sb;
    const float* const* vb = c.vb;
    const bool grainsSilent = c.grainsSilent;
    const bool freezeActive = slotAmount (cubeFreeze) > 0.0;

    // 12. FREEZE and SPRAY voices join the mid path.
    {
        const float goal = silentSamples <= (int64_t) (0.4 * sr) ? 1.0f : 0.0f;
        const float coef = smoothingCoefficient (goal > activity ? 0.02 : 0.6, sr);

        // No grain can sound, the ramps are settled and the activity sits where its step keeps
        // it: every sample takes the same send.
        if (shortcuts && grainsSilent && settlesAt (activity, goal, coef)
            && isStill (freezeSend) && isStill (freezeDuck) && isStill (sprayLevel))
        {
            const float send = targets[freezeSend].getTargetValue() * 0.0f * activity;
            const float duck = targets[freezeDuck].getTargetValue();
            const float sprayed = targets[sprayLevel].getTargetValue() * 0.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (pb[ch], pb[ch] + n, send);
                for (int i = 0; i < n; ++i)
                    bPath[ch][i] = duck * bPath[ch][i] + 1.1f * sb[ch][i] + send + sprayed;
            }
        }
        else
        {
        auto join = [&] (auto nextFreeze, auto nextDuck, auto nextSpray)
        {
            for (int i = 0; i < n; ++i)
            {
                activity += (goal - activity) * coef;
                const float freezeAmount = nextFreeze();
                const float duck = nextDuck();
                const float spray = nextSpray();

                for (int ch = 0; ch < 2; ++ch)
                {
                    const float frozen = grainsSilent ? 0.0f : band (freezeHighPass, freezeLowPass, ch, vb[2 + ch][i]);
                    const float send = freezeAmount * frozen * activity;
                    pb[ch][i] = send;
                    const float grains = grainsSilent ? 0.0f : band (sprayHighPass, sprayLowPass, ch, vb[ch][i]);
                    bPath[ch][i] = duck * bPath[ch][i] + 1.1f * sb[ch][i] + send + spray * grains;
                }
            }
        };
        if (isStill (freezeSend) && isStill (freezeDuck) && isStill (sprayLevel))
            join (heldRamp (freezeSend), heldRamp (freezeDuck), heldRamp (sprayLevel));
        else
            join (runningRamp (freezeSend), runningRamp (freezeDuck), runningRamp (sprayLevel));
        }
    }

    // 13. Freeze wash, faded out after 3 s of silent input.
    freezeTail = freezeActive ? 0 : addSaturating (freezeTail, n);
    if (freezeTail < (int) (6.5 * sr))
    {
        freezeReverb.process (pb[0], pb[1], n);
        if ((double) silentSamples > 3.0 * sr)
            for (int j = 0; j < n; ++j)
            {
                const auto g = (float) juce::jlimit (0.0, 1.0, 1.0 - ((double) (j + silentSamples - n) - 3.0 * sr) / (2.0 * sr));
                pb[0][j] *= g;
                pb[1][j] *= g;
            }
    }
    else
        pressureBus.clear (0, n);
}

void CubeFxEngine::replayDriftLowPass() noexcept
{
    // While DRIFT was off its delay stood still at 30 ms, and the line kept being written. Running
    // the low-pass over the last stretch it would have read gives the state it would have had: the
    // filter forgets its older state far below float resolution within these samples.
    constexpr int replay = 512;
    const int N = (int) driftDelay[0].size();
    const double delay = 0.03 * sampleRate;
    for (int j = replay; j >= 1; --j)
    {
        const int w = (int) (((int64_t) driftWrite - j + (int64_t) N * 2) % N);
        const double readPos = (double) w - delay;
        for (int ch = 0; ch < 2; ++ch)
            driftLowPass[ch].processSample (readWrapped (driftDelay[ch].data(), N, readPos));
    }
    driftLowPassStale = false;
}

void CubeFxEngine::runDrift (const ChunkBuses& c) noexcept
{
    const int n = c.n;
    const int64_t W = c.start;
    const double sr = sampleRate;
    float* const* bPath = c.bPath;
    float* const* pb = c.pb;

    // 14. DRIFT: a wobbling delay with dropouts. Off and settled, its wet term is zero: the line,
    // the wobble's phases and the dip level still move on, the read and the low-pass wait.
    const bool driftOff = isAt (driftSlowDepth, 0.0f) && isAt (driftFastDepth, 0.0f) && isAt (driftWet, 0.0f) && isAt (driftDry, 1.0f);
    if (! driftOff && driftLowPassStale)
        replayDriftLowPass();
    const bool dipInChunk = dipStart < W + n && dipEnd > W && dipStart < dipEnd;
    if (driftOff && shortcuts && ! dipInChunk && settlesAt (driftLevel, 1.0f, releaseCoef))
    {
        // Nor does the dip level move: only the phases step on and the line is written, in at
        // most two runs (up to its end, then from its start).
        const int N = (int) driftDelay[0].size();
        const double slowStep = 0.45 / sr;
        const double fastStep = 7.5 / sr;
        double slow = slowPhase, fast = fastPhase;
        if (idlePhases.stepped)
        {
            slow = idlePhases.slow;
            fast = idlePhases.fast;
        }
        else
            for (int i = 0; i < n; ++i)
            {
                slow = wrapStep (slow, slowStep);
                fast = wrapStep (fast, fastStep);
            }
        slowPhase = slow;
        fastPhase = fast;
        for (int done = 0; done < n;)
        {
            const int run = std::min (n - done, N - driftWrite);
            for (int ch = 0; ch < 2; ++ch)
            {
                float* line = driftDelay[ch].data() + driftWrite;
                const float* p = pb[ch] + done;
                float* b = bPath[ch] + done;
                for (int i = 0; i < run; ++i)
                {
                    const float v = 0.5f * p[i] + b[i];
                    line[i] = v;
                    b[i] = v;
                }
            }
            done += run;
            driftWrite = driftWrite + run == N ? 0 : driftWrite + run;
        }
        driftLowPassStale = true;
    }
    else if (driftOff)
    {
        const int N = (int) driftDelay[0].size();
        const double slowStep = 0.45 / sr;
        const double fastStep = 7.5 / sr;
        for (int i = 0; i < n; ++i)
        {
            slowPhase = wrapStep (slowPhase, slowStep);
            fastPhase = wrapStep (fastPhase, fastStep);
            const int64_t pos = W + i;
            const bool inDip = pos >= dipStart && pos < dipEnd;
            driftLevel += ((inDip ? dipLevel : 1.0f) - driftLevel) * (inDip ? dipCoef : releaseCoef);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = 0.5f * pb[ch][i] + bPath[ch][i];
                driftDelay[ch][(size_t) driftWrite] = v;
                bPath[ch][i] = v;
            }
            driftWrite = (driftWrite + 1) % N;
        }
        driftLowPassStale = true;
    }
    else
    {
        const int N = (int) driftDelay[0].size();
        float* line[2] = { driftDelay[0].data(), driftDelay[1].data() };
        const double k = autoFlag ? 0.45 : 1.0;
        const double slowStep = 0.45 / sr;
        const double fastStep = 7.5 / sr;

        for (int i = 0; i < n; ++i)
        {
            const double slow = targets[driftSlowDepth].getNextValue();
            const double fast = targets[driftFastDepth].getNextValue();
            const float wet = targets[driftWet].getNextValue();
            const float keep = targets[driftDry].getNextValue();

            const double delay = ((std::sin (2.0 * pi * slowPhase) * slow + fast * (1.0 - 4.0 * std::abs (fastPhase - 0.5))) * k + 0.03) * sr;
            slowPhase = frac (slowPhase + slowStep);
            fastPhase = frac (fastPhase + fastStep);

            const int64_t pos = W + i;
            const bool inDip = pos >= dipStart && pos < dipEnd;
            driftLevel += ((inDip ? dipLevel : 1.0f) - driftLevel) * (inDip ? dipCoef : releaseCoef);

            const double readPos = (double) driftWrite - delay;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = 0.5f * pb[ch][i] + bPath[ch][i];
                line[ch][driftWrite] = v;
                const float delayed = readWrapped (line[ch], N, readPos);
                bPath[ch][i] = driftLowPass[ch].processSample (delayed) * driftLevel * wet + v * keep;
            }
            driftWrite = (driftWrite + 1) % N;
        }
    }
}

} // namespace torvelin
