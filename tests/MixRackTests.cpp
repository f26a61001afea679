/*
 * Checks the rack's behaviour against exact or calculated figures: stage order, bypass, latency,
 * fades, compressor maths, tape, drift, filter design and recovery from bad samples. Signals go
 * through runRack, which takes the settings with each call, while the compressor curves and filter
 * designs are also called directly. A rack keeps its state from one runRack call to the next, so
 * several tests first run a signal just to let ramps settle or to fill the stages, and the order
 * of those runs matters. Sample counts in the expectations assume 48 kHz, so 25 ms is 1200
 * samples.
 */
#include "MixRackRig.h"

//==================================================================================================
// Mix rack

TEST (MixRack, OrderTableHoldsThePermutationsInLexicographicOrder)
{
    const auto& orders = rackOrders();
    using S = RackStage;
    EXPECT_EQ (orders[0], (RackOrder { S::eq, S::comp, S::tape, S::drift }));
    EXPECT_EQ (orders[1], (RackOrder { S::eq, S::comp, S::drift, S::tape }));
    EXPECT_EQ (orders[6], (RackOrder { S::comp, S::eq, S::tape, S::drift }));
    EXPECT_EQ (orders[11], (RackOrder { S::comp, S::drift, S::tape, S::eq }));
    // The index counts in blocks of six for the first stage, two for the second and one for the
    // third. 13 is 2 * 6 + 0 * 2 + 1: tape first, eq as the lowest of the rest, then drift before
    // comp.
    EXPECT_EQ (orders[13], (RackOrder { S::tape, S::eq, S::drift, S::comp }));
    EXPECT_EQ (orders[18], (RackOrder { S::drift, S::eq, S::comp, S::tape }));
    EXPECT_EQ (orders[23], (RackOrder { S::drift, S::tape, S::comp, S::eq }));
    // A strict rise between neighbours also rules out a duplicate, so together with the spot
    // checks it fixes the numbering that rackOrder relies on.
    for (size_t i = 1; i < orders.size(); ++i)
        EXPECT_LT (orders[i - 1], orders[i]);
    // Both calls must return the same object, so a reference kept by a caller refers to one shared
    // table.
    EXPECT_EQ (&rackOrders(), &orders);
}

TEST (MixRack, OffInZeroLatencyIsBitExact)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (false);
    // The stages get settings that would be plainly heard, so any processing that leaks through
    // while the rack is off breaks the equality below.
    s.eq = eqOf (EqModel::tube);
    s.eq.bands[0] = bell (1000.0f, 12.0f);
    s.compType = (int32_t) CompType::fet;
    s.compAmt = 100.0f;
    s.rackTape = 80.0f;
    s.rackDrift = 50.0f;

    const Signal input = noise (8192, 20);
    Signal right;
    EXPECT_EQ (runRack (rack, s, input, 2, false, &right), input);
    // The right channel is expected at half the input, so a swapped channel or a copy of the left
    // would show.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (right[i], input[i] * 0.5f);
    EXPECT_EQ (rack.getGainReduction(), 0.0f);
}

TEST (MixRack, OffInLinearPhaseDelaysByTheReportedLatency)
{
    // Both models must report the same delay: in linear phase, turning the equaliser model off
    // does not shorten the latency.
    for (const auto model : { EqModel::off, EqModel::clean })
    {
        MixRack rack;
        rack.prepare (fs, block);
        auto s = rackOf (false);
        s.eq = eqOf (model, PhaseMode::linearPhase);
        s.eq.bands[0] = bell (1000.0f, 12.0f);

        const Signal input = noise (8192, 21);
        const auto out = runRack (rack, s, input);
        // Read after the run, since the run is what hands the phase mode to the rack.
        const int latency = rack.getLatencySamples();
        ASSERT_EQ (latency, 2304);
        // Output sample 2304 is input sample 0, and everything before it must be exact silence.
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (out[i], i >= (size_t) latency ? input[i - (size_t) latency] : 0.0f) << i;
    }
}

TEST (MixRack, OnWithEveryStageIdleIsBitExact)
{
    MixRack rack;
    rack.prepare (fs, block);
    const Signal input = noise (8192, 22);
    EXPECT_EQ (runRack (rack, rackOf (true), input), input);

    // Mono too, in any order.
    auto s = rackOf (true);
    // Order 17 is 2 * 6 + 2 * 2 + 1, which is tape, drift, comp, eq.
    s.rackOrder = 17;
    EXPECT_EQ (runRack (rack, s, input, 1), input);
}

