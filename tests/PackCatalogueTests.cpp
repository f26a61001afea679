// The store catalogue: the pack rules, the pack preset object, and the download that is kept only
// once the service answered, against the loopback server.
#include "support/OnlineRig.h"

#include "online/PackCatalogue.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;
using test::LoopbackServer;

juce::String buy (const juce::String& path = "/p") { return "https://" + trustedDomain() + path; }

// Builds one pack as JSON text with the id "p" plus its number. The name is not escaped, and more
// is pasted in as it stands, so it has to begin with a comma.
juce::String packJson (int n, const juce::String& name, const juce::String& more = {}, const juce::String& buyUrl = buy())
{
    return "{\"n\":" + juce::String (n) + ",\"id\":\"p" + juce::String (n) + "\",\"name\":\"" + name + "\",\"buy\":\"" + buyUrl + "\"" + more + "}";
}

juce::String catalogue (const juce::StringArray& packs) { return "{\"packs\":[" + packs.joinIntoString (",") + "]}"; }

LoopbackServer::Route answer (int status, const juce::String& body, int delayMs = 0)
{
    return test::routeAnswer (status, body, delayMs);
}

TEST (PackCatalogue, PacksBreakingTheRulesAreDroppedAndTheRestKept)
{
    // Numbers run from 1 to 255, so 0 and 256 go while 1 and 255 stay. The others fall for a
    // missing name, a blank name, a buy link that is not https on the trusted domain, or for not
    // being an object. The kept packs stay in catalogue order.
    const auto list = packs::parseCatalogue (catalogue ({ packJson (0, "Zero"), packJson (1, "One"), packJson (256, "Big"),
                                                          "{\"n\":2,\"id\":\"x\",\"buy\":\"" + buy() + "\"}", packJson (3, "   "),
                                                          packJson (4, "Four", {}, "javascript:alert(1)"),
                                                          packJson (5, "Five", {}, "https://elsewhere.example/p"),
                                                          packJson (6, "Six", {}, "http://" + trustedDomain() + "/p"),
                                                          packJson (255, "Last"), "7", "null" }));
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "One");
    EXPECT_EQ (list[1].name, "Last");
    EXPECT_EQ (list[1].number, 255);

    // Text that is no usable catalogue gives an empty list and no partial one: the last case loses
    // its closing "]}", so even the complete pack in it is not taken.
    for (const auto& text : { juce::String ("not json"), juce::String ("{}"), juce::String ("{\"packs\":{}}"),
                              catalogue ({ packJson (1, "One") }).dropLastCharacters (2) })
        EXPECT_TRUE (packs::parseCatalogue (text).empty()) << text;
}

