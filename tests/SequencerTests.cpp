#include "support/AllocationGuard.h"
#include "support/HostHarness.h"
#include "processor/Sequencer.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using torvelin::CubeMove;
using torvelin::sequencerTurn;
using torvelin::test::drainEvents;
using torvelin::test::HostHarness;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;
    constexpr double bpm = 120.0;
    constexpr double beatsPerBlock = blockSize / sampleRate * bpm / 60.0; // 0.02

    // What a host at 120 bpm reports for the first sample of block k.
    double hostPosition (int block) { return (double) (block * blockSize) / (sampleRate * 60.0 / bpm); }

    struct BlockResult
    {
        int turns = 0;   // turns the block added to the history
        int step = -1;   // currentStep after the block
    };

    // A host at 48 kHz with 480-sample blocks and the sequencer switched on.
    class SequencerHost : public ::testing::Test
    {
    protected:
        HostHarness host;

        void SetUp() override { start (host); }

        static void start (HostHarness& h, float rate = 1.0f)
        {
            h.prepare (sampleRate, blockSize);
            h.setParameter ("seqRun", 1.0f);
            h.setParameter ("seqRate", rate);
        }

        TorvelinProcessor& p() { return *host.processor; }

        void setSteps (std::initializer_list<int> values)
        {
            int i = 0;
            for (int v : values)
                p().seqSteps[(size_t) i++].store (v);
        }

        void setAllSteps (int value)
        {
            for (auto& s : p().seqSteps)
                s.store (value);
        }

        BlockResult runBlock (double ppq, bool playing = true)
        {
            host.playHead.set (bpm, ppq, playing);
            return runBlockAsIs();
        }

        BlockResult runBlockAsIs()
        {
            const auto before = p().getHistory().size();
            auto block = host.silentBlock();
            host.process (block);
            return { (int) (p().getHistory().size() - before), p().currentStep.load() };
        }

        // Plays blocks first..last (inclusive) from a host at 120 bpm; returns the blocks that turned.
        std::vector<int> playBlocks (int first, int last)
        {
            std::vector<int> turned;
            for (int k = first; k <= last; ++k)
                if (runBlock (hostPosition (k)).turns > 0)
                    turned.push_back (k);
            return turned;
        }
    };
}

