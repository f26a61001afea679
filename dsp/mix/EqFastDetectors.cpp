#include "dsp/mix/EqDetectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

// As in EqDetectors.cpp: GCC's vector types carry the filters, and 32-byte registers stay off in
// the Windows build, whose compiler does not align the stack for their spills.
#if defined (__GNUC__)
 #define TORVELIN_FAST_DETECTOR_VECTORS 1
#else
 #define TORVELIN_FAST_DETECTOR_VECTORS 0
#endif
#if TORVELIN_FAST_DETECTOR_VECTORS && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_FAST_DETECTOR_WIDE 1
#else
 #define TORVELIN_FAST_DETECTOR_WIDE 0
#endif

#if TORVELIN_FAST_DETECTOR_VECTORS
 // Two roundings for a multiply and an add at every width, so that every width gives the plain
 // loop's bits.
 #if defined (__clang__)
  #pragma clang fp contract (off)
 #else
  #pragma GCC optimize ("fp-contract=off")
 #endif
#endif

namespace torvelin::mix
{

namespace
{
    constexpr int32_t silentSource = 4;

    // One sample through a detector filter in float: runBiquad's transposed direct form II with
    // the feedback held as d1 = a1 + 2 and d2 = 1 - a2. A low detector's poles sit next to z = 1,
    // where a1 and a2 rounded to float would move the filter by tenths of a dB (1 + a1 + a2, about
    // the squared pole angle, is a few float steps of a1 at 30 Hz and 96 kHz, less than one at 10 Hz
    // and 192 kHz); the small parts keep their precision, and the whole parts, 2y and y, are exact.
    inline float runFloatBiquad (float b0, float b1, float b2, float d1, float d2, float& s0, float& s1, float x) noexcept
    {
        const float y = b0 * x + s0;
        s0 = ((b1 * x - d1 * y) + s1) + (y + y);
        s1 = (b2 * x + d2 * y) - y;
        return y;
    }
}

#if TORVELIN_FAST_DETECTOR_VECTORS
#pragma GCC diagnostic ignored "-Wpsabi"

// (The vector types of a template parameter's width would lose their width: one per width.)
template <int W> struct FastDetectorVectors;
template <> struct FastDetectorVectors<4>
{
    typedef float V __attribute__ ((vector_size (16)));
    typedef int32_t I __attribute__ ((vector_size (16)));
};
 #if TORVELIN_FAST_DETECTOR_WIDE
template <> struct FastDetectorVectors<8>
{
    typedef float V __attribute__ ((vector_size (32)));
    typedef int32_t I __attribute__ ((vector_size (32)));

    // Each lane's signal from the row's four, loaded into both halves of the register: a pick
    // within each half is cheaper than one across the register.
    __attribute__ ((target ("avx2"))) static inline V pick (const float* row, const I& which) noexcept
    {
        return (V) _mm256_permutevar_ps (_mm256_broadcast_ps ((const __m128*) row), (__m256i) which);
    }
};
 #endif

template <int W, int F, int S>
struct FastDetectorBatch
{
    using V = typename FastDetectorVectors<W>::V;
    using I = typename FastDetectorVectors<W>::I;

    template <typename T, typename E>
    static T load (const E* p) noexcept { T v; std::memcpy (&v, p, sizeof v); return v; }
    template <typename T, typename E>
    static void store (E* p, const T& v) noexcept { std::memcpy (p, &v, sizeof v); }

    // The inputs of W lanes for one sample, picked from the sample's row (an unused lane hears
    // the left signal or silence, through coefficients of zero).
    static V input (const I& which, const float* row) noexcept
    {
#if ! defined (__clang__)
        if constexpr (W == 8)
            return FastDetectorVectors<W>::pick (row, which); // W: dependent, as the eight-lane kind exists only where built
        else if constexpr (W == 4)
            return __builtin_shuffle (load<V> (row), which & 3);
        else
#endif
        {
            V x;
            for (int l = 0; l < W; ++l)
                x[l] = row[which[l] & 7];
            return x;
        }
    }

    // A follower's step towards what it heard: at the attack rate where it heard more, else at
    // the release rate. Eight lanes pick the rate by the sign of the step itself, which spares a
    // comparison (a step of +0, where the envelope equals what it heard, moves it by +0 at either
    // rate).
    static V follow (const V& heard, const V& envelope, const V& attack, const V& release) noexcept
    {
        const V towards = heard - envelope;
        if constexpr (W == 8)
            return envelope + towards * ((I) towards < 0 ? release : attack);
        else
            return envelope + towards * (heard > envelope ? attack : release);
    }

