#include "dsp/mix/MixRack.h"
#include "dsp/mix/FastCurves.h"
#include "dsp/CookbookSection.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The rack's compressor, tape and drift stages, its cookbook filters and the stage-order table.

namespace torvelin::mix
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

#if TORVELIN_CURVES_AVX
    const bool processorHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
#endif

    inline double onePole (double seconds, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (std::max (seconds, 1.0e-5) * sampleRate));
    }

    // The same coefficient for times that move every sample (on the compressor's feedback path, so
    // its latency counts): below x = 1e-3 (any time over 23 ms at 44.1 kHz, as every release here
    // is) 1 - e^-x is x (1 - x/2 + x^2/6 - x^3/24) to about 1e-14, closer than 1 - exp (-x) itself;
    // above, the rack's fast exponential.
    // The terms are grouped as (x - x^2 / 2) + x^3 (1 / 6 - x / 24), for a shorter chain of
    // operations than Horner's (the same to a rounding in the last place).
    inline double onePoleOfRate (double x) noexcept
    {
        if (x < 1.0e-3)
        {
            const double x2 = x * x;
            return (x - 0.5 * x2) + x2 * x * (1.0 / 6.0 - x * (1.0 / 24.0));
        }
        return 1.0 - curves::exp (-x);
    }

    inline double movingOnePole (double seconds, double sampleRate) noexcept
    {
        return onePoleOfRate (1.0 / (std::max (seconds, 1.0e-5) * sampleRate));
    }

    constexpr double dbToLog = 0.11512925464970228420; // ln 10 / 20

    // The detector's level in dB, floored at -120, from a level (dbPerDecade 20) or a power (10);
    // the fast logarithm for every finite level (the library's only for an infinite one, which the
    // poison check then clears).
    inline double toDb (double level, double dbPerDecade) noexcept
    {
        if (! (level > 0.0))
            return -120.0;
        const double db = level <= std::numeric_limits<double>::max() ? dbPerDecade * curves::log10Positive (level)
                                                                       : dbPerDecade * std::log10 (level);
        return std::max (db, -120.0);
    }

    // The mean-square detectors' level is sqrt (power) x 1.414: in dB, 10 log10 of the power
    // x 1.414^2, with no square root (the power floored at 1e-12).
    inline double meterPower (double power) noexcept { return std::max (power, 1.0e-12) * (1.414 * 1.414); }

    // MixRack::compressorReduction with the knee's divisor as a factor (0.5 / knee), as the lanes
    // below compute it: the two differ by a rounding of the last place at most.
    inline double reductionOf (double over, double knee, double overTwoKnee, double ratio) noexcept
    {
        if (2.0 * over < -knee)
            return 0.0;
        const double slope = 1.0 / ratio - 1.0;
        if (2.0 * std::abs (over) <= knee)
            return -(over + knee * 0.5) * (over + knee * 0.5) * slope * overTwoKnee;
        return -over * slope;
    }

    // The gain computer over a run: each level (or power) to dB in place, and its reduction target
    // (dB, positive = reduction) for a threshold, knee and ratio (VARI-MU's rising with the level).
    // In float lanes (the level's dB within about 4e-6 dB, far below the float rounding of the
    // reduction the followers keep): four values to an SSE register, eight to an AVX one, the same
    // float operations in each lane, so a sample's figures do not depend on the form or on where a
    // run starts. The level is floored at 1e-30 (below -120 dB for either scale; a NaN too, as
    // toDb floors it) and held under 1e30 before its rounding to a float.
#if TORVELIN_CURVES_SSE2
    struct GainComputerLanes
    {
        float dbPerDecade, threshold, knee, halfKnee, overTwoKnee, negKnee, ratio;
        bool risingRatio;

        GainComputerLanes (double perDecade, double thresholdDb, double kneeDb, double ratioAtThreshold, bool rising) noexcept
            : dbPerDecade ((float) perDecade), threshold ((float) thresholdDb), knee ((float) kneeDb), halfKnee ((float) (kneeDb * 0.5)),
              overTwoKnee ((float) (0.5 / kneeDb)), negKnee ((float) -kneeDb), ratio ((float) ratioAtThreshold), risingRatio (rising)
        {
        }

        static __m128 levelsOf (const double* levels) noexcept
        {
            const __m128d tiny = _mm_set1_pd (1.0e-30), huge = _mm_set1_pd (1.0e30);
            const __m128d a = _mm_min_pd (_mm_max_pd (_mm_loadu_pd (levels), tiny), huge);
            const __m128d b = _mm_min_pd (_mm_max_pd (_mm_loadu_pd (levels + 2), tiny), huge);
            return _mm_movelh_ps (_mm_cvtpd_ps (a), _mm_cvtpd_ps (b));
        }

        // The dB of four levels and their reduction targets.
        void run (__m128 level, __m128& db, __m128& target) const noexcept
        {
            const __m128 signMask = _mm_set1_ps (-0.0f), one = _mm_set1_ps (1.0f);
            db = _mm_max_ps (_mm_mul_ps (_mm_set1_ps (dbPerDecade), curves::log10FloatLanes (level)), _mm_set1_ps (-120.0f));
            const __m128 over = _mm_sub_ps (db, _mm_set1_ps (threshold));
            const __m128 r = risingRatio ? _mm_min_ps (_mm_set1_ps (8.0f), _mm_add_ps (_mm_set1_ps (ratio), _mm_mul_ps (_mm_set1_ps (0.18f),
                                                                                                                   _mm_max_ps (_mm_setzero_ps(), over))))
                                         : _mm_set1_ps (ratio);
            const __m128 slope = _mm_sub_ps (_mm_div_ps (one, r), one);
            const __m128 o = _mm_add_ps (over, _mm_set1_ps (halfKnee));
            const __m128 inKnee = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_xor_ps (o, signMask), o), slope), _mm_set1_ps (overTwoKnee));
            const __m128 above = _mm_mul_ps (_mm_xor_ps (over, signMask), slope);
            const __m128 twiceOver = _mm_add_ps (over, over);
            const __m128 knees = _mm_cmple_ps (_mm_andnot_ps (signMask, twiceOver), _mm_set1_ps (knee));
            const __m128 below = _mm_cmplt_ps (twiceOver, _mm_set1_ps (negKnee));
            const __m128 g = _mm_or_ps (_mm_and_ps (knees, inKnee), _mm_andnot_ps (knees, above));
            target = _mm_andnot_ps (below, g);
        }
    };

 #if TORVELIN_CURVES_AVX
    // The same eight to an AVX register. Returns the samples done (a multiple of eight).
    __attribute__ ((target ("avx"))) int gainComputerAvx (double* levels, double* targets, int count, const GainComputerLanes& c) noexcept
    {
        const __m256 dbPerDecade = _mm256_set1_ps (c.dbPerDecade), threshold = _mm256_set1_ps (c.threshold), knee = _mm256_set1_ps (c.knee);
        const __m256 halfKnee = _mm256_set1_ps (c.halfKnee), overTwoKnee = _mm256_set1_ps (c.overTwoKnee);
        const __m256 negKnee = _mm256_set1_ps (c.negKnee), ratio = _mm256_set1_ps (c.ratio);
        const __m256 signMask = _mm256_set1_ps (-0.0f), one = _mm256_set1_ps (1.0f);
        const __m256d tiny = _mm256_set1_pd (1.0e-30), huge = _mm256_set1_pd (1.0e30);
        int i = 0;
        for (; i + 7 < count; i += 8)
        {
            const __m128 a = _mm256_cvtpd_ps (_mm256_min_pd (_mm256_max_pd (_mm256_loadu_pd (levels + i), tiny), huge));
            const __m128 b = _mm256_cvtpd_ps (_mm256_min_pd (_mm256_max_pd (_mm256_loadu_pd (levels + i + 4), tiny), huge));
            const __m256 level = _mm256_insertf128_ps (_mm256_castps128_ps256 (a), b, 1);
            const __m256 db = _mm256_max_ps (_mm256_mul_ps (dbPerDecade, curves::log10FloatLanesAvx (level)), _mm256_set1_ps (-120.0f));
            const __m256 over = _mm256_sub_ps (db, threshold);
            const __m256 r = c.risingRatio ? _mm256_min_ps (_mm256_set1_ps (8.0f), _mm256_add_ps (ratio, _mm256_mul_ps (_mm256_set1_ps (0.18f),
                                                                                                              _mm256_max_ps (_mm256_setzero_ps(), over))))
                                           : ratio;
            const __m256 slope = _mm256_sub_ps (_mm256_div_ps (one, r), one);
            const __m256 o = _mm256_add_ps (over, halfKnee);
            const __m256 inKnee = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_xor_ps (o, signMask), o), slope), overTwoKnee);
            const __m256 above = _mm256_mul_ps (_mm256_xor_ps (over, signMask), slope);
            const __m256 twiceOver = _mm256_add_ps (over, over);
            const __m256 knees = _mm256_cmp_ps (_mm256_andnot_ps (signMask, twiceOver), knee, _CMP_LE_OQ);
            const __m256 below = _mm256_cmp_ps (twiceOver, negKnee, _CMP_LT_OQ);
            const __m256 g = _mm256_andnot_ps (below, _mm256_or_ps (_mm256_and_ps (knees, inKnee), _mm256_andnot_ps (knees, above)));
            _mm256_storeu_pd (levels + i, _mm256_cvtps_pd (_mm256_castps256_ps128 (db)));
            _mm256_storeu_pd (levels + i + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (db, 1)));
            _mm256_storeu_pd (targets + i, _mm256_cvtps_pd (_mm256_castps256_ps128 (g)));
            _mm256_storeu_pd (targets + i + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (g, 1)));
        }
        return i;
    }
 #endif

    inline void gainComputer (double* levels, double* targets, int count, double dbPerDecade, double threshold,
                              double knee, double ratio, bool risingRatio) noexcept
    {
        const GainComputerLanes lanes (dbPerDecade, threshold, knee, ratio, risingRatio);
        int i = 0;
 #if TORVELIN_CURVES_AVX
        if (processorHasAvx)
            i = gainComputerAvx (levels, targets, count, lanes);
 #endif
        for (; i < count; i += 4)
        {
            // The last few of a run through a padded copy.
            alignas (16) double in[4] = { 1.0, 1.0, 1.0, 1.0 };
            const int m = std::min (4, count - i);
            std::copy (levels + i, levels + i + m, in);
            __m128 db, target;
            lanes.run (GainComputerLanes::levelsOf (in), db, target);
            alignas (16) double dbs[4], gs[4];
            _mm_store_pd (dbs, _mm_cvtps_pd (db));
            _mm_store_pd (dbs + 2, _mm_cvtps_pd (_mm_movehl_ps (db, db)));
            _mm_store_pd (gs, _mm_cvtps_pd (target));
            _mm_store_pd (gs + 2, _mm_cvtps_pd (_mm_movehl_ps (target, target)));
            std::copy (dbs, dbs + m, levels + i);
            std::copy (gs, gs + m, targets + i);
        }
    }