//==============================================================================
TEST (SequencerTurns, TableOfStepValues)
{
    struct Case { int value; CubeMove move; };
    const Case cases[] = {
        { 0, { 0, 1, -1 } },  { 1, { 0, 1, 1 } },    // R, R'
        { 2, { 0, -1, 1 } },  { 3, { 0, -1, -1 } },  // L, L'
        { 4, { 1, 1, -1 } },  { 5, { 1, 1, 1 } },    // U, U'
        { 6, { 1, -1, 1 } },  { 7, { 1, -1, -1 } },  // D, D'
        { 8, { 2, 1, -1 } },  { 9, { 2, 1, 1 } },    // F, F'
        { 10, { 2, -1, 1 } }, { 11, { 2, -1, -1 } }, // B, B'
        { 12, { 0, 0, -1 } }, { 13, { 0, 0, 1 } },  // M, M'
        { 14, { 1, 0, -1 } }, { 15, { 1, 0, 1 } },  // E, E'
        { 16, { 2, 0, -1 } }, { 17, { 2, 0, 1 } },  // S, S'
        { 18, { 2, 0, -1 } }, { 19, { 2, 0, 1 } },  // above 17: the S row, prime when odd
        { 40, { 2, 0, -1 } }, { 41, { 2, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        const auto m = sequencerTurn (c.value);
        EXPECT_EQ (m, c.move) << "value " << c.value << " gave " << m.axis << "/" << m.layer << "/" << m.dir;
        if (c.value < torvelin::numMoveIndices)
        {
            EXPECT_EQ (m, torvelin::moveFromIndex (c.value)) << c.value; // the shared move index
        }
    }
}

TEST (SequencerTurns, StepLengthFollowsTheRateClamped)
{
    struct Case { float rate; double beats; };
    const Case cases[] = { { 0.0f, 1.0 }, { 1.0f, 0.5 }, { 2.0f, 0.25 }, { 1.9f, 0.5 },
                           { -3.0f, 1.0 }, { 7.0f, 0.25 }, { std::nanf (""), 1.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (torvelin::sequencerStepLength (c.rate), c.beats) << c.rate;
}

//==============================================================================
TEST_F (SequencerHost, EighthStepsTurnOnTheBoundaryBlocks)
{
    // Distinct turns per step, so the history tells which step played.
    for (int i = 0; i < 16; ++i)
        p().seqSteps[(size_t) i].store (i);

    // 0.5 beat = 12,000 samples = 25 blocks; boundary 16 (beat 8, block 400) is step 0 again.
    std::vector<int> expectedBlocks;
    for (int j = 0; j <= 16; ++j)
        expectedBlocks.push_back (25 * j);

    std::vector<int> steps;
    std::vector<int> turned;
    for (int k = 0; k <= 410; ++k)
    {
        const auto r = runBlock (hostPosition (k));
        if (r.turns > 0)
        {
            EXPECT_EQ (r.turns, 1) << "block " << k;
            turned.push_back (k);
            steps.push_back (r.step);
        }
        else
        {
            EXPECT_EQ (r.step, (k / 25) % 16) << "block " << k; // shows the last step played
        }
    }

    EXPECT_EQ (turned, expectedBlocks);
    ASSERT_EQ (steps.size(), 17u);
    for (size_t j = 0; j < steps.size(); ++j)
        EXPECT_EQ (steps[j], (int) j % 16);

    const auto& history = p().getHistory();
    ASSERT_EQ (history.size(), 17u);
    for (size_t j = 0; j < history.size(); ++j)
        EXPECT_EQ (history[j], sequencerTurn ((int) j % 16)) << j;

    // Played as the user's own turns would be, flagged as batch turns.
    const auto events = drainEvents (p());
    ASSERT_EQ (events.size(), 17u);
    for (const auto& e : events)
        EXPECT_TRUE (e.batch);
}

TEST_F (SequencerHost, EachRatePlaysItsBoundariesInTheBlockThatHoldsThem)
{
    struct Case { float rate; double stepBeats; };
    for (const auto c : { Case { 0.0f, 1.0 }, Case { 1.0f, 0.5 }, Case { 2.0f, 0.25 } })
    {
        HostHarness h;
        start (h, c.rate);
        for (auto& s : h.processor->seqSteps)
            s.store (0);

        // Boundary j lies at sample j x stepBeats x 24,000; it plays in the block containing it.
        std::vector<int> expected;
        const int lastBlock = 199; // 4 s, 8 beats
        for (int j = 0;; ++j)
        {
            const int block = (int) std::floor (j * c.stepBeats * 24000.0 / blockSize);
            if (block > lastBlock)
                break;
            expected.push_back (block);
        }

        std::vector<int> turned;
        for (int k = 0; k <= lastBlock; ++k)
        {
            h.playHead.set (bpm, hostPosition (k), true);
            const auto before = h.processor->getHistory().size();
            auto block = h.silentBlock();
            h.process (block);
            if (h.processor->getHistory().size() != before)
                turned.push_back (k);
        }
        EXPECT_EQ (turned, expected) << "rate " << c.rate;
    }
}

TEST_F (SequencerHost, SeveralBoundariesInOneChunkPlayInOrder)
{
    setSteps ({ 0, 2, 4, 6, 8, 10, 12, 14 });
    host.setParameter ("seqRate", 2.0f);

    // One block of 24,000 samples at 120 bpm is one beat: four sixteenth steps.
    host.prepare (sampleRate, 24000);
    host.playHead.set (bpm, 0.0, true);
    auto block = host.silentBlock();
    host.process (block);

    const auto& history = p().getHistory();
    ASSERT_EQ (history.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (history[(size_t) i], sequencerTurn (2 * i));
    EXPECT_EQ (p().currentStep.load(), 3);
}

TEST_F (SequencerHost, StepValuesAboveSeventeenPlaySAndSPrime)
{
    setSteps ({ 18, 19 });
    playBlocks (0, 25);

    const auto& history = p().getHistory();
    ASSERT_EQ (history.size(), 2u);
    EXPECT_EQ (history[0], (CubeMove { 2, 0, -1 })); // S
    EXPECT_EQ (history[1], (CubeMove { 2, 0, 1 }));  // S'
}

TEST_F (SequencerHost, RestsMoveTheStepButNeverTurn)
{
    setAllSteps (-1);
    const auto serial = p().getMoveSerial();

    std::vector<int> stepsSeen;
    for (int k = 0; k <= 100; ++k)
    {
        const auto r = runBlock (hostPosition (k));
        EXPECT_EQ (r.turns, 0);
        if (stepsSeen.empty() || stepsSeen.back() != r.step)
            stepsSeen.push_back (r.step);
    }

    EXPECT_EQ (stepsSeen, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (p().getMoveSerial(), serial);
    EXPECT_EQ (p().getCube(), torvelin::CubeState());
}

TEST_F (SequencerHost, AChangedStepTakesEffectAtItsNextBoundary)
{
    setAllSteps (-1);
    playBlocks (0, 30); // steps 0 and 1 played as rests
    p().seqSteps[0].store (4);
    p().seqSteps[2].store (6);
    EXPECT_EQ (playBlocks (31, 60), (std::vector<int> { 50 })); // step 2 at beat 1
    ASSERT_EQ (p().getHistory().size(), 1u);
    EXPECT_EQ (p().getHistory()[0], sequencerTurn (6));
}

//==============================================================================
TEST_F (SequencerHost, StoppedHostTurnsNothingAndForgetsThePosition)
{
    setAllSteps (0);
    EXPECT_EQ (playBlocks (0, 110), (std::vector<int> { 0, 25, 50, 75, 100 })); // boundary 4 at beat 2

    // Stopped: the play head still reports a position, but nothing turns and the step stays lit.
    for (int i = 0; i < 50; ++i)
    {
        const auto r = runBlock (hostPosition (111 + i), false);
        EXPECT_EQ (r.turns, 0);
        EXPECT_EQ (r.step, 4);
    }

    // Restarted half a step before beat 2: without the stop, boundary 4 would not play again
    // (a jump back of one step or less); after it the sequencer aligns afresh and replays it.
    const int restart = 75 + 12; // beat 1.74
    const auto turned = playBlocks (restart, restart + 14);
    EXPECT_EQ (turned, (std::vector<int> { 100 }));
}

TEST_F (SequencerHost, SwitchedOffShowsNoStepAtTheNextChunk)
{
    setAllSteps (0);
    playBlocks (0, 30);
    EXPECT_EQ (p().currentStep.load(), 1);

    host.setParameter ("seqRun", 0.0f);
    const auto r = runBlock (hostPosition (31));
    EXPECT_EQ (r.step, -1);
    EXPECT_EQ (r.turns, 0);
    EXPECT_EQ (playBlocks (32, 80), (std::vector<int> {}));

    // Switched on again mid-step: the next boundary plays, not the one already passed.
    host.setParameter ("seqRun", 1.0f);
    EXPECT_EQ (playBlocks (81, 110), (std::vector<int> { 100 }));
}

//==============================================================================
TEST_F (SequencerHost, HostLoopBackReAlignsOnTheLoopStart)
{
    host.setParameter ("seqRate", 0.0f);
    for (int i = 0; i < 16; ++i)
        p().seqSteps[(size_t) i].store (i);

    playBlocks (0, 399); // beats 0 .. 7.98: boundaries 0..7
    ASSERT_EQ (p().getHistory().size(), 8u);

    // The loop jumps from beat 8 back to beat 4, exactly on a boundary: step 4 plays at once.
    const auto r = runBlock (4.0);
    EXPECT_EQ (r.turns, 1);
    EXPECT_EQ (r.step, 4);
    EXPECT_EQ (p().getHistory().back(), sequencerTurn (4));
}

TEST_F (SequencerHost, HostLoopBackOffTheBoundaryPlaysTheNextOne)
{
    host.setParameter ("seqRate", 0.0f);
    for (int i = 0; i < 16; ++i)
        p().seqSteps[(size_t) i].store (i);

    playBlocks (0, 399);
    std::vector<int> stepsPlayed;
    for (int k = 0; k < 60; ++k)
    {
        const auto r = runBlock (4.01 + k * beatsPerBlock);
        if (r.turns > 0)
            stepsPlayed.push_back (r.step);
        if (k < 49)
        {
            EXPECT_EQ (r.turns, 0) << k;
        }
    }
    EXPECT_EQ (stepsPlayed, (std::vector<int> { 5 }));
}

TEST_F (SequencerHost, JumpBackByAStepOrLessDoesNotReplay)
{
    host.setParameter ("seqRate", 0.0f);
    setAllSteps (0);
    playBlocks (0, 275); // up to beat 5.5: boundaries 0..5 played

    // Back to beat 4.5: boundary 5 is passed again without playing; boundary 6 plays.
    std::vector<double> turnedAt;
    for (int k = 0; k < 80; ++k)
    {
        const double ppq = 4.5 + k * beatsPerBlock;
        if (runBlock (ppq).turns > 0)
            turnedAt.push_back (ppq);
    }
    ASSERT_EQ (turnedAt.size(), 1u);
    EXPECT_NEAR (turnedAt[0], 6.0, 1e-9);
}

TEST_F (SequencerHost, ForwardJumpPlaysOnlyBoundariesInsideTheChunk)
{
    host.setParameter ("seqRate", 0.0f);
    for (int i = 0; i < 16; ++i)
        p().seqSteps[(size_t) i].store (i);

    playBlocks (0, 75); // boundaries 0, 1
    const auto r = runBlock (6.0);
    EXPECT_EQ (r.turns, 1);
    EXPECT_EQ (r.step, 6);

    // A relocation far ahead: the skipped boundaries are not walked one by one (that would stall
    // the audio thread for minutes here).
    const double far = 1.0e12 + 3.0; // 1e12 is a multiple of 16
    const auto rFar = runBlock (far);
    EXPECT_EQ (rFar.turns, 1);
    EXPECT_EQ (rFar.step, 3);
    EXPECT_EQ (p().getHistory().back(), sequencerTurn (3));
}

//==============================================================================
TEST_F (SequencerHost, WithoutAPlayHeadItRunsOnTheTempoParameter)
{
    // 375-sample blocks advance the free position by exactly 1/64 beat at 120 bpm, so the
    // half-beat boundaries fall exactly on every 32nd block start.
    host.prepare (sampleRate, 375);
    setAllSteps (0);
    host.setParameter ("tempo", 120.0f);
    p().setPlayHead (nullptr);

    std::vector<int> turned;
    for (int k = 0; k <= 70; ++k)
        if (runBlockAsIs().turns > 0)
            turned.push_back (k);
    EXPECT_EQ (turned, (std::vector<int> { 0, 32, 64 }));
}

TEST (SequencerStandalone, RunsOnTheBeatWhileTheTransportIsStopped)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    HostHarness h;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (h.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    h.prepare (sampleRate, blockSize);
    h.setParameter ("seqRun", 1.0f);
    h.setParameter ("seqRate", 0.0f);
    h.setParameter ("tempo", 90.0f);
    for (auto& s : h.processor->seqSteps)
        s.store (0);

    // A play head that reports no tempo and a stopped transport: the tempo parameter (90 bpm, a
    // beat every 32,000 samples) and the free position drive it.
    juce::AudioPlayHead::PositionInfo stopped;
    stopped.setIsPlaying (false);
    h.playHead.info = stopped;

    std::vector<int> turned;
    for (int k = 0; k <= 140; ++k)
    {
        const auto before = h.processor->getHistory().size();
        auto block = h.silentBlock();
        h.process (block);
        if (h.processor->getHistory().size() != before)
            turned.push_back (k);
    }
    // Beats at samples 0, 32,000 and 64,000: blocks 0, 66 and 133.
    EXPECT_EQ (turned, (std::vector<int> { 0, 66, 133 }));
}

TEST_F (SequencerHost, PrepareReAlignsOnTheNextChunk)
{
    setAllSteps (0);
    playBlocks (0, 30); // boundaries 0, 1

    // Re-prepared and the host restarted a little before the last boundary played: that boundary
    // plays again, as after any fresh start.
    host.prepare (sampleRate, blockSize);
    EXPECT_EQ (playBlocks (20, 30), (std::vector<int> { 25 }));
}

TEST_F (SequencerHost, TurningOnTheBeatNeverAllocates)
{
    host.setParameter ("seqRate", 2.0f);
    for (int i = 0; i < 16; ++i)
        p().seqSteps[(size_t) i].store (i % 3 == 2 ? -1 : i);

    runBlock (hostPosition (0));
    int turns = 0;
    for (int k = 1; k <= 200; ++k)
    {
        host.playHead.set (bpm, hostPosition (k), true);
        auto block = host.silentBlock();
        const auto before = p().getHistory().size();
        {
            torvelin::test::AllocationGuard guard;
            host.process (block);
            ASSERT_TRUE (guard.clean()) << "block " << k;
        }
        turns += (int) (p().getHistory().size() - before);
    }
    EXPECT_EQ (turns, 11); // boundaries 1..16 of four beats, less the five rests
}

//==============================================================================
// Free-running (no play head) at 48 kHz with 480-sample blocks, 1/8 steps: each boundary plays in
// the block that holds it, also when rounding of the free position puts it a hair before a block
// edge (120 bpm: every boundary sits exactly on an edge). Boundary k lies at sample
// k x 1,440,000 / bpm, so in block floor (k x 3000 / bpm).
TEST_F (SequencerHost, FreeRunningBoundariesPlayInTheBlockThatHoldsThemOnce)
{
    for (const int tempo : { 120, 140 })
    {
        HostHarness h;
        start (h, 1.0f);
        h.setParameter ("tempo", (float) tempo);
        h.processor->setPlayHead (nullptr);
        for (auto& s : h.processor->seqSteps)
            s.store (0);

        std::vector<int> expected;
        for (int k = 0; k * 3000 / tempo <= 300; ++k)
            expected.push_back (k * 3000 / tempo);

        std::vector<int> turned;
        for (int b = 0; b <= 300; ++b)
        {
            const auto before = h.processor->getHistory().size();
            auto block = h.silentBlock();
            h.process (block);
            const auto turns = h.processor->getHistory().size() - before;
            EXPECT_LE (turns, 1u) << tempo << " bpm, block " << b;
            if (turns > 0)
                turned.push_back (b);
        }
        EXPECT_EQ (turned, expected) << tempo << " bpm";
        if (tempo == 140)
        {
            EXPECT_EQ (std::vector<int> (turned.begin(), turned.begin() + 4), (std::vector<int> { 0, 21, 42, 64 }));
            EXPECT_NE (std::find (turned.begin(), turned.end(), 150), turned.end());
            EXPECT_NE (std::find (turned.begin(), turned.end(), 300), turned.end());
        }
    }
}

// A pattern of 14 turns in 16 steps never meets the history's loop checkpoints in step: at 1/16 and
// 999 bpm, turns past the history's reserved room must neither grow it (which would allocate on the
// audio thread) nor lose the newest turns for undo.
TEST_F (SequencerHost, AFourteenTurnPatternRunsForThirtyThousandTurnsWithoutAllocating)
{
    host.prepare (sampleRate, 2048);
    host.setParameter ("seqRate", 2.0f);
    setSteps ({ 0, 2, 4, 1, 3, 5, 0, 2, 4, 1, 3, 5, 6, 8, -1, -1 });
    const auto capacity = p().getHistory().capacity();
    ASSERT_GE (capacity, (size_t) TorvelinProcessor::historyCapacity);

    const double fastBpm = 999.0;
    const double beatsPerBlock = 2048.0 / sampleRate * fastBpm / 60.0;
    double ppq = 0.0;
    uint32_t serialBefore = p().getMoveSerial();
    size_t longest = 0;

    auto block = host.silentBlock (2048);
    const auto turns = (uint32_t) TorvelinProcessor::historyCapacity + 30000u;
    for (int k = 0; p().getMoveSerial() - serialBefore < turns; ++k, ppq += beatsPerBlock)
    {
        host.playHead.set (fastBpm, ppq, true);
        block.clear();
        {
            torvelin::test::AllocationGuard guard;
            host.process (block);
            ASSERT_TRUE (guard.clean()) << "block " << k << ", history " << p().getHistory().size();
        }
        longest = std::max (longest, p().getHistory().size());
        if (k % 64 == 0)
            drainEvents (p()); // the editor reads the turn events meanwhile
    }

    EXPECT_LE (longest, (size_t) TorvelinProcessor::historyCapacity);
    EXPECT_EQ (p().getHistory().capacity(), capacity);

    // Undo still walks back through recent turns: the history ends in a run of the pattern's turns
    // in their cyclic order.
    const auto& history = p().getHistory();
    ASSERT_GE (history.size(), 28u);
    const int pattern[14] = { 0, 2, 4, 1, 3, 5, 0, 2, 4, 1, 3, 5, 6, 8 };
    bool matchesARotation = false;
    for (int r = 0; r < 14 && ! matchesARotation; ++r)
    {
        bool all = true;
        for (int i = 0; i < 28 && all; ++i)
            all = history[history.size() - 28 + (size_t) i] == sequencerTurn (pattern[(r + i) % 14]);
        matchesARotation = all;
    }
    EXPECT_TRUE (matchesARotation);
}