TEST (MixRack, ABDryBypassesWithTheLatency)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (true);
    s.eq = eqOf (EqModel::clean);
    // A cut of 12 dB makes it obvious if the dry switch lets the equaliser's output through.
    s.eq.outputDb = -12.0f;
    const Signal input = noise (4096, 23);
    EXPECT_EQ (runRack (rack, s, input, 2, true), input);

    s.eq.phaseMode = (int32_t) PhaseMode::naturalPhase;
    const auto delayed = runRack (rack, s, input, 2, true);
    // The same rack now carries a delay of 320 samples, and the dry path must be held back by as
    // much to stay aligned with the processed one. Sample 1000 lies well past the initial gap.
    EXPECT_EQ (delayed[1000], input[1000 - 320]);
}

TEST (MixRack, SwitchingOnFadesFromDryToProcessedOver25ms)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (false);
    s.eq = eqOf (EqModel::clean);
    s.eq.outputDb = -6.0f;
    // A constant input makes each output sample a direct reading of the fade position.
    const Signal ones (512, 0.5f);
    runRack (rack, s, ones);

    s.rackOn = true;
    const auto out = runRack (rack, s, Signal (2048, 0.5f));
    const float processed = 0.5f * (float) std::pow (10.0, -6.0 / 20.0);
    EXPECT_NEAR (out[0], 0.5f, 0.001f);
    // Sample i has taken i + 1 of the 1200 steps. With processed at about 0.2506, sample 600 is
    // 0.5 - 0.2494 * 601 / 1200, about 0.3751, and sample 1199 is the first fully processed one.
    EXPECT_NEAR (out[600], 0.5f + (processed - 0.5f) * 601.0f / 1200.0f, 1e-4f);
    EXPECT_FLOAT_EQ (out[1199], processed);
    EXPECT_FLOAT_EQ (out[2047], processed);
    for (size_t i = 1; i < 1200; ++i)
        ASSERT_LE (out[i], out[i - 1]);

    // And off again: back to the dry signal, which then passes untouched.
    s.rackOn = false;
    const auto back = runRack (rack, s, Signal (2048, 0.5f));
    EXPECT_FLOAT_EQ (back[1199], 0.5f);
    // Exact equality here, unlike the near match at the fade's last step, because the bypass must
    // no longer do any arithmetic on the signal.
    EXPECT_EQ (back[2047], 0.5f);
}

