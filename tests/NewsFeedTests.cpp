// The news feed: its field rules, hostile feeds, and the one download of a process with its
// override file, against the loopback server.
#include "support/OnlineRig.h"
#include "support/WineCheck.h"

#include "online/NewsFeed.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using test::LoopbackServer;

juce::String link (const juce::String& path)
{
    return "https://" + trustedDomain() + path;
}

// A feed of one item with the given members (JSON text after "id"/"title"/"url") and a latest entry.
juce::String feedWithItem (const juce::String& itemMembers, const juce::String& latest = {})
{
    // itemMembers follows the closing quote of the url directly, so it must be empty or begin with
    // a comma, as in ",\"loud\":true". latest must be a whole JSON value; when it is empty the
    // "latest" key is left out altogether.
    return "{\"items\":[{\"id\":\"n1\",\"title\":\"Hello\",\"url\":\"" + link ("/n") + "\"" + itemMembers + "}]"
           + (latest.isNotEmpty() ? ",\"latest\":" + latest : juce::String()) + "}";
}

LoopbackServer::Route answer (int status, const juce::String& body, int delayMs = 0)
{
    return test::routeAnswer (status, body, delayMs);
}

// Item "a" fails on its http link alone, so the parser has to go on to the next item rather than
// give up. Of the eight notes the blank one is dropped before the limit of six is applied, which
// is why "seven" is kept and "eight" is not.
TEST (NewsFeed, TakesTheFirstItemWithATrustedLinkAndTheLatestRelease)
{
    const auto text = "{\"items\":[{\"id\":\"a\",\"title\":\"Plain\",\"url\":\"http://" + trustedDomain() + "/a\"},"
                      "{\"id\":\" b \",\"title\":\"  Spaces  \",\"url\":\"  " + link ("/b") + "  \",\"color\":\"#ff8800\"}],"
                      "\"latest\":{\"version\":\" v0.8.0 \",\"url\":\"" + link ("/get") + "\",\"title\":\"Big one\","
                      "\"notes\":[\"one\",\"  \",\"three\",\"four\",\"five\",\"six\",\"seven\",\"eight\"]}}";
    const auto item = news::parseFeed (text);
    EXPECT_EQ (item.id, "b");
    EXPECT_EQ (item.title, "Spaces");
    EXPECT_EQ (item.url, link ("/b"));
    EXPECT_EQ (item.colour.getARGB(), 0xffff8800u);
    EXPECT_EQ (item.latestVersion, "v0.8.0"); // kept as written
    // The number is worked out from the kept text, so the leading v must not disturb it: 0.8.0
    // gives 80000.
    EXPECT_EQ (news::versionNumber (item.latestVersion), 80000);
    EXPECT_EQ (item.latestUrl, link ("/get"));
    EXPECT_EQ (item.latestTitle, "Big one");
    EXPECT_EQ (item.latestNotes, juce::StringArray ({ "one", "three", "four", "five", "six", "seven" }));

    // A title of spaces is no title.
    const auto skipped = news::parseFeed ("{\"items\":[{\"id\":\"a\",\"title\":\"   \",\"url\":\"" + link ("/a") + "\"},"
                                          "{\"id\":\"c\",\"title\":\"C\",\"url\":\"" + link ("/c") + "\"}]}");
    EXPECT_EQ (skipped.id, "c");
}

TEST (NewsFeed, FieldRules)
{
    struct Case { juce::String members; juce::uint32 colour; bool large, loud; };
    // A colour of 0 means the item has none. Six hex digits give an opaque colour, and of eight
    // digits the first two are replaced by ff, so 80ff8800 becomes ffff8800. Three or nine digits,
    // or a letter outside hex, give no colour. "size" and "loud" ignore case and outer spaces; the
    // number 1 and the text "1" both count as loud, but 2 and "yes" do not.
    const Case cases[] = {
        { ",\"color\":\"#ff8800\"", 0xffff8800u, false, false },
        { ",\"color\":\"ff8800\"", 0xffff8800u, false, false },
        { ",\"color\":\"##ff8800\"", 0xffff8800u, false, false },
        { ",\"color\":\"80ff8800\"", 0xffff8800u, false, false },
        { ",\"color\":\" #FF8800 \"", 0xffff8800u, false, false },
        { ",\"color\":\"fff\"", 0, false, false },
        { ",\"color\":\"ff88zz\"", 0, false, false },
        { ",\"color\":\"\"", 0, false, false },
        { ",\"color\":\"1ff880000\"", 0, false, false },
        { ",\"size\":\"LARGE\"", 0, true, false },
        { ",\"size\":\" big \"", 0, true, false },
        { ",\"size\":\"huge\"", 0, true, false },
        { ",\"size\":\"medium\"", 0, false, false },
        { ",\"loud\":true", 0, false, true },
        { ",\"loud\":\"TRUE\"", 0, false, true },
        { ",\"loud\":\" true \"", 0, false, true },
        { ",\"loud\":\"1\"", 0, false, true },
        { ",\"loud\":1", 0, false, true },
        { ",\"loud\":\"yes\"", 0, false, false },
        { ",\"loud\":2", 0, false, false },
        { ",\"loud\":false", 0, false, false },
    };
    for (const auto& c : cases)
    {
        const auto item = news::parseFeed (feedWithItem (c.members));
        // A bad optional member costs just that member: the item itself must still be taken, even
        // with a colour such as "ff88zz".
        EXPECT_EQ (item.id, "n1") << c.members;
        EXPECT_EQ (item.colour.getARGB(), c.colour) << c.members;
        EXPECT_EQ (item.large, c.large) << c.members;
        EXPECT_EQ (item.loud, c.loud) << c.members;
    }
}

