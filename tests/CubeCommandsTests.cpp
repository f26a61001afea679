/*
 * Drives a processor through its cube commands and checks the cube, the move history, the move
 * serial, the turn events and the published snapshot. The CubeCommands tests execute commands on
 * the calling thread with handleCommand, so the result is there on return. The CommandQueue tests
 * cover what has to wait: queued commands run in the next audio chunk, or in drainCommandsIfIdle
 * once the callbacks have paused long enough, and turns leave events that a reader must fetch.
 * Events pile up until they are read, so a test that counts them first drains those of its own
 * set-up.
 */
#include "support/CubePositions.h"
#include "support/HostHarness.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using torvelin::CubeMove;
using torvelin::moveFromIndex;
using torvelin::test::drainEvents;
using torvelin::test::HostHarness;
using torvelin::test::positionCode;
using Command = TorvelinProcessor::CubeCommand;
using Event = TorvelinProcessor::CubeEvent;

namespace
{
    // Despite its name this does not use the command queue: each index becomes a move that
    // handleCommand executes before the call returns, in list order.
    void pushMoves (TorvelinProcessor& p, std::initializer_list<int> indices)
    {
        for (int i : indices)
            p.handleCommand (Command::move (moveFromIndex (i)));
    }
}

// An undo is itself a turn: it takes a serial and sends an event, while the cube and history go
// back to what they were.
TEST (CubeCommands, MoveThenUndoRestoresEverythingButTheSerial)
{
    TorvelinProcessor p;
    pushMoves (p, { 4 });
    const auto cubeBefore = p.getCube();
    const auto historyBefore = p.getHistory();
    // Discards the event of the set-up turn, so that events[0] below belongs to the turn under
    // test.
    drainEvents (p);

    pushMoves (p, { 0 });
    p.handleCommand (Command::ofType (torvelin::cmdUndo));

    EXPECT_EQ (p.getCube(), cubeBefore);
    EXPECT_EQ (p.getHistory(), historyBefore);
    // The serial never runs backwards: one set-up turn, one turn and its undo make 3.
    EXPECT_EQ (p.getMoveSerial(), 3u);

    const auto events = drainEvents (p);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].dir, moveFromIndex (0).dir);
    EXPECT_EQ (events[1].dir, -moveFromIndex (0).dir);
    EXPECT_EQ (events[1].serial, 3u);
    EXPECT_FALSE (events[0].batch);
    EXPECT_FALSE (events[1].batch);
}

// With nothing to take back, neither command may use up a serial or send an event.
TEST (CubeCommands, UndoAndSolveOnAnEmptyHistoryChangeNothing)
{
    TorvelinProcessor p;
    p.handleCommand (Command::ofType (torvelin::cmdUndo));
    p.handleCommand (Command::ofType (torvelin::cmdSolve));
    EXPECT_EQ (p.getMoveSerial(), 0u);
    EXPECT_EQ (p.getCube(), torvelin::CubeState());
    EXPECT_TRUE (drainEvents (p).empty());
}

TEST (CubeCommands, SolveUnwindsNewestFirstAsABatch)
{
    TorvelinProcessor p;
    // Five different turns, so that unwinding them in the wrong order or direction shows in the
    // comparison below.
    const std::initializer_list<int> turns = { 0, 4, 9, 13, 17 };
    pushMoves (p, turns);
    drainEvents (p);

    p.handleCommand (Command::ofType (torvelin::cmdSolve));
    EXPECT_EQ (p.getCube(), torvelin::CubeState());
    EXPECT_TRUE (p.getHistory().empty());

    const auto events = drainEvents (p);
    ASSERT_EQ (events.size(), turns.size());
    std::vector<int> order (turns);
    for (size_t i = 0; i < events.size(); ++i)
    {
        // Event i must undo turn 4 - i: the first event is the inverse of 17, the last the inverse
        // of 0.
        const auto expected = moveFromIndex (order[order.size() - 1 - i]).inverse();
        EXPECT_EQ ((CubeMove { events[i].axis, events[i].layer, events[i].dir }), expected) << i;
        EXPECT_TRUE (events[i].batch);
    }
}

