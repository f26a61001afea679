#include "processor/TorvelinProcessor.h"
#include "processor/SoundMapper.h"
#include "processor/TextNumbers.h"

void TorvelinProcessor::applyMove (const CubeMove& move, bool push, bool batch) noexcept
{
    cube.applyMove (move);

    if (push)
    {
        if ((int) history.size() >= historyCapacity)
            dropOldestTurns ((int) history.size() - historyCapacity + historyDropCount);
        history.push_back (move);
        const int n = (int) history.size();
        if (n % 16 == 0)
        {
            if (n < 256)
                positionCount = 0;
            else
                checkHistoryLoop (n);
        }
    }

    torvelin::moveNotation (move, lastMove);
    const uint32_t serial = moveSerial.load() + 1u; // unsigned: wraps without undefined behaviour
    moveSerial.store (serial);

    const auto slot = eventQueue.write (1);
    if (slot.blockSize1 > 0)
        eventSlots[(size_t) slot.startIndex1] = { move.axis, move.layer, move.dir, serial, batch };
}

void TorvelinProcessor::checkHistoryLoop (int n) noexcept
{
    const uint64_t h = torvelin::positionHash64 (cube);
    const int d = torvelin::distanceFromSolved (cube);

    int target = -1;
    if (d == 0)
    {
        target = 0;
    }
    else
    {
        for (int i = 0; i < positionCount; ++i)
            if (positionTable[(size_t) i].hash == h && positionTable[(size_t) i].length < n)
            {
                target = positionTable[(size_t) i].length;
                break;
            }
    }

    if (d == 0)
        historyStart.reset(); // the cube is solved: the emptied history must replay to it

    if (target < 0)
    {
        if (positionCount == positionTableSize)
        {
            std::move (positionTable.begin() + 1, positionTable.end(), positionTable.begin());
            --positionCount;
        }
        positionTable[(size_t) positionCount++] = { h, n };
        return;
    }

    history.resize ((size_t) target); // shrinking: never allocates

    int kept = 0;
    for (int i = 0; i < positionCount; ++i)
        if (positionTable[(size_t) i].length <= target)
            positionTable[(size_t) kept++] = positionTable[(size_t) i];
    positionCount = kept;
}

void TorvelinProcessor::dropOldestTurns (int count) noexcept
{
    // Erasing from the front moves the rest down in place: no allocation.
    count = juce::jlimit (0, (int) history.size(), count);
    // The dropped turns move the history's start, so that the start and the kept turns still give
    // the position the user hears (a saved state carries both).
    for (int i = 0; i < count; ++i)
        historyStart.applyMove (history[(size_t) i]);
    history.erase (history.begin(), history.begin() + count);

    // A recorded length now counts from the first kept turn; positions met before it are gone.
    int kept = 0;
    for (int i = 0; i < positionCount; ++i)
    {
        auto entry = positionTable[(size_t) i];
        entry.length -= count;
        if (entry.length >= 0)
            positionTable[(size_t) kept++] = entry;
    }
    positionCount = kept;
}

void TorvelinProcessor::drawOuterTurns (juce::int64 seed, int count) noexcept
{
    juce::Random generator (seed);
    CubeMove previous;
    bool hasPrevious = false;

    for (int i = 0; i < count; ++i)
    {
        CubeMove turn;
        do
        {
            turn = torvelin::moveFromIndex (generator.nextInt (12));
        }
        while (hasPrevious && turn.axis == previous.axis && turn.layer == previous.layer);

        applyMove (turn, true, true);
        previous = turn;
        hasPrevious = true;
    }
}

void TorvelinProcessor::rebuildCubeFromMoves (const juce::String& moves, const CubeState& start)
{
    // Replayed silently: no turn events, no serial per turn, no remap per turn. A token that is no
    // number reads as 0 (R); an out-of-range index becomes a move as moveFromIndex makes it.
    // Built aside and swapped in under the callback lock, where copyHistory reads: a host may save a
    // state on one thread while it restores one on another. The room stays reserved, so the audio
    // thread's turns never allocate.
    CubeState rebuilt = start;
    std::vector<CubeMove> turns;
    turns.reserve ((size_t) historyCapacity);
    for (const auto& token : juce::StringArray::fromTokens (moves, " ", ""))
    {
        if (token.isEmpty())
            continue;
        const auto move = torvelin::moveFromIndex (torvelin::readInt (token, 0));
        rebuilt.applyMove (move);
        turns.push_back (move);
    }

    const juce::ScopedLock lock (getCallbackLock());
    cube = rebuilt;
    historyStart = start;
    history.swap (turns);
    positionCount = 0;
}

