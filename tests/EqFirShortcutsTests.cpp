// The FIR modes' convolution leaves out the transforms that no kernel set needs: the head's or a
// stage's, where every set in use leaves every partition of it out (a long linear-phase kernel of
// gentle bands).
// Whatever the sets do, one after another and crossfading, the output must be the plain path's
// (every transform at every boundary) to the bit, signed zeros included.

#include "dsp/mix/BandEqualiser.h"

#include "support/EqBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace torvelin::mix;
using torvelin::test::eqBand;

namespace
{
    // Gentle bands: at LINEAR MAX every kernel's energy gathers far from the head.
    EqSettings gentle (bool midSide)
    {
        EqSettings s;
        s.model = (int32_t) EqModel::clean;
        s.phaseMode = (int32_t) PhaseMode::linearPhase;
        s.linearResolution = 3;
        s.bands[0] = eqBand (BandType::bell, 400.0f, 3.0f, 1.0f);
        s.bands[1] = eqBand (BandType::bell, 2500.0f, -2.5f, 1.2f);
        s.bands[2] = eqBand (BandType::highShelf, 8000.0f, 2.0f, 0.7f);
        s.bands[3] = eqBand (BandType::bell, 1200.0f, 2.0f, 1.0f);
        s.bands[3].dynamic = true;
        s.bands[3].rangeDb = -6.0f;
        s.bands[3].thresholdDb = -30.0f;
        if (midSide)
        {
            s.bands[4] = eqBand (BandType::bell, 700.0f, 3.0f, 1.0f, StereoMode::mid);
            s.bands[5] = eqBand (BandType::highShelf, 5000.0f, -2.0f, 0.7f, StereoMode::side);
        }
        return s;
    }

    // The same with a narrow low bell that rings through the whole kernel, the head included.
    EqSettings ringing (bool midSide)
    {
        auto s = gentle (midSide);
        s.bands[6] = eqBand (BandType::bell, 30.0f, 9.0f, 12.0f, midSide ? StereoMode::side : StereoMode::stereo);
        return s;
    }

    // Part 0 the head, 1 + s stage s.
    bool leavesOut (const FirKernelSet& set, int part)
    {
        const int count = part == 0 ? set.layout.headPartitions : set.layout.stagePartitions[(size_t) part - 1];
        for (int k = 0; k < (set.midSide ? 4 : 2); ++k)
            if (set.used[(size_t) k][(size_t) part].first < std::min (set.used[(size_t) k][(size_t) part].end, count))
                return false;
        return true;
    }

    enum class Channels { stereo, midSide, mono, switching };

    struct Case
    {
        double rate;
        int chunk;
        Channels channels;
    };

    struct Render
    {
        std::vector<float> left, right;
    };

    // The gentle set, the ringing one, the gentle one again, another gentle one (which takes over
    // the blocks the ringing set left), and the ringing one, each from the given sample on.
    EqSettings settingsAt (size_t index, bool midSide)
    {
        if (index % 4 == 1)
            return ringing (midSide);
        auto s = gentle (midSide);
        if (index == 3)
            s.bands[0].gainDb = -2.0f;
        return s;
    }

    // The settings changing at the given samples (see settingsAt); optionally a NaN at `badAt`.
    // Silence leads, so the head's zero output (its signed zeros) is heard too.
    Render render (const Case& c, bool shortcuts, const std::vector<int>& changes, int length, int badAt)
    {
        const bool midSide = c.channels == Channels::midSide;
        BandEq eq;
        eq.setOffline (true);
        eq.prepare (c.rate, c.chunk);
        eq.setTransformShortcuts (shortcuts);

        Render out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
        juce::Random r (7);
        const int silence = 3000;
        for (int i = silence; i < length; ++i)
        {
            const float swell = 0.3f * (1.0f + 0.5f * std::sin ((float) i * 0.0004f));
            out.left[(size_t) i] = (r.nextFloat() - 0.5f) * swell + 0.1f * (float) std::sin (0.004 * i);
            out.right[(size_t) i] = (r.nextFloat() - 0.5f) * swell;
        }
        if (badAt >= 0)
            out.left[(size_t) badAt] = std::numeric_limits<float>::quiet_NaN();

        size_t next = 0;
        int call = 0;
        for (int start = 0; start < length; start += c.chunk, ++call)
        {
            while (next < changes.size() && changes[next] <= start)
                ++next;
            eq.apply (settingsAt (next, midSide));
            const int n = std::min (c.chunk, length - start);
            int numChannels = c.channels == Channels::mono ? 1 : 2;
            if (c.channels == Channels::switching)
                numChannels = (start / 5000) % 3 == 1 ? 1 : 2; // mono stretches between stereo ones
            float* ptrs[2] = { out.left.data() + start, out.right.data() + start };
            eq.process (ptrs, numChannels, n);
        }
        return out;
    }

    std::string nameOf (const Case& c)
    {
        static const char* const names[] = { "stereo", "mid/side", "mono", "mono and stereo" };
        return std::to_string ((int) c.rate) + " Hz, chunk " + std::to_string (c.chunk) + ", " + names[(int) c.channels];
    }

    void expectSameBits (const Render& a, const Render& b)
    {
        ASSERT_EQ (a.left.size(), b.left.size());
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            if (std::memcmp (&a.left[i], &b.left[i], sizeof (float)) != 0 || std::memcmp (&a.right[i], &b.right[i], sizeof (float)) != 0)
            {
                ADD_FAILURE() << "first difference at sample " << i << ": " << a.left[i] << " / " << b.left[i]
                              << ", " << a.right[i] << " / " << b.right[i];
                return;
            }
        }
    }
}

