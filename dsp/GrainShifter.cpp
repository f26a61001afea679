#include "dsp/GrainShifter.h"
#include "dsp/mix/FastCurves.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #define TORVELIN_GRAIN_SSE 1
 #include <emmintrin.h>
#else
 #define TORVELIN_GRAIN_SSE 0
#endif

#if defined (__GNUC__) && defined (__x86_64__)
 #include <smmintrin.h>
 #define TORVELIN_GRAIN_SSE41 1
 #define TORVELIN_GRAIN_INLINE inline __attribute__ ((always_inline))
#else
 #define TORVELIN_GRAIN_SSE41 0
 #define TORVELIN_GRAIN_INLINE inline
#endif

namespace torvelin
{

namespace
{
    constexpr int maxCoarseStep = 32;

    // The four grains' sin^2 (pi (phase + k / 4)) window weights, from one sine and one cosine of
    // the phase (the fast sine of a phase in turns: within about 2e-16 of the library's, so each
    // weight is the same float but for a rare last-place rounding).
    TORVELIN_GRAIN_INLINE void windowWeights (double c, double s, float* weight) noexcept
    {
        weight[0] = (float) (0.5 - 0.5 * c);
        weight[1] = (float) (0.5 + 0.5 * s);
        weight[2] = (float) (0.5 + 0.5 * c);
        weight[3] = (float) (0.5 - 0.5 * s);
    }

    void windowWeightsOfRun (const double* phases, float (*weights)[GrainShifter::numTaps], int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto sc = mix::curves::sinTurnsPair (phases[i] + 0.25, phases[i]);
            windowWeights (sc.a, sc.b, weights[i]);
        }
    }

#if TORVELIN_CURVES_AVX
    // The same, two frames to a register.
    __attribute__ ((target ("avx"))) void windowWeightsOfRunAvx (const double* phases, float (*weights)[GrainShifter::numTaps],
                                                                 int count) noexcept
    {
        int i = 0;
        for (; i + 1 < count; i += 2)
        {
            alignas (32) double sc[4];
            _mm256_store_pd (sc, mix::curves::sinTurnsLanesAvx (_mm256_setr_pd (phases[i] + 0.25, phases[i],
                                                                                  phases[i + 1] + 0.25, phases[i + 1])));
            windowWeights (sc[0], sc[1], weights[i]);
            windowWeights (sc[2], sc[3], weights[i + 1]);
        }
        windowWeightsOfRun (phases + i, weights + i, count - i);
    }

    // The coarse pass's scores eight lags to a register, from lag 1 on: each lane adds its products
    // in the order of the four-lag form, so every score is the same to the bit. Returns the first
    // lag not scored.
    __attribute__ ((target ("avx"))) int coarseScoresAvx (const float* reference, const float* candidates, int length,
                                                          int numLags, double* scores) noexcept
    {
        int m = 1;
        for (; m + 7 <= numLags; m += 8)
        {
            __m256 cross = _mm256_setzero_ps(), energy = _mm256_set1_ps (1.0e-20f);
            for (int j = 0; j < length; ++j)
            {
                const __m256 c = _mm256_loadu_ps (candidates + m + j);
                cross = _mm256_add_ps (cross, _mm256_mul_ps (_mm256_set1_ps (reference[j]), c));
                energy = _mm256_add_ps (energy, _mm256_mul_ps (c, c));
            }
            alignas (32) float crossLanes[8], energyLanes[8];
            _mm256_store_ps (crossLanes, cross);
            _mm256_store_ps (energyLanes, energy);
            for (int lane = 0; lane < 8; ++lane)
                scores[m + lane] = crossLanes[lane] / std::sqrt (energyLanes[lane]);
        }
        return m;
    }
#endif

    // The window weights of a run in the widest form the processor has (every form gives the same bits).
    TORVELIN_GRAIN_INLINE void windowWeightsOfRunOn (bool avx, const double* phases, float (*weights)[GrainShifter::numTaps],
                                                     int count) noexcept
    {
#if TORVELIN_CURVES_AVX
        if (avx)
        {
            windowWeightsOfRunAvx (phases, weights, count);
            return;
        }
#endif
        (void) avx;
        windowWeightsOfRun (phases, weights, count);
    }
}