TEST (NewsFeed, TheLatestEntryNeedsAUsableVersionAndATrustedLink)
{
    struct Case { juce::String latest; bool kept; };
    // The entry is kept or refused as a whole. A version needs three plain numbers, so "0.8" and
    // "0.8.0-beta" both fail in spite of their good links, and a bare string is no entry even if
    // it reads like a version.
    const Case cases[] = {
        { "{\"version\":\"0.8.0\",\"url\":\"" + link ("/get") + "\"}", true },
        { "{\"version\":\"0.8.0\",\"url\":\"\"}", false },
        { "{\"version\":\"0.8.0\"}", false },
        { "{\"version\":\"0.8.0\",\"url\":\"http://" + trustedDomain() + "/get\"}", false },
        { "{\"version\":\"0.8.0\",\"url\":\"https://elsewhere.example/get\"}", false },
        { "{\"version\":\"0.8\",\"url\":\"" + link ("/get") + "\"}", false },
        { "{\"version\":\"0.8.0-beta\",\"url\":\"" + link ("/get") + "\"}", false },
        { "\"0.8.0\"", false },
    };
    for (const auto& c : cases)
    {
        // There is no "items" key here, which shows that a release is read without any item; the
        // id has to stay empty in that case.
        const auto item = news::parseFeed ("{\"latest\":" + c.latest + "}");
        EXPECT_EQ (item.latestVersion.isNotEmpty(), c.kept) << c.latest;
        EXPECT_EQ (item.latestUrl.isNotEmpty(), c.kept) << c.latest;
        if (! c.kept)
        {
            EXPECT_TRUE (item.latestTitle.isEmpty() && item.latestNotes.isEmpty()) << c.latest;
        }
        EXPECT_TRUE (item.id.isEmpty());
    }

    // Notes: trimmed, at most 70 characters each; the title at most 60.
    const auto long90 = juce::String::repeatedString ("n", 90);
    // The note of 90 characters is cut to 70 and the title of 80 to 60, not refused. The bare
    // number 7 among the notes is turned into the text "7".
    const auto item = news::parseFeed ("{\"latest\":{\"version\":\"1.0.0\",\"url\":\"" + link ("/") + "\",\"title\":\""
                                       + juce::String::repeatedString ("t", 80) + "\",\"notes\":[\"" + long90 + "\", 7]}}");
    EXPECT_EQ (item.latestNotes, juce::StringArray (long90.substring (0, 70), juce::String ("7")));
    EXPECT_EQ (item.latestTitle.length(), 60);
}

