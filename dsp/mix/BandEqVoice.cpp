#include "dsp/mix/BandEqualiser.h"
#include "dsp/DspPrimitives.h"
#include "dsp/mix/FastCurves.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// What follows the bands: the solo band's pass, the EQ model's colour and the output gain and
// clamp.

namespace torvelin::mix
{

namespace
{
    // The tube colour of one or two channels, both curves in one call: the asymmetric curve with
    // unit slope at 0, then a DC blocker for the offset it makes. `a` and `b` are read and
    // replaced; `b` and its state only when `both`.
    const double tubeBias = std::tanh (0.261);
    constexpr double tubeWidth = 1.45;

    template <typename ColourState>
    inline float tubeBlockDc (ColourState& state, double x, double curve) noexcept
    {
        const double y = x + 0.18 * (curve - x);
        const double out = y - state.tubePrevShaped + 0.9995 * state.tubePrevOut;
        state.tubePrevShaped = y;
        state.tubePrevOut = out;
        return (float) out;
    }

#if TORVELIN_EQ_FIR_AVX
    // The four-value curves::biasedCurvePair (a, b, width, bias) on two samples of both channels at
    // once, lanes (l0, r0, l1, r1): its tanh lane for lane, and the same division by the scale, so
    // every lane has the bits of the two-value form.
    __attribute__ ((target ("avx")))
    inline __m256d biasedCurveQuad (__m256d x, double width, double bias, double scale) noexcept
    {
        const __m256d t = curves::tanhLanesAvx (_mm256_mul_pd (_mm256_add_pd (x, _mm256_set1_pd (0.18)), _mm256_set1_pd (width)));
        return _mm256_div_pd (_mm256_sub_pd (t, _mm256_set1_pd (bias)), _mm256_set1_pd (scale));
    }

    // The curves of samples [0, numSamples & ~1) into `shaped` as (l0, r0, l1, r1, ...).
    __attribute__ ((target ("avx"), optimize ("fp-contract=off")))
    void biasedCurvesAvx (const float* bandL, const float* bandR, double* shaped, int numSamples,
                          double width, double bias, double scale) noexcept
    {
        for (int j = 0; j + 2 <= numSamples; j += 2)
        {
            const __m256d x = _mm256_set_pd (bandR[j + 1], bandL[j + 1], bandR[j], bandL[j]);
            _mm256_storeu_pd (shaped + 2 * j, biasedCurveQuad (x, width, bias, scale));
        }
    }
#endif