void GrainShifter::prepare (double sampleRate, double grainSeconds, bool fixedLatency)
{
    const double sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? sampleRate : 44100.0;

    grainLength = grainSeconds * sr;
    phaseStep = 1.0 / grainLength;
    // An octave-up grain that starts on an onset at this delay ends a sample or two behind the
    // write position: the least fixed delay the grains allow.
    latency = fixedLatency ? (int) std::ceil (grainLength) + 2 : 0;
    crossfadeLength = std::max (1, (int) std::lround (0.001 * sr));
    refractory = (int) grainLength;
    fastCoefficient = (float) (1.0 - std::exp (-1.0 / (0.001 * sr)));
    slowCoefficient = (float) (1.0 - std::exp (-1.0 / (0.03 * sr)));
    searchLength = (int) std::lround (searchSeconds * sr);
    correlationLength = std::max (8, (int) std::lround (correlationSeconds * sr));
    // The coarse pass looks at about 11 kHz whatever the rate; the fine pass covers its gaps.
    coarseStep = std::clamp ((int) std::lround (sr / 11025.0), 1, maxCoarseStep);

    // Room for twice the grain: the longest delay plus the stretch a search compares lies well
    // inside, and a power of two lets a negative index wrap with the mask.
    // With a fixed latency the slack is trimmed to 8 samples, so the longer delays still fit a
    // line of 4,096 samples at 44.1 and 48 kHz (8,192 at 96 kHz).
    const double slack = latency > 0 ? 8.0 : 16.0;
    const double needed = slack + std::max (2.0 * grainLength, getMaxDelay() + correlationLength + 2.0);
    int size = 16;
    while (size < (int) needed)
        size <<= 1;

    for (auto& ring : rings)
        ring.assign ((size_t) size, 0.0f);
    analysis.assign ((size_t) size, 0.0f);
    mask = size - 1;

#if TORVELIN_GRAIN_SSE41
    __builtin_cpu_init();
    useSse41 = __builtin_cpu_supports ("sse4.1");
#endif
#if TORVELIN_CURVES_AVX
    __builtin_cpu_init();
    useAvx = __builtin_cpu_supports ("avx");
#endif

    const int coarseLags = searchLength / coarseStep + 1;
    const int coarseLength = correlationLength / coarseStep + 1;
    coarseReference.assign ((size_t) coarseLength, 0.0f);
    coarseCandidates.assign ((size_t) (coarseLags + coarseLength + 4), 0.0f);
    coarseScores.assign ((size_t) coarseLags + 1, 0.0);
    fineReference.assign ((size_t) correlationLength, 0.0f);
    fineCandidates.assign ((size_t) correlationLength + 4, 0.0f);

    clear();
}

void GrainShifter::clear() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (analysis.begin(), analysis.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
    for (int k = 0; k < numTaps; ++k)
    {
        delay[k] = 1.0;
        lastU[k] = grainPhase (k);
    }
    lastRestarted = 0;
    fastEnergy = slowEnergy = 0.0f;
    sinceOnset = refractory;
    frameCount = 0;
    numPendingOnsets = 0;
    crossfadeLeft = 0;
}

TORVELIN_GRAIN_INLINE double GrainShifter::grainPhase (int k) const noexcept
{
    const double p = phase + 0.25 * k;
    return p - std::floor (p);
}

void GrainShifter::write (const float* frame, int channels) noexcept
{
    for (int j = 0; j < channels; ++j)
        rings[j][(size_t) writeIndex] = frame[j];
    analysis[(size_t) writeIndex] = channels == 2 ? 0.5f * (frame[0] + frame[1]) : frame[0];
    writeIndex = (writeIndex + 1) & mask;
}

