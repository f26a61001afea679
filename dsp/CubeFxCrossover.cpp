// The cube FX engine's crossover: the designs of its twelve filter groups (the four-band split of
// the input and the STUTTER, SPRAY and FREEZE voice bands), their glide to the settings'
// frequencies, and the split itself.

#include "dsp/CubeFxEngine.h"
#include "dsp/CubeFxStages.h"
#include "dsp/ToneBalanceLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif
// Where the processor has AVX, the split's first sections of both channels run in one register.
// (Not on Windows, whose compilers do not keep the stack aligned for spilled AVX registers.)
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
 #define TORVELIN_CROSSOVER_AVX 1
#else
 #define TORVELIN_CROSSOVER_AVX 0
#endif

namespace torvelin
{

using namespace cubefx;

#if defined (__SSE2__) || defined (_M_X64)
namespace
{
    // One sample's split as the loops give it: [low path, mid path] of the left channel then the
    // right in paths, the bypass of each channel in lanes 0 and 2 of bands.
    inline void storeOne (__m128 p, __m128 b, float* const* a, float* const* bPath, float* const* bypass, int i) noexcept
    {
        alignas (16) float paths[4], bands[4];
        _mm_store_ps (paths, p);
        _mm_store_ps (bands, b);
        for (int ch = 0; ch < 2; ++ch)
        {
            a[ch][i] = paths[2 * ch];
            bPath[ch][i] = paths[2 * ch + 1];
            bypass[ch][i] = bands[2 * ch];
        }
    }

    // Four samples' splits from i on, turned into rows and stored together.
    inline void storeFour (__m128* p, __m128* b, float* const* a, float* const* bPath, float* const* bypass, int i) noexcept
    {
        _MM_TRANSPOSE4_PS (p[0], p[1], p[2], p[3]);
        _MM_TRANSPOSE4_PS (b[0], b[1], b[2], b[3]);
        _mm_storeu_ps (a[0] + i, p[0]);
        _mm_storeu_ps (bPath[0] + i, p[1]);
        _mm_storeu_ps (a[1] + i, p[2]);
        _mm_storeu_ps (bPath[1] + i, p[3]);
        _mm_storeu_ps (bypass[0] + i, b[0]);
        _mm_storeu_ps (bypass[1] + i, b[2]);
    }
}
#endif

#if TORVELIN_CROSSOVER_AVX
namespace
{
    // Asked once at load time, so the audio thread never waits on a first-use guard.
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();

    // The states and designs of one run of the split, as the SSE2 loop keeps them in registers:
    // the first sections of the left channel in lanes 0-3 and of the right in 4-7.
    struct CrossoverRun
    {
        alignas (32) float kA[5][4], kB[5][4];
        alignas (32) float a1[2][8], a2[2][8], b1[2][4], b2[2][4];
    };