#else
    inline void gainComputer (double* levels, double* targets, int count, double dbPerDecade, double threshold,
                              double knee, double ratio, bool risingRatio) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const double levelDb = toDb (levels[i], dbPerDecade);
            levels[i] = levelDb;
            const double over = levelDb - threshold;
            const double r = risingRatio ? std::min (ratio + 0.18 * std::max (over, 0.0), 8.0) : ratio;
            targets[i] = reductionOf (over, knee, 0.5 / knee, r);
        }
    }
#endif

    // cos (x) for x in [0, pi] (the drift generators' half turn), as -sin (x - pi / 2) by its
    // Taylor series to the 17th power in double precision: rounded to a float, it is the float
    // cosine but for a rare last-place tie.
    inline float cosOfHalfTurn (float x) noexcept
    {
        const double y = (double) x - 0.5 * pi;
        const double y2 = y * y;
        double p = 2.8114572543455207632e-15;                   //  1 / 17!
        p = p * y2 - 7.6471637318198164759e-13;                 // -1 / 15!
        p = p * y2 + 1.6059043836821614599e-10;                 //  1 / 13!
        p = p * y2 - 2.5052108385441718775e-08;                 // -1 / 11!
        p = p * y2 + 2.7557319223985890653e-06;                 //  1 / 9!
        p = p * y2 - 1.9841269841269841270e-04;                 // -1 / 7!
        p = p * y2 + 8.3333333333333333333e-03;                 //  1 / 5!
        p = p * y2 - 1.6666666666666666667e-01;                 // -1 / 3!
        p = p * y2 + 1.0;
        return (float) -(y * p);
    }

#if TORVELIN_CURVES_SSE2
    // cosOfHalfTurn of two values at once, the same operations in each lane (before the rounding
    // to a float, which the caller does).
    inline __m128d cosOfHalfTurnLanes (__m128d x) noexcept
    {
        const __m128d y = _mm_sub_pd (x, _mm_set1_pd (0.5 * pi));
        const __m128d y2 = _mm_mul_pd (y, y);
        __m128d p = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (2.8114572543455207632e-15), y2), _mm_set1_pd (7.6471637318198164759e-13));
        p = _mm_add_pd (_mm_mul_pd (p, y2), _mm_set1_pd (1.6059043836821614599e-10));
        p = _mm_sub_pd (_mm_mul_pd (p, y2), _mm_set1_pd (2.5052108385441718775e-08));
        p = _mm_add_pd (_mm_mul_pd (p, y2), _mm_set1_pd (2.7557319223985890653e-06));
        p = _mm_sub_pd (_mm_mul_pd (p, y2), _mm_set1_pd (1.9841269841269841270e-04));
        p = _mm_add_pd (_mm_mul_pd (p, y2), _mm_set1_pd (8.3333333333333333333e-03));
        p = _mm_sub_pd (_mm_mul_pd (p, y2), _mm_set1_pd (1.6666666666666666667e-01));
        p = _mm_add_pd (_mm_mul_pd (p, y2), _mm_set1_pd (1.0));
        return _mm_xor_pd (_mm_mul_pd (y, p), _mm_set1_pd (-0.0));
    }

    // The drift generators' values over a run from their half turns and end points (four
    // generators a row, one a lane): from + (to - from) (0.5 - 0.5 cos (turn)), the cosine as
    // cosOfHalfTurn's operations in double lanes.
    inline __m128 raisedCosineMix (__m128 from, __m128 to, __m128 cosine) noexcept
    {
        const __m128 shape = _mm_sub_ps (_mm_set1_ps (0.5f), _mm_mul_ps (_mm_set1_ps (0.5f), cosine));
        return _mm_add_ps (from, _mm_mul_ps (_mm_sub_ps (to, from), shape));
    }

    void driftValues (const float (*turns)[4], const float (*froms)[4], const float (*tos)[4], float (*values)[4],
                      int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const __m128 turn = _mm_load_ps (turns[i]);
            const __m128 cosine = _mm_movelh_ps (_mm_cvtpd_ps (cosOfHalfTurnLanes (_mm_cvtps_pd (turn))),
                                                 _mm_cvtpd_ps (cosOfHalfTurnLanes (_mm_cvtps_pd (_mm_movehl_ps (turn, turn)))));
            _mm_store_ps (values[i], raisedCosineMix (_mm_load_ps (froms[i]), _mm_load_ps (tos[i]), cosine));
        }
    }

 #if TORVELIN_CURVES_AVX
    // The same with the four cosines in one AVX register (the same operations in each lane).
    __attribute__ ((target ("avx"))) void driftValuesAvx (const float (*turns)[4], const float (*froms)[4],
                                                          const float (*tos)[4], float (*values)[4], int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const __m256d y = _mm256_sub_pd (_mm256_cvtps_pd (_mm_load_ps (turns[i])), _mm256_set1_pd (0.5 * pi));
            const __m256d y2 = _mm256_mul_pd (y, y);
            __m256d p = _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.8114572543455207632e-15), y2), _mm256_set1_pd (7.6471637318198164759e-13));
            p = _mm256_add_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (1.6059043836821614599e-10));
            p = _mm256_sub_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (2.5052108385441718775e-08));
            p = _mm256_add_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (2.7557319223985890653e-06));
            p = _mm256_sub_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (1.9841269841269841270e-04));
            p = _mm256_add_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (8.3333333333333333333e-03));
            p = _mm256_sub_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (1.6666666666666666667e-01));
            p = _mm256_add_pd (_mm256_mul_pd (p, y2), _mm256_set1_pd (1.0));
            const __m128 cosine = _mm256_cvtpd_ps (_mm256_xor_pd (_mm256_mul_pd (y, p), _mm256_set1_pd (-0.0)));
            _mm_store_ps (values[i], raisedCosineMix (_mm_load_ps (froms[i]), _mm_load_ps (tos[i]), cosine));
        }
    }

    // The compressor's drive curve of a stereo run, four samples (eight float lanes) to a register:
    // each lane the arithmetic of driveCurves' below. Returns the samples done (a multiple of four).
    __attribute__ ((target ("avx"))) int driveCurvesAvx (const float* left, const float* right, const double* gains, int count,
                                                         double width, float bias, float scale, double (*shapes)[2]) noexcept
    {
        const __m256d w = _mm256_set1_pd (width);
        const __m256 vBias = _mm256_set1_ps (bias), vScale = _mm256_set1_ps (scale);
        int i = 0;
        for (; i + 3 < count; i += 4)
        {
            const __m256d y0 = _mm256_mul_pd (_mm256_setr_pd (left[i], right[i], left[i + 1], right[i + 1]),
                                              _mm256_setr_pd (gains[i], gains[i], gains[i + 1], gains[i + 1]));
            const __m256d y1 = _mm256_mul_pd (_mm256_setr_pd (left[i + 2], right[i + 2], left[i + 3], right[i + 3]),
                                              _mm256_setr_pd (gains[i + 2], gains[i + 2], gains[i + 3], gains[i + 3]));
            const __m256 x = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (_mm256_mul_pd (y0, w))),
                                                   _mm256_cvtpd_ps (_mm256_mul_pd (y1, w)), 1);
            const __m256 shaped = curves::offsetTanhFloatLanesAvx (x, vBias, vScale);
            _mm256_storeu_pd (shapes[i], _mm256_cvtps_pd (_mm256_castps256_ps128 (shaped)));
            _mm256_storeu_pd (shapes[i + 2], _mm256_cvtps_pd (_mm256_extractf128_ps (shaped, 1)));
        }
        return i;
    }

    // Where a drift line's samples read (the tap before the position and the fraction past it),
    // four samples to a register: each lane the arithmetic of processDrift's two-lane form (its
    // floor, a truncation stepped down where it rounded up, is the exact floor). Returns the
    // samples done (a multiple of four).
    __attribute__ ((target ("avx"))) int driftTapsAvx (const float (*values)[4], const double* amounts, int count, int writeStart,
                                                       double wowDepth, double flutterDepth, double sign, int* taps,
                                                       float* fractions) noexcept
    {
        constexpr int lineMask = 8191;
        const __m256d rest = _mm256_set1_pd (1.1 * wowDepth + flutterDepth + 4.0);
        const __m256d stereoTerm = _mm256_set1_pd (sign * 0.08);
        const __m256d wow = _mm256_set1_pd (wowDepth), flutter = _mm256_set1_pd (flutterDepth), share = _mm256_set1_pd (0.92);
        int i = 0;
        for (; i + 3 < count; i += 4)
        {
            __m128 c0 = _mm_load_ps (values[i]), c1 = _mm_load_ps (values[i + 1]);
            __m128 c2 = _mm_load_ps (values[i + 2]), c3 = _mm_load_ps (values[i + 3]);
            _MM_TRANSPOSE4_PS (c0, c1, c2, c3); // now c0: wow, c1: flutter, c3: stereo, of the four samples
            const __m256d v0 = _mm256_cvtps_pd (c0), v1 = _mm256_cvtps_pd (c1), v3 = _mm256_cvtps_pd (c3);
            const __m256d inner = _mm256_add_pd (_mm256_mul_pd (wow, _mm256_add_pd (_mm256_mul_pd (share, v0), _mm256_mul_pd (stereoTerm, v3))),
                                                 _mm256_mul_pd (flutter, v1));
            const __m256d delay = _mm256_add_pd (rest, _mm256_mul_pd (_mm256_loadu_pd (amounts + i), inner));
            const __m256d write = _mm256_setr_pd ((double) ((writeStart + i) & lineMask), (double) ((writeStart + i + 1) & lineMask),
                                                  (double) ((writeStart + i + 2) & lineMask), (double) ((writeStart + i + 3) & lineMask));
            const __m256d position = _mm256_sub_pd (write, delay);
            const __m256d below = _mm256_floor_pd (position);
            _mm_storeu_si128 ((__m128i*) (taps + i), _mm256_cvttpd_epi32 (below));
            _mm_storeu_ps (fractions + i, _mm256_cvtpd_ps (_mm256_sub_pd (position, below)));
        }
        return i;
    }

    // out[i] = exp (in[i]) to float precision, eight to a register. Returns the count done (a
    // multiple of eight).
    __attribute__ ((target ("avx"))) int expFloatRunAvx (const double* in, float* out, int count) noexcept
    {
        int i = 0;
        for (; i + 7 < count; i += 8)
        {
            const __m256 x = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (_mm256_loadu_pd (in + i))),
                                                   _mm256_cvtpd_ps (_mm256_loadu_pd (in + i + 4)), 1);
            _mm256_storeu_ps (out + i, curves::expFloatLanesAvx (x));
        }
        return i;
    }
 #endif

    // out[i] = exp (in[i]) to float precision (the compressor's gain, the drift's level: both end in
    // a float sample), as many to a register as the processor takes, the same bits in each form.
    void expFloatRun (const double* in, float* out, int count) noexcept
    {
        int i = 0;
 #if TORVELIN_CURVES_AVX
        if (processorHasAvx)
            i = expFloatRunAvx (in, out, count);
 #endif
        for (; i + 3 < count; i += 4)
            _mm_storeu_ps (out + i, curves::expFloatLanes (_mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (in + i)),
                                                                          _mm_cvtpd_ps (_mm_loadu_pd (in + i + 2)))));
        for (; i < count; ++i)
            out[i] = curves::expFloat ((float) in[i]);
    }

    // The compressor's drive curve of a gained input: (tanh ((y + 0.18) width) - bias) / ((1 - bias^2)
    // width), as tanh (width y) / (width (1 + bias tanh (width y))) in float lanes (the addition
    // theorem: a quiet input keeps its relative precision). Both channels of a sample in the low
    // lanes; the caller gives bias = tanh (0.18 width) and scale = 1 / width.
    inline __m128d driveCurveOf (__m128d y, double width, float bias, float scale) noexcept
    {
        const __m128 x = _mm_cvtpd_ps (_mm_mul_pd (y, _mm_set1_pd (width)));
        return _mm_cvtps_pd (curves::offsetTanhFloatLanes (x, _mm_set1_ps (bias), _mm_set1_ps (scale)));
    }

    // The drive curve of each stereo sample's gained input, ahead of the sample-to-sample part of
    // the drive.
    void driveCurves (const float* left, const float* right, const double* gains, int count, double width, float bias,
                      float scale, double (*shapes)[2]) noexcept
    {
        int i = 0;
 #if TORVELIN_CURVES_AVX
        if (processorHasAvx)
            i = driveCurvesAvx (left, right, gains, count, width, bias, scale, shapes);
 #endif
        for (; i < count; ++i)
        {
            const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
            _mm_storeu_pd (shapes[i], driveCurveOf (_mm_mul_pd (x, _mm_set1_pd (gains[i])), width, bias, scale));
        }
    }