TorvelinProcessor::HistoryCopy TorvelinProcessor::copyHistory() const
{
    HistoryCopy copy;
    copy.moves.reserve ((size_t) historyCapacity); // outside the lock: the copy below never allocates
    const juce::ScopedLock lock (getCallbackLock());
    if (history.size() > copy.moves.capacity())
        copy.moves.reserve (history.size());
    copy.moves = history;
    copy.start = historyStart;
    return copy;
}

juce::String TorvelinProcessor::historyStartText (const CubeState& start)
{
    if (start == CubeState())
        return {};

    int facelets[CubeState::numStickers];
    torvelin::stickerFacelets (start, facelets);
    juce::String text;
    text.preallocateBytes (3 * CubeState::numStickers);
    for (int i = 0; i < CubeState::numStickers; ++i)
    {
        if (i > 0)
            text << ' ';
        text << facelets[i];
    }
    return text;
}

TorvelinProcessor::CubeState TorvelinProcessor::historyStartFromText (const juce::String& text)
{
    CubeState start;
    const auto tokens = juce::StringArray::fromTokens (text, " ", "");
    if (tokens.size() != CubeState::numStickers)
        return start;

    int facelets[CubeState::numStickers];
    for (int i = 0; i < CubeState::numStickers; ++i)
        facelets[i] = torvelin::readInt (tokens[i], -1);
    torvelin::cubeFromStickerFacelets (facelets, start); // leaves it solved when no position
    return start;
}

juce::String TorvelinProcessor::movesText (const std::vector<CubeMove>& moves)
{
    juce::StringArray tokens;
    for (const auto& m : moves)
        tokens.add (juce::String (torvelin::moveToIndex (m)));
    return tokens.joinIntoString (" ");
}

void TorvelinProcessor::unwindLastTurn (bool batch) noexcept
{
    const auto last = history.back();
    history.pop_back();
    applyMove (last.inverse(), false, batch);
}

void TorvelinProcessor::handleCommand (const CubeCommand& command) noexcept
{
    switch (command.type)
    {
        case torvelin::cmdMove:
            applyMove ({ command.axis, command.layer, command.dir }, true, false);
            break;

        case torvelin::cmdUndo:
            positionCount = 0;
            if (! history.empty())
                unwindLastTurn (false);
            break;

        case torvelin::cmdSolve:
            positionCount = 0;
            while (! history.empty())
                unwindLastTurn (true);
            break;

        case torvelin::cmdShuffle:
            drawOuterTurns (random.nextInt64(), 12);
            break;

        case torvelin::cmdSetLevel:
        {
            const int v = juce::jlimit (0, 100, command.value);
            if (command.arg >= 0 && command.arg < torvelin::numCubeFxSlots)
                cubeFx.setLevel (command.arg, v);
            else if (command.arg >= 100 && command.arg < 100 + torvelin::numMoreFxSlots)
                moreFx.setLevel (command.arg - 100, v);
            return; // no remap: the change lasts until the next one
        }

        case torvelin::cmdDaily:
            drawOuterTurns ((juce::int64) command.arg, 15);
            break;

        default:
            break;
    }

    remapSound();
}

void TorvelinProcessor::remapSound() noexcept
{
    auto cf = torvelin::mapCubeFx (cube);
    const int mode = fxModeParameter();
    appliedFxMode.exchange (mode);

    const auto pf = torvelin::mapPostFx (cube, mode);
    if (mode != 1) // CHAOS alone plays every slot the cube turned on
        for (int i = 0; i < torvelin::numCubeFxSlots; ++i)
            cf.slots[i].on = cf.slots[i].on && pf.cubeSlotAllowed[i];

    cubeFx.setSettings (cf);
    postFx.setSettings (pf);
    moreFx.setSettings (torvelin::mapMoreFx (cube));
}
