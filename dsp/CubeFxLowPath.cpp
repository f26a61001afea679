// The cube FX engine's low path: CRUSH, FOLD and the STUTTER band on the low band, the PRESSURE
// drive, compressor and room, and the idle path that keeps their states while they are off.

#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"
#include "dsp/DspPrimitives.h"
#include "dsp/LaneSin.h"
#include "dsp/LaneTanh.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif
// Where the processor has AVX, the envelope's tanh runs eight samples at a time. (Not on Windows,
// whose compilers do not keep the stack aligned for spilled AVX registers.)
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
 #define TORVELIN_LOW_PATH_AVX 1
#else
 #define TORVELIN_LOW_PATH_AVX 0
#endif

namespace torvelin
{

using namespace cubefx;

namespace
{
    constexpr float tanhLimit = 7.90531110763549805f, tanhSmall = 0.0004f;
    constexpr float tanhAlpha[7] { -2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f, 5.12229709037114e-08f,
                                   1.48572235717979e-05f, 6.37261928875436e-04f, 4.89352455891786e-03f };
    constexpr float tanhBeta[4] { 1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f, 4.89352518554385e-03f };

#if TORVELIN_LOW_PATH_AVX
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    // envelopeTanh's four-lane arithmetic in eight lanes, over the whole groups of eight; returns
    // how many samples it took.
    __attribute__ ((target ("avx"))) int envelopeTanhWide (const float* in, float* out, float drive, int n) noexcept
    {
        const __m256 d = _mm256_set1_ps (drive), hi = _mm256_set1_ps (tanhLimit), lo = _mm256_set1_ps (-tanhLimit);
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)), smallV = _mm256_set1_ps (tanhSmall);
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m256 c = _mm256_min_ps (hi, _mm256_max_ps (lo, _mm256_mul_ps (d, _mm256_loadu_ps (in + i))));
            const __m256 c2 = _mm256_mul_ps (c, c);
            __m256 p = _mm256_add_ps (_mm256_mul_ps (c2, _mm256_set1_ps (tanhAlpha[0])), _mm256_set1_ps (tanhAlpha[1]));
            for (int k = 2; k < 7; ++k)
                p = _mm256_add_ps (_mm256_mul_ps (p, c2), _mm256_set1_ps (tanhAlpha[k]));
            p = _mm256_mul_ps (p, c);
            __m256 q = _mm256_add_ps (_mm256_mul_ps (c2, _mm256_set1_ps (tanhBeta[0])), _mm256_set1_ps (tanhBeta[1]));
            q = _mm256_add_ps (_mm256_mul_ps (q, c2), _mm256_set1_ps (tanhBeta[2]));
            q = _mm256_add_ps (_mm256_mul_ps (q, c2), _mm256_set1_ps (tanhBeta[3]));
            const __m256 tiny = _mm256_cmp_ps (_mm256_and_ps (c, absMask), smallV, _CMP_LT_OS);
            _mm256_storeu_ps (out + i, _mm256_or_ps (_mm256_and_ps (tiny, c), _mm256_andnot_ps (tiny, _mm256_div_ps (p, q))));
        }
        return i;
    }
#endif

    // out[i] = tanh (drive x in[i]) within 3e-7 of the true value, by a rational fit run four
    // samples at a time. Only for the PRESSURE envelope while its output goes unheard, where it
    // keeps the envelope far below -120 dB of the one the library's tanh gives.
    void envelopeTanh (const float* in, float* out, float drive, int n) noexcept
    {
        constexpr float limit = tanhLimit, small = tanhSmall;
        const float* alpha = tanhAlpha;
        const float* beta = tanhBeta;
        int i = 0;
#if TORVELIN_LOW_PATH_AVX
        if (processorHasAvx)
            i = envelopeTanhWide (in, out, drive, n);
#endif
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 d = _mm_set1_ps (drive), hi = _mm_set1_ps (limit), lo = _mm_set1_ps (-limit);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), smallV = _mm_set1_ps (small);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 c = _mm_min_ps (hi, _mm_max_ps (lo, _mm_mul_ps (d, _mm_loadu_ps (in + i))));
            const __m128 c2 = _mm_mul_ps (c, c);
            __m128 p = _mm_add_ps (_mm_mul_ps (c2, _mm_set1_ps (alpha[0])), _mm_set1_ps (alpha[1]));
            for (int k = 2; k < 7; ++k)
                p = _mm_add_ps (_mm_mul_ps (p, c2), _mm_set1_ps (alpha[k]));
            p = _mm_mul_ps (p, c);
            __m128 q = _mm_add_ps (_mm_mul_ps (c2, _mm_set1_ps (beta[0])), _mm_set1_ps (beta[1]));
            q = _mm_add_ps (_mm_mul_ps (q, c2), _mm_set1_ps (beta[2]));
            q = _mm_add_ps (_mm_mul_ps (q, c2), _mm_set1_ps (beta[3]));
            const __m128 tiny = _mm_cmplt_ps (_mm_and_ps (c, absMask), smallV);
            _mm_storeu_ps (out + i, _mm_or_ps (_mm_and_ps (tiny, c), _mm_andnot_ps (tiny, _mm_div_ps (p, q))));
        }
