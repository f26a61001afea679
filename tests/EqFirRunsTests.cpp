// The FIR modes run each block's samples into the delay ring beside the convolution's input, run
// by run, filter the bands' signal in place in the convolution's output block where they can, and
// hand the detectors' envelopes to the bands four at a time. Whatever the chunk, rate, channels,
// colour, kernel changes (crossfading) and bad input, the output and the published moves must be
// those of the plain form (setPlainFirRuns) to the bit.

#include "dsp/SplitFft.h"
#include "dsp/mix/BandEqualiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace torvelin::mix;

namespace
{
    // 24 dynamic bands over the spectrum in every stereo mode (mid/side among them, so the cross
    // kernels run too), as the heaviest rack has them.
    EqSettings dynamicBands (PhaseMode mode, EqModel model, float lowGainDb, float outputDb)
    {
        EqSettings s;
        s.model = (int32_t) model;
        s.phaseMode = (int32_t) mode;
        s.linearResolution = 0;
        s.outputDb = outputDb;
        for (int i = 0; i < numBands; ++i)
        {
            auto& b = s.bands[(size_t) i];
            b.on = true;
            b.type = (int32_t) (i % 4 == 3 ? BandType::highShelf : BandType::bell);
            b.freqHz = 40.0f * std::pow (400.0f, (float) i / 23.0f);
            b.gainDb = i == 2 ? lowGainDb : (i % 2 == 0 ? 3.0f : -2.5f);
            b.q = 1.2f;
            b.stereo = i % 5;
            b.dynamic = i != 7; // one band without a detector: its envelope must stay as it is
            b.rangeDb = i % 3 == 0 ? 4.0f : -6.0f;
            b.thresholdDb = -24.0f;
        }
        return s;
    }

    struct Case
    {
        PhaseMode mode;
        EqModel model;
        double rate;
        int chunk;
        bool stereo;
    };

    struct Render
    {
        std::vector<float> left, right, moves;
        bool crossfaded = false;
        bool cleared = false;   // every sample after the NaN finite
    };

    // Noise under a swell (the dynamic bands move), NaNs and huge values (each clears every filter
    // where it reaches the output, part way through a run), new kernels twice (each crossfading
    // from the set before) and an output gain glide with the second.
    Render render (const Case& c, bool plain)
    {
        BandEq eq;
        eq.setOffline (true);
        eq.prepare (c.rate, std::max (c.chunk, 16));
        eq.setPlainFirRuns (plain);

        const int length = (int) (0.5 * c.rate);
        Render out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length), {} };
        juce::Random r (5);
        for (int i = 0; i < length; ++i)
        {
            const float swell = 0.02f + 0.5f * (float) std::pow (std::sin (3.0 * i / c.rate), 2.0);
            out.left[(size_t) i] = (r.nextFloat() - 0.5f) * swell;
            out.right[(size_t) i] = (r.nextFloat() - 0.5f) * swell * 0.7f + 0.1f * out.left[(size_t) i];
        }
        // NaNs and huge values by turns, at spacings that put the clears they cause at many
        // places in the blocks and partitions (a block may end after a partition boundary).
        const int nanAt = length / 5 + 3;
        for (int k = 0; k < 12; ++k)
        {
            const auto at = (size_t) (nanAt + k * (int) (0.0213 * c.rate) + k * k);
            if (k % 2 == 0)
                out.left[at] = std::numeric_limits<float>::quiet_NaN();
            else
                (c.stereo ? out.right : out.left)[at] = 3.0e7f;
        }

        const int firstChange = length / 3, secondChange = (2 * length) / 3 + 5;
        for (int start = 0; start < length; start += c.chunk)
        {
            const float low = start >= secondChange ? -4.0f : start >= firstChange ? 6.0f : 3.0f;
            eq.apply (dynamicBands (c.mode, c.model, low, start >= secondChange ? -3.0f : 0.0f));
            const int n = std::min (c.chunk, length - start);
            float* ptrs[2] = { out.left.data() + start, out.right.data() + start };
            eq.process (ptrs, c.stereo ? 2 : 1, n);
            out.crossfaded = out.crossfaded || eq.getCrossfadeRemaining() > 0;
            for (const auto& g : eq.dynamicGains)
                out.moves.push_back (g.load());
        }
        // Kept, the NaN would run through the delay lines to the end: a finite output after it
        // means it cleared them where it reached the output.
        out.cleared = true;
        for (int i = nanAt; i < length; ++i)
            out.cleared = out.cleared && std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i]);
        return out;
    }

    std::string nameOf (const Case& c)
    {
        return std::string (c.mode == PhaseMode::linearPhase ? "LINEAR" : "NATURAL") + ", model "
             + std::to_string ((int) c.model) + ", " + std::to_string ((int) c.rate) + " Hz, chunk "
             + std::to_string (c.chunk) + (c.stereo ? ", stereo" : ", mono");
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b, size_t& at)
    {
        for (at = 0; at < std::min (a.size(), b.size()); ++at)
            if (std::memcmp (&a[at], &b[at], sizeof (float)) != 0)
                return false;
        return a.size() == b.size();
    }
}

