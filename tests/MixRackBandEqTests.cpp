#include "MixRackRig.h"

//==================================================================================================
// Band equaliser

TEST (BandEq, ModelOffInZeroLatencyDoesNothing)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::off);
    s.bands[0] = bell (1000.0f, 12.0f);
    s.outputDb = -6.0f;

    const Signal input = noise (4096, 1);
    Signal l = input, r = input;
    runEq (eq, s, l, &r);
    EXPECT_EQ (l, input);
    EXPECT_EQ (r, input);
    EXPECT_EQ (eq.getLatency(), 0);
}

TEST (BandEq, ModelOffInLinearPhaseOnlyDelays)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::off, PhaseMode::linearPhase);
    s.bands[0] = bell (1000.0f, 12.0f);

    const Signal input = noise (8192, 2);
    Signal l = input, r = input;
    runEq (eq, s, l, &r);
    const int latency = eq.getLatency();
    ASSERT_EQ (latency, 2304);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float expected = i >= (size_t) latency ? input[i - (size_t) latency] : 0.0f;
        ASSERT_EQ (l[i], expected) << i;
        ASSERT_EQ (r[i], expected) << i;
    }

    // Mono delays the same way.
    BandEq mono;
    mono.prepare (fs, block);
    Signal m = input;
    runEq (mono, s, m, nullptr);
    EXPECT_EQ (m[3000], input[3000 - 2304]);
}

// An impulse through a flat FIR comes out exactly the reported latency later, at every rate and mode.
TEST (BandEq, FirImpulseMovesByExactlyTheReportedLatency)
{
    struct Case { PhaseMode mode; int resolution; double rate; int latency; };
    const Case cases[] = {
        { PhaseMode::linearPhase, 1, 48000.0, 2304 },
        { PhaseMode::linearPhase, 0, 48000.0, 1280 },
        { PhaseMode::linearPhase, 1, 96000.0, 4352 },
        { PhaseMode::naturalPhase, 1, 48000.0, 320 },
        { PhaseMode::naturalPhase, 1, 44100.0, 315 },
        { PhaseMode::naturalPhase, 1, 96000.0, 384 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << (int) c.mode << " res " << c.resolution << " at " << c.rate);
        BandEq eq;
        eq.prepare (c.rate, block);
        eq.setOffline (true);
        auto s = eqOf (EqModel::clean, c.mode);
        s.linearResolution = c.resolution;

        const int at = 700;
        Signal l = impulse (at + c.latency + 2048, at), r = l;
        runEq (eq, s, l, &r);
        EXPECT_EQ (eq.getLatency(), c.latency);
        EXPECT_EQ (argMax (l), (size_t) (at + c.latency));
        EXPECT_NEAR (l[(size_t) (at + c.latency)], 1.0f, 1e-3f);
        EXPECT_EQ (argMax (r), (size_t) (at + c.latency));

        // Nothing else: the flat kernel is a pure delay.
        float rest = 0.0f;
        for (size_t i = 0; i < l.size(); ++i)
            if (i != (size_t) (at + c.latency))
                rest = std::max (rest, std::abs (l[i]));
        EXPECT_LT (rest, 1e-3f);
    }
}

TEST (BandEq, LinearPhaseKernelIsSymmetricAndHasTheBandGain)
{
    BandEq eq;
    eq.prepare (fs, block);
    eq.setOffline (true);
    auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
    s.bands[0] = bell (1000.0f, 6.0f);
    s.bands[1] = bell (150.0f, -9.0f);
    s.bands[1].q = 2.0f;

    const int at = 256;
    Signal l = impulse (8192, at), r = l;
    runEq (eq, s, l, &r);
    const size_t centre = (size_t) (at + eq.getLatency());
    EXPECT_EQ (argMax (l), centre);
    for (size_t k = 1; k < 1800; ++k)
        ASSERT_NEAR (l[centre + k], l[centre - k], 2e-5f) << k;

    // A 1 kHz tone comes out 6 dB louder.
    BandEq tone;
    tone.prepare (fs, block);
    tone.setOffline (true);
    Signal t = sine (16384, 1000.0, 0.1f), tr = t;
    runEq (tone, s, t, &tr);
    EXPECT_NEAR (20.0 * std::log10 (peakOf (t, 8192, 16384) / 0.1), 6.0, 0.1);
}

