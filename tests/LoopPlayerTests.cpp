#include "processor/LoopPlayer.h"
#include "support/AllocationGuard.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using torvelin::LoopData;
using torvelin::LoopPlayer;
using torvelin::test::AllocationGuard;

namespace
{
    constexpr double loopRate = 44100.0;
    constexpr double loopBpm = 140.0;
    constexpr double samplesPerBeat = loopRate * 60.0 / loopBpm; // 18,900
    constexpr int loopFrames = (int) (16 * samplesPerBeat);      // 4 bars of 4 beats
    constexpr float rampScale = 1.0e-6f;

    // 4 bars at 140 bpm, 44.1 kHz: left sample i is i * 1e-6 (so a read position shows in the value),
    // right is the negative of left.
    std::shared_ptr<LoopData> rampLoop()
    {
        auto loop = std::make_shared<LoopData>();
        loop->audio.setSize (2, loopFrames);
        for (int i = 0; i < loopFrames; ++i)
        {
            loop->audio.setSample (0, i, (float) i * rampScale);
            loop->audio.setSample (1, i, -(float) i * rampScale);
        }
        return loop;
    }

    std::shared_ptr<LoopData> constantLoop (float left, float right, int frames = 4096)
    {
        auto loop = std::make_shared<LoopData>();
        loop->audio.setSize (2, frames);
        juce::FloatVectorOperations::fill (loop->audio.getWritePointer (0), left, frames);
        juce::FloatVectorOperations::fill (loop->audio.getWritePointer (1), right, frames);
        return loop;
    }

    // The ramp's value at loop position x, wrapped as the player wraps it.
    double rampAt (double x)
    {
        const double k = std::floor (x);
        const double frac = x - k;
        const auto i0 = (juce::int64) k % loopFrames;
        const auto i1 = (i0 + 1) % loopFrames;
        return (double) ((float) i0 * rampScale) * (1.0 - frac) + (double) ((float) i1 * rampScale) * frac;
    }

    struct LoopPlayerTest : ::testing::Test
    {
        LoopPlayer player;
        juce::AudioBuffer<float> chunk { 2, 512 };

        void SetUp() override { player.prepare (44100.0); }

        // Processes a cleared chunk of n samples and leaves the loop's contribution in it.
        void run (int n, double beat, double bpm, bool playing, int channels = 2)
        {
            chunk.setSize (channels, n, false, false, true);
            chunk.clear();
            player.process (chunk, n, beat, bpm, playing);
        }

        // Brings the gain to its target so the next chunk shows the loop at full level.
        void settle (double bpm = 140.0, bool playing = true)
        {
            run (512, 0.0, bpm, playing);
        }
    };
}