TEST (CubeCommands, ShuffleTurnsTwelveOuterFacesNeverTheSameTwice)
{
    for (int round = 0; round < 50; ++round)
    {
        // A fresh processor per round, so the history holds the twelve turns of one shuffle and
        // nothing else.
        TorvelinProcessor p;
        p.handleCommand (Command::ofType (torvelin::cmdShuffle));
        const auto& h = p.getHistory();
        ASSERT_EQ (h.size(), 12u);
        for (size_t i = 0; i < h.size(); ++i)
        {
            EXPECT_NE (h[i].layer, 0) << "a shuffle turns outer faces only";
            if (i > 0)
            {
                // Only neighbours are compared: a face may come back after another one, and the
                // opposite face on the same axis may follow directly.
                EXPECT_FALSE (h[i].axis == h[i - 1].axis && h[i].layer == h[i - 1].layer);
            }
        }
        for (const auto& e : drainEvents (p))
            EXPECT_TRUE (e.batch);
    }
}

TEST (CubeCommands, DailyCubeOfNewYear2024)
{
    TorvelinProcessor p;
    // The argument packs year, month and day into one decimal number, here 20240101, and the whole
    // sequence follows from it.
    p.handleCommand (Command::ofType (torvelin::cmdDaily, 2024 * 10000 + 1 * 100 + 1));

    // R' F U B' R' D R' U' B L' F' R D B U
    const int expected[] = { 1, 8, 4, 11, 1, 6, 1, 5, 10, 3, 9, 0, 6, 10, 4 };
    const auto& h = p.getHistory();
    ASSERT_EQ (h.size(), 15u);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ (torvelin::moveToIndex (h[i]), expected[i]) << i;

    // Distance and position code are pinned as well, so a change in how turns act on the cube is
    // caught even when the sequence stays the same.
    EXPECT_EQ (torvelin::distanceFromSolved (p.getCube()), 32);
    EXPECT_EQ (positionCode (p.getCube()), "CA5F-80FE");
}

// The seed alone decides the turns, not the cube they meet. Two fresh processors must agree, and a
// third that was turned beforehand must end where its own turn followed by the same sequence
// leads.
TEST (CubeCommands, DailyTurnsTheCurrentCubeWithoutSolvingIt)
{
    const int seed = 20261221;
    TorvelinProcessor a, b;
    a.handleCommand (Command::ofType (torvelin::cmdDaily, seed));
    b.handleCommand (Command::ofType (torvelin::cmdDaily, seed));
    EXPECT_EQ (a.getCube(), b.getCube());

    TorvelinProcessor c;
    pushMoves (c, { 12 });
    c.handleCommand (Command::ofType (torvelin::cmdDaily, seed));
    auto expected = torvelin::CubeState();
    expected.applyMove (moveFromIndex (12));
    for (size_t i = 0; i < a.getHistory().size(); ++i)
        expected.applyMove (a.getHistory()[i]);
    EXPECT_EQ (c.getCube(), expected);
}

TEST (CubeCommands, HistoryLeadingBackToSolvedAtACheckpointEmpties)
{
    TorvelinProcessor p;
    for (int i = 0; i < 255; ++i)
        pushMoves (p, { 0 });
    // Four R turns already solve the cube, so it was solved at 4, 8 and so on up to 252. A length
    // of 255 shows that the history is not emptied there, only at a checkpoint.
    EXPECT_EQ (p.getHistory().size(), 255u);
    pushMoves (p, { 0 }); // 256 R turns: solved again at a checkpoint
    EXPECT_TRUE (p.getHistory().empty());
}