TEST (BandEq, NaturalPhaseKeepsTheAllPassPhase)
{
    auto s = eqOf (EqModel::clean, PhaseMode::naturalPhase);
    s.bands[0].on = true;
    s.bands[0].type = (int32_t) BandType::allPass;
    s.bands[0].freqHz = 2000.0f;

    BandEq eq;
    eq.prepare (fs, block);
    eq.setOffline (true);
    Signal l = impulse (4096, 100), r = l;
    runEq (eq, s, l, &r);

    // Energy is kept but no longer sits in one tap.
    double energy = 0.0;
    for (const float x : l)
        energy += (double) x * x;
    EXPECT_NEAR (energy, 1.0, 0.02);
    EXPECT_LT (std::abs (l[100 + 320]), 0.9f);

    // Linear phase drops it: a pure delay again.
    s.phaseMode = (int32_t) PhaseMode::linearPhase;
    BandEq lin;
    lin.prepare (fs, block);
    lin.setOffline (true);
    Signal ll = impulse (4096, 100), lr = ll;
    runEq (lin, s, ll, &lr);
    EXPECT_NEAR (ll[100 + 2304], 1.0f, 1e-3f);
}

TEST (BandEq, TheWorkerHandsKernelsOverAndTheAudioThreadNeverAllocates)
{
    // MEDIUM (head and one stage of long partitions) and MAX (both stages), in the chunks of a
    // small and a large host buffer.
    struct Run { int resolution; int chunk; };
    for (const auto run : { Run { 1, block }, Run { 3, 64 }, Run { 3, block } })
    {
        SCOPED_TRACE ("resolution " + std::to_string (run.resolution) + ", chunk " + std::to_string (run.chunk));
        BandEq eq;
        eq.prepare (fs, block);
        ASSERT_TRUE (eq.isWorkerRunning());
        EXPECT_EQ (eq.getWorker()->getThreadName(), juce::String ("TORVELIN EQ FIR"));

        auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
        s.linearResolution = run.resolution;
        s.bands[0] = bell (1000.0f, 6.0f);
        s.bands[3] = bell (300.0f, -3.0f, (int) StereoMode::mid);
        s.bands[4] = bell (5000.0f, 2.0f);
        s.bands[4].dynamic = true;

        Signal l = noise (block, 3), r = noise (block, 4);
        eq.apply (s);
        float* channels[2] = { l.data(), r.data() };
        eq.process (channels, 2, run.chunk);

        // Every later chunk: apply, design requests, hand-overs, crossfades and retirements, with no
        // heap traffic on this thread.
        const FirKernelSet* last = nullptr;
        int adoptions = 0, crossfadeStarts = 0;
        int previousRemaining = 0;
        const int changeEvery = 40 * block / run.chunk;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        for (int chunk = 0; adoptions < 4 && std::chrono::steady_clock::now() < deadline; ++chunk)
        {
            if (chunk % changeEvery == changeEvery - 1)
                s.bands[0].gainDb = s.bands[0].gainDb > 0.0f ? -6.0f : 6.0f;

            size_t allocations = 0, frees = 0;
            {
                AllocationGuard guard;
                eq.apply (s);
                eq.process (channels, 2, run.chunk);
                allocations = guard.allocations();
                frees = guard.deallocations();
            }
            ASSERT_EQ (allocations, 0u) << "chunk " << chunk;
            ASSERT_EQ (frees, 0u) << "chunk " << chunk;

            if (eq.getCurrentKernels() != last && eq.getCurrentKernels() != nullptr)
            {
                last = eq.getCurrentKernels();
                ++adoptions;
                EXPECT_TRUE (last->midSide);
                EXPECT_EQ (last->latency, BandEq::latencyFor ((int) PhaseMode::linearPhase, run.resolution, fs));
            }
            if (eq.getCrossfadeRemaining() > previousRemaining)
            {
                ++crossfadeStarts;
                EXPECT_LE (eq.getCrossfadeRemaining(), 1440); // 30 ms at 48 kHz
            }
            previousRemaining = eq.getCrossfadeRemaining();
            if (chunk % (block / run.chunk) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_GE (adoptions, 4);
        EXPECT_GE (crossfadeStarts, 4);
        EXPECT_TRUE (std::isfinite (l[0]));
    }
}

TEST (BandEq, PrepareReplacesTheWorkerCleanly)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
    s.bands[0] = bell (1000.0f, 6.0f);
    ASSERT_TRUE (waitForKernels (eq, s));
    eq.prepare (44100.0, 1024);
    ASSERT_TRUE (eq.isWorkerRunning());
    EXPECT_FALSE (eq.hasKernels()); // released with the old worker

    ASSERT_TRUE (waitForKernels (eq, s));
    EXPECT_EQ (eq.getLatency(), 2304);
    EXPECT_EQ (eq.getCurrentKernels()->partitionCount, 16);

    // Preparing again at once, while designs may still be in flight, is as clean.
    for (int i = 0; i < 3; ++i)
    {
        eq.apply (s);
        eq.prepare (fs, block);
    }
    EXPECT_TRUE (eq.isWorkerRunning());
}

TEST (BandEq, OfflineRenderingDesignsOnTheAudioThreadWithoutCrossfade)
{
    BandEq eq;
    eq.prepare (fs, block);
    eq.setOffline (true);
    auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
    s.bands[0] = bell (1000.0f, 6.0f);

    Signal l = noise (256, 5), r = l;
    eq.apply (s);
    float* channels[2] = { l.data(), r.data() };
    eq.process (channels, 2, 256);
    ASSERT_TRUE (eq.hasKernels());
    EXPECT_EQ (eq.getCrossfadeRemaining(), 0);

    // A later change still crossfades, so the render has no step in it.
    s.bands[0].gainDb = -6.0f;
    eq.apply (s);
    eq.process (channels, 2, 256);
    EXPECT_GT (eq.getCrossfadeRemaining(), 0);
}

TEST (BandEq, SwitchingThePhaseModeDropsTheKernelsAndFadesTheNewOnesIn)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
    s.bands[0] = bell (1000.0f, 9.0f);
    ASSERT_TRUE (waitForKernels (eq, s));

    s.phaseMode = (int32_t) PhaseMode::naturalPhase;
    const Signal input = noise (256, 6);
    Signal l = input, r = input;
    eq.apply (s);
    EXPECT_FALSE (eq.hasKernels());
    EXPECT_EQ (eq.getLatency(), 320);

    // Until the first block boundary with new kernels the output is the input 320 samples late;
    // the samples before this chunk were silence.
    float* channels[2] = { l.data(), r.data() };
    eq.process (channels, 2, 256);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ (l[i], 0.0f);

    Signal later = noise (512, 7), laterR = later;
    float* more[2] = { later.data(), laterR.data() };
    eq.process (more, 2, 64);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ (later[i], i + 256 >= 320 ? input[i + 256 - 320] : 0.0f);

    ASSERT_TRUE (waitForKernels (eq, s));
    EXPECT_EQ (eq.getCurrentKernels()->latency, 320);
}

