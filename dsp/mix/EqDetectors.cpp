#include "dsp/mix/EqDetectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// GCC's vector types carry the filters; 32- and 64-byte registers stay off in the Windows build,
// whose compiler does not align the stack for their spills.
#if defined (__GNUC__)
 #define TORVELIN_DETECTOR_VECTORS 1
#else
 #define TORVELIN_DETECTOR_VECTORS 0
#endif
#if TORVELIN_DETECTOR_VECTORS && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_DETECTOR_WIDE 1
#else
 #define TORVELIN_DETECTOR_WIDE 0
#endif
#if TORVELIN_DETECTOR_WIDE
 #include <immintrin.h>
#endif

#if TORVELIN_DETECTOR_VECTORS
 // A multiply followed by an add must stay two roundings in every width (AVX-512 brings fused
 // multiply-adds the compiler would otherwise use), or the envelopes would not be those of runBiquad.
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
    constexpr int64_t silence = 4;

    // The four signals a detector can hear per sample, in double as the filters run (the silence
    // after them stays zero).
    void fillSources (double (*sources)[8], const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            sources[i][0] = left[i];
            sources[i][1] = right[i];
            sources[i][2] = (left[i] + right[i]) * 0.5f;
            sources[i][3] = (left[i] - right[i]) * 0.5f;
        }
    }
}

#if TORVELIN_DETECTOR_VECTORS
// Every helper below is inlined into a function built for its width's instruction set, so the
// warnings about passing wide vectors between functions built for narrower ones do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int W> struct DetectorVectors;
#define TORVELIN_DETECTOR_VECTOR_TYPES(WIDTH) \
    template <> struct DetectorVectors<WIDTH> \
    { \
        typedef double D __attribute__ ((vector_size (8 * WIDTH))); \
        typedef int64_t I __attribute__ ((vector_size (8 * WIDTH))); \
        typedef float F __attribute__ ((vector_size (4 * WIDTH))); \
        typedef int32_t U __attribute__ ((vector_size (4 * WIDTH))); \
    };
TORVELIN_DETECTOR_VECTOR_TYPES (2)
 #if TORVELIN_DETECTOR_WIDE
TORVELIN_DETECTOR_VECTOR_TYPES (4)
TORVELIN_DETECTOR_VECTOR_TYPES (8)
 #endif
#undef TORVELIN_DETECTOR_VECTOR_TYPES

template <int W>
struct DetectorLanes
{
    using D = typename DetectorVectors<W>::D;
    using I = typename DetectorVectors<W>::I;
    using F = typename DetectorVectors<W>::F;
    using U = typename DetectorVectors<W>::U;

    template <typename T, typename E>
    static T load (const E* p) noexcept { T v; std::memcpy (&v, p, sizeof v); return v; }
    template <typename T, typename E>
    static void store (E* p, const T& v) noexcept { std::memcpy (p, &v, sizeof v); }

#if ! defined (__clang__) // clang has no run-time-indexed shuffle of generic vectors
    static constexpr bool shuffles = W >= 4;
#else
    static constexpr bool shuffles = false;
#endif
    // Four lanes pick their doubles as pairs of floats, in one shuffle of eight (the processor
    // has no run-time-indexed shuffle of four doubles).
    typedef int32_t Pairs __attribute__ ((vector_size (32)));
    typedef float Halves __attribute__ ((vector_size (32)));
    using Which = std::conditional_t<W == 4 && shuffles, Pairs, I>;

    // What input() takes for the lanes from `c` on: their signals, read once before a run.
    static Which sources (const int64_t* source) noexcept
    {
        const I which = load<I> (source);
        if constexpr (std::is_same_v<Which, Pairs>)
        {
            // Four lanes pick from the first four signals (a silent lane has zero coefficients,
            // so what it hears is never heard).
            Pairs pairs;
            for (int l = 0; l < 4; ++l)
            {
                pairs[2 * l] = (int32_t) (2 * (which[l] & 3));
                pairs[2 * l + 1] = (int32_t) (2 * (which[l] & 3) + 1);
            }
            return pairs;
        }
        else
        {
            return which;
        }
    }