TEST (PackCatalogue, FieldRules)
{
    struct Case { juce::String members; juce::uint32 colour; };
    // Blanks and leading # signs are removed, then exactly six hex digits must remain. They get
    // full alpha, so 1a2b3c becomes ff1a2b3c. Three digits, eight digits, a letter outside hex or
    // no colour give the fallback ffe3264f.
    for (const auto& c : { Case { ",\"color\":\"#1A2B3C\"", 0xff1a2b3cu }, Case { ",\"color\":\"1a2b3c\"", 0xff1a2b3cu },
                           Case { ",\"color\":\" ##1a2b3c \"", 0xff1a2b3cu }, Case { ",\"color\":\"#FFF\"", 0xffe3264fu },
                           Case { ",\"color\":\"#12345678\"", 0xffe3264fu }, Case { ",\"color\":\"#12345g\"", 0xffe3264fu },
                           Case { "", 0xffe3264fu } })
    {
        const auto list = packs::parseCatalogue (catalogue ({ packJson (1, "One", c.members) }));
        ASSERT_EQ (list.size(), 1u) << c.members;
        EXPECT_EQ (list[0].colour.getARGB(), c.colour) << c.members;
    }

    const auto name50 = juce::String::repeatedString ("N", 50);
    // Two blanks and 68 letters, 70 characters in all. Cut to 60 they leave both blanks and 58
    // letters, which shows that names are not trimmed.
    const auto long70 = "  " + juce::String::repeatedString ("s", 68);
    const auto list = packs::parseCatalogue (catalogue ({ packJson (7, "  " + name50 + "  ",
        ",\"price\":\" $4.99 and more text \",\"tag\":\"LOFI\",\"blurb\":\"" + juce::String::repeatedString ("b", 200)
        + "\",\"count\":\"12\",\"names\":[\"" + long70 + "\",3],"
          "\"preview\":[{\"name\":\" Warm \",\"fxMode\":12,\"seqRate\":5,\"moves\":\"1 2 3\",\"seqRun\":true,\"seq\":\"R . . .\",\"vox\":\"v\"},"
          "{\"fxMode\":-3,\"seqRate\":-1},{\"name\":\"" + juce::String::repeatedString ("m", 80) + "\",\"intensity\":150,\"mix\":-4}]") }));
    ASSERT_EQ (list.size(), 1u);
    const auto& p = list[0];
    EXPECT_EQ (p.id, "p7");
    // Trimmed first and cut second: the blanks around the 50 letters do not count towards the 40
    // that are kept.
    EXPECT_EQ (p.name, name50.substring (0, 40));
    // The price keeps 12 characters after trimming, so the text ends in the middle of "more".
    EXPECT_EQ (p.price, "$4.99 and mo");
    EXPECT_EQ (p.tag, "LOFI");
    EXPECT_EQ (p.blurb.length(), 160);
    // A count sent as a string is read as a number, just as the number 3 in names is read as a
    // string below.
    EXPECT_EQ (p.count, 12);
    EXPECT_EQ (p.buyUrl, buy());
    EXPECT_EQ (p.names, juce::StringArray (long70.substring (0, 60), juce::String ("3"))) << "names are cut, not trimmed";

    ASSERT_EQ (p.previews.size(), 3u);
    const auto& a = p.previews[0];
    EXPECT_EQ (a.name, "Warm");
    // The category uses the name after it was cut to 40, not the 50 letters that were sent.
    EXPECT_EQ (a.category, "TRY: " + name50.substring (0, 40));
    // The pack is number 7, yet its previews keep 0 and so do not count as presets of an installed
    // pack.
    EXPECT_EQ (a.pack, 0);
    // fxMode is held within 0 to 8 and seqRate within 0 to 2: here 12 becomes 8 and 5 becomes 2,
    // and in the next preview -3 and -1 both become 0.
    EXPECT_EQ (a.fxMode, 8);
    EXPECT_EQ (a.seqRate, 2);
    EXPECT_EQ (a.moves, "1 2 3");
    EXPECT_TRUE (a.seqRun);
    EXPECT_EQ (a.seq, "R . . .");
    EXPECT_EQ (a.vox, "v");
    EXPECT_TRUE (a.rack.isEmpty());
    // The values a preset gets when the catalogue leaves them out: intensity 35, mix 100 and, as
    // the third preview shows, seqRate 1.
    EXPECT_FLOAT_EQ (a.intensity, 35.0f);
    EXPECT_FLOAT_EQ (a.mix, 100.0f);
    const auto& b = p.previews[1];
    // A preview without a name is kept under this stand-by name, whereas a pack without one is
    // dropped.
    EXPECT_EQ (b.name, "PRESET");
    EXPECT_EQ (b.fxMode, 0);
    EXPECT_EQ (b.seqRate, 0);
    EXPECT_FALSE (b.seqRun);
    const auto& c = p.previews[2];
    EXPECT_EQ (c.name.length(), 60);
    EXPECT_FLOAT_EQ (c.intensity, 150.0f) << "not clamped";
    EXPECT_FLOAT_EQ (c.mix, -4.0f);
    EXPECT_EQ (c.seqRate, 1);
}

//==============================================================================
struct Heard
{
    // The caller number and its ok flag, in the order the answers came. Indexes match those of
    // lists as long as only caller() fills the two.
    std::vector<std::pair<int, bool>> calls;
    std::vector<std::vector<packs::Pack>> lists;
    // The returned callback holds this, so the Heard object has to outlive every fetch it was
    // handed to. The list is copied because it is read after the callback has returned.
    std::function<void (const std::vector<packs::Pack>&, bool)> caller (int n)
    {
        return [this, n] (const std::vector<packs::Pack>& list, bool ok) {
            calls.push_back ({ n, ok });
            lists.push_back (list);
        };
    }
};

TEST (PackCatalogueFetch, TwoCallersOneRequestThenAnsweredInsideTheCall)
{
    test::ScopedService service;
    // The delay of 200 ms keeps the first request running while the second caller arrives, so that
    // the second one has something to join.
    service.server.route ("/packs.json", answer (200, catalogue ({ packJson (1, "One") }), 200));
    Heard heard;
    packs::fetchCatalogue (heard.caller (0));
    packs::fetchCatalogue (heard.caller (1));
    // With no catalogue held yet, fetchCatalogue returns before it answers.
    EXPECT_TRUE (heard.calls.empty());
    ASSERT_TRUE (service.waitFor ([&] { return heard.calls.size() == 2; }));
    EXPECT_EQ (heard.calls[0], std::make_pair (0, true));
    EXPECT_EQ (heard.calls[1], std::make_pair (1, true));
    EXPECT_EQ (heard.lists[1].size(), 1u);
    EXPECT_EQ (service.server.requestCount(), 1);
    EXPECT_EQ (service.server.requests()[0].target, "/packs.json");

    // The catalogue is held now, so the callback runs before fetchCatalogue returns and no wait is
    // needed before the check.
    packs::fetchCatalogue (heard.caller (2));
    EXPECT_EQ (heard.calls.size(), 3u);
    // Lets running web work finish first, so that a stray second request would show up in the
    // count.
    service.waitUntilIdle();
    EXPECT_EQ (service.server.requestCount(), 1);
}