template <typename Mid>
void GrainShifter::writeStereoRuns (const float* left, const float* right, int n, Mid mid) noexcept
{
    // The frames go in as runs up to the ring's end, each value as writeStereoFrame stores it.
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, mask + 1 - writeIndex);
        std::copy (left + done, left + done + run, rings[0].data() + writeIndex);
        std::copy (right + done, right + done + run, rings[1].data() + writeIndex);
        mid (done, run, analysis.data() + writeIndex);
        writeIndex = (writeIndex + run) & mask;
        done += run;
    }
}

#if TORVELIN_CURVES_AVX
namespace
{
    // writeStereo's run over its first whole eights, each lane the plain loop's values; returns the
    // frames done.
    __attribute__ ((target ("avx"))) int writeRunAvx (float* toLeft, float* toRight, float* toMid, const float* l,
                                                       const float* r, int run) noexcept
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        int i = 0;
        for (; i + 8 <= run; i += 8)
        {
            const __m256 a = _mm256_loadu_ps (l + i), b = _mm256_loadu_ps (r + i);
            _mm256_storeu_ps (toLeft + i, a);
            _mm256_storeu_ps (toRight + i, b);
            _mm256_storeu_ps (toMid + i, _mm256_mul_ps (half, _mm256_add_ps (a, b)));
        }
        return i;
    }
}
#endif

void GrainShifter::writeStereo (const float* left, const float* right, int n) noexcept
{
    // One pass over the frames: each run's two lines and its mono line side by side.
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, mask + 1 - writeIndex);
        float* toLeft = rings[0].data() + writeIndex;
        float* toRight = rings[1].data() + writeIndex;
        float* toMid = analysis.data() + writeIndex;
        const float* l = left + done;
        const float* r = right + done;
        int i = 0;
#if TORVELIN_CURVES_AVX
        if (useAvx)
            i = writeRunAvx (toLeft, toRight, toMid, l, r, run);
#endif
        for (; i < run; ++i)
        {
            const float a = l[i], b = r[i];
            toLeft[i] = a;
            toRight[i] = b;
            toMid[i] = 0.5f * (a + b);
        }
        writeIndex = (writeIndex + run) & mask;
        done += run;
    }
}

void GrainShifter::writeStereo (const float* left, const float* right, const float* mid, int n) noexcept
{
    writeStereoRuns (left, right, n, [mid] (int from, int run, float* out) { std::copy (mid + from, mid + from + run, out); });
}

void GrainShifter::restart (int k) noexcept
{
    int reference = lastRestarted;
    if (reference == k)
        reference = (k + 3) % numTaps; // the grain that started a quarter before
    const double d = delay[reference];

    // Carry on along the path the newest grain reads, as long as a whole grain fits on it; otherwise
    // jump back (up) or forward (down) to the start of the usable span, by the lag at which the
    // signal there best matches what the path reads now.
    if (ratio > 1.0)
    {
        const double start = (ratio - 1.0) * grainLength + spanStart();
        delay[k] = d >= start ? d : start + alignedExtra (d, start);
    }
    else if (ratio < 1.0)
    {
        const double start = spanStart();
        delay[k] = d <= start + searchLength + 1.0 ? d : start + alignedExtra (d, start);
    }
    else
    {
        delay[k] = d;
    }
    lastRestarted = k;
}

#if TORVELIN_GRAIN_SSE41
// The frame's nine floors in one instruction each where the processor has SSE4.1 (the baseline
// x86-64 floor is a dozen); floor is exact, so every value is the same.
__attribute__ ((target ("sse4.1"))) void GrainShifter::processSse41 (float* frame, int channels) noexcept
{
    // A stereo frame with its channel count fixed, so the per-channel loops unroll.
    if (channels == 2)
        processFrame (frame, 2);
    else
        processFrame (frame, channels);
}
#endif

