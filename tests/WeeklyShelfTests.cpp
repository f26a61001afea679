// The weekly free shelf: the reply's rules, the countdown, and one request per call with the
// install id, or the override file read on every call.
#include "support/OnlineRig.h"

#include "online/WeeklyShelf.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;

// A reply counts only when its ok field is the JSON value true. Otherwise the whole reply is
// dropped and the fields keep their defaults, so a caller never sees half a shelf.
TEST (WeeklyShelf, ReplyRules)
{
    // Every field here is well formed and only ok is false, yet week stays -1 and ends stays 0
    // instead of taking 3 and 5.
    const auto off = shop::parseWeekly ("{\"ok\":false,\"week\":3,\"ends\":5,\"shelf\":[\"a\",\"b\"]}");
    EXPECT_FALSE (off.ok);
    EXPECT_EQ (off.week, -1);
    EXPECT_EQ (off.ends, 0);
    EXPECT_TRUE (off.shelf.isEmpty());
    EXPECT_EQ (off.packs, 29);

    const auto bare = shop::parseWeekly ("{\"ok\":true}");
    EXPECT_TRUE (bare.ok);
    EXPECT_EQ (bare.week, -1);
    EXPECT_EQ (bare.ends, 0);
    EXPECT_TRUE (bare.shelf.isEmpty());

    const auto long50 = juce::String::repeatedString ("z", 50);
    // The end time does not fit in 32 bits. Shelf entries keep their places: the empty one stays
    // second, and the 50-character one is cut to its first 40 characters, not dropped.
    const auto full = shop::parseWeekly ("{\"ok\":true,\"week\":12,\"ends\":1798403809123,\"shelf\":[\"a\",\"\",\"" + long50 + "\",\"d\",\"e\"]}");
    EXPECT_EQ (full.week, 12);
    EXPECT_EQ (full.ends, 1798403809123LL);
    juce::StringArray expected;
    for (const auto& id : { juce::String ("a"), juce::String(), long50.substring (0, 40), juce::String ("d"), juce::String ("e") })
        expected.add (id);
    EXPECT_EQ (full.shelf, expected);

    // The string "true" and the number 1 are refused as well as text that does not parse, so ok is
    // not converted loosely.
    for (const auto& text : { juce::String ("not json"), juce::String ("{\"ok\":\"true\"}"), juce::String ("{\"ok\":1}"), juce::String() })
        EXPECT_FALSE (shop::parseWeekly (text).ok) << text;
}

// JUCE's JSON reader sums an integer's digits into a signed 64-bit counter, which overflows (undefined
// behaviour, caught by the sanitizer suite) past 19 digits; the service's numbers that long read as
// nothing, here and in the other services' readers.
TEST (WeeklyShelf, NumbersTooLongToReadAreNothing)
{
    // A number too long to read gives 0, while a missing week gives -1. The reply itself stays ok.
    const auto reply = shop::parseWeekly ("{\"ok\":true,\"week\":123456789012345678901234567890,\"ends\":-99999999999999999999999}");
    EXPECT_TRUE (reply.ok);
    EXPECT_EQ (reply.week, 0);
    EXPECT_EQ (reply.ends, 0);
    EXPECT_EQ (reply.countdownTextAt (0), "SOON");
}

TEST (WeeklyShelf, Countdown)
{
    const juce::int64 now = 1000000000000LL, minute = 60000, hour = 60 * minute;
    struct Case { juce::int64 left; const char* text; };
    // Hours and days are rounded down, but any time left shows at least one hour: 30 minutes reads
    // 1 HOUR. Days take over at exactly 48 hours, so 47:59 is still 47 HOURS and 71:59 is still 2
    // DAYS.
    for (const auto& c : { Case { -5, "SOON" }, Case { 0, "SOON" }, Case { 30 * minute, "1 HOUR" }, Case { hour + 59 * minute, "1 HOUR" },
                           Case { 2 * hour, "2 HOURS" }, Case { 47 * hour + 59 * minute, "47 HOURS" }, Case { 48 * hour, "2 DAYS" },
                           Case { 71 * hour + 59 * minute, "2 DAYS" }, Case { 72 * hour, "3 DAYS" } })
    {
        shop::Weekly w;
        w.ends = now + c.left;
        EXPECT_EQ (w.countdownTextAt (now), c.text) << c.left;
    }
    // The distance between these two ends of the range does not fit in a signed 64-bit integer. A
    // plain subtraction would overflow and could come out negative, which would read as SOON.
    shop::Weekly extreme;
    extreme.ends = std::numeric_limits<juce::int64>::max();
    EXPECT_TRUE (extreme.countdownTextAt (std::numeric_limits<juce::int64>::min()).endsWith (" DAYS"));
}

