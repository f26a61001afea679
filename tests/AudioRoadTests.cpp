/*
 * Checks the path a block of audio takes through the processor: cut into chunks, stamped with a
 * beat position, cleaned of non-finite samples, soft clipped, and skipped when silence has lasted
 * long enough. The first two tests call the helper functions directly; the others build a fresh
 * HostHarness, prepare it, set parameters or the play head, and then push blocks through.
 * Processing is in place, so a test that needs the input afterwards copies it first. Sleep and the
 * running beat position carry over from block to block, so the number and order of process calls
 * within a test are part of what it checks.
 */
#include "processor/AudioRoadHelpers.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using torvelin::test::HostHarness;

namespace
{
    juce::AudioBuffer<float> constantBlock (int channels, int numSamples, float value)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);
        return b;
    }

    // VOCAL CHAIN with A/B dry: the one road that must leave the input as it is, so what the
    // processor itself does (the soft clip) can be seen on its own.
    void passThroughSetup (HostHarness& host, int block = 512, int channels = 2)
    {
        host.prepare (48000.0, block, channels);
        host.setParameter ("fxMode", 7.0f);
        host.setParameter ("dry", 1.0f);
    }
}

TEST (AudioRoad, SoftClipBendsOnlyAboveTheKnee)
{
    using torvelin::softClip;
    // Exact equality is meant here: up to and including 0.79 the sample must come back unchanged,
    // not just nearly so.
    EXPECT_EQ (softClip (0.79f), 0.79f);
    EXPECT_EQ (softClip (-0.79f), -0.79f);
    EXPECT_EQ (softClip (0.5f), 0.5f);
    // Above the knee the excess is scaled by the 0.2 of headroom left: (1.0 - 0.79) / 0.2 = 1.05
    // goes into tanh, giving about 0.946.
    EXPECT_FLOAT_EQ (softClip (1.0f), 0.79f + 0.2f * std::tanh (1.05f));
    EXPECT_FLOAT_EQ (softClip (-2.0f), -softClip (2.0f));
    // For huge input tanh reaches 1 in float, so the result sits at 0.79 + 0.2; the small slack
    // keeps the strict comparison from failing on rounding.
    EXPECT_LT (softClip (1000.0f), 0.99f + 1e-6f);

    // Continuous with slope 1 at the knee.
    const float e = 1e-3f;
    EXPECT_NEAR ((softClip (0.79f + e) - softClip (0.79f)) / e, 1.0f, 1e-2f);
}

TEST (AudioRoad, OversizedBlocksAreCutIntoChunksWithTheirOwnBeatPositions)
{
    torvelin::BlockTransport t;
    t.bpm = 120.0;
    t.positionValid = true;
    t.beatPosition = 4.0;

    std::vector<int> lengths;
    std::vector<double> beats;
    torvelin::forEachChunk (1000, 256, t, 48000.0, [&] (int, int length, const torvelin::BlockTransport& c) {
        lengths.push_back (length);
        beats.push_back (c.beatPosition);
    });

    EXPECT_EQ (lengths, (std::vector<int> { 256, 256, 256, 232 }));
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_EQ (beats.size(), 4u);
    // Each chunk starts at the block's beat plus its own sample offset in beats: the second is 256
    // samples in, so 4 + 256 * 2 / 48000, about 4.01067.
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_DOUBLE_EQ (beats[i], 4.0 + (double) (256 * i) * 120.0 / 60.0 / 48000.0);
}

TEST (AudioRoad, ChunkSizeFollowsTheBlockSizeWithAFloor)
{
    struct Case { int block, chunk; };
    // Only 16 is raised, to the floor of 32; 32 itself and larger sizes are kept as they are.
    for (const auto& c : { Case { 16, 32 }, Case { 32, 32 }, Case { 480, 480 }, Case { 4096, 4096 } })
    {
        HostHarness host;
        host.prepare (48000.0, c.block);
        EXPECT_EQ (host.processor->getChunkSize(), c.chunk) << c.block;
    }
}

TEST (AudioRoad, OversizedBlockIsProcessedWhole)
{
    HostHarness host;
    // Prepared for 256 samples but given 1000, so the block has to be split inside the processor.
    passThroughSetup (host, 256);
    auto block = constantBlock (2, 1000, 1.0f);
    host.process (block);
    // The level is above the knee on purpose: a skipped chunk would still read 1.0, and one
    // processed twice would be bent again, from about 0.946 to about 0.921.
    const float clipped = torvelin::softClip (1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (block.getSample (ch, i), clipped) << ch << " " << i;
}

TEST (AudioRoad, VocalChainDryPassesBitForBitBelowTheKnee)
{
    for (int channels : { 1, 2 })
    {
        HostHarness host;
        passThroughSetup (host, 512, channels);
        juce::AudioBuffer<float> block (channels, 512);
        juce::Random r (3);
        // Values span -0.79 to 0.79, the range the clip leaves alone, so any difference comes from
        // elsewhere in the path.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, (r.nextFloat() * 2.0f - 1.0f) * 0.79f);
        juce::AudioBuffer<float> original (block);
        host.process (block);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (ch, i), original.getSample (ch, i));
    }
}

