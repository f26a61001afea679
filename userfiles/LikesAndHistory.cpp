/*
 * Stores preset names as lines of text and decides from load times which of them enter the
 * history. Lists are not cached: a change reads the file, edits the list and writes the file back
 * whole. notePresetLoaded first settles the previous preset, partly through notePresetKept, and
 * then restarts the one tracker of the process. The tracker and its clock are plain statics
 * without a lock, so calls must not overlap.
 */
#include "userfiles/LikesAndHistory.h"

#include "online/UsageTracker.h"
#include "userfiles/UserFileIO.h"
#include "userfiles/UserPresetFile.h"

namespace torvelin
{

namespace
{
    constexpr int maxHistoryNames = 60;
    constexpr juce::uint32 skippedBeforeMs = 4000;
    constexpr juce::uint32 keptAfterMs = 40000;

    // The preset most recently noted as loaded, shared by every editor of the process.
    struct PresetLoadTracker
    {
        // Empty while no preset is being timed.
        juce::String name;
        juce::uint32 time = 0;
        // Set once the timed preset has passed the kept limit, so later calls neither file it
        // again nor take it for skipped.
        bool filed = false;
    };

    PresetLoadTracker& tracker()
    {
        static PresetLoadTracker t;
        return t;
    }

    std::function<juce::uint32()>& trackerClock()
    {
        // Empty means the real counter is used.
        static std::function<juce::uint32()> clock;
        return clock;
    }

    juce::uint32 now()
    {
        const auto& clock = trackerClock();
        return clock ? clock() : juce::Time::getMillisecondCounter();
    }

    juce::uint32 elapsedSince (juce::uint32 then)
    {
        // Example: then = 0xffffff00 and now = 0x100 give 0x200, that is 512 ms.
        return now() - then; // unsigned: right across a wrap of the counter
    }

    bool fitsOnALine (const juce::String& name)
    {
        // A line break would turn one name into two entries on the next read.
        return ! name.containsAnyOf ("\r\n");
    }

    juce::File presetsFile (const char* name)
    {
        return childPath (userPresetsFolder(), name);
    }

    juce::StringArray readLines (const juce::File& file)
    {
        if (file == juce::File())
            return {};
        return juce::StringArray::fromLines (loadText (file));
    }

    bool replaceLines (const juce::File& file, const juce::StringArray& lines)
    {
        if (file == juce::File())
            return false;
        auto text = lines.joinIntoString ("\n");
        // Ends the last line too, while an empty list gives an empty file rather than a blank
        // line.
        if (! lines.isEmpty())
            text << "\n";
        return file.replaceWithText (text, false, false, "\r\n");
    }

    // Taking the name out of both lists first keeps it in one at most and moves it to the newest
    // end. A 61st name pushes out entry 0, the oldest.
    void fileInHistory (const juce::String& name, bool kept)
    {
        auto history = readForYou();
        history.kept.removeString (name);
        history.skipped.removeString (name);
        auto& list = kept ? history.kept : history.skipped;
        list.add (name);
        while (list.size() > maxHistoryNames)
            list.remove (0);
        writeForYou (history);
    }

    // INIT is the name initPreset gives its blank starting point, which says nothing about taste.
    bool mayBeFiled (const juce::String& name)
    {
        return name != "INIT" && fitsOnALine (name);
    }
}

juce::String likeName (const juce::String& presetName)
{
    return presetName.trim();
}

juce::StringArray readLikes()
{
    auto lines = readLines (presetsFile ("liked.txt"));
    lines.trim();
    lines.removeEmptyStrings();
    // The false keeps case significant: "Pad" and "PAD" are two likes.
    lines.removeDuplicates (false);
    return lines;
}

bool isLiked (const juce::String& presetName)
{
    const auto name = likeName (presetName);
    return name.isNotEmpty() && readLikes().contains (name);
}

bool toggleLike (const juce::String& presetName)
{
    const auto name = likeName (presetName);
    if (name.isEmpty() || ! fitsOnALine (name))
        return false;

    auto likes = readLikes();
    const bool like = ! likes.contains (name);
    if (like)
        likes.add (name);
    else
        likes.removeString (name);

    // When the write fails a new like is not on disk, so the result is false.
    return replaceLines (presetsFile ("liked.txt"), likes) && like;
}

ForYouHistory readForYou()
{
    ForYouHistory history;
    for (const auto& line : readLines (presetsFile ("for-you.txt")))
    {
        // The rest of the line is kept as it stands, spaces included; lines with neither prefix
        // are ignored.
        if (line.startsWith ("K "))
            history.kept.add (line.substring (2));
        else if (line.startsWith ("S "))
            history.skipped.add (line.substring (2));
    }
    return history;
}

bool writeForYou (const ForYouHistory& history)
{
    juce::StringArray lines;
    for (const auto& name : history.kept)
        if (fitsOnALine (name))
            lines.add ("K " + name);
    for (const auto& name : history.skipped)
        if (fitsOnALine (name))
            lines.add ("S " + name);
    return replaceLines (presetsFile ("for-you.txt"), lines);
}

void notePresetKept()
{
    auto& t = tracker();
    if (t.name.isEmpty() || t.filed || elapsedSince (t.time) < keptAfterMs)
        return;

    // Set even when the name may not be filed, so that the question is settled for this load.
    t.filed = true;
    if (mayBeFiled (t.name))
        fileInHistory (t.name, true);
}

void notePresetLoaded (const PresetData& preset)
{
    auto& t = tracker();
    if (preset.name != t.name)
    {
        // Must run before the tracker is overwritten, while it still describes the preset being
        // left.
        notePresetKept();

        // After 3,999 ms the old preset counts as skipped; after 10 s it is neither skipped nor
        // kept, and the history stays as it was.
        if (t.name.isNotEmpty() && ! t.filed && mayBeFiled (t.name) && elapsedSince (t.time) < skippedBeforeMs)
            fileInHistory (t.name, false);

        t.name = preset.name;
        t.time = now();
        t.filed = false;
    }

    // Outside the branch: loading the same preset again is counted as well.
    usage::track ("preset", preset.name + "|" + fxModeName (preset.fxMode));
}

void setLoadTrackerClockForTesting (std::function<juce::uint32()> clock)
{
    trackerClock() = std::move (clock);
}

void resetLoadTrackerForTesting()
{
    tracker() = PresetLoadTracker();
}

} // namespace torvelin