    // The inputs of those lanes for one sample.
    static D input (const Which& which, const double* row) noexcept
    {
        if constexpr (std::is_same_v<Which, Pairs>)
        {
            return (D) __builtin_shuffle ((Halves) load<D> (row), which);
        }
        else if constexpr (shuffles)
        {
            return __builtin_shuffle (load<D> (row), which);
        }
        else
        {
            D x;
            for (int l = 0; l < W; ++l)
                x[l] = row[which[l]];
            return x;
        }
    }
};

// F groups of W followers from group `first` on, S of them STEREO (their right filters in the
// groups after the followers'), every sample of the run with the states in registers.
template <int W, int F, int S>
struct DetectorBatch
{
    __attribute__ ((always_inline)) static inline void run (EqDetectorBank& bank, int first, const double (*sources)[8],
                                                            int numSamples, float attack, float release) noexcept
    {
        using L = DetectorLanes<W>;
        using D = typename L::D;
        using Fv = typename L::F;
        using U = typename L::U;
        constexpr std::size_t G = (std::size_t) (F + S);

        int lane[G];
        for (int g = 0; g < (int) G; ++g)
            lane[g] = g < F ? (first + g) * W : bank.followerLanes + (first + g - F) * W;

        D s0[G], s1[G];
        typename L::Which which[G];
        for (int g = 0; g < (int) G; ++g)
        {
            s0[g] = L::template load<D> (bank.s0 + lane[g]);
            s1[g] = L::template load<D> (bank.s1 + lane[g]);
            which[g] = L::sources (bank.source + lane[g]);
        }
        // Four lanes of doubles leave their levels four floats to a register: two groups of
        // followers then move in one register of eight.
        constexpr bool pairedFollowers = W == 4 && F == 2;
        using Fv2 = std::conditional_t<pairedFollowers, typename L::Halves, Fv>;
        Fv env[(std::size_t) F];
        Fv2 envPair {};
        for (int q = 0; q < F; ++q)
            env[q] = L::template load<Fv> (bank.envelopes + (first + q) * W);
        if constexpr (pairedFollowers)
            envPair = L::template load<Fv2> (bank.envelopes + first * W);

        Fv attackV {}, releaseV {};
        Fv2 attackPair {}, releasePair {};
        for (int l = 0; l < W; ++l)
        {
            attackV[l] = attack;
            releaseV[l] = release;
        }
        for (int l = 0; l < (int) (sizeof (Fv2) / sizeof (float)); ++l)
        {
            attackPair[l] = attack;
            releasePair[l] = release;
        }

        const int tick = bank.snapshotTick;
        float* snapshots = tick > 0 ? bank.snapshotRows : nullptr;
        int inTick = 0;
        const EqDetectorBank* coefficients = &bank;
        for (int i = 0; i < numSamples; ++i)
        {
            // The coefficients do not fit in the registers beside the states: the compiler would
            // copy them (or a pointer to each of them) to the stack before the loop only to read
            // them from there, so it is made to read them where they are, every sample.
            if constexpr (W >= 4)
                asm ("" : "+r" (coefficients));
            const auto& k = *coefficients;
            Fv level[G];
#pragma GCC unroll 8
            for (int g = 0; g < (int) G; ++g)
            {
                const int c = lane[g];
                const D x = L::input (which[g], sources[i]);
                // runBiquad, then |(float) y| (the rounding first, then the sign dropped).
                const D y = L::template load<D> (k.b0 + c) * x + s0[g];
                s0[g] = L::template load<D> (k.b1 + c) * x - L::template load<D> (k.a1 + c) * y + s1[g];
                s1[g] = L::template load<D> (k.b2 + c) * x - L::template load<D> (k.a2 + c) * y;
                level[g] = (Fv) ((U) __builtin_convertvector (y, Fv) & 0x7fffffff);
            }
            // The louder of a STEREO band's two (std::max's choice, NaN included), then the
            // move towards it.
            Fv heard[(std::size_t) F];
#pragma GCC unroll 4
            for (int q = 0; q < F; ++q)
            {
                heard[q] = level[q];
                if (q < S)
                    heard[q] = level[F + q] > heard[q] ? level[F + q] : heard[q];
            }
            if constexpr (pairedFollowers)
            {
#if defined (__clang__) || __GNUC__ >= 12
                const Fv2 both = __builtin_shufflevector (heard[0], heard[1], 0, 1, 2, 3, 4, 5, 6, 7);
#else
                Fv2 both;
                std::memcpy (&both, heard, sizeof both);
#endif
                const Fv2 coefficient = both > envPair ? attackPair : releasePair;
                envPair = envPair + (both - envPair) * coefficient;
            }
            else
            {
#pragma GCC unroll 4
                for (int q = 0; q < F; ++q)
                {
                    const Fv coefficient = heard[q] > env[q] ? attackV : releaseV;
                    env[q] = env[q] + (heard[q] - env[q]) * coefficient;
                }
            }
            if (snapshots != nullptr && ++inTick == tick)
            {
                if constexpr (pairedFollowers)
                    L::store (snapshots + first * W, envPair);
                else
                    for (int q = 0; q < F; ++q)
                        L::store (snapshots + (first + q) * W, env[q]);
                snapshots += EqDetectorBank::maxBands;
                inTick = 0;
            }
        }
        if constexpr (pairedFollowers)
            std::memcpy (env, &envPair, sizeof envPair);

        for (int g = 0; g < (int) G; ++g)
        {
            L::store (bank.s0 + lane[g], s0[g]);
            L::store (bank.s1 + lane[g], s1[g]);
        }
        for (int q = 0; q < F; ++q)
            L::store (bank.envelopes + (first + q) * W, env[q]);
    }
};

