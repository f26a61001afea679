#include "online/UsageTracker.h"

#include "online/WebService.h"
#include "processor/TextNumbers.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserFileIO.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <set>

namespace torvelin
{

juce::String fxModeName (int fxMode)
{
    static const char* const names[] = { "STUDIO", "CHAOS", "AFTER HOURS", "VOCAL TEXTURE", "DRUMS",
                                         "BEAT TORVELIN", "GLITCH", "VOCAL CHAIN", "MORE FX" };
    return fxMode >= 0 && fxMode < 9 ? juce::String (names[fxMode]) : juce::String ("?");
}

namespace usage
{

namespace
{
    constexpr int maxQueued = 500;
    constexpr int maxLoaded = 500;
    constexpr int maxQueueFileChars = 400000;
    constexpr int flushAt = 40;
    constexpr int maxBatch = 200;
    constexpr int requestTimeoutMs = 8000;
    constexpr juce::uint32 batchIntervalMs = 60000;

    // The fifth member of an event that a batch in flight carried when the queue was saved:
    // "sending <session id> <batch> <index in the batch>".
    const juce::String sendingMark ("sending");

    juce::String markOf (const UsageState& s, int index)
    {
        return sendingMark + " " + s.sessionId + " " + juce::String (s.batch) + " " + juce::String (index);
    }

    // The batch in flight's event that a saved event's mark names, or null when the mark names
    // another process, another batch or no event.
    const juce::var* inFlightEventOf (const UsageState& s, const juce::var& mark)
    {
        const auto words = juce::StringArray::fromTokens (mark.toString(), " ", "");
        if (! s.sending || words.size() != 4 || words[0] != sendingMark || words[1] != s.sessionId
            || readInt64 (words[2], -1) != (juce::int64) s.batch)
            return nullptr;
        const int index = readInt (words[3], -1);
        return index >= 0 && index < s.inFlight.size() ? &s.inFlight.getReference (index) : nullptr;
    }

    bool writeQueueFile (const juce::File& file, const juce::Array<juce::var>& events)
    {
        return file.replaceWithText (juce::JSON::toString (juce::var (events), true), false, false, "\n");
    }

    // After the batch's success: its events leave the saved file as well.
    void removeSentFromSavedQueue (const UsageState& s)
    {
        const auto file = queueFile();
        if (file == juce::File() || ! file.existsAsFile())
            return;
        const auto parsed = parseJson (loadText (file).substring (0, maxQueueFileChars));
        const auto* saved = parsed.getArray();
        if (saved == nullptr)
            return;

        const auto ownPrefix = sendingMark + " " + s.sessionId + " " + juce::String (s.batch) + " ";
        juce::Array<juce::var> kept;
        for (const auto& event : *saved)
            if (! (event.isArray() && event.size() == 5 && event[4].toString().startsWith (ownPrefix)))
                kept.add (event);
        if (kept.size() == saved->size())
            return;
        if (kept.isEmpty())
            file.deleteFile();
        else
            writeQueueFile (file, kept);
    }

    bool firstOpenTriedThisProcess = false;
    juce::uint32 lastBatchNumber = 0; // never reset: a late answer can only match its own batch

    // The members shared by the batch and the first-open ping, in their order.
    void addProgramFields (juce::DynamicObject& body)
    {
        body.setProperty ("v", JucePlugin_VersionString);
        body.setProperty ("os", juce::SystemStats::getOperatingSystemName());
        body.setProperty ("host", juce::PluginHostType().getHostDescription());
    }

    // The batch's completion: only the events that this batch carried leave the queue, wherever
    // they are now; the queue may have lost some (the 500 cap, a decline, the editor's save) or
    // gained others in front (a reloaded file) since the batch started. An event is known by its
    // array object, which every copy of its var shares, never by its content: two equal clicks in
    // one second are two events.
    void batchDone (juce::uint32 number, bool ok)
    {
        auto& s = state();
        if (! s.sending || s.batch != number)
            return;
        if (ok)
        {
            std::set<const juce::Array<juce::var>*> sent;
            for (const auto& event : s.inFlight)
                sent.insert (event.getArray());
            s.queue.removeIf ([&sent] (const juce::var& event) { return sent.count (event.getArray()) > 0; });
            if (s.savedMarked == number)
                removeSentFromSavedQueue (s);
        }
        if (s.savedMarked == number)
            s.savedMarked = 0; // after a failure the marks name no batch in flight: they load as events
        s.sending = false;
        s.inFlight.clear();
    }

