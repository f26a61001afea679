// The equaliser's per-block control (which bands are dynamic, their moves and redesigns, the
// detectors, the latency ring, the crossfade and the output stage) held bit for bit against its
// earlier code, kept in tests/support: every phase mode, rate and chunk size, stereo and mono, the
// models with and without a colour, bands switching dynamic on and off, a solo, an output gain
// glide and bad input samples; resets on the way.

#include "dsp/mix/BandEqualiser.h"

#include "support/ControlBeforeBandEq.h"
#include "support/EqBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace torvelin::mix;

namespace
{
    struct Scenario
    {
        int phaseMode;
        double sampleRate;
        int chunk;
        int model;
        int numChannels;
    };

    std::vector<Scenario> scenarios()
    {
        std::vector<Scenario> list;
        const int modes[] = { (int) PhaseMode::linearPhase, (int) PhaseMode::naturalPhase, (int) PhaseMode::zeroLatency };
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const int chunks[] = { 1, 32, 64, 500, 4096 };
        int index = 0;
        for (int mode : modes)
            for (double rate : rates)
                for (int chunk : chunks)
                {
                    const int model = index % 3 == 1 ? (int) EqModel::console : index % 5 == 2 ? (int) EqModel::tube : (int) EqModel::clean;
                    list.push_back ({ mode, rate, chunk, model, index % 4 == 3 ? 1 : 2 });
                    ++index;
                }
        return list;
    }

    // The benchmark's 24 dynamic bands over every stereo mode, with cuts among them.
    EqSettings settingsOf (const Scenario& sc)
    {
        EqSettings s;
        s.model = sc.model;
        s.phaseMode = sc.phaseMode;
        s.linearResolution = 1;
        for (int i = 0; i < numBands; ++i)
        {
            const auto type = i == 0 ? BandType::lowCut : i == 23 ? BandType::highCut : i % 4 == 3 ? BandType::highShelf : BandType::bell;
            auto b = torvelin::test::eqBand (type, 40.0f * std::pow (400.0f, (float) i / 23.0f), i % 2 == 0 ? 3.0f : -2.5f,
                                             1.2f, (StereoMode) (i % 5));
            b.dynamic = true;
            b.rangeDb = i % 3 == 0 ? 4.0f : -6.0f;
            b.thresholdDb = i % 2 == 0 ? -24.0f : -36.0f;
            s.bands[(size_t) i] = b;
        }
        return s;
    }