TEST (WeeklyShelf, EachCallAsksWithTheInstallIdMadeWhateverTheConsent)
{
    test::ScopedService service;
    service.server.route ("/api/weekly", test::routeAnswer (200, "{\"ok\":true,\"week\":4,\"shelf\":[\"p1\"]}"));
    setSetting ("usage_ok", "0");
    usage::resetForTesting();
    // No id may exist yet, or the id found after the calls would not prove that fetching made it,
    // with usage_ok at 0.
    ASSERT_TRUE (getSetting ("usage_id", juce::var (juce::String())).toString().isEmpty());

    std::vector<shop::Weekly> got;
    shop::fetchWeekly ([&] (shop::Weekly w) { got.push_back (w); });
    shop::fetchWeekly ([&] (shop::Weekly w) { got.push_back (w); });
    // Over the network the callback comes later, never inside the call, so the caller must keep
    // what it captures alive until then.
    EXPECT_TRUE (got.empty());
    ASSERT_TRUE (service.waitFor ([&] { return got.size() == 2; }));
    EXPECT_TRUE (got[0].ok && got[1].ok);
    EXPECT_EQ (got[0].week, 4);
    const auto id = getSetting ("usage_id", juce::var()).toString();
    ASSERT_EQ (id.length(), 16);
    ASSERT_EQ (service.server.requestCount(), 2);
    EXPECT_EQ (service.server.requests()[0].target, "/api/weekly?i=" + id);
}

TEST (WeeklyShelf, BadRepliesGiveTheDefaults)
{
    // The 500 answer has a good body and is refused for its status. The last answer is valid JSON
    // with ok true and is refused for its length, over 25000 characters.
    for (const auto& route : { test::routeAnswer (200, "not json"), test::routeAnswer (200, "{\"ok\":false}"),
                               test::routeAnswer (500, "{\"ok\":true,\"week\":1}"),
                               test::routeAnswer (200, "{\"ok\":true,\"week\":1,\"pad\":\"" + juce::String::repeatedString ("p", 25000) + "\"}") })
    {
        test::ScopedService service;
        service.server.route ("/api/weekly", route);
        std::vector<shop::Weekly> got;
        shop::fetchWeekly ([&] (shop::Weekly w) { got.push_back (w); });
        ASSERT_TRUE (service.waitFor ([&] { return got.size() == 1; }));
        EXPECT_FALSE (got[0].ok) << route.status;
        EXPECT_EQ (got[0].week, -1);
    }
}

TEST (WeeklyShelf, TheOverrideFileAnswersInsideEveryCall)
{
    test::ScopedService service;
    ASSERT_TRUE (dataFolder().createDirectory());
    const auto file = dataFolder().getChildFile ("weekly-test.json");
    ASSERT_TRUE (file.replaceWithText ("{\"ok\":true,\"week\":9}"));
    std::vector<shop::Weekly> got;
    shop::fetchWeekly ([&] (shop::Weekly w) { got.push_back (w); });
    // There is no waitFor here: with the override file present, the callback has already run when
    // fetchWeekly returns.
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].week, 9);
    // Rewriting the file between the calls shows that its text is not kept from the first read.
    ASSERT_TRUE (file.replaceWithText ("{\"ok\":true,\"week\":10}"));
    shop::fetchWeekly ([&] (shop::Weekly w) { got.push_back (w); });
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[1].week, 10);
    EXPECT_EQ (service.server.requestCount(), 0);
}

} // namespace