#endif
        for (; i < n; ++i)
        {
            const float c = std::min (limit, std::max (-limit, drive * in[i]));
            const float c2 = c * c;
            float p = c2 * alpha[0] + alpha[1];
            for (int k = 2; k < 7; ++k)
                p = p * c2 + alpha[k];
            p *= c;
            float q = c2 * beta[0] + beta[1];
            q = q * c2 + beta[2];
            q = q * c2 + beta[3];
            out[i] = std::abs (c) < small ? c : p / q;
        }
    }

    // roundHalfAway with the half's step taken as a sum of 0 or 1 (the same value: t is whole and
    // not negative, so t + 0 is t), which a crushed noise's fractions would keep mispredicting as a branch.
    inline float roundHalfAwayWithoutBranch (float x) noexcept
    {
        const float ax = std::abs (x);
        if (! (ax < 8388608.0f)) // 2^23 and above are whole already; infinities and NaN pass
            return x;
        const float t = (float) (int32_t) ax;
        return std::copysign (t + (ax - t >= 0.5f ? 1.0f : 0.0f), x);
    }
}

int CubeFxEngine::roomTailAfterChunk (int n) const noexcept
{
    return slotAmount (cubePressure) > 0.0 ? 0 : addSaturating (roomTail, n);
}

bool CubeFxEngine::pressureSettledOff() const noexcept
{
    return isAt (roomSend, 0.0f) && isAt (pressureOn, 0.0f) && isAt (pressureDry, 1.0f) && isStill (pressureGain);
}

// CRUSH and FOLD off and settled pass the low path as it is, and with PRESSURE off and settled
// and the room run out, the compressor's output goes nowhere: only its envelope must follow the
// driven path, to be in place when PRESSURE comes back. The hold of the crusher keeps its count
// and its last sample, which CRUSH starts from.
bool CubeFxEngine::lowPathIsPlain (const ChunkBuses& c) const noexcept
{
    return shortcuts && c.stutterSilent && pressureSettledOff() && roomTailAfterChunk (c.n) >= (int) (0.6 * sampleRate)
           && isAt (crushWet, 0.0f) && isAt (crushDry, 1.0f) && isStill (crushGain)
           && isAt (foldWet, 0.0f) && isAt (foldDry, 1.0f) && isStill (foldDrive) && isStill (pressureDrive);
}

bool CubeFxEngine::idleGateSettled (const ChunkBuses& c) const noexcept
{
    return gateUntil <= c.start && settlesAt (gate, 1.0f, gateCoef);
}

void CubeFxEngine::gateAndDriveIdle (const ChunkBuses& c, int from, int length) noexcept
{
    // The gate open for the whole chunk and at the value its step keeps: one gain for all,
    // through a local pointer, so that the loop is vectorised (the same product and sum).
    const float g = gate;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* const path = c.a[ch] + from;
        for (int i = 0; i < length; ++i)
            path[i] = g * path[i] + 1.1f * 0.0f;
    }
    const float drive = 3.0f * targets[pressureDrive].getCurrentValue();
    for (int ch = 0; ch < 2; ++ch)
        envelopeTanh (c.a[ch] + from, c.pb[ch] + from, drive, length);
}

