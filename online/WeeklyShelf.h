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

// Answers on the message thread with the week's shelf. Nothing is requested yet, so the callback
// waits.
void fetchWeekly (std::function<void (Weekly)> callback);

} // namespace torvelin::shop