TEST (EqFirRuns, GiveTheBitsOfThePlainRuns)
{
    const EqModel models[] = { EqModel::clean, EqModel::tube, EqModel::console };
    int index = 0;
    for (const auto mode : { PhaseMode::linearPhase, PhaseMode::naturalPhase })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int chunk : { 1, 7, 37, 64, 500, 512, 4096 })
                for (const bool stereo : { true, false })
                {
                    // Every colour in turn: the plain output stage over whole runs, the tube's
                    // runs, and the console's sample by sample.
                    const Case c { mode, models[index++ % 3], rate, chunk, stereo };
                    SCOPED_TRACE (nameOf (c));
                    const auto fast = render (c, false);
                    const auto plain = render (c, true);
                    // (A call of 4096 samples takes a whole crossfade at once.)
                    ASSERT_TRUE (plain.crossfaded || chunk > 512);
                    ASSERT_TRUE (plain.cleared);
                    size_t at = 0;
                    EXPECT_TRUE (sameBits (fast.left, plain.left, at)) << "left differs at sample " << at;
                    EXPECT_TRUE (sameBits (fast.right, plain.right, at)) << "right differs at sample " << at;
                    EXPECT_TRUE (sameBits (fast.moves, plain.moves, at)) << "moves differ at " << at;
                }
}

// The convolution keeps only the second half of each inverse transform: inverseSecondHalf must
// give inverse()'s second half times the scale to the bit, at every size the equaliser uses, at
// powers of four too, and with either output left out.
TEST (EqFirRuns, TheInverseSecondHalfIsTheInversesSecondHalfScaled)
{
    for (const int n : { 4, 8, 16, 512, 1024, 2048, 4096, 8192 })
    {
        SCOPED_TRACE (n);
        torvelin::SplitFft fft (n);
        juce::Random r ((juce::int64) n);
        std::vector<float> re ((size_t) n), im ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = (r.nextFloat() - 0.5f) * 1000.0f;
            im[(size_t) i] = i % 7 == 0 ? -0.0f : (r.nextFloat() - 0.5f) * 1e-3f;
        }
        const float scale = 1.0f / (float) n;

        auto plainRe = re, plainIm = im;
        std::vector<float> work ((size_t) (2 * n));
        fft.inverse (plainRe.data(), plainIm.data(), work.data(), work.data() + n);

        for (const bool withIm : { true, false })
        {
            auto a = re, b = im;
            std::vector<float> outRe ((size_t) n / 2), outIm ((size_t) n / 2, 7.0f), work2 ((size_t) (2 * n));
            fft.inverseSecondHalf (a.data(), b.data(), work2.data(), work2.data() + n, scale, outRe.data(),
                                   withIm ? outIm.data() : nullptr);
            for (int q = 0; q < n / 2; ++q)
            {
                const float wantRe = plainRe[(size_t) (n / 2 + q)] * scale;
                const float wantIm = plainIm[(size_t) (n / 2 + q)] * scale;
                ASSERT_EQ (0, std::memcmp (&outRe[(size_t) q], &wantRe, sizeof (float))) << "re " << q;
                if (withIm)
                    ASSERT_EQ (0, std::memcmp (&outIm[(size_t) q], &wantIm, sizeof (float))) << "im " << q;
                else
                    ASSERT_EQ (7.0f, outIm[(size_t) q]);
            }
        }
    }
}
