#pragma once

#include "support/EditorRig.h"

#include "editor/theme/ThemePalette.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace torvelin::test
{

// An editor on its own data folder, with every usage event it records, and the message loop run
// on demand. The process is left in ARCADE.
struct OverlayRig : ::testing::Test
{
    ScopedDataFolder data;
    TorvelinProcessor processor;
    std::vector<std::pair<juce::String, juce::String>> events;

    OverlayRig()
    {
        setSetting ("winScale2", "1.000");
        usage::setTrackSinkForTesting ([this] (const juce::String& e, const juce::String& d) { events.push_back ({ e, d }); });
    }

    ~OverlayRig() override
    {
        usage::setTrackSinkForTesting ({});
        setTheme (themeArcade);
    }

    std::unique_ptr<TorvelinEditor> open() { return makeEditor (processor); }

    // Runs the posted calls (and timers that are due).
    static void runMessages (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    bool recorded (const juce::String& event, const juce::String& detail) const
    {
        for (const auto& e : events)
            if (e.first == event && e.second == detail)
                return true;
        return false;
    }

    // The consent as a fresh process would read it from the setting "usage_ok" (-1: not asked).
    void startWithConsent (int consent)
    {
        setSetting ("usage_ok", consent < 0 ? juce::String() : juce::String (consent));
        usage::resetForTesting();
        ASSERT_EQ (usage::consent(), consent);
    }
};

} // namespace torvelin::test