TEST (MixRack, CompressorCharacters)
{
    const auto fet = MixRack::compressorDesign ((int) CompType::fet, 90.0f, 50.0f);
    EXPECT_EQ (fet.ratio, 20.0);
    EXPECT_EQ (fet.knee, 8.0);
    EXPECT_EQ (fet.drive, 0.12);
    const auto fetSoft = MixRack::compressorDesign ((int) CompType::fet, 50.0f, 0.0f);
    EXPECT_EQ (fetSoft.ratio, 8.0);
    EXPECT_EQ (fetSoft.knee, 4.0);
    EXPECT_DOUBLE_EQ (fetSoft.attack, 0.0008);
    EXPECT_DOUBLE_EQ (fetSoft.release, 1.1);

    const auto busSlow = MixRack::compressorDesign ((int) CompType::bus, 40.0f, 0.0f);
    EXPECT_EQ (busSlow.attack, 0.03);
    EXPECT_TRUE (busSlow.autoRelease);
    EXPECT_EQ (busSlow.drive, 0.0);
    const auto busFast = MixRack::compressorDesign ((int) CompType::bus, 40.0f, 100.0f);
    EXPECT_EQ (busFast.attack, 0.0001);
    EXPECT_EQ (busFast.release, 0.1);
    EXPECT_FALSE (busFast.autoRelease);
    EXPECT_EQ (MixRack::compressorDesign ((int) CompType::bus, 90.0f, 50.0f).ratio, 10.0);
    EXPECT_EQ (MixRack::compressorDesign ((int) CompType::bus, 90.0f, 50.0f).knee, 3.0);
    EXPECT_NEAR (MixRack::compressorDesign ((int) CompType::bus, 42.5f, 50.0f).ratio, 3.0, 1e-9);

    const auto opto = MixRack::compressorDesign ((int) CompType::opto, 100.0f, 50.0f);
    EXPECT_NEAR (opto.attack, 0.010, 1e-12);
    EXPECT_EQ (opto.ratio, 6.0);
    EXPECT_EQ (opto.knee, 12.0);

    // Both amount and speed differ between this design and the next, so a change in one figure
    // cannot be put down to either control from this pair alone.
    const auto variMu = MixRack::compressorDesign ((int) CompType::variMu, 0.0f, 0.0f);
    EXPECT_TRUE (variMu.twoStage);
    EXPECT_EQ (variMu.release, 0.3);
    EXPECT_EQ (variMu.knee, 20.0);
    EXPECT_NEAR (variMu.drive, 0.22, 1e-12);
    const auto variMuFast = MixRack::compressorDesign ((int) CompType::variMu, 100.0f, 50.0f);
    EXPECT_FALSE (variMuFast.twoStage);
    EXPECT_EQ (variMuFast.release, 5.0); // k = trunc (0.5 * 5.99) = 2
    EXPECT_NEAR (variMuFast.drive, 0.37, 1e-12);

    // Gain computer: nothing below the knee, the quadratic inside it, the ratio above.
    EXPECT_EQ (MixRack::compressorReduction (-5.0, 8.0, 4.0), 0.0);
    // The knee of 8 spans -4 to 4 around the threshold. At 0 the reduction is (0 + 4)^2 * (1 -
    // 1/4) / (2 * 8) = 0.75.
    EXPECT_NEAR (MixRack::compressorReduction (0.0, 8.0, 4.0), 16.0 * 0.75 / 16.0, 1e-12);
    // At the upper edge the quadratic gives 64 * 0.75 / 16 = 3, the same as the straight line's 4
    // * 0.75, so the curve has no step there.
    EXPECT_NEAR (MixRack::compressorReduction (4.0, 8.0, 4.0), 3.0, 1e-12);
    EXPECT_NEAR (MixRack::compressorReduction (10.0, 8.0, 4.0), 7.5, 1e-12);
    EXPECT_NEAR (MixRack::compressorReduction (10.0, 8.0, 20.0), 9.5, 1e-12);
}

TEST (MixRack, CompressorReducesLoudProgrammeAndReadsZeroWhenOff)
{
    for (int type = 1; type <= 4; ++type)
    {
        SCOPED_TRACE (type);
        MixRack rack;
        rack.prepare (fs, block);
        auto s = rackOf (true);
        s.compType = type;
        s.compAmt = 80.0f;
        const auto out = runRack (rack, s, sine (48000, 200.0, 0.7f));
        EXPECT_GT (rack.getGainReduction(), 1.0f);
        for (const float x : out)
            ASSERT_TRUE (std::isfinite (x));

        // The meter must drop to zero within this short run on the same rack, not hold the last
        // reading.
        s.compType = 0;
        runRack (rack, s, sine (512, 200.0, 0.7f));
        EXPECT_EQ (rack.getGainReduction(), 0.0f);
    }

    // Mix 0 leaves the dry signal (after the mix has glided there).
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (true);
    s.compType = (int32_t) CompType::bus;
    s.compAmt = 100.0f;
    s.compMix = 0.0f;
    const Signal input = sine (4096, 200.0, 0.7f);
    // The comparison starts at the first sample, so a newly prepared rack must not let compressed
    // signal through at the start either.
    const auto out = runRack (rack, s, input);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (out[i], input[i], 1e-6f);
}

TEST (MixRack, TapeShapesTheSignalAndZeroLeavesIt)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (true);
    s.rackTape = 60.0f;
    const Signal input = sine (24000, 100.0, 0.6f);
    const auto out = runRack (rack, s, input);
    double diff = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out[i]));
        ASSERT_LT (std::abs (out[i]), 1.5f);
        diff = std::max (diff, (double) std::abs (out[i] - input[i]));
    }
    EXPECT_GT (diff, 0.01);

    // Back to 0: once the 50 ms glide is over the stage is silent again.
    s.rackTape = 0.0f;
    // 24000 samples last half a second, ten times the glide, so the next run starts with the stage
    // at rest. The exact match then shows that no filter tail is left over.
    runRack (rack, s, input);
    const Signal later = noise (2048, 24);
    EXPECT_EQ (runRack (rack, s, later), later);
}