struct DetectorKernels
{
    // Every group of the bank in batches of up to MaxF follower groups (as many as the registers hold).
    template <int W, int MaxF>
    __attribute__ ((always_inline)) static inline void runAll (EqDetectorBank& bank, const double (*sources)[8],
                                                               int numSamples, float attack, float release) noexcept
    {
        const int followerGroups = bank.followerLanes / W;
        const int stereoGroups = (bank.numStereo + W - 1) / W;
        for (int first = 0; first < followerGroups; first += MaxF)
        {
            const int f = std::min (MaxF, followerGroups - first);
            const int s = std::clamp (stereoGroups - first, 0, f);
            switch (f * 4 + s)
            {
#define TORVELIN_DETECTOR_CASE(FF, SS) \
                case FF * 4 + SS: \
                    if constexpr (FF <= MaxF) DetectorBatch<W, FF, SS>::run (bank, first, sources, numSamples, attack, release); \
                    break;
                TORVELIN_DETECTOR_CASE (1, 0) TORVELIN_DETECTOR_CASE (1, 1)
                TORVELIN_DETECTOR_CASE (2, 0) TORVELIN_DETECTOR_CASE (2, 1) TORVELIN_DETECTOR_CASE (2, 2)
                TORVELIN_DETECTOR_CASE (3, 0) TORVELIN_DETECTOR_CASE (3, 1) TORVELIN_DETECTOR_CASE (3, 2)
                TORVELIN_DETECTOR_CASE (3, 3)
#undef TORVELIN_DETECTOR_CASE
                default: break;
            }
        }
    }

    static void run2 (EqDetectorBank& bank, const double (*sources)[8], int n, float attack, float release) noexcept
    {
        runAll<2, 2> (bank, sources, n, attack, release);
    }

 #if TORVELIN_DETECTOR_WIDE
    __attribute__ ((target ("avx2"))) static void run4 (EqDetectorBank& bank, const double (*sources)[8], int n, float attack, float release) noexcept
    {
        runAll<4, 2> (bank, sources, n, attack, release);
    }

