#include "dsp/vox/VoxDynamics.h"
#include "dsp/vox/VoxFastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The inline logarithm, power and tanh of the vocal chain's working stages, and the chunk forms
// of its compressor: as near the library as stated, and the four-at-a-time forms the same bits as
// the single ones.

using namespace torvelin::vox;

namespace
{
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
}

TEST (VoxFastForms, NearTheLibraryAndExactWhereTheStagesRest)
{
    std::mt19937 rng (7);
    double worstLog = 0.0, worstExp = 0.0, worstTanh = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        // Envelopes and powers from -240 dB up to +60 dB; gains of +-120 dB; tanh over its bend.
        const float x = std::exp2 (std::uniform_real_distribution<float> (-80.0f, 20.0f) (rng));
        worstLog = std::max (worstLog, std::abs (fastmath::log2 (x) - std::log2 ((double) x))
                                           / std::max (1.0, std::abs (std::log2 ((double) x))));
        const float y = std::uniform_real_distribution<float> (-20.0f, 20.0f) (rng);
        worstExp = std::max (worstExp, std::abs (fastmath::exp2 (y) / std::exp2 ((double) y) - 1.0));
        const float z = std::uniform_real_distribution<float> (-12.0f, 12.0f) (rng);
        worstTanh = std::max (worstTanh, std::abs (fastmath::tanh (z) - std::tanh ((double) z)));
    }
    EXPECT_LT (worstLog, 1e-6);
    EXPECT_LT (worstExp, 1e-6);
    EXPECT_LT (worstTanh, 3e-7);

    // A compressor at rest reduces by 0 dB: its gain must be exactly 1, and 1 exactly 0 octaves.
    EXPECT_EQ (fastmath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (fastmath::log2 (1.0f), 0.0f);
    EXPECT_EQ (fastmath::log2 (0.25f), -2.0f);
    EXPECT_EQ (fastmath::tanh (0.0f), 0.0f);

    // What the chain never gives them goes to the library rather than to nonsense.
    EXPECT_TRUE (std::isnan (fastmath::log2 (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (fastmath::log2 (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_EQ (fastmath::log2 (0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (fastmath::exp2 (-200.0f), 0.0f);
    EXPECT_EQ (fastmath::exp2 (200.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ (fastmath::tanh (-50.0f), -1.0f);
    EXPECT_TRUE (std::isnan (fastmath::tanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (VoxFastForms, FourAtATimeGiveTheSameBitsAsOneAtATime)
{
    std::mt19937 rng (11);
    for (const int n : { 1, 3, 4, 7, 64, 513 })
    {
        std::vector<float> in ((size_t) n), out ((size_t) n), powers ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            in[(size_t) i] = std::exp2 (std::uniform_real_distribution<float> (-100.0f, 40.0f) (rng));
            powers[(size_t) i] = std::uniform_real_distribution<float> (-130.0f, 130.0f) (rng);
        }
        // Lanes outside the fast forms' ranges, among ordinary ones.
        if (n >= 7)
        {
            in[1] = 0.0f;
            in[2] = std::numeric_limits<float>::infinity();
            in[5] = 1e-40f; // subnormal
            in[6] = std::numeric_limits<float>::quiet_NaN();
            powers[2] = std::numeric_limits<float>::quiet_NaN();
            powers[3] = 126.0f;
            powers[4] = -0.0f;
            powers[5] = 9.5f; // tanh past its bend
        }

        // Into another buffer and in place (the stages work in place).
        using Form = void (*) (const float*, float*, int);
        using Single = float (*) (float);
        const struct { Form many; Single one; const std::vector<float>& values; } forms[] = {
            { fastmath::log2Of, fastmath::log2, in },
            { fastmath::exp2Of, fastmath::exp2, powers },
            { fastmath::tanhOf, fastmath::tanh, powers },
        };
        for (const auto& form : forms)
        {
            std::vector<float> inPlace (form.values);
            form.many (form.values.data(), out.data(), n);
            form.many (inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float expected = form.one (form.values[(size_t) i]);
                EXPECT_TRUE (sameBits (out[(size_t) i], expected)) << n << " " << i;
                EXPECT_TRUE (sameBits (inPlace[(size_t) i], expected)) << n << " " << i;
            }
        }
    }
}

TEST (VoxFastForms, CompressorOverAChunkIsTheCompressorSampleBySample)
{
    // A voice-like level: loud phrases far above the threshold, soft ones just around it, pauses.
    const int length = 20000;
    std::vector<float> signal ((size_t) length);
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const int phrase = (i / 2500) % 4;
        const float level = phrase == 0 ? 0.9f : phrase == 1 ? 0.11f : phrase == 2 ? 0.0f : 0.3f;
        signal[(size_t) i] = level * (float) std::sin (0.05 * i) + 0.01f * level * noise (rng);
    }

    for (const float ratio : { 1.0f, 3.0f, 8.0f })
        for (const int block : { 1, 5, 64, 512 })
        {
            VoxCompressor single, chunked;
            for (auto* c : { &single, &chunked })
            {
                c->attackCoef = 0.99f;
                c->releaseCoef = 0.9995f;
                c->thresholdDb = -20.0f;
                c->ratio = ratio;
                c->makeupDb = 3.0f;
            }
            std::vector<float> expected (signal), actual (signal), expectedReduction ((size_t) length);
            std::vector<float> work ((size_t) block), reduction ((size_t) block);
            for (int i = 0; i < length; ++i)
            {
                expected[(size_t) i] = single.process (expected[(size_t) i]);
                expectedReduction[(size_t) i] = single.gainReductionDb;
            }
            int differing = 0;
            for (int done = 0; done < length; done += block)
            {
                const int n = std::min (block, length - done);
                chunked.processBlock (actual.data() + done, n, work.data(), reduction.data());
                for (int k = 0; k < n; ++k)
                    differing += sameBits (reduction[(size_t) k], expectedReduction[(size_t) (done + k)]) ? 0 : 1;
            }
            for (int i = 0; i < length; ++i)
                differing += sameBits (expected[(size_t) i], actual[(size_t) i]) ? 0 : 1;
            EXPECT_EQ (differing, 0) << "ratio " << ratio << ", blocks of " << block;
            EXPECT_TRUE (sameBits (single.envelope, chunked.envelope));
            EXPECT_TRUE (sameBits (single.gainReductionDb, chunked.gainReductionDb));
        }
}