TEST (BandEq, MovingAGainInLinearPhaseCrossfadesWithoutAGap)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
    s.bands[0] = bell (1000.0f, 6.0f);
    ASSERT_TRUE (waitForKernels (eq, s));

    // The new kernels come from the design thread: play on (whole 256-sample chunks, up to 20 s of
    // tone) until the crossfade has run and 2048 samples more have passed, so a slow, loaded
    // machine only makes the run longer.
    const Signal tone = sine (48000 * 20, 1000.0, 0.25f);
    Signal l = tone, r = tone;
    s.bands[0].gainDb = -6.0f;
    bool sawCrossfade = false;
    size_t settledAt = 0, end = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);
    for (size_t start = 0; start + 256 <= l.size(); start += 256)
    {
        eq.apply (s);
        float* channels[2] = { l.data() + start, r.data() + start };
        eq.process (channels, 2, 256);
        end = start + 256;
        const bool fading = eq.getCrossfadeRemaining() > 0;
        sawCrossfade = sawCrossfade || fading;
        if (sawCrossfade && ! fading && settledAt == 0)
            settledAt = end;
        if ((settledAt > 0 && end >= std::max<size_t> (48128, settledAt + 4096)) || std::chrono::steady_clock::now() > deadline)
            break;
        // A whole millisecond: shorter sleeps return at once on Windows, and the worker (which
        // looks for requests every 10 ms) would get no time to design the new kernels.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (sawCrossfade);
    ASSERT_GT (settledAt, 0u);

    // Every 256-sample stretch after the tone has reached the output holds the tone: from about
    // +6 dB (0.5) down to -6 dB (0.125), never a hole.
    for (size_t start = 4096; start + 256 <= end; start += 256)
    {
        const float p = peakOf (l, start, start + 256);
        ASSERT_GT (p, 0.11f) << start;
        ASSERT_LT (p, 0.52f) << start;
    }
    EXPECT_NEAR (peakOf (l, end - 2048, end), 0.125f, 0.005f);
}

