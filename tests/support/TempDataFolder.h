#pragma once

#include "online/UsageTracker.h"
#include "support/ScopedDataFolder.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/SettingsStore.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <set>

namespace torvelin::test
{

// Every user-file test runs against a fresh temporary folder standing in for the Music folder, so
// no test ever reads or writes the user's real data folder. The load tracker, its clock and the
// usage queue start from scratch too.
class TempDataFolder : public ::testing::Test
{
protected:
    std::optional<ScopedDataFolder> scope;
    juce::File base;

    void SetUp() override
    {
        scope.emplace();
        base = scope->folder;
        ASSERT_TRUE (dataFolder().isAChildOf (base)) << "the data folder must be the temporary one";
        resetLoadTrackerForTesting();
        setLoadTrackerClockForTesting ({});
    }

    void TearDown() override
    {
        setLoadTrackerClockForTesting ({});
        resetLoadTrackerForTesting();
        setMusicFolderMissingForTesting (false);
        scope.reset();
    }

    juce::File data() const { return base.getChildFile ("TORVELIN"); }
    juce::File presets() const { return data().getChildFile ("Presets"); }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    static std::string textOf (const juce::File& file)
    {
        const auto block = bytesOf (file);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    static void writeBytes (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
    }

    // Every path below a folder (not following links), for before/after comparisons.
    static std::set<juce::String> pathsBelow (const juce::File& folder)
    {
        std::set<juce::String> paths;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            paths.insert (f.getFullPathName());
        return paths;
    }

    // What is directly inside a folder (for folders too large to walk, like the home folder).
    static std::set<juce::String> pathsIn (const juce::File& folder)
    {
        std::set<juce::String> paths;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            paths.insert (f.getFullPathName());
        return paths;
    }
};

} // namespace torvelin::test
