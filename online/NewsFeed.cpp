/*
 * Turns the service's news text into one record and decides whether an update notice is due. fetch
 * hands the process-wide cache a download and a local override, and both run their text through
 * parseFeed. That picks the first usable item and lets readLatest add the release data. Unusable
 * input gives empty fields rather than an error, so callers test id and latestVersion to see what
 * is known.
 */
#include "online/NewsFeed.h"

#include "online/WebService.h"
#include "processor/TextNumbers.h"
#include "userfiles/SettingsStore.h"

#include <limits>

namespace torvelin::news
{

int versionNumber (const juce::String& versionText)
{
    auto text = versionText.trim();
    while (text.startsWithChar ('v') || text.startsWithChar ('V'))
        text = text.substring (1);

    juce::StringArray parts;
    parts.addTokens (text, ".", {});
    // "1.2" has only two parts and gives 0, the same value as "0.0.0"; callers treat 0 as no
    // version.
    if (parts.size() < 3)
        return 0;

    int value[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        if (! parts[i].containsOnly ("0123456789"))
            return 0;
        // At most seven digits keep the sum inside an int; longer numbers are no usable version.
        if (parts[i].length() > 7)
            return 0;
        value[i] = parts[i].getIntValue();
    }
    // "1.2.3" becomes 1020003. Numbers order like versions only while the minor part stays below
    // 100 and the patch below 10000. The sum is built in 64 bits because seven-digit parts can
    // exceed an int.
    const auto number = (juce::int64) value[0] * 1000000 + (juce::int64) value[1] * 10000 + value[2];
    return number > std::numeric_limits<int>::max() ? 0 : (int) number;
}

bool updateDueAt (const juce::String& latestVersion, const juce::String& programVersion,
                  const juce::String& updateLater, juce::int64 nowSeconds)
{
    constexpr juce::int64 putOffSeconds = 259200;
    // An unreadable latest version is 0, which is never greater than the program's number, so no
    // notice appears.
    if (versionNumber (latestVersion) <= versionNumber (programVersion))
        return false;
    // The versions are compared as text, so putting off "1.3.0" does not silence "1.3.1", nor
    // "v1.3.0".
    if (updateLater.upToFirstOccurrenceOf ("@", false, false) != latestVersion)
        return true;
    const auto putOffAt = readInt64 (updateLater.fromFirstOccurrenceOf ("@", false, false), 0);
    // A stamp of 1000000 holds the notice back until nowSeconds reaches 1259200. A stamp in the
    // future holds it back until three days after that stamp.
    return putOffAt <= nowSeconds - putOffSeconds;
}

bool Item::isUpdateDue() const
{
    return updateDueAt (latestVersion, JucePlugin_VersionString, getSetting ("update_later", juce::var (juce::String())).toString(),
                        juce::Time::currentTimeMillis() / 1000);
}

namespace
{
    constexpr int titleLimit = 60, noteLimit = 70, maxNotes = 6, feedCharLimit = 20000, feedTimeoutMs = 6000;

    juce::String trimmedText (const juce::var& value)
    {
        return value.toString().trim();
    }

    // Six (or eight, the first two dropped) hexadecimal digits after any number of "#": opaque.
    juce::Colour colourOf (const juce::var& value)
    {
        auto text = trimmedText (value);
        while (text.startsWithChar ('#'))
            text = text.substring (1);
        if ((text.length() != 6 && text.length() != 8) || ! text.containsOnly ("0123456789abcdefABCDEF"))
            return juce::Colour (0x00000000);
        // The mask drops the leading pair of eight digits and the alpha is then forced to full:
        // "#80ff2040" gives 0xffff2040.
        return juce::Colour ((juce::uint32) (text.getHexValue64() & 0xffffff) | 0xff000000u);
    }

    bool isLarge (const juce::var& value)
    {
        const auto size = trimmedText (value).toLowerCase();
        return size == "big" || size == "large" || size == "huge";
    }

    bool isLoud (const juce::var& value)
    {
        if (value.isBool())
            return (bool) value;
        // Going through text also accepts the number 1 and the quoted forms "true" and "1".
        const auto text = trimmedText (value);
        return text.equalsIgnoreCase ("true") || text == "1";
    }

    // The news record is final after the first answer, also a failed one: no retry in a process.
    web::ProcessFetchCache<Item>& newsCache()
    {
        static web::ProcessFetchCache<Item> cache (true, nullptr);
        return cache;
    }

    web::FetchOnceCache<Item>& cache() { return newsCache().get(); }
}

void readLatest (const juce::var& feed, Item& item)
{
    const auto& latest = feed["latest"];
    if (! latest.isObject())
        return;
    const auto version = trimmedText (latest["version"]);
    const auto link = trimmedText (latest["url"]);
    // Both checks come before the first assignment, so a refused release leaves the item untouched
    // rather than half filled.
    if (versionNumber (version) == 0 || ! isTrustedLink (link))
        return;

    item.latestVersion = version;
    item.latestUrl = link;
    item.latestTitle = trimmedText (latest["title"]).substring (0, titleLimit);
    item.latestNotes.clear();
    if (const auto* notes = latest["notes"].getArray())
    {
        for (const auto& note : *notes)
        {
            // Counts only the notes kept, so blank ones do not use up the limit of six.
            if (item.latestNotes.size() >= maxNotes)
                break;
            const auto text = trimmedText (note);
            if (text.isNotEmpty())
                item.latestNotes.add (text.substring (0, noteLimit));
        }
    }
}

Item parseFeed (const juce::String& text)
{
    const auto feed = torvelin::parseJson (text);
    Item base;
    readLatest (feed, base);

    if (const auto* items = feed["items"].getArray())
    {
        for (const auto& entry : *items)
        {
            Item item;
            item.id = trimmedText (entry["id"]);
            item.title = trimmedText (entry["title"]).substring (0, titleLimit);
            item.url = trimmedText (entry["url"]);
            item.colour = colourOf (entry["color"]);
            item.large = isLarge (entry["size"]);
            item.loud = isLoud (entry["loud"]);
            // An unusable entry is skipped rather than ending the search, so a later item can
            // still be chosen.
            if (item.id.isNotEmpty() && item.title.isNotEmpty() && isTrustedLink (item.url))
            {
                readLatest (feed, item);
                return item;
            }
        }
    }
    // Without a usable item the release data is still returned, so an update can be announced
    // without any news.
    return base;
}

void fetch (std::function<void (const Item&)> callback)
{
    auto download = [] (std::function<void (Item)> completion) {
        web::launch<Item> ([] {
                               const auto reply = web::getFromService ("/news.json", {}, feedTimeoutMs, feedCharLimit);
                               // A failed request becomes an empty record, which the cache
                               // receives like any other answer.
                               return reply.ok ? parseFeed (reply.text) : Item();
                           },
                           std::move (completion), Item());
    };
    auto localOverride = []() -> std::optional<Item> {
        if (auto text = web::overrideFileText ("news-test.json"))
        {
            auto item = parseFeed (*text);
            // A local file that yields neither an item nor a release counts as absent, so it does
            // not replace the feed with an empty record.
            if (item.id.isNotEmpty() || item.latestVersion.isNotEmpty())
                return item;
        }
        return std::nullopt;
    };
    cache().fetch (std::move (callback), download, localOverride);
}

void resetForTesting()
{
    newsCache().resetForTesting();
}

void holdDownloadForTesting()
{
    // The download given here drops its completion callback, so no answer ever reaches the cache
    // from it.
    cache().fetch ([] (const Item&) {}, [] (std::function<void (Item)>) {}, {});
}

} // namespace torvelin::news