TEST_F (LoopPlayerTest, NoLoopAddsNothing)
{
    run (512, 3.0, 120.0, true);
    EXPECT_EQ (chunk.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (player.progress.load(), -1.0f);
}

// The read position follows the beat, not the sample count: at any host tempo, song beat b reads
// loop beat b mod 16, and the loop is read at host bpm / loop bpm samples per output sample.
TEST_F (LoopPlayerTest, PlaysTheMatchingPointOfItsBarsAtAnyTempo)
{
    player.setLoop (rampLoop());

    struct Case { double hostBpm, beat, expectedStart, expectedStep; };
    const Case cases[] = {
        { 70.0, 2.0, 2.0 * samplesPerBeat, 0.5 },    // half speed
        { 70.0, 16.0, 0.0, 0.5 },                     // bar 5 of the song plays the loop's start again
        { 70.0, 20.0, 4.0 * samplesPerBeat, 0.5 },
        { 140.0, 5.5, 5.5 * samplesPerBeat, 1.0 },    // the loop's own tempo: one sample per sample
        { 280.0, 33.0, 1.0 * samplesPerBeat, 2.0 },   // double speed, third time round
        { 105.0, 7.25, 7.25 * samplesPerBeat, 0.75 },
    };

    for (const auto& c : cases)
    {
        settle (c.hostBpm);
        run (256, c.beat, c.hostBpm, true);
        for (int i = 0; i < 256; ++i)
        {
            const double x = c.expectedStart + c.expectedStep * i;
            ASSERT_NEAR (chunk.getSample (0, i), rampAt (x), 2.0e-6) << "bpm " << c.hostBpm << " beat " << c.beat << " i " << i;
            ASSERT_NEAR (chunk.getSample (1, i), -rampAt (x), 2.0e-6);
        }
    }
}

TEST_F (LoopPlayerTest, HalfSpeedReadsBetweenLoopSamples)
{
    player.setLoop (rampLoop());
    settle (70.0);
    run (4, 2.0, 70.0, true);
    const double base = 2.0 * samplesPerBeat; // loop sample 37,800
    EXPECT_NEAR (chunk.getSample (0, 0), base * rampScale, 1e-6);
    EXPECT_NEAR (chunk.getSample (0, 1), (base + 0.5) * rampScale, 1e-6);
    EXPECT_NEAR (chunk.getSample (0, 2), (base + 1.0) * rampScale, 1e-6);
    EXPECT_NEAR (chunk.getSample (0, 1) - chunk.getSample (0, 0), 0.5 * rampScale, 5e-8);
}

TEST_F (LoopPlayerTest, PreRollBeforeBeatZeroPlaysTheLoopsEnd)
{
    player.setLoop (rampLoop());
    settle();
    run (64, -1.0, 140.0, true); // one beat before the song starts: loop beat 15
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (chunk.getSample (0, i), rampAt (15.0 * samplesPerBeat + i), 2e-6);

    // Across the song's start the read wraps from the loop's end to its beginning.
    const double beatsPerSample = 140.0 / 60.0 / 44100.0;
    run (64, -32.0 * beatsPerSample, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 0), rampAt (loopFrames - 32.0), 2e-6);
    EXPECT_NEAR (chunk.getSample (0, 32), 0.0, 2e-6);
    EXPECT_NEAR (chunk.getSample (0, 40), rampAt (8.0), 2e-6);
}

TEST_F (LoopPlayerTest, ProgressReportsThePositionOfTheLastSample)
{
    player.setLoop (rampLoop());
    run (100, 8.0, 140.0, true);
    EXPECT_NEAR (player.progress.load(), (8.0 * samplesPerBeat + 99.0) / loopFrames, 1e-6);

    run (100, 8.0, 140.0, false); // stopped: fading out reports -1 at once
    EXPECT_EQ (player.progress.load(), -1.0f);
}

TEST_F (LoopPlayerTest, NewLoopFadesInOver441Samples)
{
    player.setLoop (constantLoop (0.5f, 0.5f));
    run (512, 0.0, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 0), 0.5f / 441.0f, 1e-7);
    EXPECT_NEAR (chunk.getSample (0, 219), 0.5f * 220.0f / 441.0f, 1e-5);
    EXPECT_NEAR (chunk.getSample (0, 439), 0.5f * 440.0f / 441.0f, 1e-5);
    EXPECT_FLOAT_EQ (chunk.getSample (0, 441), 0.5f);
    EXPECT_FLOAT_EQ (chunk.getSample (1, 511), 0.5f);

    // Handing over another loop fades in again from silence.
    player.setLoop (constantLoop (0.25f, 0.25f));
    run (512, 0.0, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 0), 0.25f / 441.0f, 1e-7);
    EXPECT_FLOAT_EQ (chunk.getSample (0, 500), 0.25f);

    // prepareToPlay restarts the fade of the same loop.
    player.prepare (44100.0);
    run (8, 0.0, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 0), 0.25f / 441.0f, 1e-7);
}