CubeFxEngine::IdleLowPathSteps CubeFxEngine::startIdleSteps (const ChunkBuses& c) const noexcept
{
    IdleLowPathSteps s;
    s.envelope = pressure.stereoFollower();
    s.driven[0] = c.pb[0];
    s.driven[1] = c.pb[1];
    s.count[0] = crushCount[0];
    s.count[1] = crushCount[1];
    s.hold = crushHold;
    s.holdEach = s.hold == 1.0 && s.count[0] == 0.0 && s.count[1] == 0.0;
    const double sr = sampleRate;
    const double shimmerStep = 1.0 / (0.05 * sr), slowStep = 0.45 / sr, fastStep = 7.5 / sr;
    s.shimmer = shimmerPhase;
    s.shimmerStep = shimmerStep;
    const double before[3] { shimmerPhase, slowPhase, fastPhase }, steps[3] { shimmerStep, slowStep, fastStep };
    for (int k = 0; k < 3; ++k)
    {
        s.phasesBefore[k] = before[k];
        s.phaseSteps[k] = steps[k];
    }
#if defined (__SSE2__) || defined (_M_X64)
    s.drift = _mm_setr_pd (slowPhase, fastPhase);
    s.driftSteps = _mm_setr_pd (slowStep, fastStep);
#else
    s.slow = slowPhase;
    s.fast = fastPhase;
#endif
    return s;
}

void CubeFxEngine::finishIdleSteps (const IdleLowPathSteps& s, const ChunkBuses& c) noexcept
{
    const int n = c.n;
    pressure.keepFollowed (s.envelope);
#if defined (__SSE2__) || defined (_M_X64)
    const double slow = _mm_cvtsd_f64 (s.drift);
    const double fast = _mm_cvtsd_f64 (_mm_unpackhi_pd (s.drift, s.drift));
#else
    const double slow = s.slow, fast = s.fast;
#endif
    double phases[3] { s.shimmer, slow, fast };
    wrapClimbedPhases (phases, s.phasesBefore, s.phaseSteps, 3, n);
    crushCount[0] = s.count[0];
    crushCount[1] = s.count[1];
    const auto q = (float) std::pow (2.0, crushBits - 1.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        const int last = s.holdEach ? n - 1 : s.lastHold[ch];
        if (last >= 0)
            crushHeld[ch] = std::round (c.a[ch][last] * q) / q;
    }

    idlePhases.stepped = true;
    idlePhases.shimmer = phases[0];
    idlePhases.slow = phases[1];
    idlePhases.fast = phases[2];
}

