/*
 * Checks what loading a preset does to the processor and that capturing gives back an equivalent
 * preset. Loading parses the moves text and replays it from a solved cube, parses the sequencer
 * text into sixteen steps, sets the preset's parameters and derives the drum flag and vocal chain
 * from category and mode. Capturing runs the other way, from history, steps and parameters to
 * text. Empty sequencer and rack texts mean "leave alone", while an empty moves text means a
 * solved cube. Most tests first put the processor into a different state, so that a load which
 * does nothing cannot pass.
 */
#include "processor/ParameterSet.h"
#include "processor/PresetData.h"
#include "support/CubePositions.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using torvelin::categoryGroup;
using torvelin::CubeMove;
using torvelin::CubeState;
using torvelin::moveFromIndex;
using torvelin::PresetData;
using torvelin::test::cubeAfter;
using torvelin::test::drainEvents;
using torvelin::test::HostHarness;
using Command = TorvelinProcessor::CubeCommand;
using Event = TorvelinProcessor::CubeEvent;

namespace
{
    std::vector<CubeMove> movesOf (std::initializer_list<int> indices)
    {
        std::vector<CubeMove> moves;
        for (int i : indices)
            moves.push_back (moveFromIndex (i));
        return moves;
    }

    // The steps are atomics, so they are loaded one by one into plain integers that can be
    // compared and printed as a whole.
    std::vector<int> steps (const TorvelinProcessor& p)
    {
        std::vector<int> s;
        for (const auto& step : p.seqSteps)
            s.push_back (step.load());
        return s;
    }

    // The first sixteen steps named, the rest rests.
    std::vector<int> stepsOf (std::initializer_list<int> first)
    {
        std::vector<int> s (first);
        // -1 is a rest. The resize fixes the length at 16, the number of steps the processor
        // holds.
        s.resize (16, -1);
        return s;
    }

    // Fields not listed here keep the defaults of PresetData: sequencer off, empty sequence, vocal
    // and rack texts, and mix at 100.
    PresetData record (const char* name, const char* category, const char* moves, float intensity, int fxMode)
    {
        PresetData r;
        r.name = name;
        r.category = category;
        r.moves = moves;
        r.intensity = intensity;
        r.fxMode = fxMode;
        return r;
    }

    // The sample preset with a running sequencer. Its text fills all sixteen steps, with turns at
    // steps 0, 4, 8 and 12 and rests between them.
    PresetData sexyMove()
    {
        auto r = record ("Sexy Move", "MOVES BY ITSELF", "12 8", 59, 0);
        r.seqRun = true;
        r.seqRate = 1;
        r.seq = "R . . . U . . . R' . . . U' . . .";
        return r;
    }

    // Reads the raw parameter value directly, for tests that use a bare processor without the host
    // harness.
    float param (TorvelinProcessor& p, const juce::String& id) { return p.rawParameter (id)->load(); }
}

//==============================================================================
TEST (CategoryGroup, EveryNameOfTheTableAndBothRules)
{
    // The number is the group index, and -1 means the category belongs to no group. A rule can win
    // over a table name contained in the text: "MAKE IT PUMP" is 4, but with the vocal-chain
    // suffix or the "VOX " prefix it is 6.
    const std::pair<const char*, int> cases[] = {
        { "MAKE IT DUSTY", 0 }, { "PUT IT ON VINYL", 0 }, { "THROUGH THE RADIO", 0 }, { "LATE NIGHT", 0 },
        { "HALF-TIME IT", 0 }, { "WASH IT OUT", 0 },
        { "MOVES BY ITSELF", 1 }, { "SWIRL IT", 1 }, { "SWELL INTO IT", 1 }, { "BLUR IT OUT", 1 },
        { "BOUNCE IT AROUND", 1 },
        { "ECHO THROWS", 2 }, { "DARK SPACE", 2 }, { "SHIMMER IT", 2 }, { "RING IT OUT", 2 },
        { "GLITCH IT", 3 }, { "CHOP THE BREAK", 3 }, { "CHOP IT UP", 3 }, { "TAPE STOPS", 3 }, { "TIME TRICKS", 3 },
        { "FILTER SWEEPS", 3 },
        { "THROW ON DRUM BUS", 4 }, { "MAKE IT PUNCH", 4 }, { "MAKE IT PUMP", 4 }, { "80S GATED", 4 },
        { "THROW ON HATS", 4 },
        { "THROW ON 808 + BASS", 5 }, { "ADD SUB", 5 }, { "MAKE IT DIRTY", 5 }, { "GOOD FOR MIDS", 5 },
        { "ON VOCALS", 6 }, { "ADD HARMONY", 6 }, { "ROBOT VOICE", 6 }, { "CLOUD VOCAL CHOPS", 6 },
        { "THROW ON GUITAR", 7 },

        // The two rules: a vocal-chain suffix, a "VOX " prefix.
        { "RAP VOCAL CHAIN", 6 }, { "AFRO & LATIN VOCAL CHAIN", 6 }, { "VOCAL CHAIN", 6 }, { "VOX ", 6 },
        { "VOX MAKE IT PUMP", 6 }, { "VOX anything at all", 6 }, { "MAKE IT PUMP VOCAL CHAIN", 6 },
        { "VOCAL CHAIN ", -1 }, { "rap vocal chain", -1 }, { "VOX", -1 }, { "vox x", -1 }, { "VOXEL", -1 },

        // Exact and case-sensitive: no folding, no trimming.
        { "make it pump", -1 }, { "Make It Pump", -1 }, { " MAKE IT PUMP", -1 }, { "MAKE IT PUMP ", -1 },
        { "MY PRESETS", -1 }, { "", -1 }, { "808", -1 },
    };

    for (const auto& [text, group] : cases)
        EXPECT_EQ (categoryGroup (text), group) << '"' << text << '"';
}