TEST_F (LoopPlayerTest, LevelFollowsAtTheSameSlope)
{
    player.setLoop (constantLoop (1.0f, 1.0f));
    settle();

    player.levelDb.store (-6.0f);
    run (512, 0.0, 140.0, true);
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (chunk.getSample (0, 0), 1.0f - 1.0f / 441.0f, 1e-6);
    EXPECT_NEAR (chunk.getSample (0, 511), target, 1e-6);

    player.levelDb.store (6.0f); // above unity too
    run (512, 0.0, 140.0, true);
    run (512, 0.0, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 511), std::pow (10.0f, 6.0f / 20.0f), 1e-5);

    // -100 dB and below is silence: the loop ramps out and stays silent (still following the beat).
    player.levelDb.store (-100.0f);
    run (512, 0.0, 140.0, true);
    EXPECT_GT (chunk.getMagnitude (0, 512), 0.0f);
    run (512, 0.0, 140.0, true);
    run (512, 0.0, 140.0, true);
    EXPECT_EQ (chunk.getMagnitude (0, 512), 0.0f);
}

TEST_F (LoopPlayerTest, StoppingTheHostFadesOutFromTheFreePosition)
{
    player.setLoop (rampLoop());
    settle();
    run (512, 8.0, 140.0, true);
    EXPECT_GE (player.progress.load(), 0.0f);

    // Stopped: the position is the player's own (0, never moved while the host played), and the
    // gain falls from full to nothing within 441 samples.
    run (512, 8.0, 140.0, false);
    EXPECT_EQ (player.progress.load(), -1.0f);
    for (int i = 0; i < 441; ++i)
    {
        const float gain = juce::jmax (0.0f, 1.0f - (float) (i + 1) / 441.0f);
        ASSERT_NEAR (chunk.getSample (0, i), gain * rampAt ((double) i), 1e-6) << i;
    }
    for (int i = 441; i < 512; ++i)
        ASSERT_EQ (chunk.getSample (0, i), 0.0f) << i;

    // Once silent it renders nothing; the free position keeps running meanwhile.
    run (512, 8.0, 140.0, false);
    EXPECT_EQ (chunk.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (player.progress.load(), -1.0f);
}

TEST_F (LoopPlayerTest, SwitchedOffFadesOutAndStays)
{
    player.setLoop (constantLoop (0.5f, 0.5f));
    settle();
    player.enabled.store (false);
    run (512, 0.0, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 0), 0.5f * (1.0f - 1.0f / 441.0f), 1e-6);
    EXPECT_EQ (chunk.getSample (0, 511), 0.0f);
    EXPECT_EQ (player.progress.load(), -1.0f);
    run (512, 0.0, 140.0, true);
    EXPECT_EQ (chunk.getMagnitude (0, 512), 0.0f);

    // Switched on again it fades back in.
    player.enabled.store (true);
    run (512, 0.0, 140.0, true);
    EXPECT_NEAR (chunk.getSample (0, 0), 0.5f / 441.0f, 1e-7);
}

TEST_F (LoopPlayerTest, PreviewPlaysWhileStoppedFromTheLoopsStart)
{
    player.setLoop (rampLoop());
    run (4410, 0.0, 140.0, false); // stopped: silent, but the free position runs on
    EXPECT_EQ (chunk.getMagnitude (0, 4410), 0.0f);

    player.preview.store (true);
    run (512, 0.0, 140.0, false);
    EXPECT_GE (player.progress.load(), 0.0f);
    run (64, 0.0, 140.0, false);
    // Switching preview on restarted the free position at 0, so this chunk starts 512 samples in.
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (chunk.getSample (0, i), rampAt (512.0 + i), 2e-6) << i;
}