void CubeFxEngine::runLowPath (const ChunkBuses& c) noexcept
{
    const int n = c.n;
    const int64_t W = c.start;
    const double sr = sampleRate;
    float* const* a = c.a;
    float* const* pb = c.pb;
    float* const* rb = c.rb;
    const float* const* vb = c.vb;
    const bool stutterSilent = c.stutterSilent;

    const bool pressureOff = pressureSettledOff();
    const int roomTailAfter = roomTailAfterChunk (n);
    const bool lowPathPlain = lowPathIsPlain (c);
    // Where the split's loop carried the idle low path, its work (and the phases) are done.
    idlePhases.stepped = c.idleLowPathDone;
    if (lowPathPlain && ! c.idleLowPathDone)
    {
        if (idleGateSettled (c))
            gateAndDriveIdle (c, 0, n);
        else
        {
            float g = gate;
            for (int i = 0; i < n; ++i)
            {
                g += ((W + i < gateUntil ? 0.0f : 1.0f) - g) * gateCoef;
                a[0][i] = g * a[0][i] + 1.1f * 0.0f;
                a[1][i] = g * a[1][i] + 1.1f * 0.0f;
            }
            gate = g;
            const float drive = 3.0f * targets[pressureDrive].getCurrentValue();
            for (int ch = 0; ch < 2; ++ch)
                envelopeTanh (a[ch], pb[ch], drive, n);
        }

        IdleLowPathSteps steps = startIdleSteps (c);
        steps.stepRun (0, n);
        finishIdleSteps (steps, c);
    }

    // 6. CRUSH, FOLD and the PRESSURE drive on the low path.
    if (! lowPathPlain)
    {
        const auto q = (float) std::pow (2.0, crushBits - 1.0);
        const float foldScale = 17.0f * juce::MathConstants<float>::pi * 0.5f;

        // stutterAt (i) gives sample i of both channels' STUTTER band (in lanes 0 and 1; without
        // SSE2 stutterAt (i, out) into out[0] and out[1]). In runs: CRUSH first
        // (its z into the path, FOLD's sine argument into pb), then the run's sines at once, then
        // FOLD's mix and the drive; nothing in the first pass reads what the later ones write.
        auto crushAndFold = [&] (auto nextCw, auto nextCd, auto nextCg, auto nextDrive, auto nextFw, auto nextFd, auto nextPd,
                                 auto stutterAt)
        {
            constexpr int runLength = 64;
            float wetRun[runLength], dryRun[runLength], driveIn[runLength];
            // The gate and the crusher's state in locals over the chunk: the path stores cannot
            // alias them, so they stay in registers (the same arithmetic).
            float g = gate;
#if TORVELIN_CUBE_STAGES_SSE2
            __m128 heldLanes = _mm_setr_ps (crushHeld[0], crushHeld[1], 0.0f, 0.0f);
            __m128d countLanes = _mm_setr_pd (crushCount[0], crushCount[1]);
            const __m128d holdLanes = _mm_set1_pd (crushHold);
            const __m128 qLanes = _mm_set1_ps (q);
#else
            float held[2] { crushHeld[0], crushHeld[1] };
            double count[2] { crushCount[0], crushCount[1] };
            const double hold = crushHold;
#endif
            for (int start = 0; start < n; start += runLength)
            {
                const int end = std::min (n, start + runLength);
                bool folds = false;
                for (int i = start; i < end; ++i)
                {
                    g += ((W + i < gateUntil ? 0.0f : 1.0f) - g) * gateCoef;
                    const float cw = nextCw();
                    const float cd = nextCd();
                    const float cg = nextCg();
                    const float drive = nextDrive();
                    const float fw = nextFw();
                    wetRun[i - start] = fw;
                    dryRun[i - start] = nextFd();
                    driveIn[i - start] = nextPd();
                    folds = folds || fw != 0.0f;
#if TORVELIN_CUBE_STAGES_SSE2
                    // Both channels in lanes 0 and 1, each lane the scalar steps' arithmetic; the
                    // crusher's step taken on every sample and kept where its count comes round
                    // (a branch there would keep mispredicting).
                    const __m128 y = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (g), _mm_setr_ps (a[0][i], a[1][i], 0.0f, 0.0f)),
                                                 _mm_mul_ps (_mm_set1_ps (1.1f), stutterAt (i)));
                    countLanes = _mm_add_pd (countLanes, _mm_set1_pd (1.0));
                    const __m128d due = _mm_cmpge_pd (countLanes, holdLanes);
                    countLanes = _mm_or_pd (_mm_and_pd (due, _mm_sub_pd (countLanes, holdLanes)), _mm_andnot_pd (due, countLanes));
                    const __m128 dueLanes = _mm_shuffle_ps (_mm_castpd_ps (due), _mm_castpd_ps (due), _MM_SHUFFLE (2, 0, 2, 0));
                    const __m128 crushed = _mm_div_ps (roundHalfAwayLanes (_mm_mul_ps (y, qLanes)), qLanes);
                    heldLanes = _mm_or_ps (_mm_and_ps (dueLanes, crushed), _mm_andnot_ps (dueLanes, heldLanes));

                    const __m128 z = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (cg), heldLanes), _mm_set1_ps (cw)),
                                                 _mm_mul_ps (y, _mm_set1_ps (cd)));
                    const __m128 zHigh = _mm_shuffle_ps (z, z, _MM_SHUFFLE (1, 1, 1, 1));
                    _mm_store_ss (a[0] + i, z);
                    _mm_store_ss (a[1] + i, zHigh);
                    if (fw != 0.0f)
                    {
                        const __m128 arg = _mm_mul_ps (_mm_mul_ps (z, _mm_set1_ps (drive)), _mm_set1_ps (foldScale));
                        _mm_store_ss (pb[0] + i, arg);
                        _mm_store_ss (pb[1] + i, _mm_shuffle_ps (arg, arg, _MM_SHUFFLE (1, 1, 1, 1)));
                    }
                    else
                        pb[0][i] = pb[1][i] = 0.0f;
#else
                    float stutter[2];
                    stutterAt (i, stutter);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float y = g * a[ch][i] + 1.1f * stutter[ch];

                        count[ch] += 1.0;
                        if (count[ch] >= hold)
                        {
                            count[ch] -= hold;
                            held[ch] = roundHalfAwayWithoutBranch (y * q) / q;
                        }

                        const float z = cg * held[ch] * cw + y * cd;
                        a[ch][i] = z;
                        pb[ch][i] = fw != 0.0f ? z * drive * foldScale : 0.0f;
                    }
