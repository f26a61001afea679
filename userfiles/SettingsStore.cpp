#include "userfiles/SettingsStore.h"

#include "platform/UserFolders.h"

namespace torvelin
{

namespace
{
    juce::File& baseOverride()
    {
        static juce::File base;
        return base;
    }

    juce::File dataFolderBase()
    {
        const auto& overridden = baseOverride();
        return overridden != juce::File() ? overridden : platform::musicFolder();
    }
}

void setDataFolderBaseForTesting (const juce::File& base)
{
    baseOverride() = base;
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
    const auto file = settingsFile();
    if (file == juce::File() || ! file.existsAsFile())
        return defaultValue;

    if (const auto root = juce::parseXML (file))
        if (root->hasAttribute (key))
            return juce::var (root->getStringAttribute (key));

    return defaultValue;
}

bool setSetting (const char* key, const juce::String& value)
{
    const auto file = settingsFile();
    if (file == juce::File())
        return false;

    file.getParentDirectory().createDirectory();

    std::unique_ptr<juce::XmlElement> root;
    if (file.existsAsFile())
        root = juce::parseXML (file);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> ("TORVELIN_SETTINGS");

    root->setAttribute (key, value);
    return root->writeTo (file);
}

} // namespace torvelin
