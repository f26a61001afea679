/*
 * Runs the rack inside the whole processor, where its latency, its kernels and its worker thread
 * meet the host. Each test builds a HostHarness, sets parameters by id, prepares or processes, and
 * then reads the processor, its mixRack or the equaliser directly. The order of prepare(),
 * setNonRealtime() and the parameter changes is part of what is tested: in real time the kernels
 * arrive from a worker, while an offline render must have them after one block. rackUp() holds the
 * EQ setting the tests with kernels share.
 */
#include "MixRackRig.h"

//==================================================================================================
// Processor

namespace
{
    // Band 1 is a plain +6 dB boost; band 2 is a dynamic -4 dB on MID, so kernels built from this
    // setting are mid/side, which the offline test checks.
    void rackUp (HostHarness& h, float phase)
    {
        h.setParameter ("rackOn", 1.0f);
        h.setParameter ("eqType", 4.0f);
        h.setParameter ("eqPhase", phase);
        h.processor->setParameterPlain (torvelin::bandParamId (1, 0), 1.0f);
        h.processor->setParameterPlain (torvelin::bandParamId (1, 3), 6.0f);
        h.processor->setParameterPlain (torvelin::bandParamId (2, 0), 1.0f);
        h.processor->setParameterPlain (torvelin::bandParamId (2, 3), -4.0f);
        h.processor->setParameterPlain (torvelin::bandParamId (2, 6), 3.0f); // MID
        h.processor->setParameterPlain (torvelin::bandParamId (2, 7), 1.0f); // dynamic
    }
}

TEST (MixRackInProcessor, PrepareReportsTheLatencyAtOnce)
{
    // The rack is not switched on here: phase, resolution and rate alone decide the latency. At 48
    // kHz resolution 1 costs 2304 samples (48 ms) and resolution 3 costs 8448 (176 ms).
    struct Case { float phase; float resolution; double rate; int latency; };
    for (const auto& c : { Case { 2.0f, 1.0f, 48000.0, 2304 }, Case { 2.0f, 3.0f, 48000.0, 8448 },
                           Case { 1.0f, 1.0f, 44100.0, 315 }, Case { 2.0f, 1.0f, 96000.0, 4352 },
                           Case { 0.0f, 1.0f, 48000.0, 0 } })
    {
        HostHarness h;
        // Set before prepare() and with no block processed, so the figure has to come from
        // prepare() itself.
        h.setParameter ("eqPhase", c.phase);
        h.setParameter ("eqRes", c.resolution);
        h.prepare (c.rate, 512);
        EXPECT_EQ (h.processor->getLatencySamples(), c.latency);
        EXPECT_EQ (h.processor->latencyUpdater.pendingLatency.load(), c.latency);
    }
}

TEST (MixRackInProcessor, ALatencyChangeReachesTheHostThroughTheMessageThread)
{
    HostHarness h;
    h.prepare();
    EXPECT_EQ (h.processor->getLatencySamples(), 0);

    h.setParameter ("eqPhase", 2.0f);
    // One block is enough for the audio side to see the new phase; it only leaves the number in
    // pendingLatency.
    h.processSilence (1);
    EXPECT_EQ (h.processor->latencyUpdater.pendingLatency.load(), 2304);
    EXPECT_EQ (h.processor->getLatencySamples(), 0); // the audio thread never tells the host itself

    torvelin::test::pumpMessagesUntil ([&] { return h.processor->getLatencySamples() == 2304; });
    EXPECT_EQ (h.processor->getLatencySamples(), 2304);

    h.setParameter ("eqPhase", 1.0f);
    h.processSilence (1);
    torvelin::test::pumpMessagesUntil ([&] { return h.processor->getLatencySamples() == 320; });
    EXPECT_EQ (h.processor->getLatencySamples(), 320);
}

TEST (MixRackInProcessor, ABDryOutputIsTheInputLateByTheLatency)
{
    HostHarness h;
    h.prepare();
    h.setParameter ("fxMode", 7.0f);
    h.setParameter ("dry", 1.0f);
    rackUp (h, 2.0f);

    // 8192 samples are 16 whole blocks; without the first 2304, 5888 remain to compare.
    const Signal input = noise (8192, 30, 0.5f);
    Signal out (input.size());
    juce::AudioBuffer<float> b (2, 512);
    for (size_t start = 0; start < input.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                b.setSample (ch, i, input[start + (size_t) i]);
        h.process (b);
        for (int i = 0; i < 512; ++i)
            out[start + (size_t) i] = b.getSample (0, i);
    }
    const int latency = h.processor->mixRack.getLatencySamples();
    ASSERT_EQ (latency, 2304);
    // Exact equality: the dry path may delay the samples but not filter or scale them.
    for (size_t i = (size_t) latency; i < input.size(); ++i)
        ASSERT_EQ (out[i], input[i - (size_t) latency]) << i;
}