    __attribute__ ((target ("avx"))) inline __m256 stepWide (const __m256* k, __m256& s1, __m256& s2, __m256 x) noexcept
    {
        const __m256 y = _mm256_add_ps (_mm256_mul_ps (k[0], x), s1);
        s1 = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (k[1], x), _mm256_mul_ps (k[3], y)), s2);
        s2 = _mm256_sub_ps (_mm256_mul_ps (k[2], x), _mm256_mul_ps (k[4], y));
        return y;
    }

    __attribute__ ((target ("avx"))) inline __m128 stepNarrow (const __m128* k, __m128& s1, __m128& s2, __m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (k[0], x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k[1], x), _mm_mul_ps (k[3], y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (k[2], x), _mm_mul_ps (k[4], y));
        return y;
    }

    __attribute__ ((target ("avx"))) inline __m256 wide (__m128 low, __m128 high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    // A sample's first sections (both channels): the second sections' input [low, mid] of the left
    // channel then the right, and the bypass (high + sub) of each channel in lanes 0 and 2.
    // The input samples come by address: both broadcast from memory and blended, which keeps the
    // loop's shuffle units for the sections' own moves.
    __attribute__ ((target ("avx"))) inline void firstSections (const __m256* kA, __m256* a1, __m256* a2, const float* left,
                                                                const float* right, __m128& secondIn, __m128& bands) noexcept
    {
        const __m256 x = _mm256_blend_ps (_mm256_broadcast_ss (left), _mm256_broadcast_ss (right), 0xf0);
        const __m256 first = stepWide (kA, a1[1], a2[1], stepWide (kA, a1[0], a2[0], x));
        const __m128 firstLeft = _mm256_castps256_ps128 (first), firstRight = _mm256_extractf128_ps (first, 1);
        secondIn = _mm_movelh_ps (firstLeft, firstRight);
        const __m128 outer = _mm_movehl_ps (firstRight, firstLeft); // [sub, high] left, then right
        bands = _mm_add_ps (_mm_shuffle_ps (outer, outer, _MM_SHUFFLE (2, 3, 0, 1)), outer);
    }

    // The low path takes low + blend x mid, the mid path mid + blend x low, both channels at once.
    __attribute__ ((target ("avx"))) inline __m128 pathsOf (__m128 blend, __m128 second) noexcept
    {
        const __m128 swapped = _mm_shuffle_ps (second, second, _MM_SHUFFLE (2, 3, 0, 1));
        return _mm_add_ps (second, _mm_mul_ps (blend, swapped));
    }

    // storeFour for four samples' second sections ([low, mid] left, then right) as they came:
    // the paths are taken after the rows are turned into channels, four samples at once, with
    // pathsOf's arithmetic.
    __attribute__ ((target ("avx"))) inline void storeFourBlended (__m128* second, __m128* b, __m128 blend, float* const* a,
                                                                   float* const* bPath, float* const* bypass, int i) noexcept
    {
        _MM_TRANSPOSE4_PS (second[0], second[1], second[2], second[3]);
        _MM_TRANSPOSE4_PS (b[0], b[1], b[2], b[3]);
        for (int ch = 0; ch < 2; ++ch)
        {
            const __m128 low = second[2 * ch], mid = second[2 * ch + 1];
            _mm_storeu_ps (a[ch] + i, _mm_add_ps (low, _mm_mul_ps (blend, mid)));
            _mm_storeu_ps (bPath[ch] + i, _mm_add_ps (mid, _mm_mul_ps (blend, low)));
        }
        _mm_storeu_ps (bypass[0] + i, b[0]);
        _mm_storeu_ps (bypass[1] + i, b[2]);
    }

    // Rows lo to hi - 1 of a piece from `from` on to the buses. (A function, not a lambda: a
    // lambda's code is not built for AVX, so it could not take these inline.)
    __attribute__ ((target ("avx"), always_inline)) inline void storeRowsBlended (const float (*pathRows)[4], const float (*bandRows)[4],
                                                                                  __m128 blend, float* const* a, float* const* bPath,
                                                                                  float* const* bypass, int from, int lo, int hi) noexcept
    {
        int k = lo;
        for (; k + 4 <= hi; k += 4)
        {
            __m128 p[4], b[4];
            for (int q = 0; q < 4; ++q)
            {
                p[q] = _mm_load_ps (pathRows[k + q]);
                b[q] = _mm_load_ps (bandRows[k + q]);
            }
            storeFourBlended (p, b, blend, a, bPath, bypass, from + k);
        }
        for (; k < hi; ++k)
            storeOne (pathsOf (blend, _mm_load_ps (pathRows[k])), _mm_load_ps (bandRows[k]), a, bPath, bypass, from + k);
    }

    // A sample of a piece after its first: the first sections, and the second sections' two
    // stages (the second filters what the first gave on the sample before, staged); the bands of
    // this sample and the second sections' outputs of the one before to their rows.
    __attribute__ ((target ("avx"), always_inline)) inline void splitSample (const __m256* kA, const __m256* kR, __m256* a1, __m256* a2,
                                                                             __m256& c1, __m256& c2, __m128& staged,
                                                                             const float* left, const float* right, float* bandRow,
                                                                             float* pathRowBefore) noexcept
    {
        __m128 secondIn, bands;
        firstSections (kA, a1, a2, left, right, secondIn, bands);
        _mm_store_ps (bandRow, bands);
        const __m256 y = stepWide (kR, c1, c2, wide (secondIn, staged));
        staged = _mm256_castps256_ps128 (y);
        _mm_store_ps (pathRowBefore, _mm256_extractf128_ps (y, 1));
    }

    // Nothing rides in the split's loop.
    struct NoRider
    {
        void step (int) noexcept {}
    };

    // The idle low path's steps, for a run that knows whether every sample is held.
    template <bool holdingEach, typename Steps>
    struct IdleRider
    {
        Steps steps;
        void step (int i) noexcept { steps.template stepAs<holdingEach> (i); }
    };
    template <typename Rider>
    constexpr bool rides = ! std::is_same_v<Rider, NoRider>;

    // No input meter in the split's loop.
    struct NoMeter
    {
        void ahead (int, int) noexcept {}
        void step (int) noexcept {}
        void sendPiece() noexcept {}
    };

    // The split outside a duck at a settled blend, the SSE2 loop's arithmetic lane by lane in three
    // eight-lane registers: the first sections (both channels) in two, and the second sections'
    // two stages in the third, the second stage one sample behind the first (lanes 4-7 filter
    // what lanes 0-3 gave on the sample before). Each piece of the chunk starts the second stage
    // with the first alone and ends it with the second alone, so every section steps once a
    // sample, in order.
    //
    // A rider's serial steps run in the same loop, so that its chain and the sections' overlap:
    // as the loop stores a stretch of samples, pieceStored (from, length) readies what the rider
    // reads of them, and the rider steps through them in order during the next stretch's loop
    // (the last one's after the split). The input meter's pass (tonelanes::CarriedMeter) may run
    // in the loop too, on the same samples as the split, each piece readied ahead of its loop.
    template <typename Rider, typename Meter, typename PieceStored>
    __attribute__ ((target ("avx"))) void runCrossoverAvx (CrossoverRun& r, int n, const float* const* input, const float* const* warp,
                                                           float blend, float* const* a, float* const* bPath, float* const* bypass,
                                                           Rider& riderOut, Meter& meterOut, PieceStored&& pieceStored) noexcept
    {
        // Locals for the loop, as their states are only reached here.
        Rider rider = riderOut;
        Meter meter = meterOut;
        int ridden = 0, readied = 0;

        __m256 coefs[10], a1[2], a2[2];
        __m256* const kA = coefs;
        __m256* const kR = coefs + 5;
        __m128 kB[5];
        for (int j = 0; j < 5; ++j)
        {
            kA[j] = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (r.kA[j]));
            kB[j] = _mm_load_ps (r.kB[j]);
            kR[j] = wide (kB[j], kB[j]);
        }
        // With the meter in the loop, the sections' coefficients are read from memory by the
        // arithmetic itself (a load, no arithmetic unit): the registers are left to the chains'
        // states, since a state kept in memory puts a store and a load on its chain.
        constexpr bool metered = ! std::is_same_v<Meter, NoMeter>;
        auto coefficients = [&coefs]
        {
            const __m256* p = coefs;
            if constexpr (metered)
                asm ("" : "+r" (p)); // the compiler no longer knows what p holds: it reads through it
            return p;
        };
        for (int sec = 0; sec < 2; ++sec)
        {
            a1[sec] = _mm256_load_ps (r.a1[sec]);
            a2[sec] = _mm256_load_ps (r.a2[sec]);
        }
        // The second sections' states: the first stage in lanes 0-3, the second in 4-7.
        __m256 c1 = wide (_mm_load_ps (r.b1[0]), _mm_load_ps (r.b1[1]));
        __m256 c2 = wide (_mm_load_ps (r.b2[0]), _mm_load_ps (r.b2[1]));
        const __m128 blendV = _mm_set1_ps (blend);

        // The duck's factor is 1 here, taken as the SSE2 loop takes it.
        // The piece's inputs are summed ahead of its loop, eight samples at a time (the same
        // product and sum as on each sample), so the loop only loads them.
        constexpr int piece = 128;
        static_assert (piece <= tonelanes::CarriedMeter::piece);
        alignas (32) float inputRows[2][piece];
        const __m256 one = _mm256_set1_ps (1.0f);
        auto x = [&inputRows] (int ch, int j) { return inputRows[ch] + j; };

        alignas (16) float pathRows[piece][4], bandRows[piece][4];
        for (int from = 0; from < n; from += piece)
        {
            const int m = std::min (piece, n - from);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* const in = input[ch] + from;
                const float* const voices = warp[ch] + from;
                float* const row = inputRows[ch];
                int k = 0;
                for (; k + 8 <= m; k += 8)
                    _mm256_store_ps (row + k, _mm256_add_ps (_mm256_mul_ps (one, _mm256_loadu_ps (in + k)), _mm256_loadu_ps (voices + k)));
                for (; k < m; ++k)
                    row[k] = 1.0f * in[k] + voices[k];
            }
            meter.ahead (from, m);
            __m128 secondIn, bands;

            // The piece's first sample: the second sections' first stage alone.
            firstSections (kA, a1, a2, x (0, 0), x (1, 0), secondIn, bands);
            _mm_store_ps (bandRows[0], bands);
            __m128 lowS1 = _mm256_castps256_ps128 (c1), lowS2 = _mm256_castps256_ps128 (c2);
            __m128 staged = stepNarrow (kB, lowS1, lowS2, secondIn);
            c1 = _mm256_insertf128_ps (c1, lowS1, 0);
            c2 = _mm256_insertf128_ps (c2, lowS2, 0);
            meter.step (0);


            int stored = 0;
            if constexpr (rides<Rider>)
            {
                // Stretches of the piece: each carries the rider over what is ready, then hands
                // the rows it completed (whole groups of eight) to pieceStored.
                constexpr int stretch = 32;
                for (int j = 1; j < m;)
                {
                    const int end = std::min (m, j + stretch);
                    const int carried = std::min (readied - ridden, end - j);
                    int k = j;
                    for (; k < j + carried; ++k)
                    {
                        const __m256* const kk = coefficients();
                        splitSample (kk, kk + 5, a1, a2, c1, c2, staged, x (0, k), x (1, k), bandRows[k], pathRows[k - 1]);
                        meter.step (k);
                        rider.step (ridden + k - j);
                    }
                    ridden += carried;
                    for (; k < end; ++k)
                    {
                        const __m256* const kk = coefficients();
                        splitSample (kk, kk + 5, a1, a2, c1, c2, staged, x (0, k), x (1, k), bandRows[k], pathRows[k - 1]);
                        meter.step (k);
                    }
                    j = end;
                    const int complete = (j - 1) / 8 * 8; // the path rows lag one sample
                    if (j < m && complete > stored)
                    {
                        storeRowsBlended (pathRows, bandRows, blendV, a, bPath, bypass, from, stored, complete);
                        pieceStored (from + stored, complete - stored);
                        stored = complete;
                        readied = from + complete;
                    }
                }
            }
            else
                for (int j = 1; j < m; ++j)
                {
                    const __m256* const kk = coefficients();
                    splitSample (kk, kk + 5, a1, a2, c1, c2, staged, x (0, j), x (1, j), bandRows[j], pathRows[j - 1]);
                    meter.step (j);
                }
            meter.sendPiece();

            // The piece's last sample: the second stage alone.
            __m128 highS1 = _mm256_extractf128_ps (c1, 1), highS2 = _mm256_extractf128_ps (c2, 1);
            _mm_store_ps (pathRows[m - 1], stepNarrow (kB, highS1, highS2, staged));
            c1 = _mm256_insertf128_ps (c1, highS1, 1);
            c2 = _mm256_insertf128_ps (c2, highS2, 1);

            storeRowsBlended (pathRows, bandRows, blendV, a, bPath, bypass, from, stored, m);
            if constexpr (rides<Rider>)
            {
                pieceStored (from + stored, m - stored);
                readied = from + m;
            }
        }
        if constexpr (rides<Rider>)
            while (ridden < readied)
                rider.step (ridden++);
        riderOut = rider;
        meterOut = meter;

        for (int sec = 0; sec < 2; ++sec)
        {
            _mm256_store_ps (r.a1[sec], a1[sec]);
            _mm256_store_ps (r.a2[sec], a2[sec]);
        }
        _mm_store_ps (r.b1[0], _mm256_castps256_ps128 (c1));
        _mm_store_ps (r.b1[1], _mm256_extractf128_ps (c1, 1));
        _mm_store_ps (r.b2[0], _mm256_castps256_ps128 (c2));
        _mm_store_ps (r.b2[1], _mm256_extractf128_ps (c2, 1));
    }
}
#endif

