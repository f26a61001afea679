#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace torvelin
{

// The FX mode's name as usage details and notices show it; "?" outside 0-8.
juce::String fxModeName (int fxMode);

namespace usage
{

// The one process-wide record of the usage statistics. Message thread only.
struct UsageState
{
    int consent = -2;                // -2 not read yet, -1 not asked, 0 declined, 1 agreed
    juce::String usageId;            // the install's anonymous id once read or made
    juce::String sessionId;          // this process's id once made (8 lowercase hex digits)
    juce::Array<juce::var> queue;    // events [seconds, event, detail, session id], oldest first
    bool sending = false;            // a batch is in flight
    juce::uint32 sendStart = 0;      // millisecond counter at the start of the last batch
    juce::Array<juce::var> inFlight; // the events the batch in flight carries (shared, not copied)
    juce::uint32 batch = 0;          // the number of the batch in flight
    juce::uint32 savedMarked = 0;    // the batch whose events the saved queue file marks (0: none)
};

UsageState& state();

// -1 not asked, 0 declined, 1 agreed (from the setting "usage_ok", read once).
int consent();

// Stores the answer in "usage_ok"; agreeing records "optin" and flushes, declining empties the
// queue and deletes the saved queue file.
void setConsent (bool yes);

// Queues one event unless the user declined; at most 500 are held, the oldest dropped.
void track (const juce::String& event, const juce::String& detail);

// Starts sending the queued events when the user agreed, nothing is in flight and the queue holds
// something; returns at once.
void flush();

// The first-open ping, at most once per process and only until it was answered with success.
void sendFirstOpen();

// Takes back the queue that the last editor saved (consent 1 only); the file is deleted whenever
// it existed.
void loadQueue();

// The install's anonymous id: 16 lowercase hex digits, made and stored when missing.
juce::String usageId();

// "usage-queue.json" in the data folder (an invalid File when there is no data folder).
juce::File queueFile();

// The editor's close: with consent, writes the whole queue to "usage-queue.json" (one line of JSON,
// replacing any earlier file; the data folder is made when missing) and, once the file is written,
// empties the queue, so the next editor sends what is left. Without consent nothing is written or
// emptied; after a failed write the events stay queued. Events of a batch in flight are marked in
// the file (a fifth member naming the process, the batch and the event): the batch's success
// removes them from the file too, an editor that loads them meanwhile takes them back as the very
// events in flight, and after a failure (or in another process) they load as events to send.
void saveQueue();

// The editor's once-a-second "mode" rule: a change of the FX mode is recorded once the mode has
// differed from the last recorded one on two checks in a row, so passing through a mode records
// nothing. reportedMode (-1: none yet, taken silently) and modeReads are the editor's own.
// Returns whether a "mode" event was recorded.
bool noteFxMode (int& reportedMode, int& modeReads, int currentMode);

// The once-a-second batch rule: with consent, something queued and more than 60 s since the start
// of the last batch (an unsigned difference of the millisecond counter), a batch is due.
bool batchDue (juce::uint32 nowMs);
bool batchDueAt (int consent, int queued, juce::uint32 nowMs, juce::uint32 sendStart);

// The THEME menu's "Share anonymous usage stats" entry (ticked while consent() is 1): agrees when
// the user has not agreed, declines when they had.
void toggleConsent();

// Whether the editor should build the consent bar now: the user has not answered and nothing else
// (a consent bar, a notice card, the guided tour or the video maker page) is showing.
bool consentBarDue (bool somethingElseShowing);

// Tests: every tracked event is also handed to this sink (empty: none), and the process-wide
// state can be put back to its start.
void setTrackSinkForTesting (std::function<void (const juce::String& event, const juce::String& detail)> sink);
void resetForTesting();

} // namespace usage
} // namespace torvelin