    // Three groups of eight hold all 24 bands and their right filters in 12 of the 32 registers.
    __attribute__ ((target ("avx512f"))) static void run8 (EqDetectorBank& bank, const float* left, const float* right,
                                                          int n, float attack, float release) noexcept
    {
        for (int c = 0; c < n; c += 16)
            fillSources8 (bank.sourceRows + c, left + c, right + c, std::min (16, n - c));
        gatherEnvelopes8 (bank);
        runAll<8, 3> (bank, bank.sourceRows, n, attack, release);
    }

    // The bands' envelopes into the bank, eight to a gather (zero in the lanes no band follows),
    // and out as whole stores the kernel's loads take from the store queue.
    __attribute__ ((target ("avx512f"))) static void gatherEnvelopes8 (EqDetectorBank& bank) noexcept
    {
        for (int f = 0; f < bank.followerLanes; f += 8)
        {
            const __m512i where = _mm512_loadu_si512 (bank.envelopeOf + f);
            const __mmask8 followed = _mm512_cmpneq_epi64_mask (where, _mm512_setzero_si512());
            _mm256_store_ps (bank.envelopes + f, _mm512_mask_i64gather_ps (_mm256_setzero_ps(), followed, where, nullptr, 1));
        }
    }

    // fillSources eight samples to a register: the rows go out as whole 64-byte stores (the silence
    // after the four signals written as zeros), which the kernel's row loads take straight from the
    // store queue, where four separate stores a row would hold them up. Rows from n on (up to the
    // next eight) get what the zeroed lanes after the input give; they are never read.
    __attribute__ ((target ("avx512f"))) static void fillSources8 (double (*sources)[8], const float* left,
                                                                  const float* right, int n) noexcept
    {
        const __mmask16 inputLanes = (__mmask16) ((1u << n) - 1u);
        const __m512 l = _mm512_maskz_loadu_ps (inputLanes, left);
        const __m512 r = _mm512_maskz_loadu_ps (inputLanes, right);
        const __m512 half = _mm512_set1_ps (0.5f);
        const __m512 m = _mm512_mul_ps (_mm512_add_ps (l, r), half);
        const __m512 s = _mm512_mul_ps (_mm512_sub_ps (l, r), half);
        eightRows (sources, halfOf<0> (l), halfOf<0> (r), halfOf<0> (m), halfOf<0> (s));
        if (n > 8)
            eightRows (sources + 8, halfOf<1> (l), halfOf<1> (r), halfOf<1> (m), halfOf<1> (s));
    }

    // (The zero-masked forms here and below, with every lane kept: GCC 12 takes the plain ones'
    // undefined pass-through for an uninitialised value.)
    template <int H>
    __attribute__ ((target ("avx512f"))) static __m256 halfOf (__m512 v) noexcept
    {
        return _mm256_castpd_ps (_mm512_maskz_extractf64x4_pd (0x0f, _mm512_castps_pd (v), H));
    }

    // Eight samples' rows from their four signals.
    __attribute__ ((target ("avx512f"))) static void eightRows (double (*rows)[8], __m256 l, __m256 r, __m256 m, __m256 s) noexcept
    {
        const __m512d L = _mm512_maskz_cvtps_pd (0xff, l), R = _mm512_maskz_cvtps_pd (0xff, r);
        const __m512d M = _mm512_maskz_cvtps_pd (0xff, m), S = _mm512_maskz_cvtps_pd (0xff, s);
        // Even samples: [L0 R0 L2 R2 ...] and [M0 S0 M2 S2 ...]; odd ones the same from 1 on.
        const __m512d lrEven = _mm512_maskz_unpacklo_pd (0xff, L, R), lrOdd = _mm512_maskz_unpackhi_pd (0xff, L, R);
        const __m512d msEven = _mm512_maskz_unpacklo_pd (0xff, M, S), msOdd = _mm512_maskz_unpackhi_pd (0xff, M, S);
        for (int k = 0; k < 4; ++k)
        {
            const __m512i pairs = _mm512_setr_epi64 (2 * k, 2 * k + 1, 2 * k + 8, 2 * k + 9, 0, 0, 0, 0);
            _mm512_store_pd (rows[2 * k], _mm512_maskz_permutex2var_pd (0x0f, lrEven, pairs, msEven));
            _mm512_store_pd (rows[2 * k + 1], _mm512_maskz_permutex2var_pd (0x0f, lrOdd, pairs, msOdd));
        }
    }
 #endif
};
#endif

