// The cube FX engine's mid path: CRYSTAL (the pitch-up shimmer, its reverb and feedback), FREEZE
// and SPRAY joining their voice bands with the FREEZE wash, and DRIFT; each with the idle path that
// keeps its states while it is off.

#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"
#include "dsp/DspPrimitives.h"
#include "dsp/LaneSines.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

using namespace cubefx;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The second-order step of a section whose design has five coefficients (the hoisted
    // IirSection::processSample); k is null for any other design, which runs the section itself.
    inline const float* secondOrderDesign (const IirSection& s) noexcept
    {
        return s.coefficients != nullptr && s.coefficients->coefficients.size() == 5 ? s.coefficients->coefficients.begin() : nullptr;
    }

    inline float runSection (IirSection& s, const float* k, float x) noexcept
    {
        return k != nullptr ? secondOrderStep (s, k, x) : s.processSample (x);
    }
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
        // Only this path and the working one below write the two buses: zeros a quiet chunk left
        // stay until the working path runs again.
        if (! shortcuts || crystalBusesZero < n)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (sb[ch], sb[ch] + n, 0.0f);
                std::fill (fb[ch], fb[ch] + n, 0.0f);
            }
            crystalBusesZero = std::max (crystalBusesZero, n);
        }
    }
    else
    {
        crystalBusesZero = 0;
        const int N = (int) shimmerDelay[0].size();
        float* line[2] = { shimmerDelay[0].data(), shimmerDelay[1].data() };
        const double phaseStep = 1.0 / (0.05 * sr);
        const float* highPass[2] = { secondOrderDesign (shimmerHighPass[0]), secondOrderDesign (shimmerHighPass[1]) };

        // The phase stays in [0, 1), so frac (0 + phase) is the phase and frac (0.5 + z) is
        // wrapStep (z, 0.5): the same values without the floors. In runs: the sweep's taps and
        // window phases first (they follow the phase and the write position alone), the windows'
        // cosines at once, then the line and the high-pass sample by sample, the high-pass states
        // in locals where the designs are second order (the path stores cannot alias them).
        auto crystal = [&] (auto nextSend)
        {
            double phase = shimmerPhase;
            int write = shimmerWrite;
            constexpr int runLength = 64;
            double z[runLength][2], cosines[runLength][2];
            LineTap taps[runLength][2];
            float window[runLength][2];
            float s1[2], s2[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                s1[ch] = shimmerHighPass[ch].s1;
                s2[ch] = shimmerHighPass[ch].s2;
            }
            for (int start = 0; start < n; start += runLength)
            {
                const int m = std::min (runLength, n - start);
                for (int j = 0, at = write; j < m; ++j)
                {
                    z[j][0] = phase;
                    z[j][1] = wrapStep (phase, 0.5);
                    for (int k = 0; k < 2; ++k)
                    {
                        cosines[j][k] = z[j][k] + 0.25;
                        const double delay = (0.03 - (2.0 * wrapStep (z[j][k], 0.5) - 1.0) * 0.025) * sr;
                        taps[j][k] = tapAt (N, (double) at - delay);
                    }
                    phase = wrapStep (phase, phaseStep);
                    at = at + 1 == N ? 0 : at + 1;
                }
                lanesines::sinTurnsMany (&cosines[0][0], &cosines[0][0], 2 * m);
                for (int j = 0; j < m; ++j)
                    tapWindowsFrom (cosines[j][0], cosines[j][1], z[j][0], z[j][1], window[j]);

                for (int j = 0; j < m; ++j)
                {
                    const int i = start + j;
                    const float send = nextSend();
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float u = send * bPath[ch][i] + fb[ch][i];
                        line[ch][write] = u;
                        float sum = 0.0f;
                        for (int k = 0; k < 2; ++k)
                            sum += readTap (line[ch], taps[j][k]) * window[j][k] * 0.5f;
                        const float x = 0.8f * (sum + u);
                        if (const float* hp = highPass[ch])
                        {
                            const float y = hp[0] * x + s1[ch];
                            s1[ch] = hp[1] * x - hp[3] * y + s2[ch];
                            s2[ch] = hp[2] * x - hp[4] * y;
                            sb[ch][i] = y;
                        }
                        else
                            sb[ch][i] = shimmerHighPass[ch].processSample (x);
                    }
                    write = write + 1 == N ? 0 : write + 1;
                }
            }
            for (int ch = 0; ch < 2; ++ch)
                if (highPass[ch] != nullptr)
                {
                    shimmerHighPass[ch].s1 = s1[ch];
                    shimmerHighPass[ch].s2 = s2[ch];
                }
            shimmerPhase = phase;
            shimmerWrite = write;
        };
        if (isStill (crystalSend))
            crystal (heldRamp (crystalSend));
        else
            crystal (runningRamp (crystalSend));
    }

    // 11. Shimmer reverb and its feedback for the next chunk.
    shimmerTail = crystalActive ? 0 : addSaturating (shimmerTail, n);
    if (! crystalQuiet)
    {
        if (shimmerTail < (int) (5.0 * sr))
            shimmerReverb.process (sb[0], sb[1], n);
        else
            shimmerBus.clear (0, n);

        const float* returnPass[2] = { secondOrderDesign (returnHighPass[0]), secondOrderDesign (returnHighPass[1]) };
        auto feedback = [&] (auto nextAmount)
        {
            for (int i = 0; i < n; ++i)
            {
                const float amount = nextAmount();
                for (int ch = 0; ch < 2; ++ch)
                    fb[ch][i] = runSection (returnHighPass[ch], returnPass[ch], amount * sb[ch][i]);
            }
        };
        if (isStill (crystalFeedback))
            feedback (heldRamp (crystalFeedback));
        else
            feedback (runningRamp (crystalFeedback));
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
        // bands (i, frozen, grains) gives sample i of both channels' FREEZE and SPRAY voice bands.
        auto join = [&] (auto nextFreeze, auto nextDuck, auto nextSpray, auto bands)
        {
            // The activity in a local over the chunk: the path stores cannot alias it, so its step
            // stays in a register (the same arithmetic).
            float level = activity;
            for (int i = 0; i < n; ++i)
            {
                level += (goal - level) * coef;
                const float freezeAmount = nextFreeze();
                const float duck = nextDuck();
                const float spray = nextSpray();
                float frozen[2], grains[2];
                bands (i, frozen, grains);

                for (int ch = 0; ch < 2; ++ch)
                {
                    const float send = freezeAmount * frozen[ch] * level;
                    pb[ch][i] = send;
                    bPath[ch][i] = duck * bPath[ch][i] + 1.1f * sb[ch][i] + send + spray * grains[ch];
                }
            }
            activity = level;
        };
        auto joinWith = [&] (auto bands)
        {
            if (isStill (freezeSend) && isStill (freezeDuck) && isStill (sprayLevel))
                join (heldRamp (freezeSend), heldRamp (freezeDuck), heldRamp (sprayLevel), bands);
            else
                join (runningRamp (freezeSend), runningRamp (freezeDuck), runningRamp (sprayLevel), bands);
        };
        if (grainsSilent)
            joinWith ([] (int, float* frozen, float* grains)
            {
                frozen[0] = frozen[1] = grains[0] = grains[1] = 0.0f;
            });
        else
        {
#if TORVELIN_CUBE_STAGES_SSE2
            // The four bands (FREEZE left and right, SPRAY left and right) one to a lane.
            auto* fh = bandFilters[freezeHighPass];
            auto* fl = bandFilters[freezeLowPass];
            auto* sh = bandFilters[sprayHighPass];
            auto* sl = bandFilters[sprayLowPass];
            IirSection* const chains[4][4] = { { fh, fh + 2, fl, fl + 2 }, { fh + 1, fh + 3, fl + 1, fl + 3 },
                                               { sh, sh + 2, sl, sl + 2 }, { sh + 1, sh + 3, sl + 1, sl + 3 } };
            const float* const designs[4][2] = { { bandCoefs[freezeHighPass], bandCoefs[freezeLowPass] },
                                                 { bandCoefs[freezeHighPass], bandCoefs[freezeLowPass] },
                                                 { bandCoefs[sprayHighPass], bandCoefs[sprayLowPass] },
                                                 { bandCoefs[sprayHighPass], bandCoefs[sprayLowPass] } };
            FourChains lanes (chains, designs);
            joinWith ([&] (int i, float* frozen, float* grains)
            {
                alignas (16) float out[4];
                _mm_store_ps (out, lanes.run (_mm_setr_ps (vb[2][i], vb[3][i], vb[0][i], vb[1][i])));
                frozen[0] = out[0];
                frozen[1] = out[1];
                grains[0] = out[2];
                grains[1] = out[3];
            });
            lanes.store();
#else
            joinWith ([&] (int i, float* frozen, float* grains)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    frozen[ch] = band (freezeHighPass, freezeLowPass, ch, vb[2 + ch][i]);
                    grains[ch] = band (sprayHighPass, sprayLowPass, ch, vb[ch][i]);
                }
            });