TEST (BandEq, DynamicBellFollowsItsDetectorInEveryPhaseMode)
{
    for (const auto mode : { PhaseMode::zeroLatency, PhaseMode::linearPhase, PhaseMode::naturalPhase })
    {
        SCOPED_TRACE ((int) mode);
        auto s = eqOf (EqModel::clean, mode);
        s.bands[0] = bell (1000.0f, 0.0f);
        s.bands[0].dynamic = true;
        s.bands[0].rangeDb = -6.0f;
        s.bands[0].thresholdDb = -30.0f;

        BandEq eq;
        eq.prepare (fs, block);
        eq.setOffline (true);
        Signal loud = sine (48000, 1000.0, 0.5f), loudR = loud;
        runEq (eq, s, loud, &loudR);
        EXPECT_NEAR (eq.dynamicGains[0].load(), -6.0f, 1e-4f);
        EXPECT_NEAR (peakOf (loud, 40000, 48000), 0.25f, 0.01f); // 0.5 cut by 6 dB

        BandEq quiet;
        quiet.prepare (fs, block);
        quiet.setOffline (true);
        Signal soft = sine (24000, 1000.0, 0.001f), softR = soft;
        runEq (quiet, s, soft, &softR);
        EXPECT_EQ (quiet.dynamicGains[0].load(), 0.0f);

        // A boost range lifts instead.
        s.bands[0].rangeDb = 4.0f;
        BandEq lift;
        lift.prepare (fs, block);
        lift.setOffline (true);
        Signal up = sine (48000, 1000.0, 0.1f), upR = up;
        runEq (lift, s, up, &upR);
        EXPECT_NEAR (lift.dynamicGains[0].load(), 4.0f, 1e-4f);
    }
}

TEST (BandEq, ABandSwitchedOffFadesOutButACutStopsAtOnce)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::clean);
    s.bands[0] = bell (1000.0f, 12.0f);
    s.bands[1].on = true;
    s.bands[1].type = (int32_t) BandType::lowCut;
    s.bands[1].freqHz = 200.0f;

    Signal l = noise (4800, 8), r = l;
    runEq (eq, s, l, &r);
    EXPECT_TRUE (eq.getBandState (0).active);
    EXPECT_TRUE (eq.getBandState (1).active);

    s.bands[0].on = false;
    s.bands[1].on = false;
    Signal a = noise (480, 9), ar = a; // 10 ms
    runEq (eq, s, a, &ar);
    EXPECT_TRUE (eq.getBandState (0).active);
    EXPECT_GT (eq.getBandState (0).smoothedGain, 3.0);
    EXPECT_LT (eq.getBandState (0).smoothedGain, 9.0);
    EXPECT_FALSE (eq.getBandState (1).active);

    Signal b = noise (14400, 10), br = b; // 300 ms more
    runEq (eq, s, b, &br);
    EXPECT_FALSE (eq.getBandState (0).active);
    // Once silent the equaliser is transparent again.
    Signal c = noise (512, 11), cr = c;
    const Signal cIn = c;
    runEq (eq, s, c, &cr);
    EXPECT_EQ (c, cIn);
}

