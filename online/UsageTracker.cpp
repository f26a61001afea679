#include "online/UsageTracker.h"

#include "userfiles/SettingsStore.h"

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

    std::function<void (const juce::String&, const juce::String&)>& trackSink()
    {
        static std::function<void (const juce::String&, const juce::String&)> sink;
        return sink;
    }

    juce::String lowerHex (juce::uint64 value, int digits)
    {
        return juce::String::toHexString ((juce::int64) value).toLowerCase().paddedLeft ('0', digits).substring (0, digits);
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

    if (s.sessionId.isEmpty())
        s.sessionId = lowerHex ((juce::uint32) juce::Random().nextInt(), 8);

    juce::Array<juce::var> item;
    item.add (juce::var ((juce::int64) (juce::Time::currentTimeMillis() / 1000)));
    item.add (event.substring (0, 24));
    item.add (detail.substring (0, 80));
    item.add (s.sessionId);
    s.queue.add (juce::var (item));

    if (auto& sink = trackSink())
        sink (event, detail);

    if (consent() == 1 && s.queue.size() >= 40)
        flush();
}

void flush()
{
    // Nothing leaves the machine until the web service's request layer is in place: the events stay
    // queued (and, with consent, are saved at editor close).
}

void sendFirstOpen()
{
}

void loadQueue()
{
    const auto file = queueFile();
    if (file == juce::File() || ! file.existsAsFile())
        return;

    if (consent() == 1)
    {
        const auto parsed = juce::JSON::parse (file.loadFileAsString().substring (0, maxQueueFileChars));
        if (const auto* saved = parsed.getArray())
        {
            juce::Array<juce::var> loaded;
            for (const auto& element : *saved)
            {
                if (loaded.size() >= maxLoaded)
                    break;
                if (element.isArray())
                    loaded.add (element);
            }
            auto& s = state();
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
}

} // namespace usage
} // namespace torvelin