    // Noise under a swell (the dynamic bands move), a stretch of silence, then bad samples.
    std::vector<std::vector<float>> input (int n)
    {
        std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) n));
        juce::Random r (23);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                x[(size_t) c][(size_t) i] = (r.nextFloat() - 0.5f) * 0.6f * (1.0f + std::sin ((float) i * 0.0011f + (float) c));
        for (int i = n / 3; i < n / 3 + n / 20; ++i)
            x[0][(size_t) i] = x[1][(size_t) i] = 0.0f;
        x[0][(size_t) (n / 2)] = std::numeric_limits<float>::quiet_NaN();
        x[1][(size_t) (n / 2 + 7)] = 1.0e9f;
        x[0][(size_t) (5 * n / 6)] = std::numeric_limits<float>::infinity();
        return x;
    }

    // The settings as they stand at sample `at` of n.
    void moveSettings (EqSettings& s, int at, int n)
    {
        if (at >= n / 4)
        {
            s.bands[3].dynamic = false;
            s.bands[7].dynamic = false;
            s.bands[10].rangeDb = 0.0f;
            s.bands[12].on = false;
        }
        if (at >= 5 * n / 8)
        {
            s.bands[3].dynamic = true;
            s.bands[20].on = false;
            s.bands[14].thresholdDb = -12.0f;
        }
        if (at >= 3 * n / 4)
            s.outputDb = -4.0f;
        if (at >= 7 * n / 8)
            s.soloBand = 5;
    }

    template <typename Eq>
    struct Render
    {
        std::vector<std::vector<float>> out;
        std::vector<float> moves; // every band's published move after every chunk
    };

    // Dynamic bands change their stereo modes while they move (the FIR modes' corrections keep
    // their chain between blocks: it must follow), and one turns into a cut.
    void moveStereoModes (EqSettings& s, int at, int n)
    {
        if (at >= n / 5)
        {
            s.bands[1].stereo = (int32_t) StereoMode::side;
            s.bands[4].stereo = (int32_t) StereoMode::stereo;
            s.bands[8].stereo = (int32_t) StereoMode::mid;
        }
        if (at >= n / 2)
        {
            s.bands[1].stereo = (int32_t) StereoMode::right;
            s.bands[9].stereo = (int32_t) StereoMode::left;
            s.bands[13].type = (int32_t) BandType::lowCut;
        }
        if (at >= 4 * n / 5)
            s.bands[13].type = (int32_t) BandType::bell;
    }

    // With `resets`, the equaliser is reset twice on the way (as a host does on a transport jump);
    // with `modeMoves`, a FIR mode gives way to ZERO LATENCY for the middle third, where the input
    // drops by 30 dB: the bands move far there on their own, and the FIR mode takes them on from
    // where they stand as the input comes back to its level.
    template <typename Eq>
    Render<Eq> render (const Scenario& sc, bool resets = false, bool stereoMoves = false, bool modeMoves = false)
    {
        const int n = (int) (0.2 * sc.sampleRate);
        Render<Eq> r;
        r.out = input (n);
        if (modeMoves)
            for (auto& channel : r.out)
                for (int i = n / 3; i < 2 * n / 3; ++i)
                    channel[(size_t) i] *= 0.03f;
        Eq eq;
        eq.prepare (sc.sampleRate, sc.chunk);
        eq.setOffline (true);
        auto settings = settingsOf (sc);
        for (int start = 0; start < n; start += sc.chunk)
        {
            moveSettings (settings, start, n);
            if (stereoMoves)
                moveStereoModes (settings, start, n);
            if (modeMoves)
                settings.phaseMode = start >= n / 3 && start < 2 * n / 3 ? (int) PhaseMode::zeroLatency : sc.phaseMode;
            for (int at : { 2 * n / 5, 3 * n / 5 + 5 })
                if (resets && start <= at && at < start + sc.chunk)
                    eq.reset();
            eq.apply (settings);
            float* channels[2] = { r.out[0].data() + start, r.out[1].data() + start };
            eq.process (channels, sc.numChannels, std::min (sc.chunk, n - start));
            for (const auto& g : eq.dynamicGains)
                r.moves.push_back (g.load());
        }
        return r;
    }

    // The first index at which the two differ in any bit, or -1.
    long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (long) i;
        return -1;
    }
}

TEST (EqControlReference, EveryModeRateChunkAndChannelCountMatchesTheEarlierControlBitForBit)
{
    for (const auto& sc : scenarios())
    {
        SCOPED_TRACE (testing::Message() << "mode " << sc.phaseMode << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk
                                         << ", model " << sc.model << ", " << sc.numChannels << " channel(s)");
        const auto now = render<BandEq> (sc);
        const auto before = render<controlbefore::BandEq> (sc);

        EXPECT_EQ (firstDifference (now.moves, before.moves), -1);
        for (int c = 0; c < sc.numChannels; ++c)
        {
            EXPECT_EQ (firstDifference (now.out[(size_t) c], before.out[(size_t) c]), -1) << "channel " << c;
            // The bad samples were caught, not played.
            for (float v : now.out[(size_t) c])
                ASSERT_TRUE (std::isfinite (v));
        }
    }
}