#if TORVELIN_GRAIN_SSE41
// processStereoRuns with each frame's grain arithmetic two lanes at a time: the four delays and
// grain phases as two pairs of doubles, and the four reads with both channels side by side (left
// in lane 0). Each lane does the scalar form's operations in its order (std::clamp (v, lo, hi) is
// max (lo, min (hi, v)) to the bit, NaN included; floor is exact), so every sample and delay is
// the same to the bit. Restarts, onsets and crossfades, which are rare, take the scalar code.
__attribute__ ((target ("sse4.1"))) void GrainShifter::processStereoSse41 (float* left, float* right, int n) noexcept
{
    constexpr int run = 64;
    double phaseRuns[2][run];
    float weights[run][numTaps];
    const __m128d drift = _mm_set1_pd (1.0 - ratio);
    const __m128d shortest = _mm_set1_pd (1.0), longest = _mm_set1_pd (getMaxDelay());
    const __m128d quarters01 = _mm_setr_pd (0.0, 0.25), quarters23 = _mm_setr_pd (0.5, 0.75);
    float* const ringL = rings[0].data();
    float* const ringR = rings[1].data();
    float* const mono = analysis.data();

    // The frames' chains from one to the next held in registers: the delays, the grains' last
    // phases and the onset follower (the members are written before the rare calls that use them
    // and after the last frame).
    __m128d d01 = _mm_loadu_pd (delay), d23 = _mm_loadu_pd (delay + 2);
    __m128d lastU01 = _mm_loadu_pd (lastU), lastU23 = _mm_loadu_pd (lastU + 2);
    float fast = fastEnergy, slow = slowEnergy;
    int since = sinceOnset;
    auto storeGrains = [&]
    {
        _mm_storeu_pd (delay, d01);
        _mm_storeu_pd (delay + 2, d23);
        _mm_storeu_pd (lastU, lastU01);
        _mm_storeu_pd (lastU + 2, lastU23);
    };
    auto loadDelays = [&]
    {
        d01 = _mm_loadu_pd (delay);
        d23 = _mm_loadu_pd (delay + 2);
    };

    // The phase of each frame (the one other chain from frame to frame), a run ahead: the next
    // run's phases step along inside this run's frame loop.
    double p = phase;
    double* phases = phaseRuns[0];
    double* nextPhases = phaseRuns[1];
    for (int i = 0; i < std::min (run, n); ++i)
    {
        p += phaseStep;
        p -= std::floor (p);
        phases[i] = p;
    }

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        const int nextCount = std::max (0, std::min (run, n - start - count));
        windowWeightsOfRunOn (useAvx, phases, weights, count);

        for (int i = 0; i < count; ++i)
        {
            if (i < nextCount)
            {
                p += phaseStep;
                p -= std::floor (p);
                nextPhases[i] = p;
            }

            const float xl = left[start + i], xr = right[start + i];
            ringL[writeIndex] = xl;
            ringR[writeIndex] = xr;
            const float m = 0.5f * (xl + xr);
            mono[writeIndex] = m;
            phase = phases[i];

            d01 = _mm_max_pd (shortest, _mm_min_pd (longest, _mm_add_pd (d01, drift)));
            d23 = _mm_max_pd (shortest, _mm_min_pd (longest, _mm_add_pd (d23, drift)));

            const __m128d phase2 = _mm_set1_pd (phase);
            const __m128d p01 = _mm_add_pd (phase2, quarters01), p23 = _mm_add_pd (phase2, quarters23);
            const __m128d u01 = _mm_sub_pd (p01, _mm_floor_pd (p01)), u23 = _mm_sub_pd (p23, _mm_floor_pd (p23));
            const int restarts = _mm_movemask_pd (_mm_cmplt_pd (u01, lastU01)) | (_mm_movemask_pd (_mm_cmplt_pd (u23, lastU23)) << 2);
            if (restarts != 0)
            {
                storeGrains();
                for (int k = 0; k < numTaps; ++k)
                    if ((restarts >> k) & 1)
                        restart (k);
                loadDelays();
            }
            lastU01 = u01;
            lastU23 = u23;

            if (latency > 0)
            {
                detectOnset (m, fast, slow, since);
                if (crossfadeLeft > 0)
                    for (int k = 0; k < numTaps; ++k)
                        fadingDelay[k] = std::clamp (fadingDelay[k] + (1.0 - ratio), 1.0, getMaxDelay());
                if (numPendingOnsets > 0 && pendingOnsets[0] <= frameCount)
                {
                    storeGrains();
                    realignOnOnset();
                    loadDelays();
                }
            }

            // The four grains' reads, both channels in one register.
            const __m128d at = _mm_set1_pd ((double) writeIndex);
            const __m128d r01 = _mm_sub_pd (at, d01), r23 = _mm_sub_pd (at, d23);
            const __m128d f01 = _mm_floor_pd (r01), f23 = _mm_floor_pd (r23);
            alignas (16) int32_t base[4];
            alignas (16) float frac[4];
            _mm_store_si128 ((__m128i*) base, _mm_and_si128 (_mm_unpacklo_epi64 (_mm_cvttpd_epi32 (f01), _mm_cvttpd_epi32 (f23)),
                                                             _mm_set1_epi32 (mask)));
            _mm_store_ps (frac, _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (r01, f01)), _mm_cvtpd_ps (_mm_sub_pd (r23, f23))));
            __m128 sum = _mm_setzero_ps();
            for (int k = 0; k < numTaps; ++k)
            {
                const int b = base[k];
                const int b1 = (b + 1) & mask;
                const __m128 lo = _mm_unpacklo_ps (_mm_load_ss (ringL + b), _mm_load_ss (ringR + b));
                const __m128 hi = _mm_unpacklo_ps (_mm_load_ss (ringL + b1), _mm_load_ss (ringR + b1));
                const __m128 a = _mm_set1_ps (frac[k]);
                const __m128 tap = _mm_add_ps (_mm_mul_ps (a, hi), _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), a), lo));
                sum = _mm_add_ps (sum, _mm_mul_ps (tap, _mm_set1_ps (weights[i][k])));
            }
            alignas (16) float out[4];
            _mm_store_ps (out, _mm_mul_ps (_mm_set1_ps (0.5f), sum));
            float frame[2] = { out[0], out[1] };

            if (crossfadeLeft > 0)
            {
                float fading[2];
                readGrains (fadingDelay, weights[i], fading, 2);
                const float v = 1.0f - (float) crossfadeLeft / (float) (crossfadeLength + 1);
                for (int j = 0; j < 2; ++j)
                    frame[j] = v * frame[j] + (1.0f - v) * fading[j];
                --crossfadeLeft;
            }

            left[start + i] = frame[0];
            right[start + i] = frame[1];
            writeIndex = (writeIndex + 1) & mask;
            ++frameCount;
        }
        std::swap (phases, nextPhases);
    }

    storeGrains();
    fastEnergy = fast;
    slowEnergy = slow;
    sinceOnset = since;
}
#endif