TEST_F (LoopPlayerTest, MonoChunkGetsTheAverageOfBothSides)
{
    player.setLoop (constantLoop (0.4f, 0.2f));
    run (512, 0.0, 140.0, true, 1);
    run (256, 0.0, 140.0, true, 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (chunk.getSample (0, i), 0.3f);
}

TEST_F (LoopPlayerTest, AddsToTheInputAndLeavesFurtherChannelsAlone)
{
    player.setLoop (constantLoop (0.5f, -0.5f));
    settle();
    chunk.setSize (3, 128);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (chunk.getWritePointer (ch), 0.125f, 128);
    player.process (chunk, 128, 0.0, 140.0, true);
    EXPECT_FLOAT_EQ (chunk.getSample (0, 10), 0.625f);
    EXPECT_FLOAT_EQ (chunk.getSample (1, 10), -0.375f);
    EXPECT_FLOAT_EQ (chunk.getSample (2, 10), 0.125f);
}

TEST_F (LoopPlayerTest, OneChannelLoopPlaysOnBothSides)
{
    auto loop = std::make_shared<LoopData>();
    loop->audio.setSize (1, 1000);
    juce::FloatVectorOperations::fill (loop->audio.getWritePointer (0), 0.3f, 1000);
    player.setLoop (loop);
    settle();
    run (64, 0.0, 140.0, true);
    EXPECT_FLOAT_EQ (chunk.getSample (0, 5), 0.3f);
    EXPECT_FLOAT_EQ (chunk.getSample (1, 5), 0.3f);
}

// A damaged state can carry a loop with no samples, no tempo or no bars; such a loop is silent
// rather than read with NaN or a division by zero.
TEST_F (LoopPlayerTest, LoopsThatCannotBeTimedStaySilent)
{
    struct Case { const char* what; int frames; double rate, bpm; int bars; };
    const Case cases[] = {
        { "no samples", 0, 44100.0, 140.0, 4 },
        { "zero bars", 4096, 44100.0, 140.0, 0 },
        { "negative bars", 4096, 44100.0, 140.0, -2 },
        { "zero bpm", 4096, 44100.0, 0.0, 4 },
        { "NaN bpm", 4096, 44100.0, std::nan (""), 4 },
        { "zero rate", 4096, 0.0, 140.0, 4 },
        { "bpm near zero", 4096, 44100.0, 1e-300, 4 },
    };
    for (const auto& c : cases)
    {
        LoopPlayer p;
        p.prepare (44100.0);
        auto loop = constantLoop (0.5f, 0.5f, juce::jmax (1, c.frames));
        if (c.frames == 0)
            loop->audio.setSize (2, 0);
        loop->sampleRate = c.rate;
        loop->bpm = c.bpm;
        loop->bars = c.bars;
        p.setLoop (loop);
        chunk.setSize (2, 512);
        chunk.clear();
        p.process (chunk, 512, 3.0, 140.0, true);
        EXPECT_EQ (chunk.getMagnitude (0, 512), 0.0f) << c.what;
        EXPECT_EQ (p.progress.load(), -1.0f) << c.what;
    }
}

TEST_F (LoopPlayerTest, ProcessNeverAllocates)
{
    player.setLoop (rampLoop());
    settle();
    AllocationGuard guard;
    for (int b = 0; b < 20; ++b)
    {
        player.levelDb.store (b % 5 == 0 ? -12.0f : 0.0f);
        player.process (chunk, 512, b * 0.5 - 2.0, 70.0 + b * 10.0, b % 7 != 6);
    }
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
}

//==============================================================================
// Retirement: a replaced loop lives on for at least 2,000 ms and is released by a later hand-over.

TEST (LoopHandover, ReplacedLoopsLiveOnForTwoSeconds)
{
    LoopPlayer player;
    auto a = constantLoop (0.1f, 0.1f);
    auto b = constantLoop (0.2f, 0.2f);
    auto c = constantLoop (0.3f, 0.3f);
    auto d = constantLoop (0.4f, 0.4f);
    auto* const newest = d.get();
    std::weak_ptr<LoopData> wa = a, wb = b, wc = c;

    player.setLoopAt (std::move (a), 10000.0);
    player.setLoopAt (std::move (b), 10500.0); // a retired at 10,500
    player.setLoopAt (std::move (c), 11500.0); // b retired at 11,500
    EXPECT_FALSE (wa.expired());
    EXPECT_FALSE (wb.expired());
    EXPECT_EQ (player.numRetired(), 2u);

    // Exactly 2,000 ms is not yet "older than 2 s".
    player.setLoopAt (player.getLoop(), 12500.0);
    EXPECT_FALSE (wa.expired());

    // 2,500 ms after a was replaced: a goes, b (1,500 ms) and c stay.
    player.setLoopAt (std::move (d), 13000.0);
    EXPECT_TRUE (wa.expired());
    EXPECT_FALSE (wb.expired());
    EXPECT_FALSE (wc.expired());
    EXPECT_EQ (player.getLoop().get(), newest);
}

TEST (LoopHandover, AnEmptyLoopStopsPlaybackButKeepsTheOldOneAlive)
{
    LoopPlayer player;
    player.prepare (44100.0);
    auto a = constantLoop (0.5f, 0.5f);
    std::weak_ptr<LoopData> wa = a;
    player.setLoop (std::move (a));
    player.setLoop (nullptr);
    EXPECT_EQ (player.getLoop(), nullptr);
    EXPECT_FALSE (wa.expired());

    juce::AudioBuffer<float> chunk (2, 512);
    chunk.clear();
    player.process (chunk, 512, 0.0, 140.0, true);
    EXPECT_EQ (chunk.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (player.progress.load(), -1.0f);
}

// Loops are handed over and released on one thread while another plays them: the playing thread
// must never allocate or free, and every release happens on the handing thread.
TEST (LoopHandover, AudioThreadNeverFreesAHandedOverLoop)
{
    LoopPlayer player;
    player.prepare (48000.0);

    std::atomic<bool> stop { false };
    std::atomic<int> chunksDone { 0 };
    std::atomic<size_t> audioAllocations { 0 }, audioFrees { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> chunk (2, 256);
        AllocationGuard guard;
        double beat = 0.0;
        while (! stop.load())
        {
            chunk.clear();
            player.process (chunk, 256, beat, 128.0, true);
            beat += 256 * 128.0 / 60.0 / 48000.0;
            chunksDone.fetch_add (1);
        }
        audioAllocations = guard.allocations();
        audioFrees = guard.deallocations();
    });

    auto waitChunks = [&] (int count) {
        const int target = chunksDone.load() + count;
        while (chunksDone.load() < target)
            std::this_thread::yield();
    };

    std::vector<std::weak_ptr<LoopData>> handedOver;
    double fakeNow = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        auto loop = constantLoop (0.01f * (float) (i % 10), 0.2f, 2048 + 64 * i);
        handedOver.push_back (loop);
        fakeNow += 1100.0; // each hand-over retires loops replaced two hand-overs ago
        player.setLoopAt (std::move (loop), fakeNow);
        // Two chunks after the exchange the audio thread has let go of the loop it replaced.
        waitChunks (2);
    }

    stop = true;
    audio.join();

    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_EQ (audioFrees.load(), 0u);

    // The early loops were released (on this thread), the newest ones are still held.
    EXPECT_TRUE (handedOver.front().expired());
    EXPECT_FALSE (handedOver.back().expired());
    EXPECT_FALSE (handedOver[handedOver.size() - 2].expired());
}

