#include "dsp/CubeFxStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The cube FX engine's working effects take fast forms of library calls only where they give the
// library's result to the bit: the CRYSTAL windows and the DRIFT reads take the fast sine unless
// its error could move a rounding, the crusher rounds without the library, and the delay lines
// wrap without a division. Each form against the library (or the division) it stands for, on
// the values the effects meet and on values chosen at the rounding boundaries.

namespace
{
    using namespace torvelin::cubefx;

    constexpr double twoPi = 2.0 * 3.14159265358979323846;

    uint32_t bitsOf (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    void libraryWindows (double z0, double z1, float* window)
    {
        window[0] = (float) (0.5 * std::cos (twoPi * z0) + 0.5);
        window[1] = (float) (0.5 * std::cos (twoPi * z1) + 0.5);
    }

    ::testing::AssertionResult windowsMatch (double z0)
    {
        const double z1 = wrapStep (z0, 0.5);
        float fast[2], library[2];
        tapWindows (z0, z1, fast);
        libraryWindows (z0, z1, library);
        for (int k = 0; k < 2; ++k)
            if (bitsOf (fast[k]) != bitsOf (library[k]))
                return ::testing::AssertionFailure() << "phase " << z0 << " tap " << k << ": " << fast[k] << " != " << library[k];
        return ::testing::AssertionSuccess();
    }

    // The guards rest on the fast sine's error: their margins are far above this bound.
    TEST (CubeFxFastForms, TheFastSineStaysWithinTheGuardsBound)
    {
        std::mt19937_64 rng (7);
        std::uniform_real_distribution<double> phase (0.0, 1.0);
        double worstSine = 0.0, worstCosine = 0.0;
        for (int i = 0; i < 400000; ++i)
        {
            const double u = phase (rng);
            worstSine = std::max (worstSine, std::abs (torvelin::mix::curves::sinTurns (u) - std::sin (twoPi * u)));
            worstCosine = std::max (worstCosine, std::abs (torvelin::mix::curves::sinTurns (u + 0.25) - std::cos (twoPi * u)));
        }
        EXPECT_LT (worstSine, 1.2e-15);
        EXPECT_LT (worstCosine, 2.0e-15);
    }

    TEST (CubeFxFastForms, CrystalWindowsAreTheLibrarysOnTheSweepsOfEveryRate)
    {
        for (double sr : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const double step = 1.0 / (0.05 * sr);
            double phase = 0.0;
            int failures = 0;
            for (int i = 0; i < (int) (20.0 * sr) && failures < 5; ++i)
            {
                const auto r = windowsMatch (phase);
                if (! r)
                {
                    ADD_FAILURE() << sr << " Hz, sample " << i << ": " << r.message();
                    ++failures;
                }
                phase = wrapStep (phase, step);
            }
        }
    }

    // Phases whose windows sit right at the boundary between two floats, where the fast cosine's
    // last bits decide the rounding: the library must decide there.
    TEST (CubeFxFastForms, CrystalWindowsAreTheLibrarysAtRoundingBoundaries)
    {
        std::mt19937_64 rng (11);
        std::uniform_real_distribution<float> window (0.001f, 0.999f);
        int checked = 0, failures = 0;
        for (int i = 0; i < 60000 && failures < 5; ++i)
        {
            const float f = window (rng);
            const long double midpoint = ((long double) f + (long double) std::nextafter (f, 2.0f)) / 2.0L;
            const auto z = (double) (std::acos (2.0L * midpoint - 1.0L) / (2.0L * 3.14159265358979323846264338L));
            for (double candidate : { z, std::nextafter (z, 0.0), std::nextafter (z, 1.0), 1.0 - z })
            {
                // Either tap may be the one at the boundary.
                for (double z0 : { candidate, wrapStep (candidate, 0.5) })
                {
                    const auto r = windowsMatch (z0);
                    ++checked;
                    if (! r)
                    {
                        ADD_FAILURE() << r.message();
                        ++failures;
                    }
                }
            }
        }
        EXPECT_GT (checked, 400000);
    }

    TEST (CubeFxFastForms, DriftReadsAreTheLibrarysAcrossRatesDepthsAndBoundaries)
    {
        std::mt19937_64 rng (5);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        int failures = 0;
        for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const int length = (int) std::floor (0.3 * sr) + 4;
            for (int i = 0; i < 150000 && failures < 5; ++i)
            {
                const double slowPhase = unit (rng);
                const double slow = 0.014 * unit (rng);
                const double k = i % 2 == 0 ? 1.0 : 0.45;
                double fastPart = 0.0018 * unit (rng);
                auto write = (double) (int) (unit (rng) * length);
                if (i % 3 == 1)
                {
                    // Aim the read at a boundary between two floats of the fraction, or at a whole
                    // position, near the write position (where the fraction's floats are finest).
                    const double sine = std::sin (twoPi * slowPhase);
                    const double delay = ((sine * slow + fastPart) * k + 0.03) * sr;
                    write = std::floor (delay) + (double) (i % 7);
                    const auto target = (float) unit (rng);
                    const double aim = i % 5 == 0 ? std::floor (write - delay)
                                                  : std::floor (write - delay) + 0.5 * ((double) target + (double) std::nextafter (target, 2.0f));
                    fastPart = ((write - aim) / sr - 0.03) / k - sine * slow;
                }
                auto position = [&] (double sine) { return write - ((sine * slow + fastPart) * k + 0.03) * sr; };
                const LineTap fast = driftTap (length, slowPhase, position);
                const LineTap library = tapAt (length, position (std::sin (twoPi * slowPhase)));
                if (! (fast == library))
                {
                    ADD_FAILURE() << sr << " Hz, phase " << slowPhase << ": read " << fast.at << " + " << fast.fraction
                                  << " where the library reads " << library.at << " + " << library.fraction;
                    ++failures;
                }
            }
        }
    }

