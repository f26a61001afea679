#pragma once

#include <juce_core/juce_core.h>

namespace torvelin
{

// The data folder: TORVELIN inside the user's Music folder. Every piece of user state kept outside
// the host's project lives there. An invalid File when no Music folder could be found: then nothing
// is read from or written to some other place instead (such as a folder at the root of a drive).
juce::File dataFolder();

// Tests (and only tests) point the data folder's base at a temporary folder. An invalid File
// restores the user's Music folder.
void setDataFolderBaseForTesting (const juce::File& base);

// Tests: as if neither the shell nor JUCE could name a Music folder (the base is the empty path)
// while set.
void setMusicFolderMissingForTesting (bool missing);

// The settings store: the attributes of the root element of "settings.xml" in the data folder.
// There is no cache: every read parses the file again and every write re-reads, changes and
// rewrites the whole file, so several editors of one process (or several processes) never lose
// each other's keys. Message thread only.
juce::File settingsFile();

// The attribute's text as a var string (also when it is empty), or the default when the file, its
// root or the attribute is missing.
juce::var getSetting (const char* key, juce::var defaultValue);

// An integer setting; `defaultValue` when it is missing, no number or out of the int range.
int getIntSetting (const char* key, int defaultValue);

// Creates the data folder, sets the attribute (in place, or appended) and rewrites the file through
// a temporary file, so a failed write leaves the old file. Returns whether the file was written.
bool setSetting (const char* key, const juce::String& value);

} // namespace torvelin
