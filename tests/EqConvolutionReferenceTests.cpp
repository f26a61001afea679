// The equaliser's FIR modes against the uniformly partitioned convolution they replaced (kept in
// tests/support as uniform::BandEq): whole offline renders of both, fed the same input and the
// same settings, must agree within -90 dB of the programme level, over every rate, chunk size,
// resolution, both FIR modes, mono and stereo, mid/side bands, a kernel change half way (the
// crossfade between two sets) and a bad sample that clears the convolution.

#include "dsp/mix/BandEqualiser.h"

#include "support/EqBands.h"
#include "support/UniformFirBandEq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

using namespace torvelin::mix;

// The reference redesigns its corrections as the product does, so the renders differ in their
// convolution only.
static_assert (uniform::BandEq::controlSamples == BandEq::firControlSamples);

namespace
{
    enum class Channels { stereo, stereoMidSide, mono };

    struct Render
    {
        std::vector<float> left, right;
    };

    EqSettings settingsOf (PhaseMode mode, int resolution, Channels channels)
    {
        EqSettings s;
        s.model = (int32_t) EqModel::clean;
        s.phaseMode = (int32_t) mode;
        s.linearResolution = resolution;
        s.bands[0] = torvelin::test::eqBand (BandType::lowShelf, 90.0f, 4.0f, 0.7f);
        s.bands[1] = torvelin::test::eqBand (BandType::bell, 45.0f, -6.0f, 2.0f);   // a low bell: a long kernel
        s.bands[2] = torvelin::test::eqBand (BandType::bell, 700.0f, 3.0f, 4.0f);
        s.bands[3] = torvelin::test::eqBand (BandType::highCut, 15000.0f, 0.0f, 0.7f);
        s.bands[4] = torvelin::test::eqBand (BandType::bell, 3000.0f, 2.0f, 1.0f);
        s.bands[4].dynamic = true;
        s.bands[4].rangeDb = -6.0f;
        s.bands[4].thresholdDb = -30.0f;
        if (channels == Channels::stereoMidSide)
        {
            s.bands[5] = torvelin::test::eqBand (BandType::bell, 200.0f, 5.0f, 1.5f, StereoMode::mid);
            s.bands[6] = torvelin::test::eqBand (BandType::highShelf, 6000.0f, -4.0f, 0.7f, StereoMode::side);
        }
        return s;
    }

    // Noise under a slow swell, different in each channel, with a low tone that rings through the
    // long partitions.
    std::vector<float> inputOf (int n, int seed, double sampleRate)
    {
        juce::Random r (seed);
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (r.nextFloat() - 0.5f) * 0.4f * (1.0f + 0.5f * std::sin ((float) i * 0.0003f))
                          + 0.2f * (float) std::sin (2.0 * 3.14159265358979 * 47.0 * i / sampleRate + seed);
        return x;
    }

    // Settings from a given sample on.
    struct Change
    {
        int at;
        EqSettings settings;
    };

    template <typename Eq>
    Render renderChanges (double sampleRate, int chunk, const std::vector<Change>& changes, Channels channels,
                          int length, int badAt, int simd = 2)
    {
        Eq eq;
        eq.setOffline (true);
        eq.prepare (sampleRate, chunk);
        if constexpr (std::is_same_v<Eq, BandEq>)
            eq.limitConvolutionSimd (simd);

        Render out { inputOf (length, 1, sampleRate), inputOf (length, 2, sampleRate) };
        if (badAt >= 0)
            out.left[(size_t) badAt] = std::numeric_limits<float>::quiet_NaN();
        const int numChannels = channels == Channels::mono ? 1 : 2;
        size_t next = 0;
        for (int start = 0; start < length; start += chunk)
        {
            const int n = std::min (chunk, length - start);
            while (next + 1 < changes.size() && changes[next + 1].at <= start)
                ++next;
            eq.apply (changes[next].settings);
            float* ptrs[2] = { out.left.data() + start, out.right.data() + start };
            eq.process (ptrs, numChannels, n);
        }
        if (numChannels == 1)
            out.right = out.left;
        return out;
    }

    template <typename Eq>
    Render render (double sampleRate, int chunk, const EqSettings& first, const EqSettings& second, Channels channels,
                   int length, int changeAt, int badAt, int simd = 2)
    {
        return renderChanges<Eq> (sampleRate, chunk, { { 0, first }, { changeAt, second } }, channels, length, badAt, simd);
    }

    // The error of a render against the reference, in dB of the reference's level: over the whole
    // render, and the worst 2048-sample window's.
    struct Agreement
    {
        double wholeDb, worstWindowDb;
    };