TEST (BandEq, SoloOutputsTheBandPassedInputWithoutColour)
{
    auto s = eqOf (EqModel::tube);
    s.bands[2] = bell (1000.0f, 6.0f);
    s.bands[2].q = 2.0f;
    s.bands[5] = bell (3000.0f, -4.0f);
    s.outputDb = -6.0f;
    s.soloBand = 2;

    BandEq eq;
    eq.prepare (fs, block);
    const Signal input = noise (4096, 12);
    Signal l = input, r = input;
    runEq (eq, s, l, &r);

    AnalogSection bp;
    bp.kind = SectionKind::bandPass;
    bp.w0 = 2.0 * pi * 1000.0 / fs;
    bp.q = 2.0;
    const auto reference = designMatched (bp, 1.0);
    double state[2] = {};
    const float gain = (float) std::pow (10.0, -6.0 / 20.0);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float expected = (float) runBiquad (reference, state, input[i]) * gain;
        ASSERT_NEAR (l[i], expected, 1e-5f) << i;
    }

    // Soloing a band that is off changes nothing.
    auto unsoloed = s;
    unsoloed.soloBand = -1;
    auto offSolo = s;
    offSolo.soloBand = 7;
    BandEq a, b;
    a.prepare (fs, block);
    b.prepare (fs, block);
    Signal x = input, xr = input, y = input, yr = input;
    runEq (a, unsoloed, x, &xr);
    runEq (b, offSolo, y, &yr);
    EXPECT_EQ (x, y);
}

TEST (BandEq, AutoGainIsMinusTheMeanResponseWithinTwelveDecibels)
{
    BandEq eq;
    eq.prepare (fs, block);
    auto s = eqOf (EqModel::clean);
    eq.apply (s);
    EXPECT_EQ (eq.getAutoGainDb(), 0.0f);

    s.bands[0] = bell (1000.0f, 6.0f);
    s.bands[1] = bell (100.0f, -3.0f, (int) StereoMode::left);
    eq.apply (s);
    double sum = 0.0;
    for (int i = 0; i < 24; ++i)
    {
        const double w = 2.0 * pi * 40.0 * std::pow (300.0, i / 23.0) / fs;
        sum += 20.0 * std::log10 (std::abs (listResponse (planBandSections (s.bands[0], 4, fs, 1000.0, 1.0, 6.0), w)));
        sum += 0.5 * 20.0 * std::log10 (std::abs (listResponse (planBandSections (s.bands[1], 4, fs, 100.0, 1.0, -3.0), w)));
    }
    EXPECT_NEAR (eq.getAutoGainDb(), -sum / 24.0, 1e-4);
    EXPECT_LT (eq.getAutoGainDb(), 0.0f);

    for (int i = 0; i < 4; ++i)
    {
        s.bands[(size_t) i].on = true;
        s.bands[(size_t) i].type = (int32_t) BandType::lowShelf;
        s.bands[(size_t) i].freqHz = 5000.0f;
        s.bands[(size_t) i].gainDb = 30.0f;
        s.bands[(size_t) i].stereo = 0;
    }
    eq.apply (s);
    EXPECT_EQ (eq.getAutoGainDb(), -12.0f);

    // The model OFF contributes nothing.
    s.model = (int32_t) EqModel::off;
    eq.apply (s);
    EXPECT_EQ (eq.getAutoGainDb(), 0.0f);
}

TEST (BandEq, ANaNInputGivesOneSilentSampleThenPlaysOn)
{
    for (const auto model : { EqModel::clean, EqModel::tube, EqModel::console, EqModel::punch })
    {
        SCOPED_TRACE ((int) model);
        auto s = eqOf (model);
        s.bands[0] = bell (1000.0f, 6.0f);
        s.bands[1] = bell (120.0f, -4.0f, (int) StereoMode::mid);

        const Signal clean = noise (2048, 13);
        Signal input = clean;
        input[1000] = std::numeric_limits<float>::quiet_NaN();

        BandEq eq;
        eq.prepare (fs, block);
        Signal l = input, r = clean;
        runEq (eq, s, l, &r, 1000); // the NaN starts the second chunk
        EXPECT_EQ (l[1000], 0.0f);
        EXPECT_EQ (r[1000], 0.0f);

        // From the next sample on: what an equaliser with cleared states makes of the rest.
        BandEq fresh;
        fresh.prepare (fs, block);
        fresh.apply (s);
        Signal tailL (clean.begin() + 1001, clean.end()), tailR = tailL;
        runEq (fresh, s, tailL, &tailR);
        for (size_t i = 1001; i < l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (l[i])) << i;
            ASSERT_NEAR (l[i], tailL[i - 1001], 1e-5f) << i;
        }
    }
}