namespace
{
// Every scenario at 48 kHz and every one of `chunk`-sample chunks against the earlier control.
void expectTheEarlierControl (int chunk, bool resets, bool stereoMoves, bool modeMoves = false)
{
    for (const auto& sc : scenarios())
    {
        if ((sc.sampleRate != 48000.0 && sc.chunk != chunk) || (modeMoves && sc.phaseMode == (int) PhaseMode::zeroLatency))
            continue;
        SCOPED_TRACE (testing::Message() << "mode " << sc.phaseMode << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk
                                         << ", " << sc.numChannels << " channel(s)");
        const auto now = render<BandEq> (sc, resets, stereoMoves, modeMoves);
        const auto before = render<controlbefore::BandEq> (sc, resets, stereoMoves, modeMoves);
        EXPECT_EQ (firstDifference (now.moves, before.moves), -1);
        for (int c = 0; c < sc.numChannels; ++c)
            EXPECT_EQ (firstDifference (now.out[(size_t) c], before.out[(size_t) c]), -1) << "channel " << c;
    }
}
}

TEST (EqControlReference, ResetsOnTheWayMatchTheEarlierControlBitForBit)
{
    expectTheEarlierControl (500, true, false);
}

TEST (EqControlReference, StereoModeChangesOnTheWayMatchTheEarlierControlBitForBit)
{
    expectTheEarlierControl (64, false, true);
}

TEST (EqControlReference, ASpellOfZeroLatencyOnTheWayMatchesTheEarlierControlBitForBit)
{
    expectTheEarlierControl (500, false, false, true);
}

// The move a dynamic band makes for an envelope, now inline where the control asks for it, against
// the earlier function: every envelope from far below to far above the knee (and
// every float about the knee's corners), over thresholds and ranges including non-finite ones.
TEST (EqControlReference, TheDynamicGainIsTheEarlierOneBitForBit)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float thresholds[] = { -60.0f, -36.0f, -24.0f, -3.0f, 0.0f, -117.0f, -125.0f, 6.0f, -inf, inf, nan };
    const float ranges[] = { -24.0f, -6.0f, -0.1f, 0.0f, -0.0f, 0.1f, 4.0f, 24.0f, -inf, inf, nan };
    const float specials[] = { 0.0f, -0.0f, -1.0f, 1.0e-45f, 1.0e-40f, 1.0e-30f, 1.0e-6f, 1.0f, 4.0f, 1.0e30f,
                               std::numeric_limits<float>::max(), inf, -inf, nan };

    long checked = 0;
    for (float threshold : thresholds)
        for (float range : ranges)
        {
            const auto bounds = BandEq::dynamicGainBounds (threshold, range);
            const auto boundsBefore = controlbefore::BandEq::dynamicGainBounds (threshold, range);
            auto check = [&] (float envelope)
            {
                const float before = controlbefore::BandEq::dynamicGainFor (envelope, threshold, range);
                const float now = BandEq::dynamicGainFor (envelope, threshold, range);
                ++checked;
                ASSERT_EQ (std::memcmp (&now, &before, sizeof now), 0)
                    << "envelope " << envelope << ", threshold " << threshold << ", range " << range << ": " << now << " vs " << before;
                const float withinBefore = controlbefore::BandEq::dynamicGainWithin (boundsBefore, envelope, threshold, range);
                const float within = BandEq::dynamicGainWithin (bounds, envelope, threshold, range);
                ASSERT_EQ (std::memcmp (&within, &withinBefore, sizeof within), 0)
                    << "within the bounds, envelope " << envelope << ", threshold " << threshold << ", range " << range;
            };

            for (float e : specials)
                check (e);
            for (int i = 0; i <= 8000; ++i)
                check ((float) std::pow (10.0, (-150.0 + i * 0.02) / 20.0));
            // Every float about the knee's corners (3 dB either side of the threshold).
            if (std::isfinite (threshold))
                for (double cornerDb : { (double) threshold - 3.0, (double) threshold + 3.0 })
                {
                    float e = (float) std::pow (10.0, cornerDb / 20.0);
                    for (int k = 0; k < 48; ++k)
                        e = std::nextafter (e, 0.0f);
                    for (int k = 0; k < 96; ++k, e = std::nextafter (e, inf))
                        check (e);
                }
        }
    EXPECT_GT (checked, 100000);
}
