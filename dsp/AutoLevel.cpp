#include "dsp/AutoLevel.h"
#include "dsp/DspPrimitives.h"

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
#endif

namespace torvelin
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // A rate of 0 or less would turn every time constant into a division by zero; the audio road
    // runs such a processor at 44.1 kHz, so the measures do too.
    inline double usableRate (double sr) noexcept { return sr > 0.0 ? sr : 44100.0; }

    // 3 dB, in single precision like the rest of the ceiling's constants.
    const float threeDb = std::pow (10.0f, 0.15f);

 // Where the processor has AVX, the guard's outputs go eight samples a step. (Not on Windows,
 // whose compilers do not keep the stack aligned for spilled AVX registers.)
 #if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
  #define TORVELIN_LEVEL_AVX 1
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    // GuardRun::outputs over the first whole eights of the chunk, lane by lane its operations in
    // its order (gained inputs, their mid, the width times the high); returns the samples done.
    __attribute__ ((target ("avx"))) int guardOutputsAvx (float* left, float* right, int m, const float* high, const float* w,
                                                           float g) noexcept
    {
        const __m256 half = _mm256_set1_ps (0.5f), gain = _mm256_set1_ps (g);
        const bool unity = g == 1.0f;
        int i = 0;
        for (; i + 8 <= m; i += 8)
        {
            __m256 l = _mm256_loadu_ps (left + i), r = _mm256_loadu_ps (right + i);
            if (! unity)
            {
                l = _mm256_mul_ps (l, gain);
                r = _mm256_mul_ps (r, gain);
            }
            const __m256 mid = _mm256_mul_ps (_mm256_add_ps (l, r), half);
            const __m256 wh = _mm256_mul_ps (_mm256_loadu_ps (w + i), _mm256_loadu_ps (high + i));
            _mm256_storeu_ps (left + i, _mm256_add_ps (mid, wh));
            _mm256_storeu_ps (right + i, _mm256_sub_ps (mid, wh));
        }
        return i;
    }
 #else
  #define TORVELIN_LEVEL_AVX 0
 #endif
}

double AutoLevel::meanSquare (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
{
    return meanSquare (chunk, numSamples, sumOfSquares (chunk, numSamples));
}

double AutoLevel::sumOfSquares (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
{
    const int channels = chunk.getNumChannels();
    const int n = juce::jmin (numSamples, chunk.getNumSamples());
    if (channels <= 0 || n <= 0)
        return 0.0;

    double sum = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* d = chunk.getReadPointer (ch);
        int i = 0;
#if defined (__SSE2__) || defined (_M_X64)
        // Four squares at a time, added one by one in the same order.
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (d + i);
            const __m128d low = _mm_cvtps_pd (v), high = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            const __m128d a = _mm_mul_pd (low, low), b = _mm_mul_pd (high, high);
            sum += _mm_cvtsd_f64 (a);
            sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (a, a));
            sum += _mm_cvtsd_f64 (b);
            sum += _mm_cvtsd_f64 (_mm_unpackhi_pd (b, b));
        }
#endif
        for (; i < n; ++i)
            sum += (double) d[i] * (double) d[i];
    }
    return sum;
}

double AutoLevel::meanSquare (const juce::AudioBuffer<float>& chunk, int numSamples, double sumOfSquares) noexcept
{
    const int channels = chunk.getNumChannels();
    const int n = juce::jmin (numSamples, chunk.getNumSamples());
    if (channels <= 0 || n <= 0)
        return 0.0;
    return sumOfSquares / ((double) n * (double) channels);
}

void AutoLevel::prepare (double sr) noexcept
{
    sampleRate = usableRate (sr);
    inputMeanSquare = 0.0;
    lastInputMeanSquare = 0.0;
    outputMeanSquare = 0.0;
    inputPeak = 0.0;
    gain = 1.0;
    sideLow = 0.0f;
    midEnergy = 0.0f;
    sideEnergy = 0.0f;
    width = 1.0f;
    lastGuardSettled = false;
    sideLowCoef = (float) (1.0 - std::exp (-twoPi * 120.0 / sampleRate));
    energyCoef = smoothingCoefficient (0.3, sampleRate);
}

