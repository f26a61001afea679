/*
 * Maps presets to copies in the user's folders and answers whether such a copy exists. A folder
 * name takes one of two routes, typedFolder for text or listedFolder for a directory, and both end
 * in a path built below presetFoldersRoot. An invalid File stands for a refusal on either route,
 * so isInFolder answers false and savePresetToFolder writes nothing.
 */
#include "userfiles/PresetFolders.h"

#include "userfiles/UserFileIO.h"
#include "userfiles/UserPresetFile.h"

#include <algorithm>

namespace torvelin
{

namespace
{
    constexpr int maxFolderNameLength = 32;

    // A listed folder, checked to be a folder directly inside the folder root.
    juce::File listedFolder (const juce::File& folder)
    {
        // The path is rebuilt from the name alone and compared with the one given, so a "CHILL"
        // directory elsewhere on disk is refused although its name fits.
        const auto checked = childPath (presetFoldersRoot(), folder.getFileName());
        return checked != juce::File() && checked == folder ? checked : juce::File();
    }

    juce::File typedFolder (const juce::String& folderText)
    {
        return childPath (presetFoldersRoot(), legalFolderName (folderText));
    }

    // A directory of that name does not count, nor does the invalid File.
    bool isExistingFile (const juce::File& file)
    {
        return file != juce::File() && file.existsAsFile();
    }

    bool fileInto (const PresetData& preset, const juce::File& folder)
    {
        // The target is worked out before the folder is created, so a preset name that yields no
        // path leaves no empty folder behind.
        const auto target = childPath (folder, presetFileName (preset.name));
        if (target == juce::File())
            return false;

        folder.createDirectory();
        return writePresetFile (preset, folder.getFileName(), true, target);
    }
}

juce::File presetFoldersRoot()
{
    return childPath (userPresetsFolder(), "MY FOLDERS");
}

juce::Array<juce::File> listPresetFolderDirectories()
{
    auto folders = findChildren (presetFoldersRoot(), juce::File::findDirectories, false, "*");
    // Natural comparison puts "Mix 2" before "Mix 10"; names that compare equal stay in the order
    // the search found them.
    std::stable_sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    return folders;
}

juce::StringArray listPresetFolders()
{
    juce::StringArray names;
    for (const auto& folder : listPresetFolderDirectories())
        names.add (folder.getFileName());
    return names;
}

juce::String legalFolderName (const juce::String& folderText)
{
    // The second trim is for the cut: 31 letters, a space and more text are cut to 32 characters
    // ending in that space, which then goes, leaving 31. Text of nothing but spaces becomes empty.
    return juce::File::createLegalFileName (folderText.trim().toUpperCase()).substring (0, maxFolderNameLength).trim();
}

juce::File folderPresetFile (const PresetData& preset, const juce::String& folderText)
{
    return childPath (typedFolder (folderText), presetFileName (preset.name));
}

juce::File folderPresetFile (const PresetData& preset, const juce::File& folder)
{
    return childPath (listedFolder (folder), presetFileName (preset.name));
}

bool isInFolder (const PresetData& preset, const juce::String& folderText)
{
    return isExistingFile (folderPresetFile (preset, folderText));
}

bool isInFolder (const PresetData& preset, const juce::File& folder)
{
    return isExistingFile (folderPresetFile (preset, folder));
}

bool savePresetToFolder (PresetData preset, const juce::String& folderText)
{
    const auto folder = typedFolder (folderText);
    return folder != juce::File() && fileInto (preset, folder);
}

bool savePresetToFolder (PresetData preset, const juce::File& folder)
{
    const auto checked = listedFolder (folder);
    return checked != juce::File() && fileInto (preset, checked);
}

} // namespace torvelin
