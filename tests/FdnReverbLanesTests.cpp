// The FDN reverb's eight-lane form (four samples at a time) against its four-lane form, and both
// against the output recorded from the four-lane form before the eight-lane one existed: every
// bit, at every common rate and an absurdly low one (lines of a few samples, so runs end in every
// position of a group of four), in blocks of many sizes, for stereo and mono input, across a
// clear and a change of settings.

#include "dsp/FdnReverb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using torvelin::FdnReverb;

namespace
{
    float noiseSample (uint32_t& state) noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }

    void hashInto (uint64_t& h, const std::vector<float>& v) noexcept
    {
        for (float x : v)
        {
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    }

    struct Rendered
    {
        std::vector<float> left, right;
    };

    // Two seconds: noise for the first, then silence (the tail), in blocks of `block`; a clear
    // after a third of it, new settings after two thirds. Among the noise, a few values far out
    // of range and below the normal range.
    Rendered render (double rate, int block, bool mono, int level)
    {
        FdnReverb reverb;
        reverb.setVectorLevel (level);
        reverb.prepare (rate, 2.5, 6000.0, 0.3f);

        const int length = (int) (2.0 * rate);
        Rendered out;
        out.left.resize ((size_t) length);
        out.right.resize ((size_t) length);
        uint32_t state = 7;
        for (int i = 0; i < length; ++i)
        {
            const float l = i < (int) rate ? noiseSample (state) : 0.0f;
            out.left[(size_t) i] = l;
            out.right[(size_t) i] = mono ? l : 0.3f * noiseSample (state);
        }
        out.left[(size_t) (length / 7)] = 1.0e30f;
        out.right[(size_t) (length / 7) + 3] = -1.0e30f;
        out.left[(size_t) (length / 5)] = std::numeric_limits<float>::denorm_min();
        out.right[(size_t) (length / 5) + 1] = -3.0e-39f;

        for (int start = 0; start < length; start += block)
        {
            if (start / block == length / 3 / block && start > 0)
                reverb.clear();
            if (start / block == 2 * length / 3 / block && start > 0)
                reverb.prepare (rate, 0.8, 2500.0, 0.5f);
            const int n = std::min (block, length - start);
            reverb.process (out.left.data() + start, out.right.data() + start, n);
        }
        return out;
    }
}

TEST (FdnReverbLanes, EightLanesGiveTheFourLanesBitsForEveryRateBlockAndInput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 300.0 })
        for (int block : { 1, 7, 37, 64, 500, 512, 4096 })
            for (bool mono : { false, true })
            {
                const auto four = render (rate, block, mono, 0);
                const auto eight = render (rate, block, mono, 1);
                ASSERT_TRUE (std::memcmp (four.left.data(), eight.left.data(), four.left.size() * sizeof (float)) == 0
                             && std::memcmp (four.right.data(), eight.right.data(), four.right.size() * sizeof (float)) == 0)
                    << rate << " Hz, blocks of " << block << (mono ? ", mono" : ", stereo");
            }
}

// The recorded hashes come from glibc's exp and pow (the line gains and the damping): other C
// runtimes compare the two forms only.
TEST (FdnReverbLanes, BothFormsGiveTheOutputRecordedBefore)
{
    struct Case
    {
        double rate;
        int block;
        bool mono;
        uint64_t recorded;
    };
    const Case cases[] { { 44100.0, 512, false, 0xd7cb48f06c10405aull }, { 48000.0, 37, true, 0xb5cb46743b8296cdull },
                         { 96000.0, 4096, false, 0x8ae2caa86ae66718ull }, { 300.0, 7, false, 0xe289253f084139c2ull } };
    for (const auto& c : cases)
        for (int level : { 0, 1 })
        {
            const auto out = render (c.rate, c.block, c.mono, level);
            uint64_t h = 1469598103934665603ull;
            hashInto (h, out.left);
            hashInto (h, out.right);
#if defined (__GLIBC__)
            EXPECT_EQ (h, c.recorded) << c.rate << " Hz, blocks of " << c.block << ", level " << level << ": 0x" << std::hex << h << "ull";
#else
            (void) h;
#endif
        }
}
