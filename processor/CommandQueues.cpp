/*
 * Moves editor requests to the cube through one queue, hands applied turns back through another,
 * and shares the resulting state as a snapshot copied under a spin lock. The audio side only tries
 * that lock, while the reader waits for it. When audio callbacks stop, the idle path does their
 * draining and publishing itself.
 */
#include "processor/TorvelinProcessor.h"

void TorvelinProcessor::pushCommand (const CubeCommand& command) noexcept
{
    // A full queue yields an empty block, so the command is dropped without notice.
    const auto scope = commandQueue.write (1);
    if (scope.blockSize1 > 0)
        commandSlots[(size_t) scope.startIndex1] = command;
}

int TorvelinProcessor::readEvents (CubeEvent* out64) noexcept
{
    // The caller's buffer needs room for eventsPerRead entries; events beyond that stay queued for
    // the next call.
    const int ready = juce::jmin (eventsPerRead, eventQueue.getNumReady());
    int count = 0;
    const auto scope = eventQueue.read (ready);
    scope.forEach ([&] (int index) { out64[count++] = eventSlots[(size_t) index]; });
    return count;
}

bool TorvelinProcessor::drainCommandQueue() noexcept
{
    int start1, size1, start2, size2;
    commandQueue.prepareToRead (commandQueue.getNumReady(), start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
        handleCommand (commandSlots[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        handleCommand (commandSlots[(size_t) (start2 + i)]);

    const int executed = size1 + size2;
    // Slots are released only after their commands ran, so the writer cannot overwrite one still
    // being read.
    commandQueue.finishedRead (executed);
    return executed > 0;
}

void TorvelinProcessor::copySnapshotLocked (bool includeLastMove) noexcept
{
    // The caller must hold snapshotLock.
    snapshot.cube = cube;
    snapshot.cubeFx = cubeFx.getSettings();
    snapshot.postFx = postFx.getSettings();
    snapshot.moreFx = moreFx.getSettings();
    snapshot.serial = moveSerial.load();
    snapshot.historyLength = (int32_t) history.size();
    if (includeLastMove)
        std::memcpy (snapshot.lastMove, lastMove, sizeof (lastMove));
}

void TorvelinProcessor::publishSnapshot() noexcept
{
    if (! snapshotLock.tryLock())
        return; // the editor is copying; a later chunk publishes

    copySnapshotLocked();
    snapshotLock.unlock();
}

TorvelinProcessor::CubeSnapshot TorvelinProcessor::getSnapshot() noexcept
{
    snapshotLock.lockWaiting();
    CubeSnapshot copy = snapshot;
    snapshotLock.unlock();
    return copy;
}

void TorvelinProcessor::drainCommandsIfIdle()
{
    if (commandQueue.getNumReady() == 0 && appliedFxMode.load() == fxModeParameter())
        return;

    const juce::uint32 now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
    if (now - lastProcessMs.load() <= 149u)
        return; // the audio callback is alive and will pick the work up itself

    suspendProcessing (true);

    drainCommandQueue();
    // Checked after draining, because a drained command may already have remapped with the new
    // mode.
    if (appliedFxMode.load() != fxModeParameter())
        remapSound();

    snapshotLock.lockWaiting();
    copySnapshotLocked();
    snapshotLock.unlock();

    suspendProcessing (false);
}