    TEST (CubeFxFastForms, TheCrushersRoundingIsTheLibrarys)
    {
        auto same = [] (float x)
        {
            const float a = roundHalfAway (x), b = std::round (x);
            if (bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b)))
                return true;
            // Some C runtimes (Wine's) round 0.49999997 to 1: a library result more than a half
            // from x is the library's fault, and ours must then be the nearest whole number.
            return std::abs ((double) b - (double) x) > 0.5 && std::abs ((double) a - (double) x) < 0.5;
        };
        for (float x : { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -0.49999997f, 0.49999997f, 8388607.5f, -8388607.5f,
                         8388608.0f, 16777217.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
            EXPECT_TRUE (same (x)) << x;

        // A stride through every bit pattern, both signs.
        int failures = 0;
        for (uint64_t b = 0; b <= 0xffffffffull && failures < 5; b += 61)
        {
            float x;
            const auto bits = (uint32_t) b;
            std::memcpy (&x, &bits, sizeof x);
            if (! same (x))
            {
                ADD_FAILURE() << "bits " << bits;
                ++failures;
            }
        }
        // The crusher's own range: samples times 2^(bits - 1), halves included.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
        for (int i = 0; i < 200000; ++i)
        {
            const float q = std::exp2 ((float) (i % 14) + 1.5f);
            const float x = sample (rng) * q;
            EXPECT_TRUE (same (x)) << x;
            EXPECT_TRUE (same (std::floor (x) + 0.5f)) << x;
        }
    }

    TEST (CubeFxFastForms, DelayLinesWrapAsTheRemainderDoes)
    {
        std::vector<float> line (997);
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = (float) std::sin ((double) i * 0.37) + (float) i * 1.0e-3f;
        const int length = (int) line.size();
        auto reference = [&] (double pos)
        {
            while (pos < 0.0)
                pos += (double) length;
            const auto i0 = (int64_t) std::floor (pos);
            const auto fracPart = (float) (pos - (double) i0);
            const float a = line[(size_t) (i0 % length)];
            const float b = line[(size_t) ((i0 + 1) % length)];
            return a + (b - a) * fracPart;
        };
        std::mt19937_64 rng (9);
        std::uniform_real_distribution<double> pos (-3.0 * length, 3.0 * length);
        std::vector<double> positions { 0.0, -0.0, (double) length - 1.0, (double) length - 0.25, (double) length,
                                        (double) length + 0.5, 2.0 * length - 1e-9, -1e-300, -(double) length };
        for (int i = 0; i < 100000; ++i)
            positions.push_back (pos (rng));
        for (double p : positions)
            ASSERT_EQ (bitsOf (readWrapped (line.data(), length, p)), bitsOf (reference (p))) << p;
    }

#if TORVELIN_CUBE_STAGES_SSE2
    // The voices' reads: two history positions split at once into ring indices and fractions, as
    // std::floor splits them one by one.
    TEST (CubeFxFastForms, HistoryPositionsSplitAsTheFloorSplitsThem)
    {
        constexpr int64_t mask = (1 << 20) - 1;
        std::mt19937_64 rng (13);
        std::uniform_real_distribution<double> far (-1.0e12, 1.0e12), near (-3.0, 3.0);
        std::vector<double> positions { 0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5, 2.5, -2.5, (double) mask, (double) mask + 0.75,
                                        (double) mask + 1.0, -(double) mask - 1.0, 1.0e-300, -1.0e-300, 0x1.0p50, -0x1.0p50 + 0.5,
                                        std::nextafter (1.0, 0.0), std::nextafter (-1.0, 0.0), 4503599627370495.5 / 2.0 };
        for (int i = 0; i < 200000; ++i)
        {
            const double x = i % 3 == 0 ? far (rng) : i % 3 == 1 ? near (rng) : std::round (far (rng)) + (i % 2 == 0 ? 1e-7 : -1e-7);
            positions.push_back (x);
            positions.push_back (std::round (x));
        }
        for (size_t i = 0; i + 1 < positions.size(); i += 2)
        {
            size_t index[2];
            alignas (16) float fraction[4];
            _mm_store_ps (fraction, splitPositions (_mm_setr_pd (positions[i], positions[i + 1]), index, mask));
            for (int k = 0; k < 2; ++k)
            {
                const double x = positions[i + (size_t) k];
                const double f = std::floor (x);
                ASSERT_EQ (index[k], (size_t) ((int64_t) f & mask)) << x;
                ASSERT_EQ (bitsOf (fraction[k]), bitsOf ((float) (x - f))) << x;
                const double g = floorOf (x);
                ASSERT_EQ (std::memcmp (&f, &g, sizeof f), 0) << x;
            }
        }
    }
#endif
}