void GrainShifter::processStereo (float* left, float* right, int n) noexcept
{
#if TORVELIN_GRAIN_SSE41
    if (useSse41)
    {
        processStereoSse41 (left, right, n);
        return;
    }
#endif
    processStereoRuns (left, right, n);
}

TORVELIN_GRAIN_INLINE void GrainShifter::processStereoRuns (float* left, float* right, int n) noexcept
{
    // Short runs: the phases first (the one chain from frame to frame), then every frame's window
    // weights (independent of each other, so their polynomials overlap), then the frames.
    constexpr int run = 64;
    double phases[run];
    float weights[run][numTaps];
    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        double p = phase;
        for (int i = 0; i < count; ++i)
        {
            p += phaseStep;
            p -= std::floor (p);
            phases[i] = p;
        }
        windowWeightsOfRunOn (useAvx, phases, weights, count);

        for (int i = 0; i < count; ++i)
        {
            float frame[2] = { left[start + i], right[start + i] };
            processFrameAt (frame, 2, phases[i], weights[i]);
            left[start + i] = frame[0];
            right[start + i] = frame[1];
        }
    }
}

void GrainShifter::process (float* frame, int channels) noexcept
{
#if TORVELIN_GRAIN_SSE41
    if (useSse41)
    {
        processSse41 (frame, channels);
        return;
    }
#endif
    if (channels == 2)
        processFrame (frame, 2);
    else
        processFrame (frame, channels);
}

