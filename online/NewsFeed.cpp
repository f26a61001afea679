#include "online/NewsFeed.h"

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
    const auto number = (juce::int64) value[0] * 1000000 + (juce::int64) value[1] * 10000 + value[2];
    return number > std::numeric_limits<int>::max() ? 0 : (int) number;
}

bool updateDueAt (const juce::String& latestVersion, const juce::String& programVersion,
                  const juce::String& updateLater, juce::int64 nowSeconds)
{
    constexpr juce::int64 putOffSeconds = 259200;
    if (versionNumber (latestVersion) <= versionNumber (programVersion))
        return false;
    if (updateLater.upToFirstOccurrenceOf ("@", false, false) != latestVersion)
        return true;
    const auto putOffAt = readInt64 (updateLater.fromFirstOccurrenceOf ("@", false, false), 0);
    return putOffAt <= nowSeconds - putOffSeconds;
}

bool Item::isUpdateDue() const
{
    return updateDueAt (latestVersion, JucePlugin_VersionString, getSetting ("update_later", juce::var (juce::String())).toString(),
                        juce::Time::currentTimeMillis() / 1000);
}

void fetch (std::function<void (const Item&)>)
{
}

} // namespace torvelin::news