double AutoLevel::trackInput (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
{
    return trackMeanSquare (meanSquare (chunk, numSamples), numSamples);
}

double AutoLevel::trackInput (const juce::AudioBuffer<float>& chunk, int numSamples, double sumOfSquares) noexcept
{
    return trackMeanSquare (meanSquare (chunk, numSamples, sumOfSquares), numSamples);
}

double AutoLevel::trackMeanSquare (double m, int numSamples) noexcept
{
    lastInputMeanSquare = m;

    const double a = std::exp (-(double) numSamples / (0.4 * sampleRate));
    inputMeanSquare = (1.0 - a) * m + a * inputMeanSquare;
    inputPeak = juce::jmax (inputPeak * std::exp (-(double) numSamples / (3.0 * sampleRate)), inputMeanSquare);
    return inputPeak;
}

void AutoLevel::process (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry) noexcept
{
    levelChunk (chunk, numSamples, outGain, abDry, meanSquare (chunk, numSamples));
}

void AutoLevel::process (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry, double sumOfSquares) noexcept
{
    levelChunk (chunk, numSamples, outGain, abDry, meanSquare (chunk, numSamples, sumOfSquares));
}

AutoLevel::Plan AutoLevel::plan (int channels, int numSamples, float outGain, bool abDry, double chunkMeanSquare) const noexcept
{
    Plan p {};
    const double a = std::exp (-(double) numSamples / (0.4 * sampleRate));
    p.outputMeanSquare = (1.0 - a) * chunkMeanSquare + a * outputMeanSquare;

    const double g = (double) outGain;
    const double ceiling = std::sqrt (inputPeak) * (double) threeDb * g;
    const double out = std::sqrt (p.outputMeanSquare);

    double target = 1.0;
    if (! abDry && out > ceiling && out > ceilingFloor)
        target = juce::jmax (ceilingFloor, ceiling) / out;

    if (enabled && ! abDry && out < ceiling
        && inputMeanSquare > 1e-5 && lastInputMeanSquare > 1e-6 && out > 1e-5)
    {
        const double lift = std::sqrt (inputMeanSquare) * 0.398 * g;
        if (lift > out)
            target = juce::jmin (lift / out, maxLift);
    }
    p.target = target;

    // Falls fast (0.15 s) so a loud output is caught quickly, rises slowly (1.5 s).
    const double tau = gain > target ? 0.15 : 1.5;
    p.k = 1.0 - std::exp (-1.0 / (tau * sampleRate));

    p.guardWidth = enabled && ! abDry && channels == 2;
    // A gain whose step leaves it where it is stays there for the chunk.
    p.gainSettled = settlesAt (gain, target, p.k);
    return p;
}

void AutoLevel::followersInto (GuardRun& run) const noexcept
{
    run.low = sideLow;
    run.midE = midEnergy;
    run.sideE = sideEnergy;
    run.width = width;
    run.lowCoef = sideLowCoef;
    run.energyCoef = energyCoef;
    run.fallCoef = 4.0f * energyCoef; // the guard's own product, once
    run.gain = (float) gain;
}

void AutoLevel::followersFrom (const GuardRun& run) noexcept
{
    sideLow = run.low;
    midEnergy = run.midE;
    sideEnergy = run.sideE;
    width = run.width;
}

bool AutoLevel::startGuardRun (GuardRun& run, int numChannels, bool abDry) const noexcept
{
    if (! (lastGuardSettled && enabled && ! abDry && numChannels == 2))
        return false;
    followersInto (run);
    run.done = false;
    return true;
}

bool AutoLevel::finishGuardRun (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry, double sumOfSquares,
                                const GuardRun& run) noexcept
{
    const int n = juce::jmin (numSamples, chunk.getNumSamples());
    const int channels = chunk.getNumChannels();
    if (! run.done || channels != 2 || n <= 0)
        return false;
    const Plan p = plan (channels, numSamples, outGain, abDry, meanSquare (chunk, numSamples, sumOfSquares));
    // The run started from this gain; a gain that moves (or a width left alone) takes the
    // guard's own path.
    if (! (p.gainSettled && p.guardWidth) || run.gain != (float) gain)
        return false;

    outputMeanSquare = p.outputMeanSquare;
    lastGuardSettled = true;
    float* left = chunk.getWritePointer (0);
    float* right = chunk.getWritePointer (1);
    int done = 0;
#if TORVELIN_LEVEL_AVX
    if (processorHasAvx)
        done = guardOutputsAvx (left, right, n, run.highs, run.widths, run.gain);
#endif
    run.outputs (left + done, right + done, n - done, run.highs + done, run.widths + done);
    followersFrom (run);
    return true;
}

void AutoLevel::levelChunk (juce::AudioBuffer<float>& chunk, int numSamples, float outGain, bool abDry, double chunkMeanSquare) noexcept
{
    const int n = juce::jmin (numSamples, chunk.getNumSamples());
    const int channels = chunk.getNumChannels();

    const Plan p = plan (channels, numSamples, outGain, abDry, chunkMeanSquare);
    outputMeanSquare = p.outputMeanSquare;
    const double target = p.target, k = p.k;
    const bool guardWidth = p.guardWidth;
    float* const* data = chunk.getArrayOfWritePointers();
    float* left = channels > 0 ? data[0] : nullptr;
    float* right = channels > 1 ? data[1] : nullptr;

    const bool gainSettled = p.gainSettled;
    lastGuardSettled = gainSettled && guardWidth;

    // The followers stay in registers for the chunk (the same arithmetic, sample by sample).
    double level = gain;
    float low = sideLow, midE = midEnergy, sideE = sideEnergy, w0 = width;
    const float lowCoef = sideLowCoef, eCoef = energyCoef;
    auto guard = [&] (int i)
    {
        const float l = left[i];
        const float r = right[i];
        const float s = (l - r) * 0.5f;
        low += (s - low) * lowCoef;
        const float m = (l + r) * 0.5f;
        midE += (m * m - midE) * eCoef;
        const float h = s - low;
        sideE += (h * h - sideE) * eCoef;

        const float w = sideE > 1.5f * midE + 1e-12f ? std::sqrt (1.5f * midE / sideE) : 1.0f;
        w0 += (w - w0) * (w0 > w ? 4.0f * eCoef : eCoef);

        left[i] = m + w0 * h;
        right[i] = m - w0 * h;
    };

    if (gainSettled && guardWidth)
    {
        // The gain holds for the chunk and the guard applies it. Its followers step sample by
        // sample; the mid and side signals before them and the outputs after them take a piece
        // of the chunk at a time, each value with the guard's own arithmetic.
        GuardRun run;
        followersInto (run);
        constexpr int piece = 256;
        alignas (16) float side[piece], midSquare[piece], high[piece], widths[piece];
        run.highs = high;
        run.widths = widths;
        for (int from = 0; from < n; from += piece)
        {
            const int m = juce::jmin (piece, n - from);
            run.inputs (left + from, right + from, m, side, midSquare);
            for (int i = 0; i < m; ++i)
                run.step (i, side[i], midSquare[i]);
            run.outputs (left + from, right + from, m, high, widths);
        }
        low = run.low;
        midE = run.midE;
        sideE = run.sideE;
        w0 = run.width;
    }
    else if (gainSettled)
    {
        // A gain whose step leaves it where it is stays there for the chunk: one factor for
        // every sample (none at all when it is 1), and the width is not guarded.
        const float gi = (float) gain;
        if (gi != 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (data[ch], gi, n);
    }
    else
        for (int i = 0; i < n; ++i)
        {
            level += (target - level) * k;
            const float gi = (float) level;
            for (int ch = 0; ch < channels; ++ch)
                data[ch][i] *= gi;
            if (guardWidth)
                guard (i);
        }
    gain = level;
    sideLow = low;
    midEnergy = midE;
    sideEnergy = sideE;
    width = w0;
}

} // namespace torvelin