TORVELIN_GRAIN_INLINE void GrainShifter::detectOnset (float monoInput, float& fast, float& slow, int& since) noexcept
{
    // A rise of the 1 ms energy above four times the 30 ms energy (from silence, the first sample
    // that is not) is an onset; one grain passes before the next can be found.
    const float e = monoInput * monoInput;
    fast += (e - fast) * fastCoefficient;
    const bool onset = since >= refractory && fast > 4.0f * slow + 1.0e-9f;
    slow += (e - slow) * slowCoefficient;
    if (since < refractory)
        ++since;

    if (onset && numPendingOnsets < maxPendingOnsets)
    {
        // Due a crossfade before the onset reaches the output at the latency.
        pendingOnsets[numPendingOnsets++] = frameCount + latency - crossfadeLength;
        since = 0;
    }
}

TORVELIN_GRAIN_INLINE void GrainShifter::readGrains (const double* delays, const float* weight, float* out, int channels) const noexcept
{
    int32_t base[numTaps];
    float frac[numTaps];
    for (int k = 0; k < numTaps; ++k)
    {
        const double r = (double) writeIndex - delays[k];
        const double flo = std::floor (r);
        base[k] = (int32_t) (int64_t) flo;
        frac[k] = (float) (r - flo);
    }

    for (int j = 0; j < channels; ++j)
    {
        const float* ring = rings[j].data();
        float sum = 0.0f;
        for (int k = 0; k < numTaps; ++k)
        {
            const float a = frac[k];
            const float tap = a * ring[(base[k] + 1) & mask] + (1.0f - a) * ring[base[k] & mask];
            sum += tap * weight[k];
        }
        // In-phase grains add up to twice the input.
        out[j] = 0.5f * sum;
    }
}

TORVELIN_GRAIN_INLINE void GrainShifter::processFrame (float* frame, int channels) noexcept
{
    double p = phase + phaseStep;
    p -= std::floor (p);
    const auto sc = mix::curves::sinTurnsPair (p + 0.25, p);
    float weight[numTaps];
    windowWeights (sc.a, sc.b, weight);
    processFrameAt (frame, channels, p, weight);
}

TORVELIN_GRAIN_INLINE void GrainShifter::processFrameAt (float* frame, int channels, double newPhase, const float* weight) noexcept
{
    for (int j = 0; j < channels; ++j)
        rings[j][(size_t) writeIndex] = frame[j];
    analysis[(size_t) writeIndex] = channels == 2 ? 0.5f * (frame[0] + frame[1]) : frame[0];

    phase = newPhase;

    // Every path reads at the ratio. A grain started before the ratio rose may run into the write
    // position before its window ends; it waits there rather than read what is not written yet.
    const double drift = 1.0 - ratio;
    const double longest = getMaxDelay();
    for (int k = 0; k < numTaps; ++k)
        delay[k] = std::clamp (delay[k] + drift, 1.0, longest);

    for (int k = 0; k < numTaps; ++k)
    {
        const double u = grainPhase (k);
        if (u < lastU[k]) // a new grain: its window is zero here, so its delay may jump unheard
            restart (k);
        lastU[k] = u;
    }

    if (latency > 0)
    {
        detectOnset (analysis[(size_t) writeIndex], fastEnergy, slowEnergy, sinceOnset);
        if (crossfadeLeft > 0)
            for (int k = 0; k < numTaps; ++k)
                fadingDelay[k] = std::clamp (fadingDelay[k] + drift, 1.0, longest);
        if (numPendingOnsets > 0 && pendingOnsets[0] <= frameCount)
            realignOnOnset();
    }

    readGrains (delay, weight, frame, channels);

    if (crossfadeLeft > 0)
    {
        // The grains as they were before an onset's realignment fade out under the new path.
        float fading[2];
        readGrains (fadingDelay, weight, fading, channels);
        const float v = 1.0f - (float) crossfadeLeft / (float) (crossfadeLength + 1);
        for (int j = 0; j < channels; ++j)
            frame[j] = v * frame[j] + (1.0f - v) * fading[j];
        --crossfadeLeft;
    }

    writeIndex = (writeIndex + 1) & mask;
    ++frameCount;
}