#endif
        }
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
    // The dropout level's step at a position: down to the dip inside one, back up outside.
    auto stepDriftLevel = [this] (int64_t pos, float& level)
    {
        const bool inDip = pos >= dipStart && pos < dipEnd;
        level += ((inDip ? dipLevel : 1.0f) - level) * (inDip ? dipCoef : releaseCoef);
    };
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
            stepDriftLevel (W + i, driftLevel);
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

        const float* lowPass[2] = { secondOrderDesign (driftLowPass[0]), secondOrderDesign (driftLowPass[1]) };

        // The phases stay in [0, 1): frac (phase + step) is wrapStep's. In runs: the phases first
        // (they step alone), the slow wobble's fast sines at once, then the reads sample by sample,
        // the dip level and the low-pass states in locals (the path stores cannot alias them).
        auto drift = [&] (auto nextSlow, auto nextFast, auto nextWet, auto nextKeep)
        {
            constexpr int runLength = 64;
            double slowAt[runLength], fastAt[runLength], sines[runLength];
            float s1[2], s2[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                s1[ch] = driftLowPass[ch].s1;
                s2[ch] = driftLowPass[ch].s2;
            }
            float level = driftLevel;
            for (int start = 0; start < n; start += runLength)
            {
                const int m = std::min (runLength, n - start);
                for (int j = 0; j < m; ++j)
                {
                    slowAt[j] = sines[j] = slowPhase;
                    fastAt[j] = fastPhase;
                    slowPhase = wrapStep (slowPhase, slowStep);
                    fastPhase = wrapStep (fastPhase, fastStep);
                }
                lanesines::sinTurnsMany (sines, sines, m);

                for (int j = 0; j < m; ++j)
                {
                    const int i = start + j;
                    const double slow = nextSlow();
                    const double fast = nextFast();
                    const float wet = nextWet();
                    const float keep = nextKeep();

                    const double fastPart = fast * (1.0 - 4.0 * std::abs (fastAt[j] - 0.5));
                    const double write = (double) driftWrite;
                    const LineTap tap = driftTapFrom (N, slowAt[j], sines[j], [&] (double sine)
                    {
                        return write - ((sine * slow + fastPart) * k + 0.03) * sr;
                    });

                    stepDriftLevel (W + i, level);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float v = 0.5f * pb[ch][i] + bPath[ch][i];
                        line[ch][driftWrite] = v;
                        const float delayed = readTap (line[ch], tap);
                        float filtered;
                        if (const float* lp = lowPass[ch])
                        {
                            filtered = lp[0] * delayed + s1[ch];
                            s1[ch] = lp[1] * delayed - lp[3] * filtered + s2[ch];
                            s2[ch] = lp[2] * delayed - lp[4] * filtered;
                        }
                        else
                            filtered = driftLowPass[ch].processSample (delayed);
                        bPath[ch][i] = filtered * level * wet + v * keep;
                    }
                    driftWrite = driftWrite + 1 == N ? 0 : driftWrite + 1;
                }
            }
            driftLevel = level;
            for (int ch = 0; ch < 2; ++ch)
                if (lowPass[ch] != nullptr)
                {
                    driftLowPass[ch].s1 = s1[ch];
                    driftLowPass[ch].s2 = s2[ch];
                }
        };
        if (isStill (driftSlowDepth) && isStill (driftFastDepth) && isStill (driftWet) && isStill (driftDry))
            drift (heldRamp (driftSlowDepth), heldRamp (driftFastDepth), heldRamp (driftWet), heldRamp (driftDry));
        else
            drift (runningRamp (driftSlowDepth), runningRamp (driftFastDepth), runningRamp (driftWet), runningRamp (driftDry));
    }
}

} // namespace torvelin