#endif

    // 4-point Catmull-Rom between p1 and p2.
    inline float catmullRom (float p0, float p1, float p2, float p3, float t) noexcept
    {
        return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
    }
}

const std::array<RackOrder, 24>& rackOrders()
{
    static const std::array<RackOrder, 24> orders = []
    {
        std::array<RackOrder, 24> table {};
        RackOrder order { RackStage::eq, RackStage::comp, RackStage::tape, RackStage::drift };
        size_t i = 0;
        do
            table[i++] = order;
        while (std::next_permutation (order.begin(), order.end()));
        return table;
    }();
    return orders;
}

//==================================================================================================
void MixRack::designFilter (RackFilter& filter, int type, double freqHz, double q, double gainDb) const noexcept
{
    const double f = std::clamp (freqHz, 5.0, 0.45 * sampleRate);
    q = std::max (q, 0.1);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * f / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);

    // Types 0-4 are the cookbook's low pass, high pass, peak and shelves; 5 and 6 first-order ones.
    auto [b0, b1, b2, a0, a1, a2] = CookbookSection::design (type <= 4 ? type : -1, cw, alpha, a);
    switch (type)
    {
        case 5:
        {
            const double c = std::tan (w * 0.5);
            b0 = c; b1 = c; a0 = c + 1.0; a1 = c - 1.0;
            break;
        }
        case 6:
        {
            const double c = std::tan (w * 0.5);
            b0 = 1.0; b1 = -1.0; a0 = c + 1.0; a1 = c - 1.0;
            break;
        }
        default:
            break;
    }

    filter.coefficients.b0 = b0 / a0;
    filter.coefficients.b1 = b1 / a0;
    filter.coefficients.b2 = b2 / a0;
    filter.coefficients.a1 = a1 / a0;
    filter.coefficients.a2 = a2 / a0;
    filter.designed = true;
}

//==================================================================================================
void MixRack::resetCompressor() noexcept
{
    comp = Compressor {};
    detectorHpL.state = {};
    detectorHpR.state = {};
}

MixRack::CompressorDesign MixRack::compressorDesign (int type, float amount, float speed) noexcept
{
    const double e = amount / 100.0;
    const double d = speed / 100.0;
    const int k = std::clamp ((int) (d * 5.99), 0, 5);
    const bool heavy = amount > 85.0f;

    CompressorDesign c;
    switch ((CompType) type)
    {
        case CompType::fet:
            c.attack = 0.0008 * std::pow (0.025, d);
            c.release = 1.1 * std::pow (0.0455, d);
            c.drive = heavy ? 0.12 : 0.04;
            c.knee = heavy ? 8.0 : 4.0;
            c.ratio = heavy ? 20.0 : 4.0 + 8.0 * e;
            c.detectorTime = 0.0004;
            break;
        case CompType::opto:
            c.attack = 0.013 - 0.006 * d;
            c.drive = 0.1;
            c.knee = 12.0;
            c.ratio = 3.0 + 3.0 * e;
            c.detectorTime = 0.008;
            break;
        case CompType::bus:
        {
            static constexpr double attacks[] = { 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001 };
            static constexpr double releases[] = { 0.0, 0.0, 1.2, 0.6, 0.3, 0.1 };
            c.attack = attacks[k];
            c.release = releases[k];
            c.autoRelease = k < 2;
            c.drive = 0.0;
            c.knee = heavy ? 3.0 : 6.0;
            c.ratio = heavy ? 10.0 : 2.0 + 2.0 * std::min (e / 0.85, 1.0);
            c.detectorTime = 0.002;
            break;
        }
        case CompType::variMu:
        {
            static constexpr double attacks[] = { 0.0002, 0.0004, 0.0004, 0.0004, 0.0002, 0.0002 };
            static constexpr double releases[] = { 0.3, 0.2, 5.0, 2.0, 0.8, 0.3 };
            c.attack = attacks[k];
            c.release = releases[k];
            c.twoStage = k < 2;
            c.drive = 0.22 + 0.15 * e;
            c.knee = 20.0;
            c.ratio = 1.5;
            c.detectorTime = 0.008;
            break;
        }
        case CompType::off:
        default:
            break;
    }
    return c;
}