//==============================================================================
// WAV reading and writing.

namespace
{
    juce::MemoryBlock wavBytes (const LoopData& loop, int bits)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (torvelin::writeLoopWav (loop, std::make_unique<juce::MemoryOutputStream> (block, false), bits));
        return block;
    }

    // A stream that reports its own release.
    struct WatchedStream : juce::MemoryOutputStream
    {
        explicit WatchedStream (bool& releasedFlag) : released (releasedFlag) {}
        ~WatchedStream() override { released = true; }
        bool& released;
    };
}

TEST (LoopWav, RoundTripKeepsRateChannelsAndSamples)
{
    struct Case { int bits; double tolerance; };
    for (const auto& c : { Case { 16, 1.0 / 32767.0 }, Case { 24, 1.0 / 8388607.0 }, Case { 32, 1e-9 } })
    {
        LoopData source;
        source.sampleRate = 48000.0;
        source.audio.setSize (2, 1000);
        for (int i = 0; i < 1000; ++i)
        {
            source.audio.setSample (0, i, 0.9f * std::sin ((float) i * 0.05f));
            source.audio.setSample (1, i, -0.5f + (float) i / 1000.0f);
        }

        const auto bytes = wavBytes (source, c.bits);
        ASSERT_GT (bytes.getSize(), 44u);
        EXPECT_EQ (std::memcmp (bytes.getData(), "RIFF", 4), 0);

        LoopData read;
        ASSERT_TRUE (torvelin::readLoopWav (read, bytes.getData(), bytes.getSize())) << c.bits;
        EXPECT_EQ (read.sampleRate, 48000.0);
        ASSERT_EQ (read.audio.getNumChannels(), 2);
        ASSERT_EQ (read.audio.getNumSamples(), 1000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_NEAR (read.audio.getSample (ch, i), source.audio.getSample (ch, i), c.tolerance) << c.bits << " " << ch << " " << i;
    }
}

TEST (LoopWav, OneChannelFileReadsAsTwoEqualChannels)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), 22050.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> mono (1, 300);
        for (int i = 0; i < 300; ++i)
            mono.setSample (0, i, (float) (i % 50) / 100.0f);
        writer->writeFromAudioSampleBuffer (mono, 0, 300);
    }

    LoopData loop;
    ASSERT_TRUE (torvelin::readLoopWav (loop, block.getData(), block.getSize()));
    EXPECT_EQ (loop.sampleRate, 22050.0);
    ASSERT_EQ (loop.audio.getNumChannels(), 2);
    ASSERT_EQ (loop.audio.getNumSamples(), 300);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_NEAR (loop.audio.getSample (0, i), (float) (i % 50) / 100.0f, 1.0 / 32767.0);
        ASSERT_EQ (loop.audio.getSample (1, i), loop.audio.getSample (0, i));
    }
}