TEST (PackCatalogueFetch, A200WithoutPacksIsFinalAndEmpty)
{
    // The third body is well-formed JSON with valid packs, but at 50 characters or more for each
    // of 40000 entries it passes two million characters and is expected to yield nothing. A reply
    // with status 200 counts as ok even when no packs come out of it.
    for (const auto& body : { juce::String ("{\"other\":1}"), juce::String ("not json"),
                              "{\"packs\":[" + juce::String::repeatedString (packJson (1, "One") + ",", 40000) + packJson (2, "Two") + "]}" })
    {
        test::ScopedService service;
        service.server.route ("/packs.json", answer (200, body));
        Heard heard;
        packs::fetchCatalogue (heard.caller (0));
        ASSERT_TRUE (service.waitFor ([&] { return heard.calls.size() == 1; }));
        EXPECT_TRUE (heard.calls[0].second);
        EXPECT_TRUE (heard.lists[0].empty()) << body.length();
        // The empty result is held like a full one, so this call is answered at once and the
        // server still counts one request.
        packs::fetchCatalogue (heard.caller (1));
        EXPECT_EQ (heard.calls.size(), 2u);
        service.waitUntilIdle();
        EXPECT_EQ (service.server.requestCount(), 1);
    }
}

TEST (PackCatalogueFetch, FailuresCacheNothingAndTheNextCallAsksAgainAlsoFromInsideTheAnswer)
{
    struct Case { const char* name; int status; bool refused; };
    for (const auto& c : { Case { "404", 404, false }, Case { "500", 500, false }, Case { "refused", 200, true } })
    {
        test::ScopedService service;
        // The body is a valid catalogue for every status, so an empty list shows that the body of
        // a failed reply is not used.
        service.server.route ("/packs.json", answer (c.status, catalogue ({ packJson (1, "One") })));
        if (c.refused)
            web::setServiceBaseAddressForTesting ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()));
        Heard heard;
        bool askedAgain = false;
        // Asks again while its own answer is being delivered. The nested call must neither hang
        // nor be answered from the failure just reported, so it costs a second request.
        packs::fetchCatalogue ([&] (const std::vector<packs::Pack>& list, bool ok) {
            heard.calls.push_back ({ 0, ok });
            EXPECT_TRUE (list.empty());
            // Queued behind a request that starts at once.
            packs::fetchCatalogue (heard.caller (1));
            askedAgain = true;
        });
        ASSERT_TRUE (service.waitFor ([&] { return heard.calls.size() == 2; })) << c.name;
        EXPECT_TRUE (askedAgain);
        EXPECT_FALSE (heard.calls[0].second) << c.name;
        EXPECT_FALSE (heard.calls[1].second) << c.name;
        // In the refused case the requests go to a closed port and do not reach this server, so
        // its count would say nothing.
        if (! c.refused)
        {
            EXPECT_EQ (service.server.requestCount(), 2) << c.name;
        }
    }
}

TEST (PackCatalogueFetch, TheOverrideFileIsUsedWholeWithoutARequest)
{
    test::ScopedService service;
    // An empty catalogue on the server: if a request were used by mistake, the list would be empty
    // and not 9000 long.
    service.server.route ("/packs.json", answer (200, catalogue ({})));
    ASSERT_TRUE (dataFolder().createDirectory());
    juce::StringArray many;
    for (int i = 0; i < 9000; ++i)
        many.add (packJson (1 + i % 255, "Pack " + juce::String (i), ",\"blurb\":\"" + juce::String::repeatedString ("b", 160) + "\""));
    const auto text = catalogue (many);
    // Makes sure the text really is longer than two million characters. A reply of that size from
    // the service gives no packs, while the override file is read whole.
    ASSERT_GT (text.length(), 2000000);
    ASSERT_TRUE (dataFolder().getChildFile ("packs-test.json").replaceWithText (text));
    Heard heard;
    packs::fetchCatalogue (heard.caller (0));
    ASSERT_EQ (heard.calls.size(), 1u) << "answered inside the call";
    EXPECT_TRUE (heard.calls[0].second);
    EXPECT_EQ (heard.lists[0].size(), 9000u);
    EXPECT_EQ (service.server.requestCount(), 0);
}

} // namespace