double MixRack::compressorReduction (double over, double knee, double ratio) noexcept
{
    if (2.0 * over < -knee)
        return 0.0;
    const double slope = 1.0 / ratio - 1.0;
    if (2.0 * std::abs (over) <= knee)
        return -(over + knee * 0.5) * (over + knee * 0.5) * slope / (2.0 * knee);
    return -over * slope;
}

void MixRack::processCompressor (float* left, float* right, int n) noexcept
{
    const auto type = (CompType) settings.compType;
    if (type != CompType::fet && type != CompType::opto && type != CompType::bus && type != CompType::variMu)
    {
        gainReduction.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const double fs = sampleRate;
    const double e = settings.compAmt / 100.0;
    const double d = settings.compSpeed / 100.0;
    const int k = std::clamp ((int) (d * 5.99), 0, 5);
    const auto design = compressorDesign (settings.compType, settings.compAmt, settings.compSpeed);
    const double attack = design.attack, release = design.release, drive = design.drive, knee = design.knee;
    const double ratio = design.ratio, detectorTime = design.detectorTime;
    const bool autoRelease = design.autoRelease, twoStage = design.twoStage;

    if (type == CompType::bus)
    {
        designFilter (detectorHpL, 1, 60.0, 0.707, 0.0);
        designFilter (detectorHpR, 1, 60.0, 0.707, 0.0);
    }

    const double attackCoeff = onePole (attack, fs);
    const double releaseCoeff = onePole (release, fs);
    const double detectorCoeff = onePole (detectorTime, fs);
    const double threeSeconds = onePole (3.0, fs);
    const double trackerCoeff = onePole (0.8, fs);
    const double makeUpCoeff = onePole (1.5, fs);
    const double optoFastRelease = onePole (0.06, fs);
    // VARI-MU's two-stage followers: the fast release, and the slow one except at the slowest speed.
    const double variMuFastRelease = onePole (k == 0 ? 0.3 : 0.2, fs);
    const double variMuSlowRelease = onePole (10.0, fs);
    // The programme-dependent release's time in samples at no reduction, its rise per dB of
    // reduction up to 12 dB, and the shortest time a release may take.
    const double releaseFrames = release * fs, releaseFramesPerDb = releaseFrames * (1.0 / 12.0);
    const double shortestFrames = 1.0e-5 * fs;

    // The threshold follows the programme: 8 dB above it at amount 0, 14 dB below at 100.
    const double threshold = std::max (20.0 * std::log10 (std::sqrt (comp.programmeMeanSquare)), -60.0) + 8.0 - 22.0 * e;

    const double driveWidth = 2.5 * drive + 1.0;
    const double driveBias = std::tanh (0.18 * driveWidth);
#if TORVELIN_CURVES_SSE2
    const float driveCurveBias = (float) driveBias, driveCurveScale = (float) (1.0 / driveWidth);
#else
    const double driveInverseScale = 1.0 / ((1.0 - driveBias * driveBias) * driveWidth);
#endif

    float largest = 0.0f;
    // The followers' states in locals over the block (the buffers are floats too, so the members
    // could not stay in registers), written back at its end.
    float peak = comp.peak, detector = comp.detector, fastFollower = comp.fast, slowFollower = comp.slow;
    float reduction = comp.reduction, history = comp.history, averageReduction = comp.averageReduction;
    double programmeMeanSquare = comp.programmeMeanSquare, makeUpLog = comp.makeUpLog;
    const bool meanSquareOfBoth = type == CompType::opto || type == CompType::variMu;
    double meanSquare = detector; // their detector, in double over the block
    const double detectorKeep = 1.0 - detectorCoeff, detectorKeep2 = detectorKeep * detectorKeep;
    const double detectorKeepTimesCoeff = detectorKeep * detectorCoeff;
    const double programmeKeep = 1.0 - threeSeconds, programmeKeep2 = programmeKeep * programmeKeep;
    const double programmeKeepTimesCoeff = programmeKeep * threeSeconds;
    const bool stereo = right != nullptr;

    // Three passes over short runs, each sample's arithmetic as in one: the detector and gain
    // computer (no feedback from the gain), the reduction's followers (the only chain from sample
    // to sample), then the gain, drive and mix. Apart, each pass overlaps its samples' work.
    constexpr int run = 64;
    double targets[run], levels[run], states[run], gains[run];

    // The programme-dependent release's coefficient at a reduction m and its slope in m.
    struct ReleaseTangent
    {
        double m = 0.0, coeff = 0.0, slope = 0.0;
    };
    auto releaseTangentAt = [releaseFrames, releaseFramesPerDb, shortestFrames] (double m) noexcept
    {
        const double frames = releaseFrames + releaseFramesPerDb * std::min (m, 12.0);
        const double x = 1.0 / std::max (frames, shortestFrames);
        const double coeff = onePoleOfRate (x);
        // d/dm (1 - e^-x) = e^-x dx/dm, and dx/dm = -x^2 releaseFramesPerDb where the time follows m.
        const double slope = m < 12.0 && frames > shortestFrames ? -(1.0 - coeff) * x * x * releaseFramesPerDb : 0.0;
        return ReleaseTangent { m, coeff, slope };
    };
    // The tangent in use and the one taken last (at the reductions of earlier samples).
    float olderM = 0.0f, olderCoeff = 0.0f, olderSlope = 0.0f, newerM = 0.0f, newerCoeff = 0.0f, newerSlope = 0.0f;
    int releasesInRow = 0;
    const bool programmeRelease = type == CompType::fet || (type == CompType::variMu && ! twoStage);
    const float attackCoeffF = (float) attackCoeff, makeUpCoeffF = (float) makeUpCoeff;

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        float* const l = left + start;
        float* const rt = stereo ? right + start : nullptr;

        // 1. Detector and programme level (followers, sample to sample), then the level in dB and
        // the gain computer (G in dB, positive = reduction), two samples at a time.
        int detected = 0;
        if (meanSquareOfBoth)
        {
            // OPTO and VARI-MU: the mean-square detector of both channels and the programme's
            // mean square, two samples a step (y1 = a y + c x0, y2 = a^2 y + (a c x0 + c x1)): the
            // chain from sample to sample is a multiply and an add per two samples. The detector
            // runs in double over the block (a float before), the same follower to a rounding.
            for (; detected + 1 < count; detected += 2)
            {
                const int i = detected;
                const double xl0 = l[i], xr0 = stereo ? rt[i] : xl0;
                const double xl1 = l[i + 1], xr1 = stereo ? rt[i + 1] : xl1;
                const double p0 = (xl0 * xl0 + xr0 * xr0) * 0.5, p1 = (xl1 * xl1 + xr1 * xr1) * 0.5;
                levels[i] = meterPower (detectorKeep * meanSquare + detectorCoeff * p0);
                meanSquare = detectorKeep2 * meanSquare + (detectorKeepTimesCoeff * p0 + detectorCoeff * p1);
                levels[i + 1] = meterPower (meanSquare);
                if (p0 > 1.0e-8 && p1 > 1.0e-8)
                {
                    programmeMeanSquare = programmeKeep2 * programmeMeanSquare + (programmeKeepTimesCoeff * p0 + threeSeconds * p1);
                }
                else
                {
                    if (p0 > 1.0e-8)
                        programmeMeanSquare += (p0 - programmeMeanSquare) * threeSeconds;
                    if (p1 > 1.0e-8)
                        programmeMeanSquare += (p1 - programmeMeanSquare) * threeSeconds;
                }
            }
            for (; detected < count; ++detected)
            {
                const int i = detected;
                const double xl = l[i], xr = stereo ? rt[i] : xl;
                const double power = (xl * xl + xr * xr) * 0.5;
                meanSquare += (power - meanSquare) * detectorCoeff;
                levels[i] = meterPower (meanSquare);
                if (power > 1.0e-8)
                    programmeMeanSquare += (power - programmeMeanSquare) * threeSeconds;
            }
        }
        for (int i = detected; i < count; ++i)
        {
            const double xl = l[i];
            const double xr = stereo ? rt[i] : xl;

            if (type == CompType::fet)
            {
                const float p = (float) std::max (std::abs (xl), std::abs (xr));
                if (p > peak)
                    peak = p;
                else
                    peak += (float) ((p - peak) * detectorCoeff);
                levels[i] = peak;
            }
            else
            {
                double power;
                if (type == CompType::bus)
                {
                    const double hl = detectorHpL.process (xl);
                    const double hr = stereo ? detectorHpR.process (xr) : hl;
                    power = std::max (hl * hl, hr * hr);
                }
                else
                {
                    power = (xl * xl + xr * xr) * 0.5;
                }
                detector += (float) ((power - detector) * detectorCoeff);
                levels[i] = meterPower (detector);
            }

            const double programme = (xl * xl + xr * xr) * 0.5;
            if (programme > 1.0e-8)
                programmeMeanSquare += (programme - programmeMeanSquare) * threeSeconds;
        }
        gainComputer (levels, targets, count, type == CompType::fet ? 20.0 : 10.0, threshold, knee, ratio,
                      type == CompType::variMu);

        // 2. Gain-reduction state, and the make-up's average (held through quiet passages).
        int followed = 0;
        if (programmeRelease)
        {
            // FET, and VARI-MU at the faster speeds: programme-dependent release, its time in
            // samples release (1 + min (m / 12, 1)) fs. A few release samples on, the coefficient
            // is a tangent taken two or three samples back, off the chain from sample to sample
            // (the division is the longest step on it): the reduction moves by a fraction
            // 1 / (release fs) of its distance to the target a sample, so the tangent's error is of
            // the order of that fraction squared, below 1e-7 of the coefficient. The reduction is
            // a float and its step is worked out in float too (no conversions on the chain): a
            // step is a few of the reduction's float units, so its own rounding moves the sum's
            // only where that sits on a tie.
            float m = reduction, average = averageReduction;
            float averages[run];
            for (int i = 0; i < count; ++i)
            {
                // A tangent is taken every other sample (the even ones of a run) and used from two
                // samples on, so a sample's tangent is two or three samples old: where the last
                // three were releases, its error stays of the order of the fraction squared.
                const bool even = (i & 1) == 0;
                if (even)
                {
                    olderM = newerM;
                    olderCoeff = newerCoeff;
                    olderSlope = newerSlope;
                }
                const float target = (float) targets[i];
                float coeff;
                if (target > m)
                {
                    coeff = attackCoeffF;
                    releasesInRow = 0;
                }
                else
                {
                    coeff = releasesInRow >= (even ? 2 : 3) ? olderCoeff + olderSlope * (m - olderM) : (float) releaseTangentAt (m).coeff;
                    releasesInRow = std::min (releasesInRow + 1, 3);
                }
                const float state = m + (target - m) * coeff;
                if (even)
                {
                    const auto tangent = releaseTangentAt (m);
                    newerM = m;
                    newerCoeff = (float) tangent.coeff;
                    newerSlope = (float) tangent.slope;
                }
                m = state;
                states[i] = state;
                if (levels[i] > -50.0)
                    average += (state - average) * makeUpCoeffF;
                averages[i] = average;
            }
            // The make-up's logarithm is the average's function wherever it is set (and the
            // average holds where it is not), so the gains' logarithms go in a pass of their own.
            for (int i = 0; i < count; ++i)
            {
                gains[i] = std::min (0.95 * averages[i], 18.0) * dbToLog - states[i] * dbToLog;
                largest = std::max (largest, (float) states[i]);
            }
            makeUpLog = std::min (0.95 * average, 18.0) * dbToLog;
            reduction = m;
            averageReduction = average;
            followed = count;
        }
        for (int i = followed; i < count; ++i)
        {
            const double target = targets[i];
            const double m = reduction;
            double state = m;
            if (type == CompType::opto)
            {
                history += (float) ((std::min (m / 10.0, 1.0) - history) * threeSeconds);
                fastFollower += (float) ((target - fastFollower) * (target > fastFollower ? attackCoeff : optoFastRelease));
                const double slowRelease = target > slowFollower ? 0.0 : movingOnePole ((1.0 + 14.0 * history) * (1.3 - 0.8 * d), fs);
                slowFollower += (float) ((target - slowFollower) * (target > slowFollower ? attackCoeff : slowRelease));
                state = 0.5 * (fastFollower + slowFollower);
            }
            else if (type == CompType::variMu && twoStage)
            {
                history += (float) ((std::min (m / 8.0, 1.0) - history) * threeSeconds);
                fastFollower += (float) ((target - fastFollower) * (target > fastFollower ? attackCoeff : variMuFastRelease));
                const double slowRelease = target > slowFollower ? 0.0
                                         : (k == 0 ? movingOnePole (10.0 + 15.0 * history, fs) : variMuSlowRelease);
                slowFollower += (float) ((target - slowFollower) * (target > slowFollower ? 0.05 * attackCoeff : slowRelease));
                const double mixed = 0.6 * fastFollower + 0.4 * slowFollower;
                state = std::max ((double) slowFollower, mixed);
            }
            else if (type == CompType::bus && autoRelease)
            {
                const double tracker = history; // before this sample's update
                history += (float) ((m - history) * trackerCoeff);
                const double coeff = target > m ? attackCoeff : movingOnePole (0.12 + 1.1 * std::min (tracker / 6.0, 1.0), fs);
                state = m + (target - m) * coeff;
            }
            else if (type == CompType::bus)
            {
                state = m + (target - m) * (target > m ? attackCoeff : releaseCoeff);
            }
            reduction = (float) state;
            states[i] = state;

            // The make-up follows the average reduction (held through quiet passages); the gain
            // is the make-up less the reduction, in dB, so one exponential gives both.
            if (levels[i] > -50.0)
            {
                averageReduction += (float) ((state - averageReduction) * makeUpCoeff);
                makeUpLog = std::min (0.95 * averageReduction, 18.0) * dbToLog;
            }
            gains[i] = makeUpLog - state * dbToLog;
            largest = std::max (largest, (float) state);
        }

#if TORVELIN_CURVES_SSE2
        float gainsOut[run];
        expFloatRun (gains, gainsOut, count);
        for (int i = 0; i < count; ++i)
            gains[i] = states[i] > 100.0 ? 0.0 : (double) gainsOut[i];
#else
        for (int i = 0; i < count; ++i)
            gains[i] = states[i] > 100.0 ? 0.0 : curves::exp (gains[i]);
#endif

        // 3. Gain, drive and mix (a settled mix is its target, as getNextValue would give).
        const bool mixMoves = compMixAmount.isSmoothing();
        const double heldMix = compMixAmount.getTargetValue();
#if TORVELIN_CURVES_SSE2
        if (stereo)
        {
            // Both channels side by side in one register (left in the low lane), the drive's DC
            // blocker states held in registers over the run: each lane the arithmetic below.
            double shapes[run][2];
            const bool shapedDrive = drive > 0.0 && type != CompType::fet;
            if (shapedDrive)
                driveCurves (l, rt, gains, count, driveWidth, driveCurveBias, driveCurveScale, shapes);

            __m128d dcIn = _mm_set_pd (comp.driveDc[2], comp.driveDc[0]);
            __m128d dcOut = _mm_set_pd (comp.driveDc[3], comp.driveDc[1]);
            for (int i = 0; i < count; ++i)
            {
                const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (rt + i)));
                const double state = states[i];
                __m128d y = _mm_mul_pd (x, _mm_set1_pd (gains[i]));

                if (drive > 0.0)
                {
                    if (type == CompType::fet)
                    {
                        const double p = (std::min (state / 10.0, 1.0) + 0.3) * drive;
                        const __m128d t = curves::tanhLanes (_mm_mul_pd (_mm_set1_pd (2.0), y));
                        y = _mm_add_pd (y, _mm_mul_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (0.5), t), y), _mm_set1_pd (p)));
                    }
                    else
                    {
                        const __m128d shaped = _mm_loadu_pd (shapes[i]);
                        const __m128d driven = _mm_add_pd (y, _mm_mul_pd (_mm_sub_pd (shaped, y), _mm_set1_pd (drive)));
                        dcOut = _mm_add_pd (_mm_sub_pd (driven, dcIn), _mm_mul_pd (_mm_set1_pd (0.9995), dcOut));
                        dcIn = driven;
                        y = dcOut;
                    }
                }

                const double q = mixMoves ? compMixAmount.getNextValue() : heldMix;
                const __m128 out = _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (_mm_set1_pd (q), y), _mm_mul_pd (_mm_set1_pd (1.0 - q), x)));
                _mm_store_ss (l + i, out);
                _mm_store_ss (rt + i, _mm_shuffle_ps (out, out, 1));
            }
            _mm_storel_pd (&comp.driveDc[0], dcIn);
            _mm_storel_pd (&comp.driveDc[1], dcOut);
            _mm_storeh_pd (&comp.driveDc[2], dcIn);
            _mm_storeh_pd (&comp.driveDc[3], dcOut);
            continue;
        }
