#include "support/CubePositions.h"
#include "support/HostHarness.h"
#include "support/TempDataFolder.h"

#include "processor/SoundMapper.h"
#include "processor/TextNumbers.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using torvelin::CubeState;
using torvelin::moveFromIndex;
using torvelin::test::positionCode;
using Command = TorvelinProcessor::CubeCommand;

namespace
{
    juce::MemoryBlock stateOf (TorvelinProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (TorvelinProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock stateWith (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Random quarter turns of any layer (move indices), never undoing the last one, so the history
    // does not fold.
    std::vector<int> randomTurns (int count, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<int> turns;
        int last = -1;
        for (int i = 0; i < count; ++i)
        {
            int index = random.nextInt (18);
            if (last >= 0 && index == (last ^ 1))
                index = last;
            turns.push_back (index);
            last = index;
        }
        return turns;
    }

    void turnAtRandom (TorvelinProcessor& p, int count, juce::int64 seed)
    {
        for (int index : randomTurns (count, seed))
            p.handleCommand (Command::move (moveFromIndex (index)));
    }

    CubeState afterUndoingAll (TorvelinProcessor& p)
    {
        while (! p.getHistory().empty())
            p.handleCommand (Command::ofType (torvelin::cmdUndo));
        return p.getCube();
    }
}

//==============================================================================
TEST (SessionRestore, SeventyThousandTurnsRestoreTheSamePosition)
{
    TorvelinProcessor a;
    turnAtRandom (a, 70000, 38);
    ASSERT_LT (a.getHistory().size(), 70000u); // the oldest turns were dropped
    ASSERT_NE (a.getHistoryStart(), CubeState());

    const auto blob = stateOf (a);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasAttribute ("movesStart"));

    TorvelinProcessor b;
    restore (b, blob);
    EXPECT_EQ (positionCode (b.getCube()), positionCode (a.getCube()));
    EXPECT_EQ (b.getCube(), a.getCube());
    EXPECT_EQ (b.getHistory().size(), a.getHistory().size());
    EXPECT_EQ (b.getHistory(), a.getHistory());
    EXPECT_STREQ (b.getSnapshot().cubeFx.positionCode, torvelin::mapCubeFx (a.getCube()).positionCode);

    // UNDO still stops at the oldest kept turn, the same position in both.
    EXPECT_EQ (afterUndoingAll (b), a.getHistoryStart());
    EXPECT_EQ (afterUndoingAll (a), b.getCube());
}

TEST (SessionRestore, ACapturedPresetOfALongSessionLoadsTheSamePosition)
{
    TorvelinProcessor a;
    turnAtRandom (a, 70000, 7);
    const auto preset = a.capturePreset ("LONG");
    EXPECT_TRUE (preset.movesStart.isNotEmpty());

    TorvelinProcessor b;
    b.handleCommand (Command::move (moveFromIndex (3)));
    b.loadPreset (preset);
    EXPECT_EQ (b.getCube(), a.getCube());
    EXPECT_EQ (b.getHistory().size(), a.getHistory().size());

    // The editor cannot replay such a jump from solved, so it takes the position over at once.
    const auto jump = b.takePresetJump();
    ASSERT_TRUE (jump.has_value());
    EXPECT_FALSE (jump->fromSolved);

    // And through the user preset file.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torvelin-long-" + juce::Uuid().toString() + ".torvelin");
    ASSERT_TRUE (torvelin::writePresetFile (preset, "MY PRESETS", false, file));
    const auto read = torvelin::readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    file.deleteFile();
    TorvelinProcessor c;
    c.loadPreset (*read);
    EXPECT_EQ (c.getCube(), a.getCube());
}

TEST (SessionRestore, ShortSessionsWriteNoStart)
{
    TorvelinProcessor p;
    turnAtRandom (p, 500, 1);
    const auto blob = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("movesStart"));
    EXPECT_TRUE (p.capturePreset ("SHORT").movesStart.isEmpty());
}

TEST (SessionRestore, AStateOfTheEarlierFormatRestoresAsItAlwaysHas)
{
    // Written by the build before the history's start was saved: the moves replay from solved.
    juce::MemoryBlock blob;
    ASSERT_TRUE (juce::File (TORVELIN_SOURCE_DIR "/tests/fixtures/state-before-history-start.bin").loadFileAsData (blob));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_FALSE (xml->hasAttribute ("movesStart"));

    std::vector<int> indices;
    for (const auto& token : juce::StringArray::fromTokens (xml->getStringAttribute ("moves"), " ", ""))
        indices.push_back (token.getIntValue());
    ASSERT_EQ (indices.size(), 40u);

    TorvelinProcessor p;
    turnAtRandom (p, 70000, 5); // a long session before: its start must not linger
    restore (p, blob);
    EXPECT_EQ (p.getCube(), torvelin::test::cubeAfter (indices));
    EXPECT_EQ (p.getHistory().size(), 40u);
    EXPECT_EQ (p.getHistoryStart(), CubeState());
    EXPECT_EQ (p.getPresetName(), "Void Hall");
    EXPECT_EQ (p.seqSteps[5].load(), 11);
    EXPECT_FLOAT_EQ (p.rawParameter ("intensity")->load(), 61.0f);

    // Saved again, it is the same state.
    juce::MemoryBlock again;
    p.getStateInformation (again);
    EXPECT_EQ (again, blob);
}

TEST (SessionRestore, AStartThatIsNoPositionReadsAsSolved)
{
    int solved[54], valid[54];
    torvelin::stickerFacelets (CubeState(), solved);
    const auto turned = torvelin::test::cubeAfter ({ 0, 2, 5, 13 });
    torvelin::stickerFacelets (turned, valid);

    auto textOf = [] (const int* f, int n) {
        juce::StringArray t;
        for (int i = 0; i < n; ++i)
            t.add (juce::String (f[i]));
        return t.joinIntoString (" ");
    };
    const auto good = textOf (valid, 54);
    EXPECT_EQ (TorvelinProcessor::historyStartFromText (good), turned);
    EXPECT_EQ (TorvelinProcessor::historyStartText (turned), good);

    int twice[54], wrongKind[54], outside[54];
    std::copy (valid, valid + 54, twice);
    twice[1] = twice[0];
    std::copy (solved, solved + 54, wrongKind);
    std::swap (wrongKind[4], wrongKind[0]); // a centre sticker on a corner
    std::copy (valid, valid + 54, outside);
    outside[7] = 54;

    struct Case { const char* what; juce::String text; };
    const Case cases[] = {
        { "empty", "" },
        { "53 numbers", textOf (valid, 53) },
        { "55 numbers", good + " 1" },
        { "a facelet twice", textOf (twice, 54) },
        { "a centre on a corner", textOf (wrongKind, 54) },
        { "beyond the facelets", textOf (outside, 54) },
        { "a long digit run", good.replaceFirstOccurrenceOf (juce::String (valid[0]), "4294967296" + juce::String (valid[0])) },
        { "words", good.replace ("1", "x") },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (TorvelinProcessor::historyStartFromText (c.text), CubeState()) << c.what;

        // In a state: the moves replay from solved.
        juce::XmlElement xml ("PARAMS");
        xml.setAttribute ("moves", "0 2");
        xml.setAttribute ("movesStart", c.text);
        TorvelinProcessor p;
        restore (p, stateWith (xml));
        EXPECT_EQ (p.getCube(), torvelin::test::cubeAfter ({ 0, 2 })) << c.what;
    }
}

TEST (SessionRestore, AHistoryThatFoldsBackAfterDroppedTurnsStillRestoresItsPosition)
{
    // 70,000 turns, then every one turned back, newest first: the checkpoints fold the history
    // away on the way (positions met before, the solved cube at the end), and at every stage the
    // start and the kept turns must still give the cube.
    TorvelinProcessor p;
    const auto all = randomTurns (70000, 11);
    turnAtRandom (p, 70000, 11);
    ASSERT_NE (p.getHistoryStart(), CubeState());

    auto replayed = [&p] {
        CubeState c = p.getHistoryStart();
        for (const auto& m : p.getHistory())
            c.applyMove (m);
        return c;
    };
    int k = 0;
    for (auto it = all.rbegin(); it != all.rend(); ++it, ++k)
    {
        p.handleCommand (Command::move (moveFromIndex (*it ^ 1)));
        if (k % 997 == 0)
            ASSERT_EQ (replayed(), p.getCube()) << "after " << k << " turns back";
    }
    ASSERT_EQ (p.getCube(), CubeState());
    EXPECT_EQ (replayed(), p.getCube());

    TorvelinProcessor q;
    restore (q, stateOf (p));
    EXPECT_EQ (q.getCube(), CubeState());
    EXPECT_EQ (q.getHistory().size(), p.getHistory().size());
}

TEST (SessionRestore, StartAndKeptTurnsGiveTheCubeThroughDropsUndosAndRestores)
{
    // Long runs of turns with long runs of UNDO between them, so that drops meet a start ahead that
    // undo cut back, and a restored full history that drops at its next turns.
    TorvelinProcessor p;
    auto replayed = [] (const TorvelinProcessor& q) {
        CubeState c = q.getHistoryStart();
        for (const auto& m : q.getHistory())
            c.applyMove (m);
        return c;
    };
    juce::Random random (53);
    int drops = 0;
    const int runs[][2] = { { 70000, 60000 }, { 60000, 100 }, { 20000, 0 }, { 30000, 20000 }, { 50000, 0 } };
    for (const auto& run : runs)
    {
        for (int i = 0; i < run[0]; ++i)
        {
            const auto before = p.getHistory().size();
            p.handleCommand (Command::move (moveFromIndex (random.nextInt (12))));
            if (p.getHistory().size() < before)
                ++drops;
        }
        ASSERT_EQ (replayed (p), p.getCube());
        for (int i = 0; i < run[1] && ! p.getHistory().empty(); ++i)
            p.handleCommand (Command::ofType (torvelin::cmdUndo));
        ASSERT_EQ (replayed (p), p.getCube());
    }
    EXPECT_GE (drops, 3);

    // A restored full history, turned on past its next drop.
    TorvelinProcessor q;
    restore (q, stateOf (p));
    ASSERT_EQ (q.getCube(), p.getCube());
    for (int i = 0; i < 20000; ++i)
    {
        const auto m = moveFromIndex (random.nextInt (12));
        p.handleCommand (Command::move (m));
        q.handleCommand (Command::move (m));
    }
    EXPECT_EQ (q.getCube(), p.getCube());
    EXPECT_EQ (replayed (q), q.getCube());
}

TEST (SessionRestore, ASolvedCubeAtACheckpointEmptiesTheHistoryAndItsStart)
{
    const auto all = randomTurns (70000, 3); // to undo the dropped ones by hand
    TorvelinProcessor p;
    turnAtRandom (p, 70000, 3);
    ASSERT_EQ (p.getHistory().size(), 70000u - TorvelinProcessor::historyDropCount);

    // SOLVE unwinds to the start, which the dropped turns made.
    p.handleCommand (Command::ofType (torvelin::cmdSolve));
    EXPECT_EQ (p.getCube(), p.getHistoryStart());
    EXPECT_TRUE (p.getHistory().empty());

    // The dropped turns turned back, newest first: 16,384 turns, a checkpoint, and the cube is
    // solved there, so the history and its start go back to nothing and solved.
    for (int i = TorvelinProcessor::historyDropCount - 1; i >= 0; --i)
        p.handleCommand (Command::move (moveFromIndex (all[(size_t) i] ^ 1)));
    EXPECT_EQ (p.getCube(), CubeState());
    EXPECT_TRUE (p.getHistory().empty());
    EXPECT_EQ (p.getHistoryStart(), CubeState());

    TorvelinProcessor q;
    restore (q, stateOf (p));
    EXPECT_EQ (q.getCube(), CubeState());
}

//==============================================================================
TEST (TextNumbers, IntegersNeverWrap)
{
    using torvelin::readInt;
    using torvelin::readInt64;
    struct Case { const char* text; int expected; };
    const Case cases[] = {
        { "17", 17 }, { "  -4", -4 }, { "+9", 9 }, { "12abc", 12 }, { "2147483647", 2147483647 },
        { "-2147483648", std::numeric_limits<int>::min() }, { "2147483648", -99 }, { "-2147483649", -99 },
        { "4294967313", -99 }, { "000000000000000000000000000000007", 7 }, { "99999999999999999999999999", -99 },
        { "", -99 }, { "-", -99 }, { "abc", -99 }, { " ", -99 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readInt (c.text, -99), c.expected) << c.text;

    EXPECT_EQ (readInt64 ("9223372036854775807", 0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (readInt64 ("-9223372036854775808", 0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ (readInt64 ("9223372036854775808", 5), 5);
    EXPECT_EQ (readInt64 ("18446744073709551626", 5), 5); // 2^64 + 10: no wrap to 10
}

TEST (TextNumbers, NumbersThatAreNotFiniteReadAsTheFallback)
{
    using torvelin::readFloat;
    using torvelin::readNumber;
    EXPECT_DOUBLE_EQ (readNumber ("1.5", 0.0), 1.5);
    EXPECT_DOUBLE_EQ (readNumber ("-2e3", 0.0), -2000.0);
    EXPECT_DOUBLE_EQ (readNumber ("1e0000000000000002", 0.0), 100.0); // leading zeros of the exponent are no digits
    for (const char* text : { "nan", "inf", "-inf", "1e999", "1e99999999999", "1e-99999999999", "abc" })
        EXPECT_DOUBLE_EQ (readNumber (text, 7.0), std::string (text) == "abc" ? 0.0 : 7.0) << text;
    EXPECT_DOUBLE_EQ (readNumber ("123456789012345678901234567890", 0.0), 1.2345678901234568e29);
    EXPECT_FLOAT_EQ (readFloat ("1e39", 3.0f), 3.0f);
    EXPECT_FLOAT_EQ (readFloat ("0.25", 3.0f), 0.25f);
}

TEST (TextNumbers, JsonNumbersBeyondTheReaderReadAsNull)
{
    const auto v = torvelin::parseJson ("[12, -99999999999999999999999, \"123456789012345678901234\", 1e9999999999, 2.5, "
                                        "1234567890123456789012.5, {\"a\": 9999999999999999999}]");
    ASSERT_TRUE (v.isArray());
    ASSERT_EQ (v.size(), 7);
    EXPECT_EQ ((int) v[0], 12);
    EXPECT_TRUE (v[1].isVoid());
    EXPECT_EQ (v[2].toString(), "123456789012345678901234"); // strings are left alone
    EXPECT_TRUE (v[3].isVoid());
    EXPECT_DOUBLE_EQ ((double) v[4], 2.5);
    EXPECT_TRUE (v[5].isVoid()); // JUCE sums the digits before the point first
    EXPECT_TRUE (v[6]["a"].isVoid());

    EXPECT_EQ (juce::JSON::toString (torvelin::parseJson ("{\"x\":[1,2,\"a\\\"1\"]}"), true), "{\"x\": [1, 2, \"a\\\"1\"]}");

    // A sign before anything but a digit: JUCE would read the letter's code as a digit (and
    // overflow on the digits after it); the text is no JSON.
    for (const char* text : { "[-A999999999999999999.5]", "[-\xef\xbf\xbf99999999999999]", "{\"a\": -x}", "[1, -]" })
        EXPECT_TRUE (torvelin::parseJson (juce::String::fromUTF8 (text)).isVoid()) << text;
    EXPECT_EQ ((int) torvelin::parseJson ("[- 5, \"-x\", 1e-2]")[0], -5);
    EXPECT_EQ (torvelin::parseJson ("[- 5, \"-x\", 1e-2]")[1].toString(), "-x");
}

TEST (TextNumbers, HostileNumbersInAStateReadAsTheirFieldsDefault)
{
    juce::XmlElement xml ("PARAMS");
    xml.setAttribute ("moves", "4 99999999999999999999 2");
    xml.setAttribute ("seq", "4294967297 3");
    xml.setAttribute ("engine", "4294967298");
    xml.setAttribute ("voxNotes", "1:2:60:0,1e99999999999:2:60:0");
    TorvelinProcessor p;
    restore (p, stateWith (xml));

    ASSERT_EQ (p.getHistory().size(), 3u);
    EXPECT_EQ (torvelin::moveToIndex (p.getHistory()[1]), 0); // no number: R, as any other word
    EXPECT_EQ (p.seqSteps[0].load(), 0);                      // not 1, the wrapped value
    EXPECT_EQ (p.seqSteps[1].load(), 3);
    EXPECT_EQ (p.getEngineVersion(), 0);
    // A note whose start cannot be read has no place in time: it is dropped, the other stays.
    ASSERT_EQ (p.vocalNotes.size(), 1u);
    EXPECT_DOUBLE_EQ (p.vocalNotes[0].start, 1.0);
}

using torvelin::test::TempDataFolder;

TEST_F (TempDataFolder, HostileNumbersInAPresetFileReadAsTheirFieldsDefault)
{
    const auto file = base.getChildFile ("hostile.torvelin");
    ASSERT_TRUE (file.replaceWithText ("<TORVELIN_PRESET name=\"H\" moves=\"0\" intensity=\"1e99999999999\" mix=\"inf\" "
                                       "fxMode=\"4294967298\" seqRate=\"4294967297\" pack=\"18446744073709551617\"/>"));
    const auto preset = torvelin::readPresetFile (file);
    ASSERT_TRUE (preset.has_value());
    EXPECT_FLOAT_EQ (preset->intensity, 0.0f);
    EXPECT_FLOAT_EQ (preset->mix, 0.0f);
    EXPECT_EQ (preset->fxMode, 0);
    EXPECT_EQ (preset->seqRate, 0);
    EXPECT_EQ (preset->pack, 0);
}

//==============================================================================
// A host may restore states on a thread of its own while the audio runs and the editor's tick and
// preset bar read what a restore rewrites. Run under TSan (the name matches its filter).
TEST (SessionRestoreThreads, EditorReadsTheRestoredStringsWhileAHostThreadRestores)
{
    torvelin::test::HostHarness host;
    host.prepare (48000.0, 512);

    // Two states that differ in every string and list a restore writes: the preset name, the
    // moves and their start, the vocal chain text, the loop.
    juce::MemoryBlock states[2];
    {
        TorvelinProcessor a;
        turnAtRandom (a, 66000, 9);
        a.setPresetName ("FIRST PRESET");
        a.setVocalChain ("tune=0.5");
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->sampleRate = 48000.0;
        loop->audio.setSize (2, 4800);
        for (int i = 0; i < 4800; ++i)
            for (int ch = 0; ch < 2; ++ch)
                loop->audio.setSample (ch, i, 0.25f * (float) std::sin (0.05 * i));
        loop->key = "A MIN";
        a.loopPlayer.setLoop (loop);
        a.getStateInformation (states[0]);

        TorvelinProcessor b;
        turnAtRandom (b, 40, 10);
        b.setPresetName ("SECOND, WITH A LONGER NAME THAN THE FIRST");
        b.uiScale.store (1.25f);
        b.getStateInformation (states[1]);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 }, reads { 0 }, blocks { 0 };

    std::thread audio ([&] {
        auto block = host.silentBlock();
        double ppq = 0.0;
        while (! stop.load())
        {
            host.playHead.set (120.0, ppq, true);
            host.process (block);
            ppq += 512.0 / 48000.0 * 2.0;
            ++blocks;
        }
    });
    std::thread restorer ([&] {
        for (int k = 0; ! stop.load(); ++k)
        {
            const auto& s = states[k % 2];
            host.processor->setStateInformation (s.getData(), (int) s.getSize());
            ++restores;
        }
    });
    std::thread editor ([&] {
        auto& p = *host.processor;
        while (! stop.load())
        {
            const auto name = p.getPresetName();
            ASSERT_TRUE (name == "FIRST PRESET" || name == "SECOND, WITH A LONGER NAME THAN THE FIRST" || name == "INIT") << name;
            (void) p.takePresetJump();
            int current = -2;
            const auto loops = p.getLoops (current);
            ASSERT_TRUE (loops.empty() ? current == -1 : (current == 0 && loops[0] != nullptr));
            ASSERT_TRUE (p.getVocalChainText().isNotEmpty());
            (void) p.getSnapshot();
            (void) p.getEngineVersion();
            p.uiScale.store (p.uiScale.load() > 0.0f ? 1.0f : 1.5f); // the editor's window follows
            // The state writer on yet another thread, as a host saving a project does.
            juce::MemoryBlock saved;
            if (reads.load() % 16 == 0)
                p.getStateInformation (saved);
            ++reads;
        }
    });

    std::this_thread::sleep_for (std::chrono::seconds (3));
    stop.store (true);
    audio.join();
    restorer.join();
    editor.join();

    EXPECT_GT (restores.load(), 4);
    EXPECT_GT (reads.load(), 10);
    EXPECT_GT (blocks.load(), 10);

    // Each state still restores whole.
    host.processor->setStateInformation (states[0].getData(), (int) states[0].getSize());
    EXPECT_EQ (host.processor->getPresetName(), "FIRST PRESET");
    TorvelinProcessor fresh;
    fresh.setStateInformation (states[0].getData(), (int) states[0].getSize());
    EXPECT_EQ (host.processor->getCube(), fresh.getCube());
}