void GrainShifter::realignOnOnset() noexcept
{
    for (int i = 1; i < numPendingOnsets; ++i)
        pendingOnsets[i - 1] = pendingOnsets[i];
    --numPendingOnsets;

    // One path for every grain, placed so that it reads the onset exactly the latency after it
    // came in, at the end of the crossfade from the grains before. Those all read older input
    // (they start at least the latency behind), so nothing of the onset has sounded yet.
    const double onsetDelay = std::clamp ((double) latency + (ratio - 1.0) * crossfadeLength, 1.0, getMaxDelay());
    int newest = 0;
    for (int k = 0; k < numTaps; ++k)
    {
        fadingDelay[k] = delay[k];
        delay[k] = onsetDelay;
        if (lastU[k] < lastU[newest])
            newest = k;
    }
    lastRestarted = newest;
    crossfadeLeft = crossfadeLength;
}

void GrainShifter::realign() noexcept
{
    // Every grain onto one path at the start of the usable span: in phase from the first sample.
    const double start = ratio > 1.0 ? (ratio - 1.0) * grainLength + spanStart() : spanStart();
    numPendingOnsets = 0;
    crossfadeLeft = 0;
    int newest = 0;
    for (int k = 0; k < numTaps; ++k)
    {
        delay[k] = start;
        lastU[k] = grainPhase (k);
        if (lastU[k] < lastU[newest])
            newest = k;
    }
    lastRestarted = newest;
}

double GrainShifter::correlationAt (int referenceBase, int candidateBase, int step) const noexcept
{
    const float* a = analysis.data();
    float cross = 0.0f, energy = 1.0e-20f;
    for (int j = 0; j < correlationLength; j += step)
    {
        const float r = a[(referenceBase - j) & mask];
        const float c = a[(candidateBase - j) & mask];
        cross += r * c;
        energy += c * c;
    }
    return cross / std::sqrt (energy);
}

#if TORVELIN_GRAIN_SSE
namespace
{
    // Four lags' normalised correlations side by side: lane L compares reference[j] with
    // candidates[L + j], adding its products in correlationAt's order with plain multiplies and
    // adds (the same bits as one lag at a time). give (lane, score) takes each score.
    template <typename Give>
    inline void scoresOfFourLags (const float* reference, const float* candidates, int length, Give&& give) noexcept
    {
        __m128 cross = _mm_setzero_ps(), energy = _mm_set1_ps (1.0e-20f);
        for (int j = 0; j < length; ++j)
        {
            const __m128 c = _mm_loadu_ps (candidates + j);
            cross = _mm_add_ps (cross, _mm_mul_ps (_mm_set1_ps (reference[j]), c));
            energy = _mm_add_ps (energy, _mm_mul_ps (c, c));
        }
        float crossLanes[4], energyLanes[4];
        _mm_storeu_ps (crossLanes, cross);
        _mm_storeu_ps (energyLanes, energy);
        for (int lane = 0; lane < 4; ++lane)
            give (lane, crossLanes[lane] / std::sqrt (energyLanes[lane]));
    }
}
#endif

void GrainShifter::coarseScoresFor (int referenceBase, int startBase, int numLags) noexcept
{
    // Lag m * step compares sample referenceBase - step * j with startBase - step * (m + j), so
    // both sit on one lattice of every step-th sample: gather them once, then run four lags to a
    // register. Each lane adds its products in correlationAt's order with plain multiplies and
    // adds, so every score is the same to the bit.
    const int step = coarseStep;
    const float* a = analysis.data();
    int length = 0;
    for (int j = 0; j < correlationLength; j += step)
        coarseReference[(size_t) length++] = a[(referenceBase - j) & mask];
    float* candidates = coarseCandidates.data(); // candidates[i] = sample startBase - step * i
    for (int i = 0; i <= numLags + length; ++i)
        candidates[i] = a[(startBase - step * i) & mask];

    const float* r = coarseReference.data();
    int m = 1;
#if TORVELIN_CURVES_AVX
    if (useAvx)
        m = coarseScoresAvx (r, candidates, length, numLags, coarseScores.data());
#endif
#if TORVELIN_GRAIN_SSE
    for (; m + 3 <= numLags; m += 4)
        scoresOfFourLags (r, candidates + m, length, [&] (int lane, float score) { coarseScores[(size_t) (m + lane)] = score; });
#endif
    for (; m <= numLags; ++m)
    {
        float cross = 0.0f, energy = 1.0e-20f;
        for (int j = 0; j < length; ++j)
        {
            const float c = candidates[m + j];
            cross += r[j] * c;
            energy += c * c;
        }
        coarseScores[(size_t) m] = cross / std::sqrt (energy);
    }
}