#endif
        for (int i = 0; i < count; ++i)
        {
            const double xl = l[i];
            const double xr = stereo ? rt[i] : xl;
            const double state = states[i];
            double yl = xl * gains[i];
            double yr = xr * gains[i];

            if (drive > 0.0)
            {
                if (type == CompType::fet)
                {
                    const double p = (std::min (state / 10.0, 1.0) + 0.3) * drive;
                    const auto t = curves::tanhPair (2.0 * yl, 2.0 * yr);
                    yl += (0.5 * t.a - yl) * p;
                    yr += (0.5 * t.b - yr) * p;
                }
                else
                {
#if TORVELIN_CURVES_SSE2
                    const auto shaped = curves::toPair (driveCurveOf (_mm_set_pd (yr, yl), driveWidth, driveCurveBias, driveCurveScale));
#else
                    const auto shaped = curves::biasedCurvePair (yl, yr, driveWidth, driveBias, driveInverseScale);
#endif
                    const double sl = yl + (shaped.a - yl) * drive;
                    const double outL = sl - comp.driveDc[0] + 0.9995 * comp.driveDc[1];
                    comp.driveDc[0] = sl;
                    comp.driveDc[1] = outL;
                    yl = outL;

                    if (stereo)
                    {
                        const double sr = yr + (shaped.b - yr) * drive;
                        const double outR = sr - comp.driveDc[2] + 0.9995 * comp.driveDc[3];
                        comp.driveDc[2] = sr;
                        comp.driveDc[3] = outR;
                        yr = outR;
                    }
                }
            }

            const double q = mixMoves ? compMixAmount.getNextValue() : heldMix;
            l[i] = (float) (q * yl + (1.0 - q) * xl);
            if (stereo)
                rt[i] = (float) (q * yr + (1.0 - q) * xr);
        }
    }

    comp.peak = peak;
    comp.detector = meanSquareOfBoth ? (float) meanSquare : detector;
    comp.fast = fastFollower;
    comp.slow = slowFollower;
    comp.reduction = reduction;
    comp.history = history;
    comp.averageReduction = averageReduction;
    comp.programmeMeanSquare = programmeMeanSquare;
    comp.makeUpLog = makeUpLog;

    gainReduction.store (largest, std::memory_order_relaxed);
}