//==============================================================================
TEST (LoadPreset, MovesAreReplayedFromTheSolvedCube)
{
    struct Case
    {
        const char* moves;
        std::vector<CubeMove> expected;
    };

    const Case cases[] = {
        { "", {} },
        { "0 1  17", movesOf ({ 0, 1, 17 }) },            // the empty token between two blanks is skipped
        { "  5 1  ", movesOf ({ 5, 1 }) },
        { "-1 x 24 25", movesOf ({ 0, 0, 16, 17 }) },    // below 0 and no number: R; above 17: S by parity
        { "4 9 7 10 17 4 3 1 3", movesOf ({ 4, 9, 7, 10, 17, 4, 3, 1, 3 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("moves: \"") + c.moves + "\"");
        TorvelinProcessor p;
        p.handleCommand (Command::move (moveFromIndex (6))); // a previous position, to be replaced

        p.loadPreset (record ("P", "ECHO THROWS", c.moves, 40, 0));

        // The history holds the preset's moves alone, so the turn made before loading is gone from
        // it. The cube is compared separately, because a replay that started from the old position
        // would give the right history with a wrong cube.
        EXPECT_EQ (p.getHistory(), c.expected);
        EXPECT_EQ (p.getCube(), cubeAfter (c.expected));
    }
}

TEST (LoadPreset, SequencerTokens)
{
    struct Case
    {
        const char* seq;
        std::vector<int> expected;
    };

    // Unprimed turns have even indices and a prime adds one: R is 0 and R' is 1, U is 4 and U' is
    // 5. The letter must come first and in upper case, a digit after it is ignored, and the prime
    // may stand before or after that digit. Other text is a rest. Tokens past the sixteenth are
    // dropped, so the last case stops at 15.
    const Case cases[] = {
        { "R . U' R2 x", stepsOf ({ 0, -1, 5, 0, -1 }) },
        { "U\xe2\x80\xb2", stepsOf ({ 4 }) },               // U+2032 is a prime sign, not an apostrophe
        { "-1 24 -5 17 0", stepsOf ({ -1, 24, -5, 17, 0 }) }, // integers are stored as they are
        { "R  U", stepsOf ({ 0, -1, 4 }) },                  // consecutive blanks give a rest
        { "L' D F' B M E' S S' 'R r", stepsOf ({ 3, 6, 9, 10, 12, 15, 16, 17, -1, -1 }) },
        { "R'2 U2' x'", stepsOf ({ 1, 5, -1 }) },
        { "R . . . U . . . R' . . . U' . . .", stepsOf ({ 0, -1, -1, -1, 4, -1, -1, -1, 1, -1, -1, -1, 5 }) },
        { "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", stepsOf ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("seq: \"") + c.seq + "\"");
        TorvelinProcessor p;
        for (auto& step : p.seqSteps)
            step.store (7); // every step a move, so a step the text does not reach must turn into a rest

        auto r = sexyMove();
        // Decoded as UTF-8 so that the prime sign arrives as one character.
        r.seq = juce::String::fromUTF8 (c.seq);
        p.loadPreset (r);

        EXPECT_EQ (steps (p), c.expected);
    }
}

TEST (LoadPreset, EmptySequenceLeavesTheStepsAlone)
{
    TorvelinProcessor p;
    p.loadPreset (sexyMove());
    const auto before = steps (p);
    // Makes sure the sequence really was loaded. Otherwise the comparison below could pass on
    // sixteen untouched rests.
    ASSERT_EQ (before[4], 4);

    p.loadPreset (record ("Ping Pong Perm", "ECHO THROWS", "16 9", 40, 0));
    EXPECT_EQ (steps (p), before);
    EXPECT_EQ (param (p, torvelin::ParamIds::seqRun), 0.0f); // but the sequencer is switched off
}

TEST (LoadPreset, SetsTheRecordsParametersSnappedAndLeavesTheOthers)
{
    HostHarness h;
    auto& p = *h.processor;
    // These two get values of their own first, so a load that reset them would be noticed at the
    // end.
    h.setParameter (torvelin::ParamIds::out, -6.0f);
    h.setParameter (torvelin::ParamIds::transpose, 3.0f);

    auto r = sexyMove();
    // Differs from the rate of 1 in the sample preset, so the value checked below comes from this
    // record.
    r.seqRate = 2;
    p.loadPreset (r);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::intensity), 59.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::mix), 100.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::fxMode), 0.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::seqRun), 1.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::seqRate), 2.0f);

    // Out-of-range and between-step values are clamped and snapped by the parameters.
    PresetData wild;
    // Each value breaks a different rule: 150 is cut to 100, 42.4 snaps to the whole step 42, mode
    // 12 is cut to 8 and rate -3 is raised to 0. The sequencer, switched on by the load before,
    // goes off because this record leaves it at its default.
    wild.intensity = 150.0f;
    wild.mix = 42.4f;
    wild.fxMode = 12;
    wild.seqRate = -3;
    p.loadPreset (wild);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::intensity), 100.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::mix), 42.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::fxMode), 8.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::seqRate), 0.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::seqRun), 0.0f);

    // A preset carries no output, transpose or tempo.
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::out), -6.0f);
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::transpose), 3.0f);
    // The tempo was not touched by the test, so this is the value the processor starts with.
    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::tempo), 140.0f);
}

