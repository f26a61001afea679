/*
 * Asks the service for the week's free shelf, turns the JSON reply into a Weekly and words the
 * time left. A local file, when present, answers before fetchWeekly returns; otherwise the request
 * and the parsing run on a request thread and only the finished record reaches the callback.
 */
#include "online/WeeklyShelf.h"

#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "processor/TextNumbers.h"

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
    // Unsigned subtraction stays exact where a signed difference could overflow.
    const auto left = (juce::uint64) ends - (juce::uint64) nowMs;
    const auto hours = left / 3600000u;
    // Whole hours, rounded down: 30 or 90 minutes both read "1 HOUR", 47 h 59 min "47 HOURS", and
    // 71 hours "2 DAYS".
    if (hours < 48)
        return hours <= 1 ? juce::String ("1 HOUR") : juce::String ((juce::int64) hours) + " HOURS";
    return juce::String ((juce::int64) (hours / 24)) + " DAYS";
}

Weekly parseWeekly (const juce::String& text)
{
    Weekly w;
    const auto reply = torvelin::parseJson (text);
    const auto& ok = reply["ok"];
    // Only a JSON true counts; 1 or "true" leaves the defaults.
    if (! (ok.isBool() && (bool) ok))
        return w;
    w.ok = true;
    const auto* object = reply.getDynamicObject();
    // A missing member would convert to 0, which could pass for a real week, so its absence is
    // tested first.
    w.week = object != nullptr && object->hasProperty ("week") ? (int) reply["week"] : -1;
    w.ends = object != nullptr && object->hasProperty ("ends") ? (juce::int64) reply["ends"] : 0;
    if (const auto* shelf = reply["shelf"].getArray())
        for (const auto& id : *shelf)
            w.shelf.add (id.toString().substring (0, 40));
    return w;
}

void fetchWeekly (std::function<void (Weekly)> callback)
{
    if (auto local = web::overrideFileText ("weekly-test.json"))
    {
        callback (parseWeekly (*local));
        return;
    }
    // Made (and stored) when missing, whatever the consent: the service knows an install by it.
    const auto id = usage::usageId();
    // id is captured by value because the body runs after this function has returned.
    web::launch<Weekly> ([id] {
                             juce::StringPairArray query;
                             query.set ("i", id);
                             const auto reply = web::getFromService ("/api/weekly", query, 8000, 20000, true);
                             return reply.ok ? parseWeekly (reply.text) : Weekly();
                         },
                         std::move (callback), Weekly());
}

} // namespace torvelin::shop