//==================================================================================================
namespace
{
    // The tape curve's constants at an amount t: ceiling c = 1.3 - 1.02 t and bias b = 0.03 t give
    // c tanh ((u + b) / c) - c tanh (b / c), computed as c (1 - beta^2) tanh (u / c) / (1 + beta
    // tanh (u / c)) with beta = tanh (b / c) (the addition theorem: a quiet input keeps its relative
    // precision beside the bias). Then the make-up and the wet share.
    struct TapeShape
    {
        double ceiling = 0.0, inverse = 0.0, bias = 0.0, offset = 0.0;
        float curveBias = 0.0f, curveScale = 0.0f;
        double makeUp = 0.0, wet = 0.0;
    };

    // The tape's filters: transposed direct form II with the first state's terms grouped as
    // (b1 x + s1) - a1 y, so the chain from one output to the next is a multiply, a subtraction and
    // an addition (nine cycles, not twelve). The stereo lanes below do the same operations.
    inline double tapeBiquad (const Biquad& c, double* s, double x) noexcept
    {
        const double y = c.b0 * x + s[0];
        s[0] = (c.b1 * x + s[1]) - c.a1 * y;
        s[1] = c.b2 * x - c.a2 * y;
        return y;
    }

    TapeShape tapeShapeAt (double t) noexcept
    {
        TapeShape s;
        s.ceiling = 1.3 - 1.02 * t;
        s.inverse = 1.0 / s.ceiling;
        s.bias = 0.03 * t;
        const double beta = std::tanh (s.bias / s.ceiling);
        s.offset = s.ceiling * beta;
        s.curveBias = (float) beta;
        s.curveScale = (float) (s.ceiling * (1.0 - beta * beta));
        s.makeUp = 1.0 + 0.32 * t;
        s.wet = std::min (4.0 * t, 1.0);
        return s;
    }

#if TORVELIN_CURVES_SSE2
    // The curve of both channels' filtered inputs (the low lanes), in float lanes.
    inline __m128d tapeCurveOf (__m128d u, double inverse, float bias, float scale) noexcept
    {
        const __m128 x = _mm_cvtpd_ps (_mm_mul_pd (u, _mm_set1_pd (inverse)));
        return _mm_cvtps_pd (curves::offsetTanhFloatLanes (x, _mm_set1_ps (bias), _mm_set1_ps (scale)));
    }
#endif
}

void MixRack::processTape (float* left, float* right, int n) noexcept
{
    if (tapeAmount.getCurrentValue() < 1.0e-4f && tapeAmount.getTargetValue() < 1.0e-4f)
        return;

    const float target = tapeAmount.getTargetValue();
    if (std::abs (target - tapeDesigned) > 0.005f)
    {
        const double bumpHz = std::min (75.0, 0.45 * sampleRate);
        for (auto* f : { &bumpL, &bumpR })
            designFilter (*f, 2, bumpHz, 1.0, 1.8 * target);
        for (auto* f : { &tapeLpL, &tapeLpR })
            designFilter (*f, 0, 20000.0 - 12500.0 * target, 0.6, 0.0);
        for (auto* f : { &tapeHpL, &tapeHpR })
            designFilter (*f, 1, 22.0, 0.6, 0.0);
        tapeDesigned = target;
    }

    const bool stereo = right != nullptr;
#if TORVELIN_CURVES_SSE2
    if (stereo)
    {
        processTapeStereo (left, right, n);
        return;
    }
#endif
    // Passes over short runs, each sample's arithmetic as in one: the curve's constants (they follow
    // the amount; once it has settled they stay, and so does the tanh of the bias), the bump and
    // high-pass, the curve itself, then the DC blocker, low-pass and wet mix. Both channels' filters
    // have the same design, so they run side by side.
    constexpr int run = 64;
    TapeShape shapes[run];
    double shapedL[run], shapedR[run];
    double shapedFor = -1.0;
    TapeShape shape;

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        float* const l = left + start;
        float* const r = stereo ? right + start : nullptr;

        for (int i = 0; i < count; ++i)
        {
            const double t = tapeAmount.getNextValue();
            if (t != shapedFor)
            {
                shapedFor = t;
                shape = tapeShapeAt (t);
            }
            shapes[i] = shape;
        }

        for (int i = 0; i < count; ++i)
        {
            double ul = l[i], ur = stereo ? r[i] : 0.0;
            if (stereo)
            {
                ul = tapeBiquad (tapeHpL.coefficients, tapeHpL.state.data(), tapeBiquad (bumpL.coefficients, bumpL.state.data(), ul));
                ur = tapeBiquad (tapeHpR.coefficients, tapeHpR.state.data(), tapeBiquad (bumpR.coefficients, bumpR.state.data(), ur));
            }
            else
            {
                ul = tapeBiquad (tapeHpL.coefficients, tapeHpL.state.data(), tapeBiquad (bumpL.coefficients, bumpL.state.data(), ul));
            }
            shapedL[i] = ul;
            shapedR[i] = ur;
        }

        for (int i = 0; i < count; ++i)
        {
            const auto& sh = shapes[i];
#if TORVELIN_CURVES_SSE2
            const auto curve = curves::toPair (tapeCurveOf (_mm_set_pd (shapedR[i], shapedL[i]), sh.inverse, sh.curveBias, sh.curveScale));
            shapedL[i] = curve.a;
            shapedR[i] = curve.b;
#else
            const auto curve = curves::tanhPair ((shapedL[i] + sh.bias) * sh.inverse, (shapedR[i] + sh.bias) * sh.inverse);
            shapedL[i] = sh.ceiling * curve.a - sh.offset;
            shapedR[i] = sh.ceiling * curve.b - sh.offset;
#endif
        }

        for (int i = 0; i < count; ++i)
        {
            double vl = shapedL[i] - tapeDc[0] + 0.9995 * tapeDc[1];
            tapeDc[0] = shapedL[i];
            tapeDc[1] = vl;
            if (stereo)
            {
                double vr = shapedR[i] - tapeDc[2] + 0.9995 * tapeDc[3];
                tapeDc[2] = shapedR[i];
                tapeDc[3] = vr;
                vl = tapeBiquad (tapeLpL.coefficients, tapeLpL.state.data(), vl);
                vr = tapeBiquad (tapeLpR.coefficients, tapeLpR.state.data(), vr);
                const double xr = r[i];
                r[i] = (float) (xr + (vr * shapes[i].makeUp - xr) * shapes[i].wet);
            }
            else
            {
                vl = tapeBiquad (tapeLpL.coefficients, tapeLpL.state.data(), vl);
            }
            const double xl = l[i];
            l[i] = (float) (xl + (vl * shapes[i].makeUp - xl) * shapes[i].wet);
        }
    }
}

#if TORVELIN_CURVES_SSE2
namespace
{
    // A biquad's coefficients and both channels' states in registers (left in the low lane): the
    // arithmetic of tapeBiquad without the loads and stores of the states on every sample.
    struct BiquadLanes
    {
        __m128d b0, b1, b2, a1, a2, s0, s1;

        BiquadLanes (const Biquad& b, const double* left, const double* right) noexcept
            : b0 (_mm_set1_pd (b.b0)), b1 (_mm_set1_pd (b.b1)), b2 (_mm_set1_pd (b.b2)), a1 (_mm_set1_pd (b.a1)),
              a2 (_mm_set1_pd (b.a2)), s0 (_mm_set_pd (right[0], left[0])), s1 (_mm_set_pd (right[1], left[1]))
        {
        }

        __m128d run (__m128d x) noexcept
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s0);
            s0 = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b1, x), s1), _mm_mul_pd (a1, y));
            s1 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
            return y;
        }

        void store (double* left, double* right) const noexcept
        {
            _mm_storel_pd (left, s0);
            _mm_storeh_pd (right, s0);
            _mm_storel_pd (left + 1, s1);
            _mm_storeh_pd (right + 1, s1);
        }
    };
}

