#pragma once

#include "processor/PresetData.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace torvelin
{

// Two line files in the presets folder remember the user's taste: "liked.txt" (one liked preset name
// per line) and "for-you.txt" (the presets the user kept playing, "K " lines, then those skipped at
// once, "S " lines, oldest first, at most 60 of each). Presets are known by name only. Both files are
// read again on every call; message thread only.

// The name under which a like is stored and compared: the preset name without surrounding white
// space. Every match of a preset against the likes list goes through it.
juce::String likeName (const juce::String& presetName);

// The likes as stored: lines trimmed, empty lines and later duplicates dropped.
juce::StringArray readLikes();

bool isLiked (const juce::String& presetName);

// Likes the name when it is not liked, unlikes it when it is, and rewrites "liked.txt". True when
// the name is now liked. A name that is empty or holds a line break once trimmed cannot be a line of
// the file: nothing is written and the result is false.
bool toggleLike (const juce::String& presetName);

struct ForYouHistory
{
    juce::StringArray kept;     // oldest first
    juce::StringArray skipped;  // oldest first
};

ForYouHistory readForYou();

// Rewrites "for-you.txt"; names holding a line break are left out. False when nothing was written.
bool writeForYou (const ForYouHistory& history);

// Called right after every preset load: files the previous preset as skipped when it was replaced
// within 4 s (or as kept when it played 40 s or more), starts timing the new one, and queues the
// usage event "preset" with "name|FX MODE". Reloading the same preset keeps its time.
void notePresetLoaded (const PresetData& preset);

// Files the preset being timed as kept once it has played for 40 s.
void notePresetKept();

// The load tracker's millisecond clock: juce::Time::getMillisecondCounter, or for tests the given
// function (an empty one restores the counter). Times and their differences are 32-bit unsigned,
// so a counter that wraps between two loads still measures the right interval.
void setLoadTrackerClockForTesting (std::function<juce::uint32()> clock);

// Tests: the tracker as at process start (no preset timed).
void resetLoadTrackerForTesting();

} // namespace torvelin
