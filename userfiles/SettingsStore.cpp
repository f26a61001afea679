#include "userfiles/SettingsStore.h"

#include "platform/UserFolders.h"
#include "processor/TextNumbers.h"
#include "userfiles/UserFileIO.h"

namespace torvelin
{

namespace
{
    juce::File& baseOverride()
    {
        static juce::File base;
        return base;
    }

    bool& musicFolderMissing()
    {
        static bool missing = false;
        return missing;
    }

    juce::File dataFolderBase()
    {
        if (musicFolderMissing())
            return {};
        const auto& overridden = baseOverride();
        return overridden != juce::File() ? overridden : platform::musicFolder();
    }

    // Far above what fifteen short attributes take; a larger file reads as unreadable.
    constexpr size_t maxSettingsBytes = 16u << 20;

    std::unique_ptr<juce::XmlElement> readSettings (const juce::File& file)
    {
        return readXmlFile (file, maxSettingsBytes);
    }
}

void setDataFolderBaseForTesting (const juce::File& base)
{
    baseOverride() = base;
}

void setMusicFolderMissingForTesting (bool missing)
{
    musicFolderMissing() = missing;
}

juce::File dataFolder()
{
    const auto base = dataFolderBase();
    // JUCE turns the child of an empty path into a folder at the root ("/TORVELIN"); a base that
    // is empty or relative means no Music folder was found, and then there is no data folder.
    if (base == juce::File() || ! juce::File::isAbsolutePath (base.getFullPathName()))
        return {};
    return base.getChildFile ("TORVELIN");
}

juce::File settingsFile()
{
    const auto folder = dataFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("settings.xml");
}

juce::var getSetting (const char* key, juce::var defaultValue)
{
    if (const auto root = readSettings (settingsFile()))
        if (root->hasAttribute (key))
            return juce::var (root->getStringAttribute (key));

    return defaultValue;
}

int getIntSetting (const char* key, int defaultValue)
{
    return readInt (getSetting (key, juce::var()).toString(), defaultValue);
}

bool setSetting (const char* key, const juce::String& value)
{
    const auto file = settingsFile();
    if (file == juce::File())
        return false;

    file.getParentDirectory().createDirectory();

    auto root = readSettings (file);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> ("TORVELIN_SETTINGS");

    root->setAttribute (key, value);
    return root->writeTo (file);
}

} // namespace torvelin
