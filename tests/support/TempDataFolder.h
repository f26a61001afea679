#pragma once

#include "online/UsageTracker.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/SettingsStore.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <set>

namespace torvelin::test
{

// Every user-file test runs against a fresh temporary folder standing in for the Music folder, so
// no test ever reads or writes the user's real data folder. The load tracker, its clock and the
// usage queue start from scratch too.
class TempDataFolder : public ::testing::Test
{
protected:
    juce::File base;

    void SetUp() override
    {
        // CTest runs tests as parallel processes: each needs a name no other process can pick.
        base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("torvelin-userfiles-" + juce::Uuid().toString());
        ASSERT_FALSE (base.exists());
        ASSERT_TRUE (base.createDirectory());
        setDataFolderBaseForTesting (base);
        ASSERT_TRUE (dataFolder().isAChildOf (base)) << "the data folder must be the temporary one";
        resetLoadTrackerForTesting();
        setLoadTrackerClockForTesting ({});
        usage::resetForTesting();
        usage::setTrackSinkForTesting ({});
    }

    void TearDown() override
    {
        usage::setTrackSinkForTesting ({});
        usage::resetForTesting();
        setLoadTrackerClockForTesting ({});
        resetLoadTrackerForTesting();
        setMusicFolderMissingForTesting (false);
        setDataFolderBaseForTesting (juce::File());
        base.deleteRecursively();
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
