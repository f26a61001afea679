#pragma once

#include "processor/PresetData.h"

#include <juce_core/juce_core.h>

namespace torvelin
{

// The user's own folders ("MY FOLDERS" below the presets folder). A folder is a real directory and
// filing a preset writes a copy of it there, category = the folder's name; membership is nothing but
// the existence of that file. Every call reads the file system afresh; message thread only.
//
// Two ways to name a folder: a folder text the user typed for a new folder (made legal: trimmed,
// upper case, at most 32 characters), or a folder as it is listed, its directory taken from
// listPresetFolderDirectories, used with its name exactly as on disk (a folder made by hand,
// "chill mix", stays "chill mix").

// "MY FOLDERS" in the presets folder (not created); an invalid File when there is no data folder.
juce::File presetFoldersRoot();

// The folder directories, in the order of listPresetFolders.
juce::Array<juce::File> listPresetFolderDirectories();

// The folder names as on disk, in natural order (digit runs by value, letters ignoring case).
juce::StringArray listPresetFolders();

juce::String legalFolderName (const juce::String& folderText);

// The file a preset has in a folder (not created); invalid when the folder or the preset's file
// name cannot be a name below the folder root.
juce::File folderPresetFile (const PresetData& preset, const juce::String& folderText);
juce::File folderPresetFile (const PresetData& preset, const juce::File& folder);

bool isInFolder (const PresetData& preset, const juce::String& folderText);
bool isInFolder (const PresetData& preset, const juce::File& folder);

// Files the preset into the folder, creating the folder when it is missing; an older copy is
// replaced. False when nothing was written (an empty legal folder name among the reasons).
bool savePresetToFolder (PresetData preset, const juce::String& folderText);
bool savePresetToFolder (PresetData preset, const juce::File& folder);

} // namespace torvelin