TEST (LoadPreset, SideEffectsOnTheProcessor)
{
    TorvelinProcessor p;
    p.handleCommand (Command::move (moveFromIndex (4)));
    p.handleCommand (Command::move (moveFromIndex (2)));
    // The snapshot is published and the event queue emptied before the reference values are taken.
    // Without that, the two turns above would be counted as events of the load.
    p.publishSnapshot();
    drainEvents (p);
    const auto historyBefore = p.getHistory();
    const auto serialBefore = p.getMoveSerial();
    const int counterBefore = p.changeCounter.load();
    // Copied into a string so that the later comparison is by text and independent of the next
    // snapshot.
    const auto lastMoveBefore = std::string (p.getSnapshot().lastMove);

    p.loadPreset (record ("Void Hall", "DARK SPACE", "14 1 5 10 8 11", 62, 0));

    EXPECT_EQ (drainEvents (p).size(), 0u);                  // a replay queues no turn events
    EXPECT_EQ (p.getMoveSerial(), serialBefore + 1u);  // one serial for the whole preset
    EXPECT_EQ (p.changeCounter.load(), counterBefore + 1);
    EXPECT_EQ (p.getPresetName(), "Void Hall");
    EXPECT_FALSE (p.isSuspended());

    const auto expected = movesOf ({ 14, 1, 5, 10, 8, 11 });
    // The jump tells a reader how to get from the old position to the new one without single turn
    // events: the history before, the history after, and that the new one starts from solved.
    // Taking it clears it.
    const auto jump = p.takePresetJump();
    ASSERT_TRUE (jump.has_value());
    EXPECT_EQ (jump->before, historyBefore);
    EXPECT_EQ (jump->after, expected);
    EXPECT_TRUE (jump->fromSolved);
    EXPECT_FALSE (p.takePresetJump().has_value()); // taken once

    // The test does not publish again after the load, so the load itself must have brought the
    // snapshot up to date.
    const auto snap = p.getSnapshot();
    EXPECT_EQ (snap.cube, cubeAfter (expected));
    EXPECT_EQ (snap.serial, p.getMoveSerial());
    EXPECT_EQ (snap.historyLength, 6);
    EXPECT_EQ (std::string (snap.lastMove), lastMoveBefore); // the replay made no turn of its own
}