#if TORVELIN_CURVES_AVX
namespace
{
    // The tape's curve over a stereo run, four samples (eight float lanes) to a register: each lane
    // the arithmetic of processTapeStereo's own form. Returns the samples done (a multiple of four).
    __attribute__ ((target ("avx"))) int tapeCurvesAvx (const double (*inputs)[2], const double (*inverses)[2],
                                                        const float (*biases)[2], const float (*scales)[2], double (*shaped)[2],
                                                        int count) noexcept
    {
        int i = 0;
        for (; i + 3 < count; i += 4)
        {
            const __m128 a = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_loadu_pd (inputs[i]), _mm256_loadu_pd (inverses[i])));
            const __m128 b = _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_loadu_pd (inputs[i + 2]), _mm256_loadu_pd (inverses[i + 2])));
            const __m256 curve = curves::offsetTanhFloatLanesAvx (_mm256_insertf128_ps (_mm256_castps128_ps256 (a), b, 1),
                                                                  _mm256_loadu_ps (biases[i]), _mm256_loadu_ps (scales[i]));
            _mm256_storeu_pd (shaped[i], _mm256_cvtps_pd (_mm256_castps256_ps128 (curve)));
            _mm256_storeu_pd (shaped[i + 2], _mm256_cvtps_pd (_mm256_extractf128_ps (curve, 1)));
        }
        return i;
    }
}
#endif

// The stereo tape, both channels in one register, over short runs: bump and high-pass sample by
// sample, then the curve (independent from sample to sample: two samples to an AVX register where
// the processor has it), then DC blocker, low-pass and wet mix sample by sample; each lane the
// arithmetic of the mono path's. The filters' states stay in registers over the whole block.
void MixRack::processTapeStereo (float* left, float* right, int n) noexcept
{
    BiquadLanes bump (bumpL.coefficients, bumpL.state.data(), bumpR.state.data());
    BiquadLanes highPass (tapeHpL.coefficients, tapeHpL.state.data(), tapeHpR.state.data());
    BiquadLanes lowPass (tapeLpL.coefficients, tapeLpL.state.data(), tapeLpR.state.data());
    __m128d dcIn = _mm_set_pd (tapeDc[2], tapeDc[0]);
    __m128d dcOut = _mm_set_pd (tapeDc[3], tapeDc[1]);
    const __m128d dcPole = _mm_set1_pd (0.9995);

    // Runs of 64, pipelined: the front (the amount's constants, bump and high-pass) of one run
    // goes in the same loop as the back (DC blocker, low-pass and wet mix) of the run before it,
    // whose curve is done by then, so the two passes' chains from sample to sample overlap.
    constexpr int run = 64;
    struct Run
    {
        double inputs[run][2], shaped[run][2];
        // The curve's constants of each sample, for both lanes: 1 / ceiling, the bias's tanh and
        // the scale; then the make-up and the wet share.
        double inverses[run][2];
        float biases[run][2], scales[run][2];
        double mixes[run][2];
    };
    Run runs[2];
    double shapedFor = -1.0;
    TapeShape shape;

    const auto constantsAt = [&] (Run& into, int i)
    {
        into.inverses[i][0] = into.inverses[i][1] = shape.inverse;
        into.biases[i][0] = into.biases[i][1] = shape.curveBias;
        into.scales[i][0] = into.scales[i][1] = shape.curveScale;
        into.mixes[i][0] = shape.makeUp;
        into.mixes[i][1] = shape.wet;
    };
    // A settled amount (the common case) is the same for the whole block: both runs' constants are
    // written once, and no sample asks the ramp (getNextValue would give its target).
    const bool settled = ! tapeAmount.isSmoothing();
    if (settled)
    {
        shape = tapeShapeAt ((double) tapeAmount.getTargetValue());
        for (auto& each : runs)
            for (int i = 0; i < run; ++i)
                constantsAt (each, i);
    }
    const auto front = [&] (Run& into, int i, const float* l, const float* r)
    {
        if (! settled)
        {
            const double t = tapeAmount.getNextValue();
            if (t != shapedFor)
            {
                // The curve's constants follow the amount; once it has settled they stay.
                shapedFor = t;
                shape = tapeShapeAt (t);
            }
            constantsAt (into, i);
        }

        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i)));
        _mm_storeu_pd (into.inputs[i], highPass.run (bump.run (x)));
    };
    const auto curve = [&] (Run& of, int count)
    {
        int i = 0;
#if TORVELIN_CURVES_AVX
        if (processorHasAvx)
            i = tapeCurvesAvx (of.inputs, of.inverses, of.biases, of.scales, of.shaped, count);
#endif
        for (; i < count; ++i)
            _mm_storeu_pd (of.shaped[i], tapeCurveOf (_mm_loadu_pd (of.inputs[i]), of.inverses[i][0], of.biases[i][0], of.scales[i][0]));
    };
    const auto back = [&] (const Run& of, int k, float* l, float* r)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l + k), _mm_load_ss (r + k)));
        const __m128d curved = _mm_loadu_pd (of.shaped[k]);
        const __m128d blocked = _mm_add_pd (_mm_sub_pd (curved, dcIn), _mm_mul_pd (dcPole, dcOut));
        dcIn = curved;
        dcOut = blocked;
        const __m128d v = lowPass.run (blocked);
        const __m128d y = _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (_mm_mul_pd (v, _mm_set1_pd (of.mixes[k][0])), x), _mm_set1_pd (of.mixes[k][1])));
        const __m128 out = _mm_cvtpd_ps (y);
        _mm_store_ss (l + k, out);
        _mm_store_ss (r + k, _mm_shuffle_ps (out, out, 1));
    };

    const int firstCount = std::min (run, n);
    for (int i = 0; i < firstCount; ++i)
        front (runs[0], i, left, right);
    curve (runs[0], firstCount);

    int current = 0;
    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        const int nextStart = start + run;
        const int nextCount = std::max (0, std::min (run, n - nextStart)); // never more than count
        Run& now = runs[current];
        Run& next = runs[current ^ 1];
        int k = 0;
        for (; k < nextCount; ++k)
        {
            back (now, k, left + start, right + start);
            front (next, k, left + nextStart, right + nextStart);
        }
        for (; k < count; ++k)
            back (now, k, left + start, right + start);
        if (nextCount > 0)
            curve (next, nextCount);
        current ^= 1;
    }

    bump.store (bumpL.state.data(), bumpR.state.data());
    highPass.store (tapeHpL.state.data(), tapeHpR.state.data());
    lowPass.store (tapeLpL.state.data(), tapeLpR.state.data());
    tapeDc = { _mm_cvtsd_f64 (dcIn), _mm_cvtsd_f64 (dcOut), _mm_cvtsd_f64 (_mm_unpackhi_pd (dcIn, dcIn)),
               _mm_cvtsd_f64 (_mm_unpackhi_pd (dcOut, dcOut)) };
}
#endif

//==================================================================================================
void MixRack::reseedDrift() noexcept
{
    static constexpr uint32_t seeds[] = { 0x9e3779b9u, 0x1234567u, 0x7654321u, 0xbadf00du };
    for (size_t g = 0; g < drift.size(); ++g)
        drift[g] = { 0.0f, 0.0f, 1.0f, seeds[g] };
}

void MixRack::processDrift (float* left, float* right, int n) noexcept
{
    driftActive.setTargetValue (driftAmount.getTargetValue() > 1.0e-4f ? 1.0f : 0.0f);

    if (driftAmount.getCurrentValue() < 1.0e-4f && driftAmount.getTargetValue() < 1.0e-4f
        && ! driftActive.isSmoothing() && driftActive.getCurrentValue() == 0.0f)
        return;

    static constexpr float rates[] = { 0.45f, 6.5f, 0.3f, 0.37f }; // wow, flutter, level, stereo
    const double fs = sampleRate;
    const double wowDepth = 0.0022 * fs;
    const double flutterDepth = 0.00004 * fs;
    const bool stereo = right != nullptr;
    constexpr int lineMask = 8191;

    // Passes over short runs, each sample's arithmetic as in one: the generators' phases and
    // cosines (the four side by side), the amount, fade and level, then each channel's delay line. A channel reads at least four samples back and never a whole line, so
    // writing a run into its line before reading it is the same as one sample at a time, and one
    // channel before the other the same as interleaving them.
    constexpr int run = 64;
    alignas (16) float values[run][4]; // per sample: wow, flutter, level, stereo
#if TORVELIN_CURVES_SSE2
    alignas (16) float turns[run][4], froms[run][4], tos[run][4];
#endif
    float actives[run], levels[run];
    double amounts[run];
    int taps[run];
    float fractions[run];
#if TORVELIN_CURVES_SSE2
    static_assert (std::tuple_size<decltype (drift)>::value == 4, "one generator a lane");
    alignas (16) float phases[4], previous[4], next[4];
    for (size_t g = 0; g < 4; ++g)
    {
        phases[g] = drift[g].phase;
        previous[g] = drift[g].previous;
        next[g] = drift[g].next;
    }
    __m128 phase = _mm_load_ps (phases), from = _mm_load_ps (previous), to = _mm_load_ps (next);
    const __m128 step = _mm_setr_ps ((float) (rates[0] / fs), (float) (rates[1] / fs), (float) (rates[2] / fs), (float) (rates[3] / fs));
#endif

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);