// A set that multiplies no partition of the head (or of a stage) takes that part's block as +0 in
// every sample, which is what the plain path's inverse of its zero sums gives, sign and all: at the
// head's transform size and at each stage's.
TEST (EqFirShortcuts, TheInverseOfZeroSumsIsPositiveZeroAtEverySize)
{
    std::vector<int> partitions { BandEq::partitionSize };
    for (int p : FirLayout::stagePartition)
        partitions.push_back (p);
    for (const int p : partitions)
    {
        SCOPED_TRACE (p);
        const int n = 2 * p;
        torvelin::SplitFft fft (n);
        const int pitch = firBinPitch (p + 1);
        const FirFloats zeros ((size_t) (2 * pitch), 0.0f);
        std::vector<float> re ((size_t) n, 1.0f), im ((size_t) n, 1.0f), work ((size_t) (2 * n));
        torvelin::SplitFft::joinRealPair (zeros.data(), zeros.data() + pitch, zeros.data(), zeros.data() + pitch, 1, n, re.data(), im.data());
        fft.inverse (re.data(), im.data(), work.data(), work.data() + n);
        for (int i = 0; i < n; ++i)
        {
            const float scaled[2] = { re[(size_t) i] * (1.0f / (float) n), im[(size_t) i] * (1.0f / (float) n) };
            for (float v : scaled)
                ASSERT_TRUE (v == 0.0f && ! std::signbit (v)) << "sample " << i;
        }
    }
}

// The gentle sets leave the head out at LINEAR MAX (at 96 kHz the first stage too) and the ringing
// ones do not, so the comparisons below take both paths and the changes between them.
TEST (EqFirShortcuts, GentleLongKernelsLeaveTheHeadOut)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const bool midSide : { false, true })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + (midSide ? " mid/side" : ""));
            const auto soft = designFirKernels (gentle (midSide), rate, BandEq::partitionSize);
            const auto sharp = designFirKernels (ringing (midSide), rate, BandEq::partitionSize);
            EXPECT_TRUE (leavesOut (*soft, 0));
            EXPECT_FALSE (leavesOut (*sharp, 0));
            EXPECT_EQ (leavesOut (*soft, 1), rate > 48000.0);
            EXPECT_FALSE (leavesOut (*sharp, 1));
            EXPECT_FALSE (leavesOut (*soft, 2));
        }
}

// A set that leaves the head (at 96 kHz the first stage too) out, then one that multiplies it (its
// spectra made late, for the slots it reads at once), then two that leave it out and the second
// again, each crossfading from the one before, at every chunk size and rate: the bits of the plain
// path.
TEST (EqFirShortcuts, LeftOutTransformsGiveThePlainPathsBits)
{
    const Case cases[] = {
        { 48000.0, 1, Channels::stereo },      { 48000.0, 7, Channels::midSide },   { 44100.0, 37, Channels::stereo },
        { 96000.0, 64, Channels::midSide },    { 48000.0, 500, Channels::mono },    { 44100.0, 512, Channels::midSide },
        { 96000.0, 4096, Channels::stereo },   { 48000.0, 64, Channels::switching }, { 96000.0, 37, Channels::switching },
        { 96000.0, 7, Channels::mono },        { 96000.0, 1, Channels::stereo },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (nameOf (c));
        const int latency = BandEq::latencyFor ((int) PhaseMode::linearPhase, 3, c.rate);
        const int taps = BandEq::firLength ((int) PhaseMode::linearPhase, 3, c.rate);
        // Apart by more than a kernel, and off the stages' periods.
        const int gap = latency + taps + 777;
        const std::vector<int> changes { gap, 2 * gap + 1300, 3 * gap + 2900, 4 * gap + 4100 };
        const int length = 5 * gap + 5000;
        expectSameBits (render (c, true, changes, length, -1), render (c, false, changes, length, -1));
    }
}

// A bad sample while the head is left out still reaches the output at the same sample and clears
// the equaliser there, as the plain path does; the head then starts from the cleared state.
TEST (EqFirShortcuts, ABadSampleWhileTheHeadIsLeftOutClearsAsThePlainPath)
{
    for (const auto& c : { Case { 48000.0, 64, Channels::stereo }, Case { 96000.0, 37, Channels::midSide } })
    {
        SCOPED_TRACE (nameOf (c));
        const int latency = BandEq::latencyFor ((int) PhaseMode::linearPhase, 3, c.rate);
        const int taps = BandEq::firLength ((int) PhaseMode::linearPhase, 3, c.rate);
        const int gap = latency + taps + 777;
        const std::vector<int> changes { 2 * gap };
        const int length = 3 * gap + 4000;
        const auto fresh = render (c, true, changes, length, gap + 123);
        expectSameBits (fresh, render (c, false, changes, length, gap + 123));

        // The NaN went out, and the output after the clear is music again.
        bool cleared = false;
        for (size_t i = (size_t) gap; i < fresh.left.size(); ++i)
            cleared = cleared || ! std::isfinite (fresh.left[i]) || fresh.left[i] == 0.0f;
        EXPECT_TRUE (cleared);
        for (size_t i = fresh.left.size() - 1000; i < fresh.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (fresh.left[i]) && std::isfinite (fresh.right[i]));
    }
}