TEST (LoopWav, UnreadableBytesLeaveTheLoopUntouched)
{
    LoopData empty;
    empty.audio.setSize (2, 0);
    const auto noSamples = wavBytes (empty, 16);

    const char garbage[] = "this is not a wave file at all, not even close.";
    juce::MemoryBlock truncatedHeader (wavBytes (*constantLoop (0.5f, 0.5f, 100).get(), 16));
    truncatedHeader.setSize (20);

    struct Case { const char* what; const void* data; size_t size; };
    const Case cases[] = {
        { "nothing", nullptr, 0 },
        { "garbage", garbage, sizeof (garbage) },
        { "no samples", noSamples.getData(), noSamples.getSize() },
        { "header cut short", truncatedHeader.getData(), truncatedHeader.getSize() },
    };

    for (const auto& c : cases)
    {
        LoopData loop;
        loop.sampleRate = 12345.0;
        loop.audio.setSize (1, 7);
        loop.audio.clear();
        EXPECT_FALSE (torvelin::readLoopWav (loop, c.data, c.size)) << c.what;
        EXPECT_EQ (loop.sampleRate, 12345.0) << c.what;
        EXPECT_EQ (loop.audio.getNumChannels(), 1) << c.what;
        EXPECT_EQ (loop.audio.getNumSamples(), 7) << c.what;
    }
}