TEST (LoadPreset, UndoWalksBackThroughThePresetsTurns)
{
    TorvelinProcessor p;
    p.handleCommand (Command::move (moveFromIndex (6)));
    p.loadPreset (record ("P", "GLITCH IT", "4 9 7", 40, 1));

    p.handleCommand (Command::ofType (torvelin::cmdUndo));
    // A replayed turn can be undone like one made by hand: "4 9 7" loses its last turn and leaves
    // 4 and 9.
    EXPECT_EQ (p.getCube(), cubeAfter (movesOf ({ 4, 9 })));
    EXPECT_EQ (p.getHistory(), movesOf ({ 4, 9 }));

    // Two turns are left for three undos. The third finds an empty history and must do nothing,
    // and turn 6 from before the load does not come back.
    p.handleCommand (Command::ofType (torvelin::cmdUndo));
    p.handleCommand (Command::ofType (torvelin::cmdUndo));
    p.handleCommand (Command::ofType (torvelin::cmdUndo)); // the turn before the preset is gone
    EXPECT_EQ (p.getCube(), CubeState());
    EXPECT_TRUE (p.getHistory().empty());
}

TEST (LoadPreset, DrumFlagFollowsTheCategory)
{
    // The flag is true for categories of group 4 and false for others, including a category that
    // belongs to no group. The expected value alternates, so each load has to change the flag and
    // a stale one fails.
    TorvelinProcessor p;
    p.loadPreset (record ("Ducked Turn", "MAKE IT PUMP", "0 11 15", 63, 8));
    EXPECT_TRUE (p.drumPreset.load());
    p.loadPreset (record ("Fat Corner", "THROW ON 808 + BASS", "8 11", 71, 4));
    EXPECT_FALSE (p.drumPreset.load());
    p.loadPreset (record ("Air Algo", "THROW ON HATS", "9 15 0 11", 65, 4));
    EXPECT_TRUE (p.drumPreset.load());
    p.loadPreset (record ("Mine", "MY PRESETS", "1", 50, 4));
    EXPECT_FALSE (p.drumPreset.load());
}

TEST (LoadPreset, VocalChainOnlyInVocalChainMode)
{
    TorvelinProcessor p;
    const auto defaultSpec = torvelin::vox::defaultVocalChainSpec();
    // Cleared first, so that a set flag further down can only come from a load.
    p.voxParamsPending.store (false);

    auto r = record ("Deep Voice", "ON VOCALS", "8 6 11", 62, 3);
    r.vox = "hpf=80;speed=3";
    p.loadPreset (r);
    EXPECT_EQ (p.vocalChainText, defaultSpec);
    EXPECT_FALSE (p.voxParamsPending.load());

    // Mode 7 is the vocal chain. The same record that was ignored in mode 3 now stores its text
    // and leaves the parsed values pending.
    r.fxMode = 7;
    p.loadPreset (r);
    EXPECT_EQ (p.vocalChainText, "hpf=80;speed=3");
    EXPECT_TRUE (p.voxParamsPending.load());
    EXPECT_EQ (p.pendingVoxParams.hpf, 80.0f);
    EXPECT_EQ (p.pendingVoxParams.speed, 3.0f);

    // In mode 7 an empty text selects the default chain instead of keeping the previous one,
    // unlike the sequencer and rack texts.
    r.vox = {};
    p.loadPreset (r);
    EXPECT_EQ (p.vocalChainText, defaultSpec);
    EXPECT_EQ (p.pendingVoxParams.eq.size(), 9);
}

TEST (LoadPreset, EmptyRackLeavesTheRackParametersAlone)
{
    HostHarness h;
    auto& p = *h.processor;
    const auto gain = torvelin::bandParamId (3, 3);
    h.setParameter (torvelin::ParamIds::rackOn, 1.0f);
    p.setParameterPlain (gain, 4.5f);
    p.setParameterPlain (torvelin::ParamIds::compAmt, 30.0f);
    // The reference values are read back after setting, so any snapping by the parameters is
    // already in them and exact comparison holds.
    const float gainBefore = param (p, gain);
    const float compBefore = param (p, torvelin::ParamIds::compAmt);

    p.loadPreset (sexyMove());

    EXPECT_EQ (h.parameterValue (torvelin::ParamIds::rackOn), 1.0f);
    EXPECT_EQ (param (p, gain), gainBefore);
    EXPECT_EQ (param (p, torvelin::ParamIds::compAmt), compBefore);
}