    Agreement agreement (const Render& fresh, const Render& kept)
    {
        const auto length = kept.left.size();
        double level = 0.0, error = 0.0, worst = 0.0;
        for (size_t start = 0; start < length; start += 2048)
        {
            double e = 0.0;
            const size_t end = std::min (length, start + 2048);
            for (size_t i = start; i < end; ++i)
            {
                level += (double) kept.left[i] * kept.left[i] + (double) kept.right[i] * kept.right[i];
                const double dl = (double) fresh.left[i] - kept.left[i];
                const double dr = (double) fresh.right[i] - kept.right[i];
                e += dl * dl + dr * dr;
            }
            error += e;
            worst = std::max (worst, e / (double) (end - start));
        }
        const double meanLevel = level / (double) length;
        return { 10.0 * std::log10 (error / level + 1.0e-300), 10.0 * std::log10 (worst / meanLevel + 1.0e-300) };
    }

    struct Case
    {
        double sampleRate;
        int chunk;
        PhaseMode mode;
        int resolution;
        Channels channels;
    };

    std::string nameOf (const Case& c)
    {
        static const char* const channelNames[] = { "stereo", "mid/side", "mono" };
        return std::to_string ((int) c.sampleRate) + " Hz, chunk " + std::to_string (c.chunk) + ", "
             + (c.mode == PhaseMode::linearPhase ? "LINEAR " + std::to_string (c.resolution) : std::string ("NATURAL"))
             + ", " + channelNames[(int) c.channels];
    }
}

TEST (EqConvolutionReference, RendersMatchTheUniformConvolutionWithinMinus90Decibels)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int chunks[] = { 1, 32, 64, 500, 4096 };
    struct Kernel { PhaseMode mode; int resolution; };
    const Kernel kernels[] = { { PhaseMode::linearPhase, 0 }, { PhaseMode::linearPhase, 1 }, { PhaseMode::linearPhase, 2 },
                               { PhaseMode::linearPhase, 3 }, { PhaseMode::naturalPhase, 1 } };

    // Every rate with every kernel and channel layout; the chunk sizes rotate through them so that
    // each rate, kernel and layout meets several.
    std::vector<Case> cases;
    for (int ri = 0; ri < 3; ++ri)
        for (int ki = 0; ki < 5; ++ki)
            for (int ci = 0; ci < 3; ++ci)
                cases.push_back ({ rates[ri], chunks[(ki + 2 * ci + ri) % 5], kernels[ki].mode, kernels[ki].resolution, (Channels) ci });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (nameOf (c));
        const auto first = settingsOf (c.mode, c.resolution, c.channels);
        auto second = first;
        second.bands[1].gainDb = 5.0f;
        second.bands[2].freqHz = 1100.0f;

        const int taps = BandEq::firLength ((int) c.mode, c.resolution, c.sampleRate);
        const int latency = BandEq::latencyFor ((int) c.mode, c.resolution, c.sampleRate);
        // Long enough for the input to cross the whole kernel before and after the change, the
        // change at no partition boundary, and (in the stereo layout) a bad sample later still.
        const int changeAt = latency + taps + 1237;
        const int length = changeAt + latency + taps + (int) (0.05 * c.sampleRate);
        const int badAt = c.channels == Channels::stereo ? changeAt + taps / 2 + 777 : -1;

        const auto fresh = render<BandEq> (c.sampleRate, c.chunk, first, second, c.channels, length, changeAt, badAt);
        const auto kept = render<uniform::BandEq> (c.sampleRate, c.chunk, first, second, c.channels, length, changeAt, badAt);

        // No stretch may hide a fault the whole render dilutes: every 2048-sample window's error
        // stays below -90 dB of the render's level too.
        const auto a = agreement (fresh, kept);
        EXPECT_LT (a.wholeDb, -90.0);
        EXPECT_LT (a.worstWindowDb, -90.0);
    }
}

namespace
{
    // Left-only and right-only bands beside the mid and side ones: the four kernels of the
    // channel matrix all differ.
    EqSettings withOneSidedBands (EqSettings s)
    {
        s.bands[1].stereo = (int32_t) StereoMode::left;
        s.bands[2].stereo = (int32_t) StereoMode::right;
        return s;
    }
}

