#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace torvelin::shop
{

// This week's free shelf of preset packs.
struct Weekly
{
    bool ok = false;
    int week = -1;
    int packs = 29;
    juce::int64 ends = 0;     // milliseconds since 1970 UTC
    juce::StringArray shelf;  // pack ids; empty: no free-pack card

    // The time left until ends: "SOON", "1 HOUR", "<h> HOURS" below 48 whole hours, else "<d> DAYS".
    juce::String countdownText() const;
    juce::String countdownTextAt (juce::int64 nowMs) const;
};

// The record of a weekly reply: nothing but the defaults unless "ok" is true; shelf entries cut to
// 40 characters, none skipped.
Weekly parseWeekly (const juce::String& text);

// Answers on the message thread with the week's shelf: at once from "weekly-test.json" (read on
// every call), otherwise when this call's own request to "/api/weekly" ends (the defaults on any
// failure). Nothing is cached: every call asks anew.
void fetchWeekly (std::function<void (Weekly)> callback);

} // namespace torvelin::shop