#endif
                }
                for (int ch = 0; ch < 2; ++ch)
                {
                    if (folds)
                        lanesin::sinMany (pb[ch] + start, pb[ch] + start, end - start);
                    for (int i = start; i < end; ++i)
                    {
                        const float fw = wetRun[i - start];
                        const float z = a[ch][i];
                        const float folded = (fw != 0.0f ? pb[ch][i] * 0.7f * fw : 0.0f) + z * dryRun[i - start];
                        a[ch][i] = folded;
                        pb[ch][i] = 3.0f * folded * driveIn[i - start]; // the drive's tanh is taken over the chunk below
                    }
                }
            }
            gate = g;
#if TORVELIN_CUBE_STAGES_SSE2
            alignas (16) float held[4];
            alignas (16) double count[2];
            _mm_store_ps (held, heldLanes);
            _mm_store_pd (count, countLanes);
#endif
            for (int ch = 0; ch < 2; ++ch)
            {
                crushHeld[ch] = held[ch];
                crushCount[ch] = count[ch];
                lanetanh::tanhMany (pb[ch], pb[ch], n);
            }
        };
        auto crushAndFoldWith = [&] (auto stutterAt)
        {
            if (isStill (crushWet) && isStill (crushDry) && isStill (crushGain) && isStill (foldDrive) && isStill (foldWet)
                && isStill (foldDry) && isStill (pressureDrive))
                crushAndFold (heldRamp (crushWet), heldRamp (crushDry), heldRamp (crushGain), heldRamp (foldDrive),
                              heldRamp (foldWet), heldRamp (foldDry), heldRamp (pressureDrive), stutterAt);
            else
                crushAndFold (runningRamp (crushWet), runningRamp (crushDry), runningRamp (crushGain), runningRamp (foldDrive),
                              runningRamp (foldWet), runningRamp (foldDry), runningRamp (pressureDrive), stutterAt);
        };
        if (stutterSilent)
#if TORVELIN_CUBE_STAGES_SSE2
            crushAndFoldWith ([] (int) { return _mm_setzero_ps(); });
#else
            crushAndFoldWith ([] (int, float* out) { out[0] = out[1] = 0.0f; });
#endif
        else
        {
#if TORVELIN_CUBE_STAGES_SSE2
            // Both channels' STUTTER bands side by side in lanes 0 and 1.
            auto* lp = bandFilters[stutterLowPass];
            auto* hp = bandFilters[stutterHighPass];
            IirSection* const chains[4][4] = { { lp, lp + 2, hp, hp + 2 }, { lp + 1, lp + 3, hp + 1, hp + 3 } };
            const float* const designs[4][2] = { { bandCoefs[stutterLowPass], bandCoefs[stutterHighPass] },
                                                 { bandCoefs[stutterLowPass], bandCoefs[stutterHighPass] } };
            FourChains lanes (chains, designs);
            crushAndFoldWith ([&] (int i) { return lanes.run (_mm_setr_ps (vb[4][i], vb[5][i], 0.0f, 0.0f)); });
            lanes.store();
#else
            crushAndFoldWith ([&] (int i, float* out)
            {
                for (int ch = 0; ch < 2; ++ch)
                    out[ch] = band (stutterLowPass, stutterHighPass, ch, vb[4 + ch][i]);
            });
#endif
        }
    }

    // 7. The PRESSURE compressor, both channels at once.
    if (! lowPathPlain)
    {
        pressure.processStereo (pb[0], pb[1], n);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (pb[ch], pb[ch] + n, rb[ch]);
    }

    // 8. Room.
    roomTail = roomTailAfter;
    if (roomTail < (int) (0.6 * sr))
        roomReverb.process (rb[0], rb[1], n);
    else
        roomBus.clear (0, n);

    // 9. PRESSURE mix; with PRESSURE off and settled it keeps the path as it is.
    auto mixPressure = [&] (auto nextSend, auto nextGain, auto nextOn, auto nextKeep)
    {
        for (int i = 0; i < n; ++i)
        {
            const float send = nextSend();
            const float gain = nextGain();
            const float on = nextOn();
            const float keep = nextKeep();
            for (int ch = 0; ch < 2; ++ch)
                a[ch][i] = (send * rb[ch][i] + gain * pb[ch][i]) * on + keep * a[ch][i];
        }
    };
    if (pressureOff)
        return;
    if (isStill (roomSend) && isStill (pressureGain) && isStill (pressureOn) && isStill (pressureDry))
        mixPressure (heldRamp (roomSend), heldRamp (pressureGain), heldRamp (pressureOn), heldRamp (pressureDry));
    else
        mixPressure (runningRamp (roomSend), runningRamp (pressureGain), runningRamp (pressureOn), runningRamp (pressureDry));
}

} // namespace torvelin