// Four different kernels, so a channel fed from the wrong delay line or kernel shows; half the
// cases change from them to a symmetric mid/side set (left from left equal to right from right)
// and half the other way.
TEST (EqConvolutionReference, FourDifferentKernelsMatchTheUniformConvolution)
{
    struct Kernel { PhaseMode mode; int resolution; };
    const Kernel kernels[] = { { PhaseMode::linearPhase, 0 }, { PhaseMode::linearPhase, 1 }, { PhaseMode::linearPhase, 3 },
                               { PhaseMode::naturalPhase, 1 } };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int chunks[] = { 1, 32, 64, 500, 4096 };
    for (int ri = 0; ri < 3; ++ri)
        for (int ki = 0; ki < 4; ++ki)
        {
            const Case c { rates[ri], chunks[(ki + 2 * ri) % 5], kernels[ki].mode, kernels[ki].resolution, Channels::stereoMidSide };
            SCOPED_TRACE (nameOf (c) + ", left and right bands");
            const auto symmetric = settingsOf (c.mode, c.resolution, c.channels);
            auto first = withOneSidedBands (symmetric);
            auto second = symmetric;
            second.bands[1].gainDb = 5.0f;
            second.bands[5].gainDb = -3.0f;
            if ((ri + ki) % 2 == 1)
                std::swap (first, second);

            const int taps = BandEq::firLength ((int) c.mode, c.resolution, c.sampleRate);
            const int latency = BandEq::latencyFor ((int) c.mode, c.resolution, c.sampleRate);
            const int changeAt = latency + taps + 1237;
            const int length = changeAt + latency + taps + (int) (0.05 * c.sampleRate);

            const auto fresh = render<BandEq> (c.sampleRate, c.chunk, first, second, c.channels, length, changeAt, -1);
            const auto kept = render<uniform::BandEq> (c.sampleRate, c.chunk, first, second, c.channels, length, changeAt, -1);
            const auto a = agreement (fresh, kept);
            EXPECT_LT (a.wholeDb, -90.0);
            EXPECT_LT (a.worstWindowDb, -90.0);
        }
}

// A new kernel set picks up the long partitions' work wherever their periods stand: changes 17
// boundaries apart land on every phase of both stages, each crossfading from the set before.
TEST (EqConvolutionReference, KernelChangesAtEveryPhaseOfTheLongPartitions)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto base = settingsOf (PhaseMode::linearPhase, 3, Channels::stereoMidSide);
        const int taps = BandEq::firLength ((int) PhaseMode::linearPhase, 3, rate);
        const int latency = BandEq::latencyFor ((int) PhaseMode::linearPhase, 3, rate);

        std::vector<Change> changes { { 0, base } };
        int at = latency + taps + 100;
        for (int i = 0; i < 16; ++i, at += 17 * BandEq::partitionSize)
        {
            auto s = base;
            s.bands[1].gainDb = i % 2 == 0 ? 5.0f : -6.0f;
            s.bands[5].gainDb = 5.0f - 0.5f * (float) i;
            changes.push_back ({ at, s });
        }
        const int length = at + latency + taps;

        const auto fresh = renderChanges<BandEq> (rate, 64, changes, Channels::stereoMidSide, length, -1);
        const auto kept = renderChanges<uniform::BandEq> (rate, 64, changes, Channels::stereoMidSide, length, -1);
        const auto a = agreement (fresh, kept);
        EXPECT_LT (a.wholeDb, -90.0);
        EXPECT_LT (a.worstWindowDb, -90.0);
    }
}

// The multiply-accumulate at every vector width the processor has gives the same bits.
TEST (EqConvolutionReference, EveryVectorWidthGivesTheSameBits)
{
    const auto first = settingsOf (PhaseMode::linearPhase, 3, Channels::stereoMidSide);
    auto second = first;
    second.bands[1].gainDb = 5.0f;
    const int length = 3 * 16384 + 9000;

    BandEq probe;
    probe.prepare (48000.0, 64);
    const auto plain = render<BandEq> (48000.0, 64, first, second, Channels::stereoMidSide, length, length / 2, -1, 0);
    for (int simd = 1; simd <= probe.getConvolutionSimd(); ++simd)
    {
        SCOPED_TRACE ("width " + std::to_string (simd));
        const auto wide = render<BandEq> (48000.0, 64, first, second, Channels::stereoMidSide, length, length / 2, -1, simd);
        EXPECT_EQ (wide.left, plain.left);
        EXPECT_EQ (wide.right, plain.right);
    }
}

// The same with four different kernels, and a change to a symmetric set half way.
TEST (EqConvolutionReference, EveryVectorWidthGivesTheSameBitsWithFourDifferentKernels)
{
    const auto symmetric = settingsOf (PhaseMode::linearPhase, 3, Channels::stereoMidSide);
    const auto fourKernels = withOneSidedBands (symmetric);
    const int length = 3 * 16384 + 9000;

    BandEq probe;
    probe.prepare (48000.0, 64);
    const auto plain = render<BandEq> (48000.0, 64, fourKernels, symmetric, Channels::stereoMidSide, length, length / 2, -1, 0);
    for (int simd = 1; simd <= probe.getConvolutionSimd(); ++simd)
    {
        SCOPED_TRACE ("width " + std::to_string (simd));
        const auto wide = render<BandEq> (48000.0, 64, fourKernels, symmetric, Channels::stereoMidSide, length, length / 2, -1, simd);
        EXPECT_EQ (wide.left, plain.left);
        EXPECT_EQ (wide.right, plain.right);
    }
}