//==============================================================================
void CubeFxEngine::designLowPass (Coefs& coefs, double hz, double sr, float inverseQ) noexcept
{
    const float g = 1.0f / std::tan (juce::MathConstants<float>::pi * (float) hz / (float) sr);
    const float h = 1.0f / (inverseQ * g + 1.0f + g * g);
    float* k = coefs.getRawCoefficients();
    k[0] = h;
    k[1] = 2.0f * h;
    k[2] = h;
    k[3] = 2.0f * h * (1.0f - g * g);
    k[4] = (1.0f - inverseQ * g + g * g) * h;
}

void CubeFxEngine::designHighPass (Coefs& coefs, double hz, double sr) noexcept
{
    const float root2 = juce::MathConstants<float>::sqrt2;
    const float g = std::tan (juce::MathConstants<float>::pi * (float) hz / (float) sr);
    const float h = 1.0f / (root2 * g + 1.0f + g * g);
    float* k = coefs.getRawCoefficients();
    k[0] = h;
    k[1] = -2.0f * h;
    k[2] = h;
    k[3] = 2.0f * h * (g * g - 1.0f);
    k[4] = (1.0f - root2 * g + g * g) * h;
}

double CubeFxEngine::glideTo (double g, double x) const noexcept
{
    if (g <= 0.0 || chunkLength == 0)
        return x;
    const double k = std::pow (2.0, (double) chunkLength / (0.04 * sampleRate));
    g = juce::jlimit (g / k, g * k, x);
    if (std::abs (std::log2 (g / x)) < 0.003)
        g = x;
    return g;
}