void GrainShifter::fineScoresOfFour (int referenceBase, int startBase, int firstLag, double* scores) noexcept
{
    // Lag firstLag + L compares sample referenceBase - j with startBase - firstLag - (L + j): with
    // the candidates in a row, lane L of the load at j is its sample. Each lane adds its products
    // in correlationAt's order with plain multiplies and adds, so every score is the same to the bit.
    const float* a = analysis.data();
    float* const r = fineReference.data();
    float* const c = fineCandidates.data();
    for (int j = 0; j < correlationLength; ++j)
        r[j] = a[(referenceBase - j) & mask];
    for (int t = 0; t < correlationLength + 3; ++t)
        c[t] = a[(startBase - firstLag - t) & mask];
#if TORVELIN_GRAIN_SSE
    scoresOfFourLags (r, c, correlationLength, [scores] (int lane, float score) { scores[lane] = score; });
#else
    for (int lane = 0; lane < 4; ++lane)
        scores[lane] = correlationAt (referenceBase, startBase - firstLag - lane, 1);
#endif
}

double GrainShifter::alignedExtra (double referenceDelay, double startDelay) noexcept
{
    const int referenceRound = (int) std::lround (referenceDelay);
    const int startRound = (int) std::lround (startDelay);
    const int referenceBase = writeIndex - referenceRound;
    const int startBase = writeIndex - startRound;

    float referenceEnergy = 0.0f;
    for (int j = 0; j < correlationLength; j += coarseStep)
    {
        const float r = analysis[(size_t) ((referenceBase - j) & mask)];
        referenceEnergy += r * r;
    }
    if (referenceEnergy < 1.0e-12f)
        return 0.0; // silence: nothing to line up with

    // Coarse pass over every coarseStep-th lag and sample, kept a step inside the range so that the
    // fine pass can reach the peak on both sides.
    int bestLag = coarseStep;
    double bestScore = -1.0e30;
    const int numLags = (searchLength - coarseStep) / coarseStep; // lags coarseStep, 2 coarseStep, ...
    coarseScoresFor (referenceBase, startBase, numLags);
    for (int m = 1; m <= numLags; ++m)
    {
        const double score = coarseScores[(size_t) m];
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = m * coarseStep;
        }
    }

    // Fine pass on every sample: climb from the coarse best to the nearest peak, then a parabola
    // through it.
    auto fine = [&] (int e) { return correlationAt (referenceBase, startBase - e, 1); };
    double around[4]; // bestLag - 1 ... bestLag + 2
    fineScoresOfFour (referenceBase, startBase, bestLag - 1, around);
    double sm = around[0], s0 = around[1], sp = around[2];
    for (int guard = 0; guard < 4 * coarseStep; ++guard)
    {
        if (sp > s0 && bestLag + 2 <= searchLength)
        {
            sm = s0;
            s0 = sp;
            sp = fine (++bestLag + 1);
        }
        else if (sm > s0 && bestLag - 2 >= 0)
        {
            sp = s0;
            s0 = sm;
            sm = fine (--bestLag - 1);
        }
        else
        {
            break;
        }
    }

    double lag = bestLag;
    const double denominator = sm - 2.0 * s0 + sp;
    if (denominator < 0.0)
        lag += std::clamp (0.5 * (sm - sp) / denominator, -0.5, 0.5);

    // The candidate stretch that matched starts lag samples behind the rounded start; keep the
    // reference's fractional position so the two read the same phase.
    const double offset = lag + (referenceDelay - referenceRound) + (startRound - startDelay);
    return std::clamp (offset, 0.0, (double) searchLength + 1.0);
}

} // namespace torvelin
