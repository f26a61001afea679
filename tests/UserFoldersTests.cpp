#include <gtest/gtest.h>

#include "platform/UserFolders.h"

namespace
{
    using Folder = juce::File (*)();

    struct FolderCase
    {
        const char* name;
        Folder folder;
        juce::File::SpecialLocationType juceLocation;
    };

    const FolderCase folderCases[] = {
        { "music", &torvelin::platform::musicFolder, juce::File::userMusicDirectory },
        { "desktop", &torvelin::platform::desktopFolder, juce::File::userDesktopDirectory },
    };
}

// On Windows the known-folder call and JUCE's older shell call are two different routes to the same
// folder, so a wrong folder identifier shows up here as a mismatch.
TEST (UserFolders, AgreeWithTheSystemsOwnLocations)
{
    for (const auto& c : folderCases)
    {
        const auto folder = c.folder();
        EXPECT_NE (folder, juce::File()) << c.name;
        EXPECT_EQ (folder.getFullPathName(), juce::File::getSpecialLocation (c.juceLocation).getFullPathName()) << c.name;
    }
}

TEST (UserFolders, MusicAndDesktopAreDifferentFolders)
{
    EXPECT_NE (torvelin::platform::musicFolder(), torvelin::platform::desktopFolder());
}