TEST (MixRack, DriftDelaysByAboutTwoAndAHalfMilliseconds)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (true);
    s.rackDrift = 1.0f;
    // Silence also leaves the delay line empty, so the impulse is the only peak to find.
    runRack (rack, s, Signal (4800, 0.0f)); // drift active has reached 1

    const auto out = runRack (rack, s, impulse (4096, 1000));
    const size_t peak = argMax (out);
    // The terms are 116.16 + 1.92 + 4 samples, which puts the peak near index 1122.
    const double base = 1.1 * 0.0022 * fs + 0.00004 * fs + 4.0; // 122.08 samples
    EXPECT_NEAR ((double) peak - 1000.0, base, 3.0);
    EXPECT_NEAR (out[peak], 1.0f, 0.3f);

    // At full drift the delay wanders, but stays within its depth.
    s.rackDrift = 100.0f;
    // This run is only for its effect on the rack: it lets the drift reach full depth, and its
    // output is not looked at.
    const auto wide = runRack (rack, s, Signal (48000, 0.0f));
    (void) wide;
    const auto moved = runRack (rack, s, impulse (4096, 1000));
    const double offset = (double) argMax (moved) - 1000.0;
    // The swing is 105.6 + 1.92 samples with 2 to spare, so the delay may lie between about 12.6
    // and 231.6 samples.
    EXPECT_GT (offset, base - 0.0022 * fs - 0.00004 * fs - 2.0);
    EXPECT_LT (offset, base + 0.0022 * fs + 0.00004 * fs + 2.0);
}

TEST (MixRack, ANaNInsideAStageSilencesTheChunkAndTheNextStartsClean)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (true);
    s.rackTape = 50.0f;
    s.compType = (int32_t) CompType::opto;
    s.compAmt = 60.0f;
    runRack (rack, s, noise (4096, 25));

    Signal poisoned = noise (block, 26);
    poisoned[100] = std::numeric_limits<float>::infinity();
    const auto silent = runRack (rack, s, poisoned);
    // The whole block must be zero, including the 100 good samples before the spike.
    for (const float x : silent)
        ASSERT_EQ (x, 0.0f);

    const auto next = runRack (rack, s, noise (block, 27));
    for (const float x : next)
        ASSERT_TRUE (std::isfinite (x));
    // Finite output alone would also pass if the rack stayed mute, so the level is checked too.
    EXPECT_GT (peakOf (next, 0, next.size()), 0.01f);
}

TEST (MixRack, CookbookFilters)
{
    MixRack rack;
    rack.prepare (fs, block);
    MixRack::RackFilter f;
    EXPECT_FALSE (f.designed);
    EXPECT_EQ (f.process (0.3), 0.3);

    // Captures f by reference, so each call reads the latest design. 24000 Hz is half the rate,
    // where the low-pass shapes reach zero and the high-pass ones reach unity.
    auto gainAt = [&] (double hz) { return std::abs (biquadResponse (f.coefficients, 2.0 * pi * hz / fs)); };

    rack.designFilter (f, 0, 1000.0, 0.7071, 0.0);
    EXPECT_TRUE (f.designed);
    EXPECT_NEAR (gainAt (0.0), 1.0, 1e-12);
    EXPECT_NEAR (gainAt (1000.0), 0.7071, 1e-3);
    rack.designFilter (f, 1, 1000.0, 0.7071, 0.0);
    EXPECT_NEAR (gainAt (24000.0), 1.0, 1e-12);
    EXPECT_NEAR (gainAt (0.0), 0.0, 1e-12);
    rack.designFilter (f, 2, 1000.0, 1.0, 6.0);
    EXPECT_NEAR (20.0 * std::log10 (gainAt (1000.0)), 6.0, 1e-9);
    rack.designFilter (f, 3, 200.0, 0.7071, -6.0);
    EXPECT_NEAR (20.0 * std::log10 (gainAt (0.0)), -6.0, 1e-9);
    rack.designFilter (f, 4, 5000.0, 0.7071, 4.0);
    EXPECT_NEAR (20.0 * std::log10 (gainAt (24000.0)), 4.0, 1e-9);
    rack.designFilter (f, 5, 1000.0, 1.0, 0.0);
    EXPECT_NEAR (gainAt (0.0), 1.0, 1e-12);
    EXPECT_NEAR (gainAt (24000.0), 0.0, 1e-9);
    rack.designFilter (f, 6, 1000.0, 1.0, 0.0);
    EXPECT_NEAR (gainAt (24000.0), 1.0, 1e-9);

    // No shape has the number 9, and the design then falls back to passing the signal through.
    rack.designFilter (f, 9, 1000.0, 1.0, 0.0);
    EXPECT_EQ (f.coefficients.b0, 1.0);
    EXPECT_EQ (f.coefficients.a1, 0.0);

    // Frequency clamped to 0.45 of the rate, Q to at least 0.1.
    MixRack::RackFilter g;
    // 40000 Hz becomes 21600 and Q 0.01 becomes 0.1, so f and g must get identical coefficients.
    rack.designFilter (f, 0, 40000.0, 0.01, 0.0);
    rack.designFilter (g, 0, 0.45 * fs, 0.1, 0.0);
    EXPECT_EQ (f.coefficients.b0, g.coefficients.b0);
    EXPECT_EQ (f.coefficients.a2, g.coefficients.a2);
}