//==================================================================================================
int EqDetectorBank::widestSupported() noexcept
{
#if TORVELIN_DETECTOR_WIDE
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        return 8;
    if (__builtin_cpu_supports ("avx2"))
        return 4;
#endif
#if TORVELIN_DETECTOR_VECTORS
    return 2;
#else
    return 1;
#endif
}

void EqDetectorBank::setWidth (int lanes) noexcept
{
    release();
    const int widest = widestSupported();
    width = 1;
    while (width * 2 <= std::min (lanes, widest))
        width *= 2;
}

void EqDetectorBank::release() noexcept
{
    returnStates();
    for (int c = 0; c < maxChains; ++c)
    {
        b0[c] = b1[c] = b2[c] = a1[c] = a2[c] = 0.0;
        source[c] = silence;
    }
}

void EqDetectorBank::assign (const Band* bands, int count) noexcept
{
    release();
    count = std::clamp (count, 0, (int) maxBands);

    layOut (bands, count, width, envelopeOf, numFollowing, numStereo, followerLanes,
            [this] (int c, const Band& band, double* state, int signal)
            {
                const auto& f = *band.filter;
                b0[c] = f.b0;
                b1[c] = f.b1;
                b2[c] = f.b2;
                a1[c] = f.a1;
                a2[c] = f.a2;
                takeState (c, state);
                source[c] = signal;
            });
}

void EqDetectorBank::run (const float* left, const float* right, int numSamples, float attack, float release,
                          int tick, float* snapshots) noexcept
{
    numSamples = std::min (numSamples, (int) maxSamples);
    if (numFollowing == 0 || numSamples <= 0)
        return;
    beginRun (tick, snapshots);

#if TORVELIN_DETECTOR_WIDE
    if (width == 8)
    {
        DetectorKernels::run8 (*this, left, right, numSamples, attack, release);
    }
    else
#endif
    {
        takeEnvelopes();
        fillSources (sourceRows, left, right, numSamples);
#if TORVELIN_DETECTOR_VECTORS
        switch (width)
        {
 #if TORVELIN_DETECTOR_WIDE
            case 4: DetectorKernels::run4 (*this, sourceRows, numSamples, attack, release); break;
 #endif
            case 2: DetectorKernels::run2 (*this, sourceRows, numSamples, attack, release); break;
            default: runPlain (sourceRows, numSamples, attack, release); break;
        }
#else
        runPlain (sourceRows, numSamples, attack, release);
#endif
    }

    endRun (numSamples);
}

// One filter and one follower at a time.
void EqDetectorBank::runPlain (const double (*sources)[8], int numSamples, float attack, float release) noexcept
{
    for (int f = 0; f < numFollowing; ++f)
    {
        const bool stereo = f < numStereo;
        for (int i = 0; i < numSamples; ++i)
        {
            auto level = [&] (int c)
            {
                const Biquad b { b0[c], b1[c], b2[c], a1[c], a2[c] };
                double st[2] = { s0[c], s1[c] };
                const float y = std::abs ((float) runBiquad (b, st, sources[i][source[c]]));
                s0[c] = st[0];
                s1[c] = st[1];
                return y;
            };
            float heard = level (f);
            if (stereo)
                heard = std::max (heard, level (followerLanes + f));
            follow (f, i, heard, attack, release);
        }
    }
}

} // namespace torvelin::mix