void CubeFxEngine::designBands (int which, double hz) noexcept
{
    const float root2 = juce::MathConstants<float>::sqrt2;
    auto lowPass = [&] (int group) { designLowPass (*bandFilters[group][0].coefficients, hz, sampleRate, root2); };
    auto highPass = [&] (int group) { designHighPass (*bandFilters[group][0].coefficients, hz, sampleRate); };

    switch (which)
    {
        case 0: // split between the low and the mid band
            lowPass (inLowPass);
            lowPass (stutterLowPass);
            highPass (inMidHighPass);
            highPass (sprayHighPass);
            highPass (freezeHighPass);
            break;
        case 1: // upper split
            lowPass (inMidLowPass);
            lowPass (sprayLowPass);
            lowPass (freezeLowPass);
            highPass (inHigh);
            break;
        case 2: // lowest split
            highPass (inLowHighPass);
            highPass (stutterHighPass);
            lowPass (inSub);
            break;
        default:
            break;
    }
}

void CubeFxEngine::updateFilters() noexcept
{
    const double hz = settings.filterHz;
    const double wanted[3] = {
        hz,
        std::min ({ maxHzFraction * sampleRate, hz * std::pow (2.0, settings.filterOctavesUp), 20000.0 }),
        std::max (hz / std::pow (2.0, settings.filterOctavesDown), 20.0)
    };

    for (int i = 0; i < 3; ++i)
    {
        glideHz[i] = glideTo (glideHz[i], safeHz (wanted[i]));
        if (glideHz[i] != designedHz[i])
        {
            designBands (i, glideHz[i]);
            designedHz[i] = glideHz[i];
        }
    }
}