    __attribute__ ((always_inline)) static inline void run (EqFastDetectorBank& bank, int first, int numSamples,
                                                            float attack, float release) noexcept
    {
        constexpr std::size_t G = (std::size_t) (F + S);
        int lane[G];
#pragma GCC unroll 8
        for (int g = 0; g < (int) G; ++g)
            lane[g] = g < F ? (first + g) * W : bank.followerLanes + (first + g - F) * W;

        // At eight lanes only the states and envelopes stay in registers over the run (four
        // groups' fill all but a few): the coefficients, the lanes' picks, the rates and the
        // magnitude's mask are read each sample. Four lanes (SSE2) keep their picks and constants
        // in registers, as their picks need a few operations each.
        V s0[G], s1[G];
        I which[G];
#pragma GCC unroll 8
        for (int g = 0; g < (int) G; ++g)
        {
            s0[g] = load<V> (bank.s0 + lane[g]);
            s1[g] = load<V> (bank.s1 + lane[g]);
            which[g] = load<I> (bank.source + lane[g]);
        }
        V env[(std::size_t) F];
#pragma GCC unroll 4
        for (int q = 0; q < F; ++q)
            env[q] = load<V> (bank.envelopes + (first + q) * W);

        struct Constants
        {
            V attack, release;
            I magnitude;
        } constants;
        for (int l = 0; l < W; ++l)
        {
            constants.attack[l] = attack;
            constants.release[l] = release;
            constants.magnitude[l] = 0x7fffffff;
        }
        const Constants* shared = &constants;

        const int tick = bank.snapshotTick > 0 ? bank.snapshotTick : numSamples;
        float* snapshots = bank.snapshotTick > 0 ? bank.snapshotRows : nullptr;
        const EqFastDetectorBank* coefficients = &bank;
        for (int start = 0; start < numSamples; start += tick)
        {
            const int end = std::min (numSamples, start + tick);
            for (int i = start; i < end; ++i)
            {
                // The coefficients are read where they are each sample: copied to the stack they
                // would only be read from there.
                if constexpr (W == 8)
                    asm ("" : "+r" (coefficients), "+r" (shared));
                else
                    asm ("" : "+r" (coefficients));
                const auto& k = *coefficients;
                const float* row = k.sourceRows[i];
                V level[G];
#pragma GCC unroll 8
                for (int g = 0; g < (int) G; ++g)
                {
                    const int c = lane[g];
                    const V x = input (W == 8 ? load<I> (k.source + c) : which[g], row);
                    const V y = load<V> (k.b0 + c) * x + s0[g];
                    s0[g] = ((load<V> (k.b1 + c) * x - load<V> (k.d1 + c) * y) + s1[g]) + (y + y);
                    s1[g] = (load<V> (k.b2 + c) * x + load<V> (k.d2 + c) * y) - y;
                    level[g] = (V) ((I) y & shared->magnitude);
                }
#pragma GCC unroll 4
                for (int q = 0; q < F; ++q)
                {
                    V heard = level[q];
                    if (q < S)
                        heard = level[F + q] > heard ? level[F + q] : heard;
                    env[q] = follow (heard, env[q], shared->attack, shared->release);
                }
            }
            if (snapshots != nullptr && end - start == tick)
            {
#pragma GCC unroll 4
                for (int q = 0; q < F; ++q)
                    store (snapshots + (first + q) * W, env[q]);
                snapshots += EqFastDetectorBank::maxBands;
            }
        }

#pragma GCC unroll 8
        for (int g = 0; g < (int) G; ++g)
        {
            store (bank.s0 + lane[g], s0[g]);
            store (bank.s1 + lane[g], s1[g]);
        }
#pragma GCC unroll 4
        for (int q = 0; q < F; ++q)
            store (bank.envelopes + (first + q) * W, env[q]);
    }
};

struct FastDetectorKernels
{
    // Every group in batches of up to MaxF follower groups and, with their STEREO bands' right
    // filters, at most MaxG filter groups. A filter's recursion takes some fifteen cycles a
    // sample, so a batch of fewer than four groups leaves the processor waiting on it; a batch of
    // more spills some states to the stack, which still costs less than a second batch.
    template <int W, int MaxF, int MaxG>
    __attribute__ ((always_inline)) static inline void runAll (EqFastDetectorBank& bank, int numSamples, float attack, float release) noexcept
    {
        const int followerGroups = bank.followerLanes / W;
        const int stereoGroups = (bank.numStereo + W - 1) / W;
        for (int first = 0, f = 0; first < followerGroups; first += f)
        {
            for (f = std::min (MaxF, followerGroups - first); f > 1; --f)
                if (f + std::clamp (stereoGroups - first, 0, f) <= MaxG)
                    break;
            const int s = std::clamp (stereoGroups - first, 0, f);
            switch (f * 4 + s)
            {
#define TORVELIN_FAST_DETECTOR_CASE(FF, SS) \
                case FF * 4 + SS: \
                    if constexpr (FF <= MaxF) FastDetectorBatch<W, FF, SS>::run (bank, first, numSamples, attack, release); \
                    break;
                TORVELIN_FAST_DETECTOR_CASE (1, 0) TORVELIN_FAST_DETECTOR_CASE (1, 1)
                TORVELIN_FAST_DETECTOR_CASE (2, 0) TORVELIN_FAST_DETECTOR_CASE (2, 1) TORVELIN_FAST_DETECTOR_CASE (2, 2)
                TORVELIN_FAST_DETECTOR_CASE (3, 0) TORVELIN_FAST_DETECTOR_CASE (3, 1) TORVELIN_FAST_DETECTOR_CASE (3, 2)
                TORVELIN_FAST_DETECTOR_CASE (3, 3)
#undef TORVELIN_FAST_DETECTOR_CASE
                default: break;
            }
        }
    }

