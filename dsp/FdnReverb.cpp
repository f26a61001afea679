#include "dsp/FdnReverb.h"

#include <algorithm>
#include <cmath>

// The eight-lane form needs 32-byte registers; it stays off in the Windows build, whose GCC does
// not align the stack for their spills.
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_FDN_AVX 1
 #include <immintrin.h>
#else
 #define TORVELIN_FDN_AVX 0
#endif

namespace torvelin
{

namespace
{
    // Mutually prime line lengths at 44.1 kHz, scaled with the sample rate.
    constexpr int baseLengths[FdnReverb::numLines] = { 1031, 1327, 1523, 1801, 2053, 2399, 2803, 3203 };
}

namespace
{
    int processorVectorLevel() noexcept
    {
#if TORVELIN_FDN_AVX
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") ? 1 : 0;
#else
        return 0;
#endif
    }
}

FdnReverb::FdnReverb() : vectorLevel (processorVectorLevel()) {}
FdnReverb::~FdnReverb() = default;

void FdnReverb::setVectorLevel (int level) noexcept
{
    vectorLevel = std::clamp (level, 0, processorVectorLevel());
}

void FdnReverb::prepare (double newSampleRate, double rt60Seconds, double dampHz, float newOutputGain)
{
    outputGain = newOutputGain;
    sampleRate = newSampleRate;

    const double scale = sampleRate / 44100.0;
    const auto d = (float) std::exp (-2.0 * 3.14159265358979323846 * dampHz / sampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        // At least one sample, so that even an absurdly low rate cannot index an empty line.
        lengths[i] = std::max (1, (int) ((double) baseLengths[i] * scale));
        lines[i].assign ((size_t) lengths[i], 0.0f);
        positions[i] = 0;
        dampStates[i] = 0.0f;
        lineGains[i] = (float) std::pow (10.0, -3.0 * (double) lengths[i] / (rt60Seconds * sampleRate));
        dampCoefs[i] = d;
    }
}

namespace
{
    // Four lines side by side in one SSE register, two registers for the eight. Every lane takes
    // the scalar operations in the scalar order; a subtraction is the addition of the negated
    // value, which IEEE arithmetic gives exactly, so the butterflies keep every bit.
    typedef float Quad __attribute__ ((vector_size (16)));

    // The first two butterfly stages, which stay inside a group of four.
    inline void butterfliesInFour (Quad& h) noexcept
    {
        h = __builtin_shufflevector (h, h, 0, 0, 2, 2) + __builtin_shufflevector (h, h, 1, 1, 3, 3) * Quad { 1, -1, 1, -1 };
        h = __builtin_shufflevector (h, h, 0, 1, 0, 1) + __builtin_shufflevector (h, h, 2, 3, 2, 3) * Quad { 1, 1, -1, -1 };
    }

    inline Quad broadcast (float v) noexcept { return Quad { v, v, v, v }; }
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    // A run goes up to the next wrap of any line, so no sample tests eight positions, and within
    // it every line value read was written a whole line length ago, never in the same run.
    float states[numLines];
    std::copy (std::begin (dampStates), std::end (dampStates), states);

    for (int done = 0; done < numSamples;)
    {
        int run = numSamples - done;
        float* at[numLines];
        for (int i = 0; i < numLines; ++i)
        {
            run = std::min (run, lengths[i] - positions[i]);
            at[i] = lines[i].data() + positions[i];
        }

#if TORVELIN_FDN_AVX
        if (vectorLevel > 0)
            processRunAvx (at, left + done, right + done, run, states);
        else
#endif
            processRun (at, left + done, right + done, run, states);

        for (int i = 0; i < numLines; ++i)
            if ((positions[i] += run) >= lengths[i])
                positions[i] = 0;
        done += run;
    }

    std::copy (std::begin (states), std::end (states), std::begin (dampStates));
}

void FdnReverb::processRun (float* const* at, float* left, float* right, int run, float* states) const noexcept
{
    static_assert (numLines == 8, "two groups of four lines");
    constexpr float norm = 0.35355338f; // 1 / sqrt (8)

    // The states live in registers while the run lasts.
    Quad state[2], gain[2], coef[2];
    for (int i = 0; i < numLines; ++i)
    {
        state[i / 4][i % 4] = states[i];
        gain[i / 4][i % 4] = lineGains[i];
        coef[i / 4][i % 4] = dampCoefs[i];
    }
    const Quad scaledNorm = broadcast (norm);
    const float out = outputGain;

    for (int k = 0; k < run; ++k)
    {
        const Quad lo { at[0][k], at[1][k], at[2][k], at[3][k] }, hi { at[4][k], at[5][k], at[6][k], at[7][k] };
        Quad a = lo, b = hi;
        butterfliesInFour (a);
        butterfliesInFour (b);
        const Quad x0 = (a + b) * scaledNorm * gain[0];
        const Quad x1 = (a - b) * scaledNorm * gain[1];
        state[0] = (state[0] - x0) * coef[0] + x0;
        state[1] = (state[1] - x1) * coef[1] + x1;

        const float inL = left[k] * 0.5f;
        const float inR = right[k] * 0.5f;
        const Quad in { inL, inR, inL, inR };
        const Quad fed0 = state[0] + in, fed1 = state[1] + in;
        for (int i = 0; i < 4; ++i)
        {
            at[i][k] = fed0[i];
            at[i + 4][k] = fed1[i];
        }

        left[k] = (lo[0] + lo[2] + hi[0] + hi[2]) * out;
        right[k] = (lo[1] + lo[3] + hi[1] + hi[3]) * out;
    }

    for (int i = 0; i < numLines; ++i)
        states[i] = state[i / 4][i % 4];
}

#if TORVELIN_FDN_AVX
namespace
{
    // Four samples of four lines (one register each) into four registers of the four lines at one
    // sample, in both 128-bit halves at once.
    __attribute__ ((target ("avx"), always_inline)) inline void transposeHalves (__m256& m0, __m256& m1, __m256& m2, __m256& m3) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps (m0, m1), t1 = _mm256_unpackhi_ps (m0, m1);
        const __m256 t2 = _mm256_unpacklo_ps (m2, m3), t3 = _mm256_unpackhi_ps (m2, m3);
        m0 = _mm256_shuffle_ps (t0, t2, 0x44);
        m1 = _mm256_shuffle_ps (t0, t2, 0xee);
        m2 = _mm256_shuffle_ps (t1, t3, 0x44);
        m3 = _mm256_shuffle_ps (t1, t3, 0xee);
    }
}