TEST (MixRack, EqualiserStageRunsInTheRack)
{
    MixRack rack;
    rack.prepare (fs, block);
    auto s = rackOf (true);
    s.eq = eqOf (EqModel::clean);
    s.eq.bands[0] = bell (1000.0f, 6.0f);
    const auto out = runRack (rack, s, sine (24000, 1000.0, 0.1f));
    // Only the second half is measured, after the start has settled. At 48 samples a cycle the
    // highest sample can miss the crest by at most about 0.02 dB, within the tolerance.
    EXPECT_NEAR (20.0 * std::log10 (peakOf (out, 12000, 24000) / 0.1), 6.0, 0.05);
}

// EQ after COMP or TAPE (orders 9, 15): a non-finite value or a finite 1e25 poisons the compressor's
// detector or the tape filters, and the equaliser after them would zero what it gets, so the rack
// never saw the fault and stayed silent. The rack now looks inside every stage and starts clean.
TEST (MixRack, APoisonedStageBeforeTheEqualiserIsCleared)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { int order; CompType comp; float tape; float spike; };
    // By the order table, 9 is comp, tape, drift, eq and 15 is tape, comp, drift, eq; 23 also ends
    // with the equaliser. Order 0 puts it first, as the opposite case.
    for (const auto& c : { Case { 9, CompType::fet, 0.0f, inf }, Case { 9, CompType::opto, 0.0f, 1.0e25f },
                           Case { 9, CompType::opto, 50.0f, std::nanf ("") }, Case { 15, CompType::bus, 50.0f, 1.0e25f },
                           Case { 15, CompType::variMu, 50.0f, -inf }, Case { 23, CompType::fet, 50.0f, 1.0e30f },
                           Case { 0, CompType::opto, 50.0f, 1.0e25f } })
    {
        SCOPED_TRACE (juce::String (c.order) + " comp " + juce::String ((int) c.comp) + " spike " + juce::String (c.spike));
        MixRack rack;
        rack.prepare (fs, block);
        auto s = rackOf (true);
        s.rackOrder = c.order;
        s.rackTape = c.tape;
        s.compType = (int32_t) c.comp;
        s.compAmt = 50.0f;
        s.eq = eqOf (EqModel::clean);
        s.eq.bands[0] = bell (1000.0f, 3.0f);
        // Fills the detector and filters with ordinary state before the spike arrives.
        runRack (rack, s, noise (8192, 30));

        Signal poisoned = noise (block, 31);
        poisoned[100] = c.spike;
        // The output of the poisoned block is not judged here, only what follows it.
        runRack (rack, s, poisoned);

        const auto later = runRack (rack, s, noise (48000, 32));
        for (const float x : later)
            ASSERT_TRUE (std::isfinite (x));
        // Level is measured over the last 100 ms alone, which leaves the rack time to come back,
        // whereas finiteness is required from the first sample.
        EXPECT_GT (peakOf (later, later.size() - 4800, later.size()), 0.01f);
    }
}
