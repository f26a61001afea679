#include "online/WeeklyShelf.h"

namespace torvelin::shop
{

juce::String Weekly::countdownText() const
{
    return countdownTextAt (juce::Time::currentTimeMillis());
}

juce::String Weekly::countdownTextAt (juce::int64 nowMs) const
{
    // Compared without subtracting first: ends comes from the service and may be any 64-bit value.
    if (ends <= nowMs)
        return "SOON";
    const auto left = (juce::uint64) ends - (juce::uint64) nowMs;
    const auto hours = left / 3600000u;
    if (hours < 48)
        return hours <= 1 ? juce::String ("1 HOUR") : juce::String ((juce::int64) hours) + " HOURS";
    return juce::String ((juce::int64) (hours / 24)) + " DAYS";
}

void fetchWeekly (std::function<void (Weekly)>)
{
}

} // namespace torvelin::shop
