// The small real pieces of the services the editor uses from the neighbouring subsystems.
#include "support/EditorRig.h"

#include "online/ConsentBar.h"
#include "online/NewsFeed.h"

#include <gtest/gtest.h>

using namespace torvelin;

// A version packs into one int as major x 1000000 + minor x 10000 + patch, so 0.7.262 gives 7 x
// 10000 + 262 = 70262. Zero means unreadable, and a result beyond the int range counts as that
// too: 2000.0.0 still fits, 2148.0.0 would be 2148000000 and gives 0.
TEST (NewsVersion, ReadsThreeNumericPartsOrNothing)
{
    struct Case { const char* text; int number; };
    const Case cases[] = {
        { "0.7.262", 70262 },   { "v1.2.3", 1020003 },   { "V0.8.0", 80000 },     { "  vv2.0.1 ", 2000001 },
        { "1.2.3.4", 1020003 }, { "1..3", 1000003 },     { "1.2", 0 },            { "1.2.3-beta", 0 },
        { "", 0 },              { "v", 0 },              { "a.b.c", 0 },          { "-1.2.3", 0 },
        { "1.2. 3", 0 },        { "99999999.0.0", 0 },   { "2000.0.0", 2000000000 }, { "2148.0.0", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (news::versionNumber (c.text), c.number) << c.text;
}

TEST (NewsVersion, UpdateIsDueForANewerVersionNotPutOff)
{
    test::ScopedDataFolder data;
    news::Item item;
    EXPECT_FALSE (item.isUpdateDue());
    item.latestVersion = "0.7.262";
    EXPECT_FALSE (item.isUpdateDue());
    item.latestVersion = "v0.8.0";
    EXPECT_TRUE (item.isUpdateDue());

    // The setting holds version@seconds. A postponement of 100 seconds still holds, one of exactly
    // 259200 seconds (three days) has run out, and one for another version does not hold back
    // v0.8.0.
    const auto now = juce::Time::currentTimeMillis() / 1000;
    setSetting ("update_later", "v0.8.0@" + juce::String (now - 100));
    EXPECT_FALSE (item.isUpdateDue());
    setSetting ("update_later", "v0.8.0@" + juce::String (now - 259200));
    EXPECT_TRUE (item.isUpdateDue());
    setSetting ("update_later", "v0.7.9@" + juce::String (now));
    EXPECT_TRUE (item.isUpdateDue());
}

TEST (ConsentBarStub, EachAnswerIsStoredThenReported)
{
    test::ScopedDataFolder data;
    for (bool yes : { true, false })
    {
        // Clears the answer of the first pass, so the second cannot pass on leftovers.
        usage::resetForTesting();
        usage::ConsentBar bar;
        int done = 0;
        bar.onDone = [&] { ++done; };
        (yes ? bar.sureButton : bar.noButton).onClick();
        EXPECT_EQ (done, 1);
        EXPECT_EQ (usage::consent(), yes ? 1 : 0);
        // A missing setting would read as an empty string here, so NO is proved to be stored as
        // "0".
        EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), yes ? "1" : "0");
    }
}