#if TORVELIN_CURVES_SSE2
        // The four generators side by side, one a lane (their phases first, then their cosines):
        // each lane the arithmetic of the one-generator form below.
        for (int i = 0; i < count; ++i)
        {
            phase = _mm_add_ps (phase, step);
            if (_mm_movemask_ps (_mm_cmpge_ps (phase, _mm_set1_ps (1.0f))) != 0)
            {
                _mm_store_ps (phases, phase);
                for (size_t g = 0; g < 4; ++g)
                {
                    if (phases[g] >= 1.0f)
                    {
                        auto& gen = drift[g];
                        phases[g] -= 1.0f;
                        previous[g] = next[g];
                        gen.seed = gen.seed * 1664525u + 1013904223u;
                        next[g] = (float) ((gen.seed >> 8) * (1.0 / 8388608.0) - 1.0);
                    }
                }
                phase = _mm_load_ps (phases);
                from = _mm_load_ps (previous);
                to = _mm_load_ps (next);
            }
            _mm_store_ps (turns[i], _mm_mul_ps (phase, _mm_set1_ps ((float) pi)));
            _mm_store_ps (froms[i], from);
            _mm_store_ps (tos[i], to);
        }
 #if TORVELIN_CURVES_AVX
        if (processorHasAvx)
            driftValuesAvx (turns, froms, tos, values, count);
        else
 #endif
            driftValues (turns, froms, tos, values, count);
#else
        for (int i = 0; i < count; ++i)
            for (size_t g = 0; g < drift.size(); ++g)
            {
                auto& gen = drift[g];
                gen.phase += (float) (rates[g] / fs);
                if (gen.phase >= 1.0f)
                {
                    gen.phase -= 1.0f;
                    gen.previous = gen.next;
                    gen.seed = gen.seed * 1664525u + 1013904223u;
                    gen.next = (float) ((gen.seed >> 8) * (1.0 / 8388608.0) - 1.0);
                }
                values[i][g] = gen.previous + (gen.next - gen.previous) * (0.5f - 0.5f * cosOfHalfTurn (gen.phase * (float) pi));
            }
#endif

        // Settled ramps give their targets (as getNextValue would), without a call a sample.
        if (driftAmount.isSmoothing())
            for (int i = 0; i < count; ++i)
                amounts[i] = driftAmount.getNextValue();
        else
            std::fill (amounts, amounts + count, (double) driftAmount.getTargetValue());
        if (driftActive.isSmoothing())
            for (int i = 0; i < count; ++i)
                actives[i] = driftActive.getNextValue();
        else
            std::fill (actives, actives + count, driftActive.getTargetValue());
        double levelLogs[run];
        for (int i = 0; i < count; ++i)
            levelLogs[i] = 0.45 * amounts[i] * values[i][2] * dbToLog;
#if TORVELIN_CURVES_SSE2
        expFloatRun (levelLogs, levels, count);
#else
        for (int i = 0; i < count; ++i)
            levels[i] = (float) curves::exp (levelLogs[i]);
#endif

        for (int c = 0; c < (stereo ? 2 : 1); ++c)
        {
            float* const data = (c == 0 ? left : right) + start;
            const double sign = c == 0 ? 1.0 : -1.0;
            auto& line = driftLines[(size_t) c];
            auto at = [&] (int idx) { return line[(size_t) (idx & lineMask)]; };
            // The run into the line: up to its end, the rest from its start.
            const int untilEnd = std::min (count, lineMask + 1 - driftWrite);
            std::copy (data, data + untilEnd, line.data() + driftWrite);
            std::copy (data + untilEnd, data + count, line.data());

            // Where each sample reads: the tap before its position, and the fraction past it.
            int from = 0;
#if TORVELIN_CURVES_AVX
            if (processorHasAvx)
                from = driftTapsAvx (values, amounts, count, driftWrite, wowDepth, flutterDepth, sign, taps, fractions);
#endif
#if TORVELIN_CURVES_SSE2
            {
                // Two samples at a time, each lane the arithmetic of the loop below.
                const __m128d rest = _mm_set1_pd (1.1 * wowDepth + flutterDepth + 4.0);
                const __m128d stereoTerm = _mm_set1_pd (sign * 0.08);
                for (; from + 1 < count; from += 2)
                {
                    const int i = from;
                    const __m128d v0 = _mm_set_pd (values[i + 1][0], values[i][0]);
                    const __m128d v1 = _mm_set_pd (values[i + 1][1], values[i][1]);
                    const __m128d v3 = _mm_set_pd (values[i + 1][3], values[i][3]);
                    const __m128d inner = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (wowDepth), _mm_add_pd (_mm_mul_pd (_mm_set1_pd (0.92), v0),
                                                                                                          _mm_mul_pd (stereoTerm, v3))),
                                                      _mm_mul_pd (_mm_set1_pd (flutterDepth), v1));
                    const __m128d delay = _mm_add_pd (rest, _mm_mul_pd (_mm_loadu_pd (amounts + i), inner));
                    const __m128d write = _mm_set_pd ((double) ((driftWrite + i + 1) & lineMask), (double) ((driftWrite + i) & lineMask));
                    const __m128d position = _mm_sub_pd (write, delay);
                    __m128d below = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (position));
                    below = _mm_sub_pd (below, _mm_and_pd (_mm_cmpgt_pd (below, position), _mm_set1_pd (1.0)));
                    _mm_storel_epi64 ((__m128i*) (taps + i), _mm_cvttpd_epi32 (below));
                    const __m128 fraction = _mm_cvtpd_ps (_mm_sub_pd (position, below));
                    fractions[i] = _mm_cvtss_f32 (fraction);
                    fractions[i + 1] = _mm_cvtss_f32 (_mm_shuffle_ps (fraction, fraction, 1));
                }
            }
#endif
            for (int i = from; i < count; ++i)
            {
                const double a = amounts[i];
                const int write = (driftWrite + i) & lineMask;
                const double delay = 1.1 * wowDepth + flutterDepth + 4.0
                                   + a * (wowDepth * (0.92 * values[i][0] + sign * 0.08 * values[i][3]) + flutterDepth * values[i][1]);

                const double position = write - delay;
                // floor (position), exact: the position is far inside the range of an int.
                int i1 = (int) position;
                i1 -= (double) i1 > position ? 1 : 0;
                taps[i] = i1;
                fractions[i] = (float) (position - (double) i1);
            }

            int i = 0;
#if TORVELIN_CURVES_SSE2
            // Four samples at a time: each one's four neighbours in a row (one load where they do
            // not wrap round the line), the rows turned into columns, then the interpolation and
            // the fade in the scalar form's order, lane by lane.
            const float* const lineData = line.data();
            auto neighbours = [&] (int i1)
            {
                const int first = (i1 - 1) & lineMask;
                if (first <= lineMask - 3)
                    return _mm_loadu_ps (lineData + first);
                return _mm_setr_ps (at (i1 - 1), at (i1), at (i1 + 1), at (i1 + 2));
            };
            for (; i + 3 < count; i += 4)
            {
                __m128 p0 = neighbours (taps[i]), p1 = neighbours (taps[i + 1]);
                __m128 p2 = neighbours (taps[i + 2]), p3 = neighbours (taps[i + 3]);
                _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
                const __m128 t = _mm_loadu_ps (fractions + i);
                const __m128 inner = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), _mm_sub_ps (p1, p2)), p3), p0);
                const __m128 middle = _mm_add_ps (_mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), p0),
                                                                                      _mm_mul_ps (_mm_set1_ps (5.0f), p1)),
                                                                           _mm_mul_ps (_mm_set1_ps (4.0f), p2)),
                                                                p3),
                                                     _mm_mul_ps (t, inner));
                const __m128 outer = _mm_add_ps (_mm_sub_ps (p2, p0), _mm_mul_ps (t, middle));
                const __m128 y = _mm_add_ps (p1, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), t), outer));
                const __m128 g = _mm_loadu_ps (actives + i);
                const __m128 x = _mm_loadu_ps (data + i);
                _mm_storeu_ps (data + i, _mm_add_ps (_mm_mul_ps (_mm_mul_ps (y, _mm_loadu_ps (levels + i)), g),
                                                     _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), g), x)));
            }
#endif
            for (; i < count; ++i)
            {
                const int i1 = taps[i];
                const float y = catmullRom (at (i1 - 1), at (i1), at (i1 + 1), at (i1 + 2), fractions[i]);
                const float g = actives[i];
                data[i] = y * levels[i] * g + (1.0f - g) * data[i];
            }
        }

        driftWrite = (driftWrite + count) & lineMask;
    }

#if TORVELIN_CURVES_SSE2
    _mm_store_ps (phases, phase);
    for (size_t g = 0; g < 4; ++g)
    {
        drift[g].phase = phases[g];
        drift[g].previous = previous[g];
        drift[g].next = next[g];
    }
#endif
}

} // namespace torvelin::mix
