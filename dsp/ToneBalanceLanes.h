#pragma once

// The lanes the input and output meters' passes run in: three second-order sections side by side,
// their sums of squares, and a chunk's own sum of squares in the auto level's order, paced a
// pass's turn at a time. Shared by the tone balance's passes and by the cube FX split, which can
// carry the input meter's pass in its own loop (the same arithmetic, so the same bits).

#include "dsp/IirSection.h"
#include "dsp/KeyFeed.h"
#include "dsp/ToneBalance.h"

#include <juce_core/juce_core.h>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define TORVELIN_TONE_SSE 1
#endif
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #include <immintrin.h>
#endif

namespace torvelin::tonelanes
{
    // A chunk's sum of squares in AutoLevel's order (the first channel's samples, then the
    // second's), a pass's turn at a time: a stereo chunk's n turns take two terms each, so the
    // serial sum runs beside the pass's own chains.
    struct ChunkSquares
    {
        const float* a;
        const float* b;
        int n;
        double sum = 0.0;

        static double square (float v) noexcept { return (double) v * (double) v; }
        float term (int t) const noexcept { return t < n ? a[t] : b[t - n]; }

        void turnStereo (int i) noexcept
        {
            sum += square (term (2 * i));
            sum += square (term (2 * i + 1));
        }
        void turn (int i) noexcept
        {
            if (b == nullptr)
                sum += square (a[i]);
            else
                turnStereo (i);
        }
    };

    // No sum asked for: nothing on the turns.
    struct NoSquares
    {
        void turn (int) noexcept {}
        void turnStereo (int) noexcept {}
    };

    // The squares a piece of turns [from, from + m) adds, in its order (two a turn), worked out
    // ahead of the serial sum: each the same double product the turn would take.
    inline void squaresOfTurns (const ChunkSquares& s, int from, int m, double* out) noexcept
    {
        int t = 2 * from;
        const int end = 2 * (from + m);
        int k = 0;
        for (const int inA = juce::jmin (end, s.n); t < inA; ++t, ++k)
            out[k] = ChunkSquares::square (s.a[t]);
        for (; t < end; ++t, ++k)
            out[k] = ChunkSquares::square (s.b[t - s.n]);
    }
    inline void addTurn (ChunkSquares& s, const double* terms) noexcept
    {
        s.sum += terms[0];
        s.sum += terms[1];
    }
    inline void squaresOfTurns (const NoSquares&, int, int, double*) noexcept {}
    inline void addTurn (NoSquares&, const double*) noexcept {}

#if TORVELIN_TONE_SSE
    // Three second-order sections that filter the same sample, run side by side in lanes 0-2: the
    // scalar section's arithmetic lane by lane, so the results are the same to the bit.
    struct ThreeSections
    {
        IirSection* sections[4] {};
        __m128 k[5], s1, s2;

        // False (and nothing taken) unless all three (with d, all four) run second order. A
        // fourth section, on the same input, runs in lane 3.
        bool take (IirSection& a, IirSection& b, IirSection& c, IirSection* d = nullptr) noexcept
        {
            sections[0] = &a;
            sections[1] = &b;
            sections[2] = &c;
            sections[3] = d;
            alignas (16) float coefs[5][4] {}, first[4] {}, second[4] {};
            for (int j = 0; j < (d != nullptr ? 4 : 3); ++j)
            {
                const auto* design = sections[j]->coefficients.get();
                if (design == nullptr || design->coefficients.size() != 5)
                    return false;
                for (int m = 0; m < 5; ++m)
                    coefs[m][j] = design->coefficients[m];
                first[j] = sections[j]->s1;
                second[j] = sections[j]->s2;
            }
            for (int m = 0; m < 5; ++m)
                k[m] = _mm_load_ps (coefs[m]);
            s1 = _mm_load_ps (first);
            s2 = _mm_load_ps (second);
            return true;
        }

