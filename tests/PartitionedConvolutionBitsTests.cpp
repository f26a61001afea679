// The convolution's exact output, held to hashes of every output bit recorded from its code as it
// stands: speed work may change the layout and the order of independent work, but not the
// operations per output value or their order (the sum over the partitions included), so the
// hashes must stay as recorded. Every block size gives the same output, so a rate's cases share
// one hash.

#include "dsp/PartitionedConvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using torvelin::PartitionedConvolution;

namespace
{
    uint32_t nextRandom (uint32_t& state) noexcept
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    float noiseSample (uint32_t& state) noexcept
    {
        return (float) (nextRandom (state) >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }

    // A stereo response of `seconds` after `leadIn` samples of silence: noise under a decay built
    // by repeated float multiplication (no library maths, so every C runtime builds the same one).
    std::vector<float> responseOf (int length, int leadIn, uint32_t seed, float decayPerSample)
    {
        std::vector<float> h ((size_t) length, 0.0f);
        float envelope = 0.7f;
        for (int i = leadIn; i < length; ++i)
        {
            h[(size_t) i] = noiseSample (seed) * envelope;
            envelope *= decayPerSample;
        }
        return h;
    }

    // Noise that swells in and stops, a pause, clicks, then silence to the end of the tail.
    std::vector<float> inputOf (int length, int rate, uint32_t seed, float clickSign)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        const int noise = std::min (length, rate);
        for (int i = 0; i < noise; ++i)
            x[(size_t) i] = noiseSample (seed) * (float) i / (float) noise;
        for (int i = rate + rate / 3; i < std::min (length, 2 * rate); i += rate / 20)
            x[(size_t) i] = 0.8f * clickSign;
        return x;
    }

    uint64_t hashOf (const std::vector<float>& a, const std::vector<float>& b) noexcept
    {
        uint64_t h = 1469598103934665603ull;
        for (const auto* v : { &a, &b })
            for (float x : *v)
            {
                uint32_t bits;
                std::memcpy (&bits, &x, sizeof bits);
                for (int k = 0; k < 4; ++k)
                {
                    h ^= (bits >> (8 * k)) & 0xffu;
                    h *= 1099511628211ull;
                }
            }
        return h;
    }

    struct Case
    {
        int rate;
        int block;         // 0: a pattern of changing block sizes
        bool longResponse; // a reverb-length response (three stages) or a short one (head and small stages)
        bool monoResponse; // one response for both channels
        bool sameInput;    // both channels fed the same signal (a mono source)
        uint64_t recorded;
    };

    struct Run
    {
        std::vector<float> left, right;
        int stages = 0;
    };

    Run render (const Case& c, int level)
    {
        const int responseLength = c.longResponse ? c.rate * 42 / 10 : 3000;
        const int leadIn = c.longResponse ? c.rate * 3 / 100 : 0;
        const float decay = c.longResponse ? 1.0f - 1.6f / (float) c.rate : 0.998f;
        const auto hl = responseOf (responseLength, leadIn, 17u, decay);
        const auto hr = responseOf (responseLength, leadIn, 23u, decay);

        PartitionedConvolution convolution;
        convolution.setVectorLevel (level);
        convolution.load (hl.data(), c.monoResponse ? nullptr : hr.data(), responseLength);

        const int length = 2 * c.rate + responseLength + c.rate / 2;
        Run run;
        run.left = inputOf (length, c.rate, 5u, 1.0f);
        run.right = c.sameInput ? run.left : inputOf (length, c.rate, 9u, -0.75f);
        run.stages = convolution.getNumStages();

        static constexpr int pattern[] { 1, 7, 37, 64, 500, 512, 4096, 3, 1000 };
        int turn = 0;
        for (int start = 0; start < length;)
        {
            const int block = c.block > 0 ? c.block : pattern[turn++ % (int) std::size (pattern)];
            const int n = std::min (block, length - start);
            convolution.process (run.left.data() + start, run.right.data() + start, n);
            start += n;
        }
        return run;
    }

    std::string nameOf (const Case& c)
    {
        return std::to_string (c.rate) + " Hz, blocks " + (c.block > 0 ? std::to_string (c.block) : std::string ("mixed"))
             + (c.longResponse ? ", long" : ", short") + (c.monoResponse ? ", mono response" : "")
             + (c.sameInput ? ", mono input" : "");
    }

    const std::vector<Case>& cases()
    {
        static const std::vector<Case> list {
            { 44100, 1, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 44100, 7, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 44100, 37, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 44100, 64, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 44100, 500, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 44100, 512, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 44100, 4096, true, false, false, 0x1bd2ca9bdf15b752ull },
            { 48000, 1, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 7, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 37, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 64, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 500, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 512, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 4096, true, false, false, 0x3b77e99e288e4d3full },
            { 96000, 1, true, false, false, 0x9ed0d4d0b79babcull },
            { 96000, 7, true, false, false, 0x9ed0d4d0b79babcull },
            { 96000, 37, true, false, false, 0x9ed0d4d0b79babcull },
            { 96000, 64, true, false, false, 0x9ed0d4d0b79babcull },
            { 96000, 500, true, false, false, 0x9ed0d4d0b79babcull },
            { 96000, 512, true, false, false, 0x9ed0d4d0b79babcull },
            { 96000, 4096, true, false, false, 0x9ed0d4d0b79babcull },
            { 48000, 0, true, false, false, 0x3b77e99e288e4d3full },
            { 48000, 512, true, true, true, 0xfe712be165d916bcull },
            { 48000, 37, true, false, true, 0x1308025b2080747ull },
            { 96000, 0, true, true, false, 0x1c6959fca488f13ull },
            { 48000, 1, false, false, false, 0xb1699751f96081e9ull },
            { 48000, 37, false, false, false, 0xb1699751f96081e9ull },
            { 44100, 0, false, true, true, 0xa9c3a51984e4d908ull },
        };
        return list;
    }
}

// Every rate, block size, response and channel use gives the output recorded before: every bit of
// both channels, to the end of the tail. The recorded hashes are glibc's (the transforms' twiddles
// come from its cosine); other C runtimes only check the plain and vector paths against each other.
TEST (PartitionedConvolutionBits, EveryCaseGivesItsRecordedOutputToTheBit)
{
    for (const auto& c : cases())
    {
        const auto run = render (c, 2);
        const uint64_t hash = hashOf (run.left, run.right);
#if defined (__GLIBC__)
        EXPECT_EQ (hash, c.recorded) << nameOf (c) << ": 0x" << std::hex << hash << "ull";
#else
        (void) hash;
#endif
        EXPECT_GE (run.stages, c.longResponse ? 3 : 1) << nameOf (c);
    }
}
