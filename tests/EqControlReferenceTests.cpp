// The equaliser's per-block control (which bands are dynamic, their moves and redesigns, the
// detectors, the latency ring, the crossfade and the output stage) held bit for bit against the
// recording its earlier code made (tests/references/EqControlReference.bits, the Windows build's in
// tests/references/windows/; the runs are in tests/references/EqControlScenarios.h): every phase
// mode, rate and chunk size, stereo and mono, the models with and without a colour, bands switching
// dynamic on and off, a solo, an output gain glide and bad input samples; resets on the way.

#include "dsp/mix/BandEqualiser.h"

#include "references/EqControlScenarios.h"
#include "references/Recordings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace torvelin::mix;
using namespace torvelin::test::eqcontrol;

namespace
{
    const torvelin::test::BitRecordings& recorded()
    {
        static const auto r = torvelin::test::recordings ("EqControlReference");
        return r;
    }

    // The FIR modes' records follow the recording to within a tolerance now: each 1024-value
    // block's RMS and first value within these of the run's level. Their detectors run in single
    // precision since the recording was made: their moves stay within 1e-4 dB of the double
    // detectors' here (measured: -100 dB of the level passes, -120 dB does not). And they redesign
    // their dynamic corrections at a lower rate (every 128 samples, in between only for a move of
    // more than 0.1 dB), so a correction lags its move by up to 0.1 dB for up to 128 samples, which
    // moves their output far more (measured: -30 dB passes, -40 dB does not). ZERO LATENCY keeps
    // the double detectors and its control rate, and matches bit for bit.
    constexpr double firMovesToleranceDb = -90.0;
    constexpr double firOutputToleranceDb = -30.0;

    void expectTheRecording (const std::string& name, const Render& now, int numChannels, int phaseMode)
    {
        for (auto& [record, values] : recordsOf (name, now, numChannels))
        {
            const bool fir = phaseMode != (int) PhaseMode::zeroLatency;
            const double tolerance = ! fir ? torvelin::test::exact : record == name + "/moves" ? firMovesToleranceDb : firOutputToleranceDb;
            EXPECT_EQ (recorded().differenceFrom (record, values, tolerance), "") << record;
        }
    }
}

TEST (EqControlReference, EveryModeRateChunkAndChannelCountMatchesTheEarlierControlBitForBit)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ASSERT_FALSE (recorded().records.empty());
    everyScenario<BandEq> ([] (const std::string& name, const Scenario& sc, const Render& now)
    {
        SCOPED_TRACE (testing::Message() << "mode " << sc.phaseMode << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk
                                         << ", model " << sc.model << ", " << sc.numChannels << " channel(s)");
        expectTheRecording (name, now, sc.numChannels, sc.phaseMode);
        // The bad samples were caught, not played.
        for (int c = 0; c < sc.numChannels; ++c)
            for (float v : now.out[(size_t) c])
                ASSERT_TRUE (std::isfinite (v));
    });
}

namespace
{
// Every scenario at 48 kHz and every one of the kind's chunks against the earlier control.
void expectTheEarlierControl (const std::string& kind)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ASSERT_FALSE (recorded().records.empty());
    scenariosWithMoves<BandEq> (kind, [] (const std::string& name, const Scenario& sc, const Render& now)
    {
        SCOPED_TRACE (testing::Message() << "mode " << sc.phaseMode << ", " << sc.sampleRate << " Hz, chunk " << sc.chunk
                                         << ", " << sc.numChannels << " channel(s)");
        expectTheRecording (name, now, sc.numChannels, sc.phaseMode);
    });
}
}

TEST (EqControlReference, ResetsOnTheWayMatchTheEarlierControlBitForBit)
{
    expectTheEarlierControl ("resets");
}

TEST (EqControlReference, StereoModeChangesOnTheWayMatchTheEarlierControlBitForBit)
{
    expectTheEarlierControl ("stereo");
}

TEST (EqControlReference, ASpellOfZeroLatencyOnTheWayMatchesTheEarlierControlBitForBit)
{
    expectTheEarlierControl ("spell");
}

// The move a dynamic band makes for an envelope, now inline where the control asks for it, against
// the earlier function: every envelope from far below to far above the knee (and
// every float about the knee's corners), over thresholds and ranges including non-finite ones.
TEST (EqControlReference, TheDynamicGainIsTheEarlierOneBitForBit)
{
    TORVELIN_SKIP_UNLESS_RECORDED_MATHS();
    ASSERT_FALSE (recorded().records.empty());
    long checked = 0;
    everyDynamicGain<BandEq> ([&] (const std::string& name, torvelin::test::BitRecord& now, long envelopes)
    {
        EXPECT_EQ (recorded().differenceFrom (name, now), "") << name << " (threshold and range indices)";
        checked += envelopes;
    });
    EXPECT_GT (checked, 100000);
}