        // The outputs, lane by lane (lane 3 carries the fourth section or nothing).
        __m128 step (float input) noexcept
        {
            const __m128 x = _mm_set1_ps (input);
            const __m128 y = _mm_add_ps (_mm_mul_ps (k[0], x), s1);
            s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k[1], x), _mm_mul_ps (k[3], y)), s2);
            s2 = _mm_sub_ps (_mm_mul_ps (k[2], x), _mm_mul_ps (k[4], y));
            return y;
        }

        // The same, the outputs to out[0..3] at any address.
        void step (float input, float* out) noexcept { _mm_storeu_ps (out, step (input)); }

        void give() noexcept
        {
            alignas (16) float first[4], second[4];
            _mm_store_ps (first, s1);
            _mm_store_ps (second, s2);
            for (int j = 0; j < (sections[3] != nullptr ? 4 : 3); ++j)
            {
                sections[j]->s1 = first[j];
                sections[j]->s2 = second[j];
            }
        }
    };

    // A meter's four sums of squares (the signal, then its low, mid and high bands), two to a
    // register: each sum adds its squares in double precision in the scalar order.
    struct SquareSums
    {
        __m128d fullAndLow = _mm_setzero_pd(), midAndHigh = _mm_setzero_pd();

        // x, and the three bands in lanes 0-2 of bands.
        void add (float x, __m128 bands) noexcept
        {
            const __m128 v = _mm_move_ss (_mm_shuffle_ps (bands, bands, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (x));
            const __m128d first = _mm_cvtps_pd (v), second = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            fullAndLow = _mm_add_pd (fullAndLow, _mm_mul_pd (first, first));
            midAndHigh = _mm_add_pd (midAndHigh, _mm_mul_pd (second, second));
        }

        void give (double& full, double& low, double& mid, double& high) const noexcept
        {
            full = _mm_cvtsd_f64 (fullAndLow);
            low = _mm_cvtsd_f64 (_mm_unpackhi_pd (fullAndLow, fullAndLow));
            mid = _mm_cvtsd_f64 (midAndHigh);
            high = _mm_cvtsd_f64 (_mm_unpackhi_pd (midAndHigh, midAndHigh));
        }
    };

 // Where the processor has AVX, the two channels' corrections run in one register. (Not on
 // Windows, whose compilers do not keep the stack aligned for spilled AVX registers.)
 #if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
  #define TORVELIN_TONE_AVX 1
 #else
  #define TORVELIN_TONE_AVX 0
 #endif
#endif


#if TORVELIN_TONE_AVX
    // The input meter's pass with the key feed (the meter's three sections and the feed's
    // low-pass in lane 3, their sums of squares, the feed's decimating average, the chunk's sum of
    // squares in the auto level's order) carried sample by sample in another pass's loop over the
    // same stereo chunk. The loop takes it in pieces of at most `piece` samples: ahead (from, m)
    // readies what no chain waits on (the mono signal, the chunk's terms), step (j)
    // steps the piece's sample j (in order), sendPiece() hands the piece's decimated values
    // to the feed's FIFO. Every sum and state comes out as the meter's own pass gives it.
    struct CarriedMeter
    {
        static constexpr int piece = 128;
        // What a piece readies ahead of its loop, and its decimated values.
        struct Rows
        {
            alignas (32) float mono[piece];
            alignas (32) double turns[2 * piece];
            float decimated[piece];
        };

        ThreeSections bands;
        __m256d sums; // the low, mid and high bands' sums of squares, then the signal's
        ChunkSquares squares;
        KeyFeed::Average average;
        int count;
        Rows* rows;
        KeyFeed* feed;

        // False (and nothing taken) unless the three sections and the feed's run second order.
        __attribute__ ((target ("avx"))) bool take (BandEnergyMeter& meter, KeyFeed& keyFeed, const float* left, const float* right,
                                                   int n, Rows& room) noexcept
        {
            if (! bands.take (meter.lowPass, meter.bandPass, meter.highPass, &keyFeed.lowPass))
                return false;
            sums = _mm256_setzero_pd();
            squares = ChunkSquares { left, right, n };
            average = keyFeed.takeAverage();
            count = 0;
            rows = &room;
            feed = &keyFeed;
            return true;
        }

        // Samples [from, from + m) of the chunk, m at most piece.
        __attribute__ ((target ("avx"))) void ahead (int from, int m) noexcept
        {
            const float* l = squares.a + from;
            const float* r = squares.b + from;
            const __m128 half = _mm_set1_ps (0.5f);
            int j = 0;
            for (; j + 4 <= m; j += 4)
                _mm_store_ps (rows->mono + j, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (l + j), _mm_loadu_ps (r + j)), half));
            for (; j < m; ++j)
                rows->mono[j] = (l[j] + r[j]) * 0.5f;
            squaresOfTurns (squares, from, m, rows->turns);
        }

        __attribute__ ((target ("avx"), always_inline)) inline void step (int j) noexcept
        {
            const float x = rows->mono[j];
            const __m128 y = bands.step (x);
            // The three bands and the signal itself (in place of the feed's lane) squared and
            // added in one register.
            const __m256d d = _mm256_cvtps_pd (_mm_blend_ps (y, _mm_set1_ps (x), 8));
            sums = _mm256_add_pd (sums, _mm256_mul_pd (d, d));
            addTurn (squares, rows->turns + 2 * j);
            if (average.add (_mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3))), rows->decimated[count]))
                ++count;
        }

        void sendPiece() noexcept
        {
            feed->pushDecimated (rows->decimated, count);
            count = 0;
        }

        // The states back to the meter and the feed, the meter's sums added as its pass adds
        // them (at the rate analyse takes: 44.1 kHz for none); the chunk's sum of squares.
        __attribute__ ((target ("avx"))) double give (BandEnergyMeter& meter, int n, double sampleRate) noexcept
        {
            bands.give();
            alignas (32) double sum[4];
            _mm256_store_pd (sum, sums);
            meter.addSums (sum[3], sum[0], sum[1], sum[2], n, sampleRate > 0.0 ? sampleRate : 44100.0);
            feed->giveAverage (average);
            return squares.sum;
        }
    };
#endif
} // namespace torvelin::tonelanes