TEST (MixRackInProcessor, OfflineRenderingDesignsOnTheAudioThread)
{
    HostHarness h;
    h.prepare();
    h.processor->setNonRealtime (true);
    rackUp (h, 2.0f);

    // One block and no waiting, so the kernels must be built inside process() and be in place
    // without a crossfade.
    auto b = h.silentBlock();
    h.process (b);
    const auto& eq = h.processor->mixRack.getEqualiser();
    ASSERT_TRUE (eq.hasKernels());
    EXPECT_EQ (eq.getCrossfadeRemaining(), 0);
    EXPECT_TRUE (eq.getCurrentKernels()->midSide);
}

TEST (MixRackInProcessor, AnOfflineRenderHasItsKernelsFromTheFirstBlock)
{
    // The host switches to offline before preparing, with the rack already set up: the very first
    // block must not depend on the worker's timing.
    HostHarness h;
    h.processor->setNonRealtime (true);
    rackUp (h, 2.0f);
    h.prepare();

    const auto& eq = h.processor->mixRack.getEqualiser();
    auto b = h.silentBlock (256);
    h.process (b);
    ASSERT_TRUE (eq.hasKernels());
    EXPECT_EQ (eq.getCrossfadeRemaining(), 0);
}

TEST (MixRackInProcessor, TheAudioThreadNeverAllocatesWithTheRackRunning)
{
    for (const float phase : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (phase);
        HostHarness h;
        h.prepare (48000.0, 512);
        rackUp (h, phase);
        h.setParameter ("compType", 2.0f);
        h.setParameter ("rackTape", 40.0f);
        h.setParameter ("rackDrift", 30.0f);
        h.setParameter ("rackOrder", 9.0f);

        juce::AudioBuffer<float> block (2, 512);
        juce::Random r (31);
        auto fill = [&] {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, (r.nextFloat() - 0.5f) * 0.5f);
        };
        // The first block takes in the parameter changes above before any counting starts.
        fill();
        h.process (block);

        for (int b = 0; b < 200; ++b)
        {
            // Blocks 29, 89 and 149 set -3 dB, blocks 59, 119 and 179 set 5 dB. The change is made
            // outside the guard, so only process() is counted.
            if (b % 30 == 29) // a new curve: new kernels to hand over and old ones to retire
                h.processor->setParameterPlain (torvelin::bandParamId (1, 3), b % 60 == 29 ? -3.0f : 5.0f);
            fill();
            size_t allocations = 0, frees = 0;
            {
                AllocationGuard guard;
                h.process (block);
                // The counts are copied while the guard is alive and asserted after it has gone,
                // so the assertions' own allocations stay out.
                allocations = guard.allocations();
                frees = guard.deallocations();
            }
            ASSERT_EQ (allocations, 0u) << "block " << b;
            ASSERT_EQ (frees, 0u) << "block " << b;
            if (phase > 0.0f)
            {
                // Gives the worker time to finish; otherwise all 200 blocks could pass before any
                // kernels arrive.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
        if (phase > 0.0f)
        {
            EXPECT_TRUE (h.processor->mixRack.getEqualiser().hasKernels());
        }
    }
}

TEST (MixRackInProcessor, PreparingAgainReplacesTheWorker)
{
    HostHarness h;
    h.prepare (48000.0, 512);
    rackUp (h, 2.0f);
    h.processSilence (4);

    // Kernels designed for 48 kHz would be wrong at 96 kHz, so a second prepare() must drop them
    // and start a running worker again.
    h.prepare (96000.0, 256);
    const auto& eq = h.processor->mixRack.getEqualiser();
    ASSERT_TRUE (eq.isWorkerRunning());
    EXPECT_FALSE (eq.hasKernels());
    EXPECT_EQ (eq.getWorker()->getThreadName(), juce::String ("TORVELIN EQ FIR"));
    EXPECT_EQ (h.processor->getLatencySamples(), 4352);
    EXPECT_EQ (h.processor->mixRack.getSampleRate(), 96000.0);

    // A rate of 0 runs the rack at 44.1 kHz.
    h.prepare (0.0, 512);
    EXPECT_EQ (h.processor->mixRack.getSampleRate(), 44100.0);
}