TEST (LoadPreset, WhileTheAudioRuns)
{
    HostHarness h;
    h.prepare();
    h.processSilence (4);

    h.processor->loadPreset (record ("Torvelin Max", "GLITCH IT", "16 14", 48, 1));
    // The applied mode is checked after more audio has been processed, since it reports what the
    // processing uses and not just the parameter value.
    h.processSilence (4);

    EXPECT_EQ (h.processor->getHistory(), movesOf ({ 16, 14 }));
    EXPECT_EQ (h.processor->getAppliedFxMode(), 1);
    EXPECT_FALSE (h.processor->isSuspended());
}

//==============================================================================
TEST (CapturePreset, GivesBackWhatWasLoaded)
{
    // Has no moves, so its cube stays solved, and it is the one record in mode 7, where the vocal
    // text is expected back.
    auto vocal = record ("Clean Pop Lead", "POP VOCAL CHAIN", "", 50, 7);
    vocal.vox = "tune=1;speed=12;hpf=110;slaps=60:0.1:0";

    auto sledge = record ("Sledgehammer", "MOVES BY ITSELF", "8 2 10 16", 53, 0);
    sledge.seqRun = true;
    sledge.seqRate = 2;
    sledge.seq = "R' . . F . . R . . . F' . . . . .";

    const PresetData records[] = {
        sexyMove(),
        sledge,
        record ("Cubie Tape", "MAKE IT DUSTY", "5 1", 45, 0),
        record ("Smoke Spin", "LATE NIGHT", "13 3 7 4 0 7", 67, 2),
        record ("Choir Turn", "ADD HARMONY", "17 15 4", 53, 8),
        vocal,
    };

    for (const auto& r : records)
    {
        SCOPED_TRACE (r.name.toStdString());
        TorvelinProcessor p;
        p.loadPreset (r);
        const auto c = p.capturePreset ("Mine");

        // Name and category do not come from the loaded record: the name is the argument and the
        // category is fixed. The text fields are compared exactly, so the captured moves must use
        // single blanks.
        EXPECT_EQ (c.name, "Mine");
        EXPECT_EQ (c.category, "MY PRESETS");
        EXPECT_EQ (c.moves, r.moves);
        EXPECT_EQ (c.intensity, r.intensity);
        EXPECT_EQ (c.mix, r.mix);
        EXPECT_EQ (c.fxMode, r.fxMode);
        EXPECT_EQ (c.seqRun, r.seqRun);
        EXPECT_EQ (c.seqRate, r.seqRate);
        EXPECT_EQ (c.pack, 0);
        EXPECT_TRUE (c.rack.isEmpty());
        // Outside mode 7 the capture leaves the vocal text empty, even though the processor still
        // holds a default chain.
        EXPECT_EQ (c.vox, r.fxMode == 7 ? r.vox : juce::String());

        // Steps are captured as integers, so "R" comes back as "0" and the text cannot be compared
        // with the record. Exactly sixteen tokens also rules out a trailing blank, which would add
        // an empty one.
        const auto tokens = juce::StringArray::fromTokens (c.seq, " ", "");
        ASSERT_EQ (tokens.size(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (tokens[i], juce::String (p.seqSteps[(size_t) i].load()));

        // Loading the capture into a fresh processor rebuilds the same sound.
        TorvelinProcessor q;
        q.loadPreset (c);
        EXPECT_EQ (q.getCube(), p.getCube());
        EXPECT_EQ (q.getHistory(), p.getHistory());
        // This works because the sequencer parser accepts integers as well as turn names, so both
        // spellings lead to the same steps.
        EXPECT_EQ (steps (q), steps (p));
        EXPECT_EQ (q.vocalChainText, p.vocalChainText);
    }
}

TEST (CapturePreset, StepsAsIntegersAndMovesWithoutTrailingBlank)
{
    TorvelinProcessor p;
    // An untouched processor gives an empty moves text but sixteen written rests. Loading this
    // capture therefore clears the steps, while a record with an empty sequence would keep them.
    auto c = p.capturePreset ("Fresh");
    EXPECT_EQ (c.moves, "");
    EXPECT_EQ (c.seq, "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ (c.intensity, 35.0f);
    EXPECT_EQ (c.vox, "");

    p.loadPreset (sexyMove());
    // A turn made after loading is appended to the preset's own moves, giving "12 8 3", and leaves
    // the sequencer steps as they were.
    p.handleCommand (Command::move (moveFromIndex (3)));
    c = p.capturePreset ("After a turn");
    EXPECT_EQ (c.moves, "12 8 3");
    EXPECT_EQ (c.seq, "0 -1 -1 -1 4 -1 -1 -1 1 -1 -1 -1 5 -1 -1 -1");
}