TEST (NewsFeed, HostileFeedsAdmitNothingTheRulesDoNot)
{
    const auto bigTitle = juce::String::repeatedString ("T", 1000);
    juce::String manyNotes;
    // Builds 100 quoted notes, "note 0" to "note 99", with a comma before all but the first, so
    // that the list is valid JSON and just its length is extreme.
    for (int i = 0; i < 100; ++i)
        manyNotes << (i > 0 ? "," : "") << "\"note " << i << "\"";

    // These links aim at a check that merely looks for the trusted name somewhere in the text. In
    // the ".evil.example" and "@evil.example" ones that name is there, but the host is another.
    // "user@" keeps the right host and is refused all the same, as are a space and a line break in
    // the path.
    for (const auto& badLink : { juce::String ("javascript:alert(1)"), "http://" + trustedDomain() + "/x",
                                 juce::String ("https://elsewhere.example/x"), "https://" + trustedDomain() + ".evil.example/x",
                                 "https://user@" + trustedDomain() + "/x", "https://" + trustedDomain() + "@evil.example/x",
                                 link ("/a b"), link ("/a\\u000ab") })
    {
        const auto item = news::parseFeed ("{\"items\":[{\"id\":\"a\",\"title\":\"A\",\"url\":\"" + badLink + "\"}],"
                                           "\"latest\":{\"version\":\"0.8.0\",\"url\":\"" + badLink + "\"}}");
        EXPECT_TRUE (item.id.isEmpty()) << badLink;
        EXPECT_TRUE (item.latestVersion.isEmpty()) << badLink;
    }

    // Too much of a good thing is cut, not refused: 1000 characters of title become 60 and 100
    // notes become 6. The nine-digit colour is not shortened to eight digits but ignored.
    const auto big = news::parseFeed ("{\"items\":[{\"id\":\"a\",\"title\":\"" + bigTitle + "\",\"url\":\"" + link ("/a")
                                      + "\",\"color\":\"123456789\"}],\"latest\":{\"version\":\"0.8.0\",\"url\":\"" + link ("/")
                                      + "\",\"title\":\"" + bigTitle + "\",\"notes\":[" + manyNotes + "]}}");
    EXPECT_EQ (big.title.length(), 60);
    EXPECT_EQ (big.latestTitle.length(), 60);
    EXPECT_EQ (big.latestNotes.size(), 6);
    EXPECT_EQ (big.colour.getARGB(), 0u);

    // The last text is a good feed without its final three characters, "}]}", so it breaks off
    // after the item's link. Nothing may be rescued from such a piece, although the item's three
    // members are complete in it.
    for (const auto& text : { juce::String ("not json"), juce::String(), juce::String ("[1,2]"), juce::String ("{\"items\":\"x\"}"),
                              feedWithItem ({}).dropLastCharacters (3) })
    {
        const auto item = news::parseFeed (text);
        EXPECT_TRUE (item.id.isEmpty() && item.latestVersion.isEmpty()) << text;
    }
}

//==============================================================================
struct Answers
{
    // Pairs of caller number and item, in the order in which the answers came, so a test can check
    // both who was answered and when.
    std::vector<std::pair<int, news::Item>> got;
    std::function<void (const news::Item&)> caller (int n)
    {
        // The returned function holds a pointer to this object, so the Answers must stay alive
        // until its pending calls have been made.
        return [this, n] (const news::Item& item) { got.push_back ({ n, item }); };
    }
};

TEST (NewsFetch, CallersDuringOneDownloadShareOneGetInCallOrder)
{
    test::ScopedService service;
    // The delay of 200 ms holds the download open while all three callers below ask. Without it
    // the first answer could be in before the last call, and sharing would not be tested.
    service.server.route ("/news.json", answer (200, feedWithItem ({}, "{\"version\":\"0.8.0\",\"url\":\"" + link ("/g") + "\"}"), 200));
    Answers answers;
    for (int i = 0; i < 3; ++i)
        news::fetch (answers.caller (i));
    EXPECT_TRUE (answers.got.empty()) << "nothing waits on the message thread";
    ASSERT_TRUE (service.waitFor ([&] { return answers.got.size() == 3; }));
    // Position i must hold caller i: the waiting callers are served first come, first served, all
    // with the same item and release.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (answers.got[(size_t) i].first, i);
        EXPECT_EQ (answers.got[(size_t) i].second.id, "n1");
        EXPECT_EQ (answers.got[(size_t) i].second.latestVersion, "0.8.0");
    }
    // This has to stop the test on failure, since the next lines read the first request.
    ASSERT_EQ (service.server.requestCount(), 1);
    EXPECT_EQ (service.server.requests()[0].method, "GET");
    EXPECT_EQ (service.server.requests()[0].target, "/news.json");

    news::fetch (answers.caller (3));
    EXPECT_EQ (answers.got.size(), 4u) << "a loaded feed answers inside the call";
    // A request started by the fourth call might still be on its way, so the count is read after
    // the service has come to rest.
    service.waitUntilIdle();
    EXPECT_EQ (service.server.requestCount(), 1);
}