bool CubeFxEngine::statesSilent (std::initializer_list<int> groups) const noexcept
{
    for (int g : groups)
        for (const auto& section : bandFilters[g])
            if (section.s1 != 0.0f || section.s2 != 0.0f)
                return false;
    return true;
}

// The four-band split of the input. The first four sections (the split's low-pass and high-pass,
// the sub and the high band) all filter the same sample, and the second sections of the low and
// mid bands of both channels run side by side, so each step runs four sections at once. The
// arithmetic is the scalar section's, lane by lane.
void CubeFxEngine::splitBands (ChunkBuses& c, const float* const* input, const float* const* warpVoices) noexcept
{
    const int n = c.n;
    const int64_t start = c.start;
    float* a[2] = { pathA.getWritePointer (0), pathA.getWritePointer (1) };
    float* bPath[2] = { pathB.getWritePointer (0), pathB.getWritePointer (1) };
    float* bypass[2] = { bypassBus.getWritePointer (0), bypassBus.getWritePointer (1) };
    const double duckRamp = 0.006 * sampleRate;

    auto duckAt = [&] (int i)
    {
        const int64_t pos = start + i;
        float q = 1.0f;
        if (pos >= duckStart && pos < duckEnd)
            q = (float) juce::jlimit (0.0, 1.0, std::max (1.0 - (double) (duckEnd - pos) / duckRamp,
                                                          1.0 - (double) (pos - duckStart) / duckRamp));
        return q;
    };

#if defined (__SSE2__) || defined (_M_X64)
    const int firstGroups[4] = { inLowPass, inMidHighPass, inSub, inHigh };
    const int secondGroups[4] = { inLowHighPass, inMidLowPass, inLowHighPass, inMidLowPass };

    __m128 kA[5], kB[5];
    for (int j = 0; j < 5; ++j)
    {
        kA[j] = _mm_setr_ps (bandCoefs[firstGroups[0]][j], bandCoefs[firstGroups[1]][j], bandCoefs[firstGroups[2]][j], bandCoefs[firstGroups[3]][j]);
        kB[j] = _mm_setr_ps (bandCoefs[secondGroups[0]][j], bandCoefs[secondGroups[1]][j], bandCoefs[secondGroups[2]][j], bandCoefs[secondGroups[3]][j]);
    }

    // States: [channel][section] for the first groups, [section] for the second (lanes 0-1 the
    // left channel, 2-3 the right).
    __m128 a1[2][2], a2[2][2], b1[2], b2[2];
    auto gather = [this] (const int* groups, const int* sections, float IirSection::*member)
    {
        return _mm_setr_ps (bandFilters[groups[0]][sections[0]].*member, bandFilters[groups[1]][sections[1]].*member,
                            bandFilters[groups[2]][sections[2]].*member, bandFilters[groups[3]][sections[3]].*member);
    };
    auto scatter = [this] (const int* groups, const int* sections, float IirSection::*member, __m128 v)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, v);
        for (int k = 0; k < 4; ++k)
            bandFilters[groups[k]][sections[k]].*member = lanes[k];
    };
    int firstSections[2][2][4], secondSections[2][4];
    for (int ch = 0; ch < 2; ++ch)
        for (int sec = 0; sec < 2; ++sec)
            for (int k = 0; k < 4; ++k)
                firstSections[ch][sec][k] = 2 * sec + ch;
    for (int sec = 0; sec < 2; ++sec)
        for (int k = 0; k < 4; ++k)
            secondSections[sec][k] = 2 * sec + (k < 2 ? 0 : 1);

    for (int ch = 0; ch < 2; ++ch)
        for (int sec = 0; sec < 2; ++sec)
        {
            a1[ch][sec] = gather (firstGroups, firstSections[ch][sec], &IirSection::s1);
            a2[ch][sec] = gather (firstGroups, firstSections[ch][sec], &IirSection::s2);
        }
    for (int sec = 0; sec < 2; ++sec)
    {
        b1[sec] = gather (secondGroups, secondSections[sec], &IirSection::s1);
        b2[sec] = gather (secondGroups, secondSections[sec], &IirSection::s2);
    }

    auto step = [] (const __m128* k, __m128& s1, __m128& s2, __m128 x)
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (k[0], x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k[1], x), _mm_mul_ps (k[3], y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (k[2], x), _mm_mul_ps (k[4], y));
        return y;
    };

    // Outside a duck and with the blend settled, every sample takes the same two factors.
    // Each sample gives [low, mid, low, mid] (left, right) from the second sections and the sub
    // and high bands in lanes 2-3 of the first: the low path takes low + blend x mid, the mid path
    // mid + blend x low, the bypass high + sub, all four lanes at once; four samples' results are
    // turned into rows (left low, left mid, right low, right mid) and stored together.
    auto sample = [&] (int i, float q, float blend, __m128& paths, __m128& bands)
    {
        __m128 first[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const __m128 x = _mm_set1_ps (q * input[ch][i] + warpVoices[ch][i]);
            first[ch] = step (kA, a1[ch][1], a2[ch][1], step (kA, a1[ch][0], a2[ch][0], x));
        }
        const __m128 second = step (kB, b1[1], b2[1], step (kB, b1[0], b2[0], _mm_movelh_ps (first[0], first[1])));
        const __m128 swapped = _mm_shuffle_ps (second, second, _MM_SHUFFLE (2, 3, 0, 1));
        paths = _mm_add_ps (second, _mm_mul_ps (_mm_set1_ps (blend), swapped));
        const __m128 outer = _mm_movehl_ps (first[1], first[0]); // [sub, high] left, then right
        bands = _mm_add_ps (_mm_shuffle_ps (outer, outer, _MM_SHUFFLE (2, 3, 0, 1)), outer);
    };
    auto run = [&] (auto duck, auto nextBlend)
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            __m128 p[4], b[4];
            for (int j = 0; j < 4; ++j)
            {
                const float q = duck (i + j);
                sample (i + j, q, nextBlend(), p[j], b[j]);
            }
            storeFour (p, b, a, bPath, bypass, i);
        }
        for (; i < n; ++i)
        {
            const float q = duck (i);
            __m128 p, b;
            sample (i, q, nextBlend(), p, b);
            storeOne (p, b, a, bPath, bypass, i);
        }
    };
    const bool duckFree = duckEnd <= start || duckStart >= start + n || duckStart >= duckEnd;
    if (duckFree && ! targets[bandBlend].isSmoothing())
    {
        const float blend = targets[bandBlend].getTargetValue();
#if TORVELIN_CROSSOVER_AVX
        if (processorHasAvx && shortcuts) // shortcuts off: the SSE2 loop, the reference this one matches
        {
            CrossoverRun r;
            for (int j = 0; j < 5; ++j)
            {
                _mm_store_ps (r.kA[j], kA[j]);
                _mm_store_ps (r.kB[j], kB[j]);
            }
            for (int sec = 0; sec < 2; ++sec)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    _mm_store_ps (r.a1[sec] + 4 * ch, a1[ch][sec]);
                    _mm_store_ps (r.a2[sec] + 4 * ch, a2[ch][sec]);
                }
                _mm_store_ps (r.b1[sec], b1[sec]);
                _mm_store_ps (r.b2[sec], b2[sec]);
            }
            // The idle low path's serial steps ride in the split's loop; each stretch of the low
            // band is gated and driven as the split stores it.
            auto split = [&] (auto& meter)
            {
                if (carriedSteps && lowPathIsPlain (c) && idleGateSettled (c))
                {
                    IdleLowPathSteps steps = startIdleSteps (c);
                    auto ride = [&] (auto rider)
                    {
                        runCrossoverAvx (r, n, input, warpVoices, blend, a, bPath, bypass, rider, meter,
                                         [this, &c] (int from, int length) { gateAndDriveIdle (c, from, length); });
                        steps = rider.steps;
                    };
                    if (steps.holdEach)
                        ride (IdleRider<true, IdleLowPathSteps> { steps });
                    else
                        ride (IdleRider<false, IdleLowPathSteps> { steps });
                    finishIdleSteps (steps, c);
                    c.idleLowPathDone = true;
                }
                else
                {
                    NoRider none;
                    runCrossoverAvx (r, n, input, warpVoices, blend, a, bPath, bypass, none, meter, [] (int, int) {});
                }
            };
            // The input's measures ride too where they wait for this (stereo) chunk: the split's
            // input is the chunk as the audio road measures it.
            tonelanes::CarriedMeter meter;
            tonelanes::CarriedMeter::Rows meterRows;
            InputMeasure* const measure = c.measure;
            if (carriedSteps && measure != nullptr && ! measure->done && measure->keyFeed != nullptr
                && meter.take (*measure->meter, *measure->keyFeed, input[0], input[1], n, meterRows))
            {
                split (meter);
                measure->squares = meter.give (*measure->meter, n, measure->sampleRate);
                measure->done = true;
                ++carriedMeasures;
            }
            else
            {
                NoMeter none;
                split (none);
            }
            for (int sec = 0; sec < 2; ++sec)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    a1[ch][sec] = _mm_load_ps (r.a1[sec] + 4 * ch);
                    a2[ch][sec] = _mm_load_ps (r.a2[sec] + 4 * ch);
                }
                b1[sec] = _mm_load_ps (r.b1[sec]);
                b2[sec] = _mm_load_ps (r.b2[sec]);
            }
        }
        else
