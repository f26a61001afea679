#pragma once

#include "online/NewsFeed.h"
#include "online/PackCatalogue.h"
#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "support/HostHarness.h"
#include "userfiles/SettingsStore.h"

#include <juce_core/juce_core.h>

namespace torvelin::test
{

// Points the data folder (settings, usage queue) at a fresh temporary folder and starts the usage
// statistics afresh, so no test reads or writes the user's own files.
struct ScopedDataFolder
{
    ScopedDataFolder()
    {
        folder.createDirectory();
        setDataFolderBaseForTesting (folder);
        usage::resetForTesting();
        news::resetForTesting();
        packs::resetForTesting();
    }

    ~ScopedDataFolder()
    {
        // Requests still running answer into this test's state, never into the next test's.
        pumpMessagesUntil ([] { return web::requestsInFlight() == 0; }, 15000);
        usage::setTrackSinkForTesting ({});
        usage::resetForTesting();
        news::resetForTesting();
        packs::resetForTesting();
        setDataFolderBaseForTesting (juce::File());
        folder.deleteRecursively();
    }

    // CTest runs tests in parallel processes: each needs a name no other process picks.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvelin-test-data-" + juce::Uuid().toString());
};

} // namespace torvelin::test