TEST (BandEq, MonoIsTheLeftChannelWithTheRightTakenEqual)
{
    const Signal input = noise (4096, 14);
    auto run = [&] (int stereo, PhaseMode mode)
    {
        auto s = eqOf (EqModel::clean, mode);
        s.bands[0] = bell (1000.0f, 12.0f, stereo);
        BandEq eq;
        eq.prepare (fs, block);
        eq.setOffline (true);
        Signal m = input;
        runEq (eq, s, m, nullptr);
        return m;
    };

    // Zero latency: MID acts fully, RIGHT and SIDE not at all.
    const auto stereoBand = run ((int) StereoMode::stereo, PhaseMode::zeroLatency);
    const auto midBand = run ((int) StereoMode::mid, PhaseMode::zeroLatency);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (midBand[i], stereoBand[i], 1e-5f);
    EXPECT_EQ (run ((int) StereoMode::right, PhaseMode::zeroLatency), input);
    EXPECT_EQ (run ((int) StereoMode::side, PhaseMode::zeroLatency), input);

    // Linear phase runs only the left-from-left kernel: a lone MID band is (H + 1) / 2.
    auto toneThrough = [&] (int stereo)
    {
        auto s = eqOf (EqModel::clean, PhaseMode::linearPhase);
        s.bands[0] = bell (1000.0f, 12.0f, stereo);
        BandEq eq;
        eq.prepare (fs, block);
        eq.setOffline (true);
        Signal m = sine (16384, 1000.0, 0.1f);
        runEq (eq, s, m, nullptr);
        return peakOf (m, 8192, 16384) / 0.1f;
    };
    const double h = std::pow (10.0, 12.0 / 20.0);
    EXPECT_NEAR (toneThrough ((int) StereoMode::mid), (h + 1.0) / 2.0, 0.02);
    EXPECT_NEAR (toneThrough ((int) StereoMode::side), (h + 1.0) / 2.0, 0.02);
    EXPECT_NEAR (toneThrough ((int) StereoMode::right), 1.0, 0.01);
    EXPECT_NEAR (toneThrough ((int) StereoMode::left), h, 0.05);
}

TEST (BandEq, MidSideBandsInTheFirMatchTheZeroLatencyPath)
{
    // A side cut in stereo: the FIR (natural phase, same phase as the analog prototype) and the
    // biquads agree on the level of each channel of a wide tone.
    auto level = [] (PhaseMode mode)
    {
        auto s = eqOf (EqModel::clean, mode);
        s.bands[0] = bell (500.0f, -12.0f, (int) StereoMode::side);
        BandEq eq;
        eq.prepare (fs, block);
        eq.setOffline (true);
        Signal l = sine (24000, 500.0, 0.2f), r = sine (24000, 500.0, 0.05f);
        runEq (eq, s, l, &r);
        return std::make_pair (peakOf (l, 16000, 24000), peakOf (r, 16000, 24000));
    };
    const auto iir = level (PhaseMode::zeroLatency);
    const auto fir = level (PhaseMode::naturalPhase);
    EXPECT_NEAR (fir.first, iir.first, 0.003f);
    EXPECT_NEAR (fir.second, iir.second, 0.003f);
    // mid 0.125, side 0.075 * 10^(-12/20): left = mid + side' and right = mid - side'.
    EXPECT_NEAR (iir.first, 0.125f + 0.075f * 0.2512f, 0.003f);
    EXPECT_NEAR (iir.second, 0.125f - 0.075f * 0.2512f, 0.003f);
}

//==================================================================================================
// A non-finite sample in the FIR modes: the convolution's delay lines are cleared with the filter
// states, so the output plays on at once instead of staying silent for the whole filter length.
TEST (BandEq, ANaNInTheFirModesSilencesNoMoreThanAFewSamples)
{
    for (const auto mode : { PhaseMode::naturalPhase, PhaseMode::linearPhase })
    {
        SCOPED_TRACE ((int) mode);
        auto s = eqOf (EqModel::clean, mode);
        s.linearResolution = 1; // MEDIUM: 91 ms at 48 kHz
        s.bands[0] = bell (1000.0f, 6.0f);

        BandEq eq;
        eq.prepare (fs, block);
        eq.setOffline (true); // kernels at once
        const int latency = BandEq::latencyFor (s.phaseMode, s.linearResolution, fs);
        Signal l = sine (48000, 440.0, 0.3f), r = l;
        runEq (eq, s, l, &r);

        Signal poisonedL = sine (48000, 440.0, 0.3f), poisonedR = poisonedL;
        poisonedL[1000] = std::numeric_limits<float>::quiet_NaN();
        runEq (eq, s, poisonedL, &poisonedR);

        // The bad value reaches the output after the latency; from there on at most a partition
        // and the latency's own delay of silence, then the tone again.
        for (const float x : poisonedL)
            ASSERT_TRUE (std::isfinite (x));
        const size_t from = (size_t) (1000 + latency + 2 * latency + 4 * BandEq::partitionSize);
        ASSERT_LT (from + 4800, poisonedL.size());
        EXPECT_GT (peakOf (poisonedL, from, from + 4800), 0.2f);
        EXPECT_GT (peakOf (poisonedR, from, from + 4800), 0.2f);
    }
}