    static void run4 (EqFastDetectorBank& bank, int n, float attack, float release) noexcept
    {
        runAll<4, 2, 4> (bank, n, attack, release);
    }

 #if TORVELIN_FAST_DETECTOR_WIDE
    // All 24 bands in one batch. (flatten: the pick of the inputs, an AVX2 function, goes inline
    // too.)
    __attribute__ ((target ("avx2"), flatten)) static void run8 (EqFastDetectorBank& bank, int n, float attack, float release) noexcept
    {
        runAll<8, 3, 6> (bank, n, attack, release);
    }
 #endif
};
#endif

//==================================================================================================
int EqFastDetectorBank::widestSupported() noexcept
{
#if TORVELIN_FAST_DETECTOR_WIDE
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return 8;
#endif
#if TORVELIN_FAST_DETECTOR_VECTORS
    return 4;
#else
    return 1;
#endif
}

void EqFastDetectorBank::setWidth (int lanes) noexcept
{
    release();
    const int widest = widestSupported();
    width = 1;
    for (int w : { 4, 8 })
        if (w <= std::min (lanes, widest))
            width = w;
}

void EqFastDetectorBank::release() noexcept
{
    returnStates();
    for (int c = 0; c < maxChains; ++c)
    {
        b0[c] = b1[c] = b2[c] = d1[c] = d2[c] = 0.0f;
        source[c] = silentSource;
    }
}

void EqFastDetectorBank::assign (const Band* bands, int count) noexcept
{
    release();
    count = std::clamp (count, 0, (int) maxBands);

    EqDetectorBank::layOut (bands, count, width, envelopeOf, numFollowing, numStereo, followerLanes,
                            [this] (int c, const Band& band, double* state, int signal)
                            {
                                const auto& f = *band.filter;
                                b0[c] = (float) f.b0;
                                b1[c] = (float) f.b1;
                                b2[c] = (float) f.b2;
                                d1[c] = (float) (f.a1 + 2.0);
                                d2[c] = (float) (1.0 - f.a2);
                                takeState (c, state);
                                source[c] = signal;
                            });
}

void EqFastDetectorBank::run (const float* left, const float* right, int numSamples, float attack, float release,
                              int tick, float* snapshots) noexcept
{
    numSamples = std::min (numSamples, (int) maxSamples);
    if (numFollowing == 0 || numSamples <= 0)
        return;
    beginRun (tick, snapshots);

    takeEnvelopes();
    int i = 0;
#if defined (__SSE2__) || defined (_M_X64)
    // Four samples at a time, turned into their rows (the four after the signals stay zero).
    const __m128 half = _mm_set1_ps (0.5f);
    for (; i + 4 <= numSamples; i += 4)
    {
        __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        __m128 m = _mm_mul_ps (_mm_add_ps (l, r), half), s = _mm_mul_ps (_mm_sub_ps (l, r), half);
        _MM_TRANSPOSE4_PS (l, r, m, s);
        _mm_store_ps (sourceRows[i], l);
        _mm_store_ps (sourceRows[i + 1], r);
        _mm_store_ps (sourceRows[i + 2], m);
        _mm_store_ps (sourceRows[i + 3], s);
    }
#endif
    for (; i < numSamples; ++i)
    {
        sourceRows[i][0] = left[i];
        sourceRows[i][1] = right[i];
        sourceRows[i][2] = (left[i] + right[i]) * 0.5f;
        sourceRows[i][3] = (left[i] - right[i]) * 0.5f;
    }

#if TORVELIN_FAST_DETECTOR_VECTORS
    switch (width)
    {
 #if TORVELIN_FAST_DETECTOR_WIDE
        case 8: FastDetectorKernels::run8 (*this, numSamples, attack, release); break;
 #endif
        case 4: FastDetectorKernels::run4 (*this, numSamples, attack, release); break;
        default: runPlain (numSamples, attack, release); break;
    }
#else
    runPlain (numSamples, attack, release);
#endif

    endRun (numSamples);
}

// One filter and one follower at a time.
void EqFastDetectorBank::runPlain (int numSamples, float attack, float release) noexcept
{
    for (int f = 0; f < numFollowing; ++f)
    {
        const bool stereo = f < numStereo;
        for (int i = 0; i < numSamples; ++i)
        {
            auto level = [&] (int c)
            {
                return std::abs (runFloatBiquad (b0[c], b1[c], b2[c], d1[c], d2[c], s0[c], s1[c], sourceRows[i][source[c] & 7]));
            };
            float heard = level (f);
            if (stereo)
                heard = std::max (heard, level (followerLanes + f));
            follow (f, i, heard, attack, release);
        }
    }
}

} // namespace torvelin::mix