    template <typename ColourState>
    inline void tubeColour (ColourState& stateA, ColourState& stateB, float& a, float& b, bool both) noexcept
    {
        const double xa = a, xb = b;
        const auto shaped = curves::biasedCurvePair (xa, xb, tubeWidth, tubeBias);
        a = tubeBlockDc (stateA, xa, shaped.a);
        if (both)
            b = tubeBlockDc (stateB, xb, shaped.b);
    }
}

float BandEq::colour (float x, int channel) noexcept
{
    auto& c = colourState[(size_t) channel];
    switch ((EqModel) current.model)
    {
        case EqModel::tube:
        {
            // Asymmetric curve with unit slope at 0, then a DC blocker for the offset it makes.
            float out = x, unused = 0.0f;
            tubeColour (c, c, out, unused, false);
            return out;
        }
        case EqModel::console:
        {
            // Saturates the low band only.
            const double low = runBiquad (consoleLowPass, c.console.data(), x);
            const double y = x + 0.44 * (std::tanh (1.8 * low) / 1.8 - low);
            return (float) (y + 0.05 * (std::tanh (y) - y));
        }
        case EqModel::punch:
        {
            const float m = std::abs (x);
            if (m > 0.6f)
                return std::copysign (0.6f + 0.4f * std::tanh ((m - 0.6f) / 0.4f), x);
            return x;
        }
        case EqModel::off:
        case EqModel::clean:
        default:
            return x;
    }
}

void BandEq::voiceSample (float dryL, float dryR, float bandL, float bandR, bool stereo, float& left, float& right) noexcept
{
    if (soloActive)
    {
        left = (float) runBiquad (solo, soloState[0].data(), dryL);
        right = (float) runBiquad (solo, soloState[1].data(), dryR);
    }
    else if (stereo && current.model == (int) EqModel::tube)
    {
        left = bandL;
        right = bandR;
        tubeColour (colourState[0], colourState[1], left, right, true);
    }
    else
    {
        left = colour (bandL, 0);
        right = stereo ? colour (bandR, 1) : left;
    }
}

bool BandEq::outputStage (float& left, float& right) noexcept
{
    const float g = outputGain.getNextValue();
    left *= g;
    right *= g;

    if (! (std::abs (left) < 10000.0f) || ! (std::abs (right) < 10000.0f))
    {
        // The FIR path's delay lines and latency rings carry the bad value too; kept, they would
        // silence the output for the whole filter length.
        clearFilterStates();
        clearConvolution();
        clearRings();
        left = right = 0.0f;
        return false;
    }

    left = std::clamp (left, -64.0f, 64.0f);
    right = std::clamp (right, -64.0f, 64.0f);
    return true;
}

bool BandEq::tubeVoice() const noexcept
{
    return ! soloActive && current.model == (int) EqModel::tube;
}

// The curves do not depend on each other, so they all go first, where the processor overlaps
// them; only the DC blockers run sample after sample. Each value is the arithmetic of tubeColour.
void BandEq::voiceTubeRun (const float* bandL, const float* bandR, float* outL, float* outR, int numSamples) noexcept
{
    jassert (numSamples <= blockLength);
    double shaped[2 * blockLength]; // left and right of each sample
    int j = 0;
#if TORVELIN_EQ_FIR_AVX
    if (firSimd >= 1)
    {
        const double scale = (1.0 - tubeBias * tubeBias) * tubeWidth;
        biasedCurvesAvx (bandL, bandR, shaped, numSamples, tubeWidth, tubeBias, scale);
        j = numSamples & ~1;
    }
#endif
    for (; j < numSamples; ++j)
    {
        const auto pair = curves::biasedCurvePair ((double) bandL[j], (double) bandR[j], tubeWidth, tubeBias); // tubeColour's own form
        shaped[2 * j] = pair.a;
        shaped[2 * j + 1] = pair.b;
    }
    auto& stateL = colourState[0];
    auto& stateR = colourState[1];
    for (j = 0; j < numSamples; ++j)
    {
        outL[j] = tubeBlockDc (stateL, (double) bandL[j], shaped[2 * j]);
        outR[j] = tubeBlockDc (stateR, (double) bandR[j], shaped[2 * j + 1]);
    }
}

bool BandEq::plainVoice() const noexcept
{
    return ! soloActive && (current.model == (int) EqModel::clean || current.model == (int) EqModel::off);
}

int BandEq::scaleAndClamp (const float* inL, const float* inR, float gain, float* outL, float* outR, int numSamples) noexcept
{
    int j = 0;
#if defined (__SSE2__) || defined (_M_X64)
    // Four at a time: the same products, the same rejection (a NaN fails the comparison too) and,
    // for the finite values that pass, the same clamp.
    const __m128 g = _mm_set1_ps (gain);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 limit = _mm_set1_ps (10000.0f);
    const __m128 low = _mm_set1_ps (-64.0f), high = _mm_set1_ps (64.0f);
    for (; j + 4 <= numSamples; j += 4)
    {
        const __m128 l = _mm_mul_ps (_mm_loadu_ps (inL + j), g);
        const __m128 r = _mm_mul_ps (_mm_loadu_ps (inR + j), g);
        const __m128 good = _mm_and_ps (_mm_cmplt_ps (_mm_and_ps (l, magnitude), limit),
                                        _mm_cmplt_ps (_mm_and_ps (r, magnitude), limit));
        if (_mm_movemask_ps (good) != 0xf)
            break;
        _mm_storeu_ps (outL + j, _mm_min_ps (_mm_max_ps (l, low), high));
        if (outR != nullptr)
            _mm_storeu_ps (outR + j, _mm_min_ps (_mm_max_ps (r, low), high));
    }
#endif
    for (; j < numSamples; ++j)
    {
        const float l = inL[j] * gain;
        const float r = inR[j] * gain;
        if (! (std::abs (l) < 10000.0f) || ! (std::abs (r) < 10000.0f))
            break;
        outL[j] = std::clamp (l, -64.0f, 64.0f);
        if (outR != nullptr)
            outR[j] = std::clamp (r, -64.0f, 64.0f);
    }
    return j;
}

} // namespace torvelin::mix