// The header's data length is not trusted beyond the bytes actually present: a damaged length does
// not make the reader size the loop for gigabytes.
TEST (LoopWav, DamagedDataLengthIsBoundedByTheBytes)
{
    auto bytes = wavBytes (*constantLoop (0.25f, 0.25f, 1000), 16);
    auto* raw = static_cast<char*> (bytes.getData());
    const void* found = std::search (raw, raw + bytes.getSize(), "data", "data" + 4);
    ASSERT_NE (found, raw + bytes.getSize());
    const auto dataAt = (size_t) (static_cast<const char*> (found) - raw);
    const uint32_t huge = 0x7ffffff0u;
    std::memcpy (raw + dataAt + 4, &huge, 4);

    LoopData loop;
    ASSERT_TRUE (torvelin::readLoopWav (loop, bytes.getData(), bytes.getSize()));
    EXPECT_LE (loop.audio.getNumSamples(), (int) (bytes.getSize() / 4));
    EXPECT_GE (loop.audio.getNumSamples(), 1000);
    EXPECT_NEAR (loop.audio.getSample (0, 500), 0.25f, 1e-4);
}

TEST (LoopWav, WriterReleasesTheStreamAndRefusesOddDepths)
{
    const auto loop = constantLoop (0.5f, 0.5f, 64);

    bool released = false;
    EXPECT_TRUE (torvelin::writeLoopWav (*loop, std::make_unique<WatchedStream> (released), 16));
    EXPECT_TRUE (released);

    for (int bits : { 0, 12, 20, 64 })
    {
        released = false;
        EXPECT_FALSE (torvelin::writeLoopWav (*loop, std::make_unique<WatchedStream> (released), bits)) << bits;
        EXPECT_TRUE (released) << bits;
    }

    EXPECT_FALSE (torvelin::writeLoopWav (*loop, nullptr, 16));
}

TEST (LoopWav, WritesTwoChannelsAtTheLoopsRate)
{
    auto loop = constantLoop (0.5f, -0.5f, 64);
    loop->sampleRate = 96000.0;
    const auto bytes = wavBytes (*loop, 16);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 96000.0);
    EXPECT_EQ (reader->lengthInSamples, 64);
    EXPECT_FALSE (reader->usesFloatingPointData);
}

// A saved loop tempo far outside what a host gives (1e308) would freeze the read position on the
// loop's first sample and play it as DC; it is held to the fastest tempo a host can give, so the
// loop moves at 1000 bpm.
TEST_F (LoopPlayerTest, ALoopTempoIsHeldToTheHostTempoRange)
{
    auto loop = rampLoop();
    loop->sampleRate = loopRate;
    loop->bpm = 1e308;
    player.setLoop (loop);
    settle();
    run (512, 3.0, 140.0, true);

    const float* l = chunk.getReadPointer (0);
    // At 1000 bpm the loop's own 2,646 samples per beat are read at 1000 / 140 of the song's pace.
    const double step = loopRate * 60.0 / 1000.0 * (140.0 / 60.0 / 44100.0);
    EXPECT_GT (std::abs (l[511] - l[0]), 0.5f * (float) (511.0 * step * rampScale));
    EXPECT_NEAR (l[1] - l[0], step * rampScale, 0.05 * step * rampScale);
}

// A beat position or tempo that is not finite never becomes a read index: the chunk plays from the
// free position instead, finite.
TEST_F (LoopPlayerTest, ANonFiniteBeatOrTempoNeverBecomesAnIndex)
{
    player.setLoop (rampLoop());
    settle();
    const double nan = std::nan ("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double beat, bpm; };
    for (const auto& c : { Case { nan, 140.0 }, Case { inf, 140.0 }, Case { -inf, 140.0 }, Case { 1e300, 140.0 },
                           Case { 2.0, nan }, Case { 2.0, inf }, Case { 2.0, -1.0 } })
    {
        run (512, c.beat, c.bpm, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::abs (chunk.getSample (ch, i)) <= 1.0f) << c.beat << " " << c.bpm << " at " << i;
        EXPECT_TRUE (std::isfinite (player.progress.load())) << c.beat << " " << c.bpm;
    }
}