// processRun with lines 0 … 3 in the low half of one register and 4 … 7 in the high half, four
// samples at a time: each line's four values in one load and one store (transposed to and from
// the samples' registers), and the outputs, which add the lines' values as read, four samples in
// one register. Every lane takes the four-lane form's operations in its order (the butterflies'
// products by ±1, the last stage's sum and difference, the products by the norm and the gain, the
// damping), so every value is the same.
__attribute__ ((target ("avx"))) void FdnReverb::processRunAvx (float* const* at, float* left, float* right, int run, float* states) const noexcept
{
    constexpr float norm = 0.35355338f; // 1 / sqrt (8)
    const int whole = run & ~3;

    __m256 state = _mm256_loadu_ps (states);
    const __m256 gain = _mm256_loadu_ps (lineGains), coef = _mm256_loadu_ps (dampCoefs);
    const __m256 scaledNorm = _mm256_set1_ps (norm);
    const __m256 signs1 = _mm256_setr_ps (1, -1, 1, -1, 1, -1, 1, -1);
    const __m256 signs2 = _mm256_setr_ps (1, 1, -1, -1, 1, 1, -1, -1);
    const __m128 half = _mm_set1_ps (0.5f), out = _mm_set1_ps (outputGain);

    for (int k = 0; k < whole; k += 4)
    {
        __m128 r[numLines];
        for (int i = 0; i < numLines; ++i)
            r[i] = _mm_loadu_ps (at[i] + k);

        // The samples' registers: lines 0-3 | lines 4-7.
        __m256 s[4];
        for (int j = 0; j < 4; ++j)
            s[j] = _mm256_insertf128_ps (_mm256_castps128_ps256 (r[j]), r[j + 4], 1);
        transposeHalves (s[0], s[1], s[2], s[3]);

        // The inputs as { l, r, l, r } in both halves, sample by sample.
        const __m128 inL = _mm_mul_ps (_mm_loadu_ps (left + k), half);
        const __m128 inR = _mm_mul_ps (_mm_loadu_ps (right + k), half);
        const __m128 firstPair = _mm_unpacklo_ps (inL, inR), secondPair = _mm_unpackhi_ps (inL, inR);
        const __m256 pairs01 = _mm256_insertf128_ps (_mm256_castps128_ps256 (firstPair), firstPair, 1);
        const __m256 pairs23 = _mm256_insertf128_ps (_mm256_castps128_ps256 (secondPair), secondPair, 1);
        const __m256 in[4] { _mm256_permute_ps (pairs01, 0x44), _mm256_permute_ps (pairs01, 0xee),
                             _mm256_permute_ps (pairs23, 0x44), _mm256_permute_ps (pairs23, 0xee) };

        for (int j = 0; j < 4; ++j)
        {
            __m256 h = s[j];
            h = _mm256_add_ps (_mm256_moveldup_ps (h), _mm256_mul_ps (_mm256_movehdup_ps (h), signs1));
            h = _mm256_add_ps (_mm256_permute_ps (h, 0x44), _mm256_mul_ps (_mm256_permute_ps (h, 0xee), signs2));
            const __m256 lows = _mm256_permute2f128_ps (h, h, 0x00), highs = _mm256_permute2f128_ps (h, h, 0x11);
            const __m256 mixed = _mm256_blend_ps (_mm256_add_ps (lows, highs), _mm256_sub_ps (lows, highs), 0xf0);
            const __m256 x = _mm256_mul_ps (_mm256_mul_ps (mixed, scaledNorm), gain);
            state = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (state, x), coef), x);
            s[j] = _mm256_add_ps (state, in[j]);
        }

        transposeHalves (s[0], s[1], s[2], s[3]);
        for (int j = 0; j < 4; ++j)
        {
            _mm_storeu_ps (at[j] + k, _mm256_castps256_ps128 (s[j]));
            _mm_storeu_ps (at[j + 4] + k, _mm256_extractf128_ps (s[j], 1));
        }

        _mm_storeu_ps (left + k, _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (r[0], r[2]), r[4]), r[6]), out));
        _mm_storeu_ps (right + k, _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (r[1], r[3]), r[5]), r[7]), out));
    }

    _mm256_storeu_ps (states, state);
    _mm256_zeroupper();

    if (whole < run)
    {
        float* rest[numLines];
        for (int i = 0; i < numLines; ++i)
            rest[i] = at[i] + whole;
        processRun (rest, left + whole, right + whole, run - whole, states);
    }
}
#endif

void FdnReverb::clear() noexcept
{
    for (int i = 0; i < numLines; ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), 0.0f);
        dampStates[i] = 0.0f;
    }
}

} // namespace torvelin