TEST (CubeCommands, APositionSeenAtAnEarlierCheckpointCutsTheLoop)
{
    TorvelinProcessor p;
    pushMoves (p, { 4 }); // U, then R turns: the position repeats every four R turns
    for (int i = 0; i < 255; ++i)
        pushMoves (p, { 0 });
    ASSERT_EQ (p.getHistory().size(), 256u); // recorded at the checkpoint

    for (int i = 0; i < 15; ++i)
        pushMoves (p, { 0 });
    // The position of 256 also came back at 260, 264 and 268. The history still grew to 271,
    // because positions are compared at checkpoints only.
    EXPECT_EQ (p.getHistory().size(), 271u);
    pushMoves (p, { 0 }); // 272: same position as at 256
    EXPECT_EQ (p.getHistory().size(), 256u);

    // The cube is where it was; undo still walks the remaining history.
    auto expected = torvelin::CubeState();
    // Replaying what is left must give the present cube, or later undos would lead somewhere else.
    for (const auto& m : p.getHistory())
        expected.applyMove (m);
    EXPECT_EQ (p.getCube(), expected);
}

TEST (CubeCommands, SetLevelClampsAndDoesNotTurn)
{
    TorvelinProcessor p;
    struct Case { int value; bool on; int level; };
    // Zero and negative values switch the slot off and store level 1; values above 100 are stored
    // as 100, so 250 becomes 100.
    for (const auto& c : { Case { 0, false, 1 }, Case { 250, true, 100 }, Case { -3, false, 1 }, Case { 40, true, 40 } })
    {
        p.handleCommand (Command::ofType (torvelin::cmdSetLevel, 2, c.value));
        const auto& s = p.cubeFx.getSettings();
        EXPECT_EQ (s.slots[2].on, c.on) << c.value;
        EXPECT_EQ (s.slots[2].level, c.level) << c.value;
        EXPECT_STREQ (s.positionCode, "CUSTOM");

        // Slot numbers from 100 up address the second engine: 118 is slot 18 of moreFx.
        p.handleCommand (Command::ofType (torvelin::cmdSetLevel, 118, c.value));
        EXPECT_EQ (p.moreFx.getSettings().slots[18].on, c.on);
        EXPECT_EQ (p.moreFx.getSettings().slots[18].level, c.level);
    }

    const auto before = p.moreFx.getSettings();
    p.handleCommand (Command::ofType (torvelin::cmdSetLevel, 119, 80)); // no such slot
    p.handleCommand (Command::ofType (torvelin::cmdSetLevel, 10, 80));
    EXPECT_EQ (p.moreFx.getSettings(), before);
    EXPECT_EQ (p.getMoveSerial(), 0u);
    EXPECT_TRUE (drainEvents (p).empty());
}

TEST (CubeCommands, LastMoveTextFollowsEveryTurn)
{
    TorvelinProcessor p;
    pushMoves (p, { 3 });
    EXPECT_STREQ (p.getSnapshot().lastMove, ""); // not published until a chunk or the fallback runs
    p.publishSnapshot();
    EXPECT_STREQ (p.getSnapshot().lastMove, "L\xE2\x80\xB2");
    // A new turn replaces the text instead of adding to it.
    pushMoves (p, { 14 });
    p.publishSnapshot();
    EXPECT_STREQ (p.getSnapshot().lastMove, "E");
}