// A bad input sample must not leave a detector stuck: after it, a dynamic band follows its level
// again in every phase mode, on every stereo mode's detector, and whatever the bad value was.
TEST (BandEq, DynamicBandsFollowTheirDetectorsAgainAfterABadSample)
{
    const float bads[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f };
    for (const auto mode : { PhaseMode::zeroLatency, PhaseMode::linearPhase, PhaseMode::naturalPhase })
        for (const float bad : bads)
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << "mode " << (int) mode << ", bad " << bad << ", channels " << channels);
                auto s = eqOf (EqModel::clean, mode);
                s.linearResolution = 1;
                for (int i = 0; i < 5; ++i)
                {
                    s.bands[(size_t) i] = bell (1000.0f, 0.0f, i);
                    s.bands[(size_t) i].dynamic = true;
                    s.bands[(size_t) i].rangeDb = -6.0f;
                    s.bands[(size_t) i].thresholdDb = -30.0f;
                }

                BandEq eq;
                eq.prepare (fs, block);
                eq.setOffline (true);
                // A loud tone on both channels (the side detector hears its left/right difference),
                // with one bad sample early on.
                Signal l = sine (96000, 1000.0, 0.5f), r = sine (96000, 1000.0, 0.25f);
                l[3000] = bad;
                runEq (eq, s, l, channels == 2 ? &r : nullptr);
                for (int i = 0; i < 5; ++i)
                {
                    SCOPED_TRACE (i);
                    if (channels == 1 && i == 4)
                        continue; // mono has no side
                    EXPECT_NEAR (eq.dynamicGains[(size_t) i].load(), -6.0f, 1e-3f);
                }
                // The tone plays on, under the four bands' cuts that reach the left channel.
                for (const float x : l)
                    ASSERT_TRUE (std::isfinite (x));
                EXPECT_GT (peakOf (l, 80000, 96000), 0.03f);
            }
}

// A phase-mode switch never plays audio from before it: LINEAR with a tone, then silence and ZERO
// LATENCY at once, then LINEAR again (and the same through NATURAL).
TEST (BandEq, PhaseModeSwitchesNeverReplayOldAudio)
{
    const std::vector<std::vector<PhaseMode>> orders = {
        { PhaseMode::linearPhase, PhaseMode::zeroLatency, PhaseMode::linearPhase },
        { PhaseMode::naturalPhase, PhaseMode::zeroLatency, PhaseMode::naturalPhase },
        { PhaseMode::linearPhase, PhaseMode::naturalPhase, PhaseMode::linearPhase },
    };
    for (const auto model : { EqModel::off, EqModel::clean })
        for (const auto& order : orders)
        {
            SCOPED_TRACE ((int) model);
            BandEq eq;
            eq.prepare (fs, block);
            auto s = eqOf (model, order[0]);
            s.linearResolution = 3; // MAX
            Signal tone = sine (48000, 440.0, 0.5f), toneR = tone;
            runEq (eq, s, tone, &toneR);

            for (size_t k = 1; k < order.size(); ++k)
            {
                s.phaseMode = (int32_t) order[k];
                Signal silence ((size_t) 24000, 0.0f), silenceR = silence;
                runEq (eq, s, silence, &silenceR);
                EXPECT_LT (peakOf (silence, 0, silence.size()), 3.2e-5f) << "switch " << k;
                EXPECT_LT (peakOf (silenceR, 0, silenceR.size()), 3.2e-5f) << "switch " << k;
            }
        }
}