#endif
        run ([] (int) { return 1.0f; }, [blend] { return blend; });
    }
    else
        run (duckAt, [this] { return targets[bandBlend].getNextValue(); });

    for (int ch = 0; ch < 2; ++ch)
        for (int sec = 0; sec < 2; ++sec)
        {
            scatter (firstGroups, firstSections[ch][sec], &IirSection::s1, a1[ch][sec]);
            scatter (firstGroups, firstSections[ch][sec], &IirSection::s2, a2[ch][sec]);
        }
    for (int sec = 0; sec < 2; ++sec)
    {
        scatter (secondGroups, secondSections[sec], &IirSection::s1, b1[sec]);
        scatter (secondGroups, secondSections[sec], &IirSection::s2, b2[sec]);
    }
#else
    for (int i = 0; i < n; ++i)
    {
        const float q = duckAt (i);
        const float blend = targets[bandBlend].getNextValue();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = q * input[ch][i] + warpVoices[ch][i];
            const float low = band (inLowPass, inLowHighPass, ch, x);
            const float mid = band (inMidHighPass, inMidLowPass, ch, x);
            const float sub = stage (inSub, ch, x);
            const float high = stage (inHigh, ch, x);
            bypass[ch][i] = high + sub;
            a[ch][i] = low + blend * mid;
            bPath[ch][i] = mid + blend * low;
        }
    }
#endif
}

bool splitCarriesTheMeasures() noexcept
{
#if TORVELIN_CROSSOVER_AVX
    return processorHasAvx;
#else
    return false;
#endif
}

} // namespace torvelin