    std::function<void (const juce::String&, const juce::String&)>& trackSink()
    {
        static std::function<void (const juce::String&, const juce::String&)> sink;
        return sink;
    }

    juce::String lowerHex (juce::uint64 value, int digits)
    {
        return juce::String::toHexString ((juce::int64) value).toLowerCase().paddedLeft ('0', digits).substring (0, digits);
    }

    void ensureSessionId (UsageState& s)
    {
        if (s.sessionId.isEmpty())
            s.sessionId = lowerHex ((juce::uint32) juce::Random().nextInt(), 8);
    }
}

UsageState& state()
{
    static UsageState s;
    return s;
}

int consent()
{
    auto& s = state();
    if (s.consent == -2)
    {
        const auto answer = getSetting ("usage_ok", juce::var (juce::String())).toString();
        s.consent = answer == "1" ? 1 : (answer == "0" ? 0 : -1);
    }
    return s.consent;
}

juce::File queueFile()
{
    const auto folder = dataFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("usage-queue.json");
}

void setConsent (bool yes)
{
    auto& s = state();
    s.consent = yes ? 1 : 0;
    setSetting ("usage_ok", yes ? "1" : "0");
    if (yes)
    {
        track ("optin", {});
        flush();
    }
    else
    {
        s.queue.clear();
        const auto file = queueFile();
        if (file != juce::File())
            file.deleteFile();
    }
}

void track (const juce::String& event, const juce::String& detail)
{
    if (consent() == 0)
        return;

    auto& s = state();
    if (s.queue.size() >= maxQueued)
        s.queue.remove (0);

    ensureSessionId (s);

    juce::Array<juce::var> item;
    item.add (juce::var ((juce::int64) (juce::Time::currentTimeMillis() / 1000)));
    item.add (event.substring (0, 24));
    item.add (detail.substring (0, 80));
    item.add (s.sessionId);
    s.queue.add (juce::var (item));

    if (auto& sink = trackSink())
        sink (event, detail);

    if (consent() == 1 && s.queue.size() >= flushAt)
        flush();
}

void flush()
{
    auto& s = state();
    if (consent() != 1 || s.sending || s.queue.isEmpty())
        return;

    ensureSessionId (s); // a batch of loaded events only: its marks must still name this process
    s.sending = true;
    s.sendStart = juce::Time::getMillisecondCounter();
    s.batch = ++lastBatchNumber;

    const int n = juce::jmin (s.queue.size(), maxBatch);
    s.inFlight.clearQuick();
    for (int i = 0; i < n; ++i)
        s.inFlight.add (s.queue.getReference (i));

    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("id", usageId());
    addProgramFields (*body);
    body->setProperty ("ev", juce::var (s.inFlight));
    const auto text = juce::JSON::toString (juce::var (body.get()), true);

    const auto number = s.batch;
    web::launch<bool> ([text] { return web::postJsonToService ("/api/usage", text, requestTimeoutMs).ok; },
                       [number] (bool ok) { batchDone (number, ok); },
                       false);
}

void sendFirstOpen()
{
    if (getIntSetting ("first_open_sent", 0) == 1)
        return;
    if (firstOpenTriedThisProcess)
        return;
    firstOpenTriedThisProcess = true;

    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    addProgramFields (*body);
    const auto text = juce::JSON::toString (juce::var (body.get()), true);

    // Only an accepted ping posts back; after a failure the next process tries again.
    web::launchRequest ([text]() -> std::function<void()> {
                            if (! web::postJsonToService ("/api/first-open", text, requestTimeoutMs).ok)
                                return {};
                            return [] { setSetting ("first_open_sent", "1"); };
                        },
                        {});
}

void saveQueue()
{
    auto& s = state();
    if (consent() != 1 || s.queue.isEmpty())
        return;

    const auto file = queueFile();
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return;

    // The events of the batch in flight carry their mark, so that they are neither sent twice nor lost.
    std::map<const juce::Array<juce::var>*, int> flying;
    if (s.sending)
        for (int i = 0; i < s.inFlight.size(); ++i)
            flying.emplace (s.inFlight.getReference (i).getArray(), i);

    juce::Array<juce::var> events;
    bool marked = false;
    for (const auto& event : s.queue)
    {
        const auto found = flying.find (event.getArray());
        if (found == flying.end() || event.getArray() == nullptr)
        {
            events.add (event);
            continue;
        }
        auto copy = *event.getArray();
        copy.add (markOf (s, found->second));
        events.add (juce::var (copy));
        marked = true;
    }

    // One line, UTF-8 without a byte-order mark. Only a written file empties the queue: after a
    // failed write the events stay queued, so the next editor of this process still sends or saves
    // them, and nothing is ever kept twice.
    if (writeQueueFile (file, events))
    {
        s.queue.clear();
        if (marked)
            s.savedMarked = s.batch;
    }
}

bool noteFxMode (int& reportedMode, int& modeReads, int currentMode)
{
    if (reportedMode < 0)
    {
        reportedMode = currentMode;
        modeReads = 0;
        return false;
    }
    if (currentMode == reportedMode)
    {
        modeReads = 0;
        return false;
    }
    if (++modeReads < 2)
        return false;

    reportedMode = currentMode;
    modeReads = 0;
    track ("mode", fxModeName (currentMode));
    return true;
}

bool batchDue (juce::uint32 nowMs)
{
    const auto& s = state();
    return batchDueAt (consent(), s.queue.size(), nowMs, s.sendStart);
}

bool batchDueAt (int consentNow, int queued, juce::uint32 nowMs, juce::uint32 sendStart)
{
    return consentNow == 1 && queued > 0 && nowMs - sendStart > batchIntervalMs;
}

void toggleConsent()
{
    setConsent (consent() != 1);
}

bool consentBarDue (bool somethingElseShowing)
{
    return consent() == -1 && ! somethingElseShowing;
}

void loadQueue()
{
    const auto file = queueFile();
    if (file == juce::File() || ! file.existsAsFile())
        return;

    if (consent() == 1)
    {
        const auto parsed = parseJson (loadText (file).substring (0, maxQueueFileChars));
        if (const auto* saved = parsed.getArray())
        {
            auto& s = state();
            juce::Array<juce::var> loaded;
            for (const auto& element : *saved)
            {
                if (loaded.size() >= maxLoaded)
                    break;
                if (! element.isArray())
                    continue;
                if (element.size() != 5)
                {
                    loaded.add (element);
                    continue;
                }
                // A marked event: the very event of the batch still in flight, so that its success
                // removes it; otherwise an event to send, without its mark.
                if (const auto* flying = inFlightEventOf (s, element[4]))
                {
                    loaded.add (*flying);
                    continue;
                }
                auto plain = *element.getArray();
                plain.removeLast();
                loaded.add (juce::var (plain));
            }
            if (s.savedMarked == s.batch)
                s.savedMarked = 0; // the file is gone: nothing left to mend in it
            loaded.addArray (s.queue);
            s.queue.swapWith (loaded);
        }
    }
    file.deleteFile();
}

juce::String usageId()
{
    auto& s = state();
    if (s.usageId.isEmpty())
        s.usageId = getSetting ("usage_id", juce::var (juce::String())).toString();
    if (s.usageId.length() != 16)
    {
        s.usageId = lowerHex ((juce::uint64) juce::Random().nextInt64(), 16);
        setSetting ("usage_id", s.usageId);
    }
    return s.usageId;
}

void setTrackSinkForTesting (std::function<void (const juce::String&, const juce::String&)> sink)
{
    trackSink() = std::move (sink);
}

void resetForTesting()
{
    state() = UsageState();
    firstOpenTriedThisProcess = false;
}

} // namespace usage
} // namespace torvelin