//==============================================================================
TEST (CommandQueue, AFullQueueDropsAndTheFallbackDrainsInOrder)
{
    // The queue takes 511 commands, so the last of 512 pushes is lost and the others keep their
    // order.
    HostHarness host;
    host.prepare (48000.0, 512);
    auto& p = *host.processor;
    host.processSilence (1); // the audio side has just run

    std::vector<int> sent;
    for (int i = 0; i < 512; ++i)
    {
        // Steps of 7 modulo 18 visit all eighteen moves before repeating (0, 7, 14, 3, ...), so a
        // lost or swapped command would be likely to show in the cube.
        const int index = (i * 7) % 18;
        sent.push_back (index);
        p.pushCommand (Command::move (moveFromIndex (index)));
    }

    p.drainCommandsIfIdle(); // within 150 ms of the last callback: left to the audio thread
    EXPECT_EQ (p.getMoveSerial(), 0u);

    // Longer than the 150 ms pause after which the fallback may take over from the audio thread.
    std::this_thread::sleep_for (std::chrono::milliseconds (170));
    p.drainCommandsIfIdle();
    EXPECT_EQ (p.getMoveSerial(), 511u);

    auto expected = torvelin::CubeState();
    for (int i = 0; i < 511; ++i)
        expected.applyMove (moveFromIndex (sent[(size_t) i]));
    EXPECT_EQ (p.getCube(), expected);
    // The fallback publishes the snapshot too; no chunk has run since the pushes.
    EXPECT_EQ (p.getSnapshot().serial, 511u);
    EXPECT_EQ (p.getSnapshot().cube, expected);
    EXPECT_FALSE (p.isSuspended());
}

TEST (CommandQueue, TheAudioThreadExecutesCommandsAtTheNextChunk)
{
    HostHarness host;
    host.prepare (48000.0, 480);
    auto& p = *host.processor;
    host.processSilence (1);

    p.pushCommand (Command::move (moveFromIndex (0)));
    p.pushCommand (Command::move (moveFromIndex (4)));
    p.drainCommandsIfIdle(); // the callback ran just now
    EXPECT_EQ (p.getMoveSerial(), 0u);
    // One chunk executes everything that is waiting, here both turns, and publishes the result.
    host.processSilence (1);
    EXPECT_EQ (p.getMoveSerial(), 2u);
    EXPECT_EQ (p.getSnapshot().historyLength, 2);
}

TEST (CommandQueue, FxModeChangeRemapsWithoutAudio)
{
    HostHarness host;
    host.prepare (48000.0, 480);
    auto& p = *host.processor;
    host.processSilence (1);
    // No chunk runs after the parameter changes, so only the fallback can apply the new mode.
    host.setParameter ("fxMode", 1.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (170));
    p.drainCommandsIfIdle();
    EXPECT_EQ (p.getAppliedFxMode(), 1);
}

TEST (CommandQueue, EventsAreRead64AtATime)
{
    TorvelinProcessor p;
    for (int i = 0; i < 100; ++i)
        pushMoves (p, { i % 18 });
    // One read fills at most this array and returns how many events it wrote: 100 events come as
    // 64, 36 and then 0. Serials run on across reads, so the last entry of the second read is 64 +
    // 36 = 100.
    Event batch[TorvelinProcessor::eventsPerRead];
    EXPECT_EQ (p.readEvents (batch), 64);
    EXPECT_EQ (batch[0].serial, 1u);
    EXPECT_EQ (p.readEvents (batch), 36);
    EXPECT_EQ (batch[35].serial, 100u);
    EXPECT_EQ (p.readEvents (batch), 0);
}

TEST (CommandQueue, AFullEventQueueDropsTurnsButNotTheCube)
{
    TorvelinProcessor p;
    // Nobody reads events during these turns, so their queue fills at 2047 while the serial still
    // counts all 3000.
    for (int i = 0; i < 3000; ++i)
        p.applyMove (moveFromIndex (i % 18), false, true);
    EXPECT_EQ (drainEvents (p).size(), 2047u);
    EXPECT_EQ (p.getMoveSerial(), 3000u);
}

TEST (CommandQueue, SetLevelShowsInTheSnapshotAfterItsChunk)
{
    HostHarness host;
    host.prepare (48000.0, 480);
    auto& p = *host.processor;
    p.pushCommand (Command::ofType (torvelin::cmdSetLevel, 4, 77));
    host.processSilence (1);
    const auto snap = p.getSnapshot();
    EXPECT_TRUE (snap.cubeFx.slots[4].on);
    EXPECT_EQ (snap.cubeFx.slots[4].level, 77);
    // A level change is not a turn, so the serial stays at 0 although the snapshot shows the new
    // level.
    EXPECT_EQ (snap.serial, 0u);
}