TEST (NewsFetch, AnOverrideFileCountsOnlyWithAnItemOrARelease)
{
    test::ScopedService service;
    service.server.route ("/news.json", answer (200, feedWithItem ({})));
    // The override file is written straight into this folder, which need not exist yet;
    // createDirectory also succeeds if it does.
    ASSERT_TRUE (dataFolder().createDirectory());
    const auto file = dataFolder().getChildFile ("news-test.json");

    // Neither an item nor a release: the download goes ahead.
    ASSERT_TRUE (file.replaceWithText ("{\"items\":[{\"id\":\"x\",\"title\":\"X\",\"url\":\"http://x\"}]}"));
    Answers answers;
    news::fetch (answers.caller (0));
    // An override that counted would have answered inside the call. An empty list here means that
    // the file, whose one link is plain http, was passed over and the download started.
    EXPECT_TRUE (answers.got.empty());
    ASSERT_TRUE (service.waitFor ([&] { return answers.got.size() == 1; }));
    EXPECT_EQ (answers.got[0].second.id, "n1");
    EXPECT_EQ (service.server.requestCount(), 1);

    // Only "latest": it counts, inside the call, and nothing is sent.
    news::resetForTesting();
    // The reset comes first because the downloaded item is remembered for the process: without it
    // the next fetch would answer with "n1" and this file would have no effect.
    ASSERT_TRUE (file.replaceWithText ("{\"latest\":{\"version\":\"v0.9.1\",\"url\":\"" + link ("/g") + "\"}}"));
    news::fetch (answers.caller (1));
    ASSERT_EQ (answers.got.size(), 2u);
    EXPECT_TRUE (answers.got[1].second.id.isEmpty());
    EXPECT_EQ (answers.got[1].second.latestVersion, "v0.9.1");
    service.waitUntilIdle();
    // Still the one request of the first half, so the override replaced the download and did not
    // just come before it.
    EXPECT_EQ (service.server.requestCount(), 1);
}

TEST (NewsFetch, FailedDownloadsGiveTheEmptyRecordOnceForTheProcess)
{
    struct Case { const char* name; int status; juce::String body; int delayMs; bool refused; };
    // A feed whose JSON closes only after the 20,000 characters that are parsed.
    const auto padded = "{\"pad\":\"" + juce::String::repeatedString ("p", 20000) + "\"," + feedWithItem ({}).substring (1);
    // Apart from "refused", which does not reach this server, the cases differ in status, body and
    // delay. The "cut" feed is valid JSON with a good item, so an empty record there can come just
    // from the limit on the parsed text. The late case is a 500 that arrives after 3 s.
    const Case cases[] = {
        { "refused", 200, feedWithItem ({}), 0, true },
        { "500", 500, feedWithItem ({}), 0, false },
        { "cut", 200, padded, 0, false },
        { "3 s late", 500, feedWithItem ({}), 3000, false },
    };
    for (const auto& c : cases)
    {
        // A new service for each case is needed, as the outcome of a fetch is kept: otherwise the
        // second case would be answered inside the call with the first one's result.
        test::ScopedService service;
        service.server.route ("/news.json", answer (c.status, c.body, c.delayMs));
        // Points the download at a port that refuses connections, in place of the address of the
        // running server.
        if (c.refused)
            web::setServiceBaseAddressForTesting ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()));
        Answers answers;
        news::fetch (answers.caller (0));
        // Even a refused connection is reported later, through the callback, and not from inside
        // fetch.
        EXPECT_TRUE (answers.got.empty()) << c.name;
        ASSERT_TRUE (service.waitFor ([&] { return answers.got.size() == 1; }, 15000)) << c.name;
        EXPECT_TRUE (answers.got[0].second.id.isEmpty()) << c.name;
        EXPECT_TRUE (answers.got[0].second.latestVersion.isEmpty()) << c.name;

        // The count is taken, not written as a number, because in the "refused" case nothing
        // arrives here. What matters is that the second call does not raise it.
        const int sent = service.server.requestCount();
        news::fetch (answers.caller (1));
        EXPECT_EQ (answers.got.size(), 2u) << c.name << ": answered at once, not tried again";
        service.waitUntilIdle();
        EXPECT_EQ (service.server.requestCount(), sent) << c.name;
    }
}

TEST (NewsFetch, AServerThatNeverAnswersEndsInTheEmptyRecordAfterTheTimeOut)
{
    if (test::runningUnderWine())
        GTEST_SKIP() << "Wine's WinINet ignores receive time-outs";
    test::ScopedService service;
    LoopbackServer::Route silent;
    silent.neverAnswer = true;
    service.server.route ("/news.json", silent);
    Answers answers;
    const auto start = juce::Time::getMillisecondCounter();
    news::fetch (answers.caller (0));
    // Starting the download must not hold up the message thread, even with a server that stays
    // silent.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);
    ASSERT_TRUE (service.waitFor ([&] { return answers.got.size() == 1; }, 20000));
    // The lower bound shows that the time-out ended the wait: an empty record before 5 s would
    // mean that the download had failed for some other reason. The unsigned difference stays right
    // if the counter wraps round.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 5000u);
    EXPECT_TRUE (answers.got[0].second.id.isEmpty());
    news::fetch (answers.caller (1));
    // A time-out is remembered like any other failure, so the second caller gets its answer
    // without another wait.
    EXPECT_EQ (answers.got.size(), 2u);
    EXPECT_EQ (service.server.requestCount(), 1);
}

} // namespace