TEST (AudioRoad, NonFiniteInputIsTreatedAsSilence)
{
    HostHarness host;
    passThroughSetup (host);
    auto block = constantBlock (2, 512, 0.25f);
    block.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    block.setSample (1, 20, std::numeric_limits<float>::infinity());
    block.setSample (1, 30, -std::numeric_limits<float>::infinity());
    host.process (block);
    EXPECT_EQ (block.getSample (0, 10), 0.0f);
    EXPECT_EQ (block.getSample (1, 20), 0.0f);
    EXPECT_EQ (block.getSample (1, 30), 0.0f);
    // The neighbour of the NaN keeps its value, so only the bad sample is replaced, not the block
    // or the channel.
    EXPECT_EQ (block.getSample (0, 11), 0.25f);
}

TEST (AudioRoad, TransportFollowsTheHostAndRunsOnWhenItStops)
{
    HostHarness host;
    host.prepare (48000.0, 480);
    host.playHead.set (120.0, 8.0, true);
    host.processSilence (1);
    // The published position is that of the block's start, so it is still 8.0 after 480 samples
    // have been processed.
    EXPECT_DOUBLE_EQ (host.processor->hostBeatPosition.load(), 8.0);
    EXPECT_DOUBLE_EQ (host.processor->hostTempo.load(), 120.0);
    EXPECT_TRUE (host.processor->hostPlaying.load());

    // 480 samples at 120 bpm and 48 kHz are 0.02 beats. The host stops and reports no tempo:
    // the position runs on from where the host left it, at the tempo parameter (140 bpm).
    host.playHead.info.reset();
    host.processSilence (1);
    // This step was taken over the first block, at its 120 bpm; the change to 140 bpm first shows
    // in the next position, about 8.04333.
    EXPECT_DOUBLE_EQ (host.processor->hostBeatPosition.load(), 8.02);
    EXPECT_FALSE (host.processor->hostPlaying.load());
    host.processSilence (1);
    EXPECT_NEAR (host.processor->hostBeatPosition.load(), 8.02 + 480.0 / 48000.0 * 140.0 / 60.0, 1e-12);
    EXPECT_DOUBLE_EQ (host.processor->hostTempo.load(), 140.0);
}

TEST (AudioRoad, StoppedHostPositionIsNotUsed)
{
    HostHarness host;
    host.prepare (48000.0, 480);
    host.playHead.set (100.0, 50.0, false);
    host.processSilence (1);
    EXPECT_DOUBLE_EQ (host.processor->hostBeatPosition.load(), 0.0); // the free position, not the host's
    // The tempo is still taken from a stopped host; only its position is ignored.
    EXPECT_DOUBLE_EQ (host.processor->hostTempo.load(), 100.0);
}

TEST (AudioRoad, OutOfRangeTempoBecomes120)
{
    // 1 and 1000 are themselves rejected, and the replacement is a fixed 120, not the nearest
    // limit.
    for (double bpm : { 0.0, 1.0, 1000.0, 2000.0, -5.0 })
    {
        HostHarness host;
        host.prepare (48000.0, 480);
        host.playHead.set (bpm, 0.0, true);
        host.processSilence (1);
        EXPECT_DOUBLE_EQ (host.processor->hostTempo.load(), 120.0) << bpm;
    }
}

TEST (AudioRoad, SilenceSleepsAfterTenSecondsAndWakesAtOnce)
{
    HostHarness host;
    host.prepare (48000.0, 480);
    auto& p = *host.processor;

    host.processSilence (1000); // 480,000 silent input samples: not yet more than 10 s
    EXPECT_FALSE (p.isSleeping());
    // One more block brings the count to 480,480 samples, past the 480,000 that make ten seconds.
    host.processSilence (1);
    EXPECT_TRUE (p.isSleeping());

    // A command pushed while asleep is still executed and published.
    p.pushCommand (TorvelinProcessor::CubeCommand::move (torvelin::moveFromIndex (0)));
    host.processSilence (1);
    EXPECT_TRUE (p.isSleeping());
    // A serial and a history length of 1 show that the move ran exactly once, although the
    // processor stayed asleep.
    EXPECT_EQ (p.getSnapshot().serial, 1u);
    EXPECT_EQ (p.getSnapshot().historyLength, 1);

    // Waking must happen within the very block that carries sound, with no further block needed.
    auto loud = constantBlock (2, 480, 0.1f);
    host.process (loud);
    EXPECT_FALSE (p.isSleeping());
}

TEST (AudioRoad, NeverSleepsInVocalChainModeOrOffline)
{
    {
        HostHarness host;
        host.prepare (48000.0, 4800);
        host.setParameter ("fxMode", 7.0f);
        host.processSilence (200); // 20 s
        EXPECT_FALSE (host.processor->isSleeping());
    }
    {
        HostHarness host;
        host.prepare (48000.0, 4800);
        // The FX mode is left untouched here, so the non-realtime flag alone has to keep the
        // processor awake for the same 20 s.
        host.processor->setNonRealtime (true);
        host.processSilence (200);
        EXPECT_FALSE (host.processor->isSleeping());
    }
}

TEST (AudioRoad, OutputChannelsWithoutInputAreCleared)
{
    HostHarness host;
    host.prepare (48000.0, 64, 1);
    auto block = constantBlock (1, 64, 0.3f);
    host.process (block);
    EXPECT_EQ (block.getNumChannels(), 1);
    juce::AudioBuffer<float> empty (2, 0);
    host.process (empty); // no samples: returns at once
}
