// The request layer against a loopback server on 127.0.0.1, the capped reader, the fetch-once
// cache, the local override files and the trusted-link rule. No test talks to any other address.
#include "support/OnlineRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace torvelin;
using torvelin::test::LoopbackServer;

namespace
{
    LoopbackServer::Route answer (int status, const juce::String& body = {})
    {
        LoopbackServer::Route r;
        r.status = status;
        r.body = body;
        return r;
    }

    LoopbackServer::Route delayed (int status, const juce::String& body, int delayMs)
    {
        auto r = answer (status, body);
        r.delayMs = delayMs;
        return r;
    }

    // A stream of `size` bytes of 'a' that counts what was taken from it.
    class CountingStream : public juce::InputStream
    {
    public:
        explicit CountingStream (juce::int64 sizeIn) : size (sizeIn) {}
        // With -1 a reader cannot size its buffer from the stream and has to stop at its own limit
        // or at the end of the data.
        juce::int64 getTotalLength() override { return -1; } // like a network stream: unknown
        bool isExhausted() override { return position >= size; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64) override { return false; }
        int read (void* dest, int n) override
        {
            // The last read is shortened to what is left: with 500 bytes in all and 400 taken, a
            // request for 200 returns 100. At the end it returns 0. The clamps below also turn a
            // negative request into 0, so position never moves backwards.
            const auto count = (int) std::min<juce::int64> (n, size - position);
            std::memset (dest, 'a', (size_t) std::max (count, 0));
            position += std::max (count, 0);
            return std::max (count, 0);
        }
        // Public so that a test can compare the bytes consumed with the reader's limit.
        juce::int64 position = 0;

    private:
        const juce::int64 size;
    };

    // One download for the cache tests: GET of `path` with the news feed's reading limit.
    struct Fetched
    {
        // A default Fetched is the failed result, which is why downloadOf can hand one to launch
        // as its fallback.
        bool ok = false;
        juce::String text;
    };

    web::FetchOnceCache<Fetched>::Download downloadOf (const juce::String& path)
    {
        // Calling the returned function only starts the request; the result comes later through
        // completion. The path is captured by value in both lambdas because the request thread may
        // still need it after the caller's string is gone.
        return [path] (std::function<void (Fetched)> completion) {
            web::launch<Fetched> ([path] {
                                      const auto reply = web::getFromService (path, {}, 6000, 20000);
                                      return Fetched { reply.ok, reply.text };
                                  },
                                  std::move (completion), Fetched {});
        };
    }
}

using torvelin::web::FetchOnceCache;

//==============================================================================
TEST (TrustedLinks, OnlyHttpsLinksToTheDomainOrItsSubDomainsWithNothingAmbiguous)
{
    const auto d = trustedDomain();
    ASSERT_TRUE (d.isNotEmpty()); // the build's setting; "torvelin.invalid" unless configured
    struct Case { juce::String link; bool trusted; };
    const Case cases[] = {
        { "https://" + d, true },
        { "https://sub." + d + ":8443/p", true },
        { "HTTPS://" + d + "/x", true },
        { "https://" + d.toUpperCase() + "/x", true },
        { "https://" + d + "/?q=1#a", true },
        { "https://" + d + ":/x", true },
        { "http://" + d, false },
        { "https://evil" + d, false },
        { "https://" + d + ".evil.example", false },
        { "https://" + d + "@evil.example", false },
        { "https://evil.example/?u=" + d, false },
        { "https://evil.example/#" + d, false },
        { "", false },
        { "https://" + d + ":x@evil.example/", false },
        { "https://evil.example\\." + d + "/", false },
        { "https://" + d + "/a b", false },
        { "https://" + d + ":80x/", false },
        { "https://" + d + "/\ta", false },
        { "https://" + d + "/a\nb", false },
        { "https://" + d + "/" + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), false },
        { "https://" + d + "/<x>", false },
        { "https://." + d, false },
        { "https://a.." + d, false },
        { "https:///" + d, false },
        { "https://", false },
        { "javascript://" + d, false },
        { " https://" + d, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isTrustedLink (c.link), c.trusted) << c.link;
}

// A GET succeeds on 200 alone, while a POST accepts 200 to 299, so 204 passes for one and fails
// for the other. The rows at 199 and 300 fix both ends of the range, and a status counts for
// nothing if the stream was not opened.
TEST (WebRequests, SuccessTestsOfGetAndPost)
{
    struct Case { bool opened; int status; bool get, post; };
    const Case cases[] = {
        { true, 200, true, true },    { true, 204, false, true },  { true, 299, false, true },
        { true, 199, false, false },  { true, 300, false, false }, { true, 404, false, false },
        { true, 0, false, false },    { true, -1, false, false },  { false, 200, false, false },
        { false, 204, false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (web::getSucceeded (c.opened, c.status), c.get) << c.status;
        EXPECT_EQ (web::postSucceeded (c.opened, c.status), c.post) << c.status;
    }
}

// Requests that end at once (a refused connection, an override) finish on their threads while the
// launch is still returning; each must still answer exactly once, on the message thread.
TEST (WebRequests, QuickRequestsOnThreadsOfTheirOwnEachAnswerOnceOnTheMessageThread)
{
    // The callbacks write to the locals below by reference, so the test has to wait until the
    // service is idle before it leaves this scope.
    test::ScopedService service;
    constexpr int count = 200;
    std::vector<int> answers (count, 0);
    bool allOnMessageThread = true;
    for (int i = 0; i < count; ++i)
        web::launch<int> ([i] { return i; },
                          [&] (int r) {
                              allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
                              // The fallback -1 is kept out of the array; a request that ended
                              // that way leaves its slot at 0 and is caught by the count below.
                              if (r >= 0 && r < count)
                                  ++answers[(size_t) r];
                          },
                          -1);
    ASSERT_TRUE (service.waitUntilIdle());
    // Counting the slots that equal 1 finds both kinds of error: a lost answer leaves 0 and a
    // repeated one leaves 2, and neither is counted.
    EXPECT_EQ (std::count (answers.begin(), answers.end(), 1), count);
    EXPECT_TRUE (allOnMessageThread);
}

// The requests run one after another on the calling thread, and their order matters because the
// log is indexed by position further down.
TEST (WebRequests, StatusesAgainstALoopbackServer)
{
    test::ScopedService service;
    auto& server = service.server;
    ASSERT_TRUE (server.isListening());
    server.route ("/ok", answer (200, "{\"a\":1}"));
    server.route ("/empty", answer (204));
    server.route ("/moved", answer (300));

    const auto ok = web::getFromService ("/ok", {}, 6000, 20000);
    EXPECT_TRUE (ok.ok);
    EXPECT_EQ (ok.status, 200);
    EXPECT_EQ (ok.text, "{\"a\":1}");

    // An empty 204 reply is a failure for a GET, though its status is still reported; the same
    // route succeeds for the POST below.
    const auto noContent = web::getFromService ("/empty", {}, 6000, 20000);
    EXPECT_FALSE (noContent.ok);
    EXPECT_EQ (noContent.status, 204);
    const auto missing = web::getFromService ("/missing", {}, 6000, 20000);
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.status, 404);
    EXPECT_TRUE (missing.text.isEmpty());

    // A failed reply that is read anyway (the weekly shelf's) is read capped and then dropped.
    LoopbackServer::Route failedBig;
    failedBig.status = 404;
    // 1 MiB is far more than the 80000 bytes that a limit of 20000 characters lets through.
    failedBig.bodyBytes = 1024 * 1024;
    server.route ("/failed-big", failedBig);
    const auto readAnyway = web::getFromService ("/failed-big", {}, 8000, 20000, true);
    EXPECT_FALSE (readAnyway.ok);
    EXPECT_EQ (readAnyway.status, 404);
    EXPECT_TRUE (readAnyway.text.isEmpty());

    const auto posted = web::postJsonToService ("/empty", "{\"x\":\"y\"}", 8000);
    EXPECT_TRUE (posted.ok);
    EXPECT_EQ (posted.status, 204);
    EXPECT_FALSE (web::postJsonToService ("/moved", "{}", 8000).ok);

    const auto requests = server.requests();
    // Four GETs (/ok, /empty, /missing, /failed-big) and then two POSTs, so index 4 is the JSON
    // post to /empty. A new request above this point shifts these indices.
    ASSERT_EQ (requests.size(), 6u);
    EXPECT_EQ (requests[4].method, "POST");
    EXPECT_EQ (requests[4].header ("Content-Type"), "application/json");
    EXPECT_EQ (requests[4].bodyText(), "{\"x\":\"y\"}");
    EXPECT_EQ (requests[0].method, "GET");

    // From here on nothing listens at the service address. A refused connection shows as not
    // opened with status 0, which tells it apart from a server that answered with an error.
    web::setServiceBaseAddressForTesting ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()));
    const auto refused = web::postJsonToService ("/empty", "{}", 8000);
    EXPECT_FALSE (refused.opened);
    EXPECT_EQ (refused.status, 0);
    EXPECT_FALSE (refused.ok);
    EXPECT_FALSE (web::getFromService ("/ok", {}, 6000, 20000).ok);
}

TEST (WebRequests, QueryIsEscapedInTheAddress)
{
    test::ScopedService service;
    service.server.route ("/api/weekly", answer (200, "{}"));
    juce::StringPairArray query;
    query.set ("i", "a b&c");
    EXPECT_TRUE (web::getFromService ("/api/weekly", query, 8000, 20000).ok);
    const auto requests = service.server.requests();
    ASSERT_EQ (requests.size(), 1u);
    // Left unescaped, the & would end the value of i after "a b" and start a second parameter. The
    // server still finds the route, which was registered without a query.
    EXPECT_EQ (requests[0].target, "/api/weekly?i=a%20b%26c");
}

TEST (WebRequests, FollowsFiveRedirectsButNotSix)
{
    test::ScopedService service;
    auto& server = service.server;
    server.route ("/end", answer (200, "here"));
    for (int i = 1; i <= 6; ++i)
    {
        // The routes form a chain: /r1 leads to /end and /r3 to /r2, so starting at /rN takes N
        // redirects to reach the text.
        LoopbackServer::Route hop;
        hop.redirectTo = i == 1 ? juce::String ("/end") : "/r" + juce::String (i - 1);
        server.route ("/r" + juce::String (i), hop);
    }
    const auto one = web::getFromService ("/r1", {}, 6000, 20000);
    EXPECT_TRUE (one.ok);
    EXPECT_EQ (one.text, "here");
    EXPECT_FALSE (web::getFromService ("/r6", {}, 6000, 20000).ok);
    // The first GET costs two requests, /r1 and /end. The second could cost at most seven, /r6
    // down to /r1 and then /end, if the whole chain were followed.
    EXPECT_LE (server.requestCount(), 2 + 7); // bounded: no loop
}

TEST (WebRequests, UnresolvableServiceNameSendsNothing)
{
    // The build's default address is under the reserved name "invalid": no stream is tried.
    test::ScopedDataFolder data;
    web::resetAddressesForTesting();
    // A build configured with a real address stops here, before the post below could reach it.
    ASSERT_TRUE (serviceBaseAddress().endsWith (".invalid"));
    const auto start = juce::Time::getMillisecondCounter();
    const auto reply = web::postJsonToService ("/api/usage", "{}", 8000);
    EXPECT_FALSE (reply.opened);
    EXPECT_EQ (reply.status, 0);
    // The unsigned difference stays right even if the millisecond counter wraps between the two
    // readings.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}

//==============================================================================
TEST (CappedReader, ReadsAtMostFourBytesPerCharacterOfTheLimit)
{
    CountingStream huge (100ll * 1024 * 1024);
    const auto text = web::readCappedText (huge, 20000);
    EXPECT_EQ (text.length(), 20000);
    // A UTF-8 character takes at most four bytes, so 20000 characters never need more than 80000.
    // The reader may consume that much even here, where one-byte characters fill the limit after
    // 20000 bytes.
    EXPECT_LE (huge.position, 80000);

    // A stream shorter than the limit is read to its end, although its length is not known
    // beforehand.
    CountingStream small (500);
    EXPECT_EQ (web::readCappedText (small, 20000).length(), 500);
    EXPECT_EQ (small.position, 500);

    CountingStream none (10);
    EXPECT_TRUE (web::readCappedText (none, 0).isEmpty());
}

TEST (CappedReader, CutsMultiByteTextOnCharacters)
{
    // Four-byte characters fill the byte limit exactly; three-byte ones leave a partial character
    // at the cut, which never shows.
    const juce::String emoji (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"));
    const juce::String euro (juce::CharPointer_UTF8 ("\xe2\x82\xac"));
    for (const auto& symbol : { emoji, euro, juce::String ("a"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) })
    {
        juce::String whole;
        for (int i = 0; i < 40; ++i)
            whole << symbol;
        // The limits lie below, at and above the 40 characters of the text; for 41 and 100
        // substring returns the whole text. With the three-byte symbol and a limit of 10, the 40
        // bytes allowed hold 13 characters and one byte of the next, and the cut to 10 characters
        // drops that remainder.
        for (int limit : { 1, 5, 10, 39, 40, 41, 100 })
        {
            juce::MemoryInputStream stream (whole.toRawUTF8(), whole.getNumBytesAsUTF8(), false);
            const auto text = web::readCappedText (stream, limit);
            EXPECT_EQ (text, whole.substring (0, limit)) << limit;
            EXPECT_LE (stream.getPosition(), (juce::int64) limit * 4);
        }
    }
}

TEST (CappedReader, LargeReplyFromTheServerIsCut)
{
    test::ScopedService service;
    LoopbackServer::Route big;
    big.bodyBytes = 4 * 1024 * 1024;
    service.server.route ("/packs.json", big);
    const auto reply = web::getFromService ("/packs.json", {}, 8000, 20000);
    EXPECT_TRUE (reply.ok);
    EXPECT_EQ (reply.text.length(), 20000);
    EXPECT_TRUE (reply.text.containsOnly ("x"));
}

//==============================================================================
TEST (FetchOnceCache, CallersDuringOneDownloadShareOneRequestInCallOrder)
{
    test::ScopedService service;
    // The delay keeps the first download under way while the other two callers arrive, so they
    // have to join it instead of finding a finished result.
    service.server.route ("/news.json", delayed (200, "{\"id\":\"n1\"}", 300));
    FetchOnceCache<Fetched> cache (true, {});

    std::vector<std::pair<int, juce::String>> answers;
    // caller is copied into the callback because the loop variable is gone by the time the answers
    // arrive.
    for (int caller = 0; caller < 3; ++caller)
        cache.fetch ([&answers, caller] (const Fetched& f) { answers.push_back ({ caller, f.text }); },
                     downloadOf ("/news.json"), {});
    EXPECT_TRUE (answers.empty());
    ASSERT_TRUE (service.waitFor ([&] { return answers.size() == 3; }));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (answers[(size_t) i].first, i);
        EXPECT_EQ (answers[(size_t) i].second, "{\"id\":\"n1\"}");
    }
    EXPECT_EQ (service.server.requestCount(), 1);

    // Loaded: answered inside the call.
    bool atOnce = false;
    cache.fetch ([&] (const Fetched&) { atOnce = true; }, downloadOf ("/news.json"), {});
    EXPECT_TRUE (atOnce);
    EXPECT_EQ (service.server.requestCount(), 1);
}

TEST (FetchOnceCache, NewsPolicyKeepsAFailedResultForTheProcess)
{
    test::ScopedService service;
    service.server.route ("/news.json", answer (500));
    // Built with true and no success test, the cache treats the 500 reply as its final result.
    FetchOnceCache<Fetched> cache (true, {});

    int calls = 0;
    // It starts as a success with text, so the checks below pass only if the callback really
    // delivered the failed result.
    Fetched seen { true, "x" };
    cache.fetch ([&] (const Fetched& f) { ++calls; seen = f; }, downloadOf ("/news.json"), {});
    ASSERT_TRUE (service.waitFor ([&] { return calls == 1; }));
    EXPECT_FALSE (seen.ok);
    EXPECT_TRUE (seen.text.isEmpty());
    EXPECT_TRUE (cache.isLoaded());

    cache.fetch ([&] (const Fetched&) { ++calls; }, downloadOf ("/news.json"), {});
    // The count has already risen when fetch returns, so the kept failure is answered inside the
    // call.
    EXPECT_EQ (calls, 2);
    // A request started by mistake would run on its own thread; waiting lets it reach the server
    // before the requests are counted.
    service.waitUntilIdle();
    EXPECT_EQ (service.server.requestCount(), 1);
}

TEST (FetchOnceCache, CataloguePolicyTriesAgainAlsoFromInsideAFailedCallback)
{
    test::ScopedService service;
    service.server.route ("/packs.json", answer (503));
    // With false and a success test, a result that fails the test is not kept, and the next fetch
    // downloads again.
    FetchOnceCache<Fetched> cache (false, [] (const Fetched& f) { return f.ok; });

    int failures = 0;
    bool finallyOk = false;
    // The type is spelled out because the lambda refers to itself by name to fetch again. It
    // captures that name by reference, so callback has to outlive both downloads.
    std::function<void (const Fetched&)> callback = [&] (const Fetched& f) {
        if (f.ok)
        {
            finallyOk = true;
            return;
        }
        if (++failures == 1)
        {
            // The route has to change before the nested fetch, whose request may reach the server
            // at once. The cache must also have left its started state before it runs callbacks,
            // or this fetch would join the download that has just failed. The sequence is 503, one
            // failure, a second request, 200.
            service.server.route ("/packs.json", answer (200, "[]"));
            cache.fetch (callback, downloadOf ("/packs.json"), {}); // meets the new state: a new download
        }
    };
    cache.fetch (callback, downloadOf ("/packs.json"), {});
    ASSERT_TRUE (service.waitFor ([&] { return finallyOk; }));
    EXPECT_EQ (failures, 1);
    EXPECT_EQ (service.server.requestCount(), 2);
    EXPECT_TRUE (cache.isLoaded());
}

TEST (FetchOnceCache, OverrideFileAnswersAtOnceAndAFolderOfThatNameIsIgnored)
{
    test::ScopedService service;
    service.server.route ("/news.json", answer (200, "downloaded"));
    const auto folder = dataFolder();
    folder.createDirectory();

    // An empty optional sends the cache on to the download, while a value is answered without one.
    auto fromFile = [] () -> std::optional<Fetched> {
        if (auto text = web::overrideFileText ("news-test.json"))
            return Fetched { true, *text };
        return std::nullopt;
    };

    // A folder named like the file does not count: the download goes ahead.
    ASSERT_TRUE (folder.getChildFile ("news-test.json").createDirectory());
    {
        // This cache ends up loaded with the downloaded text, so the file is tried later with a
        // fresh one.
        FetchOnceCache<Fetched> cache (true, {});
        juce::String got;
        cache.fetch ([&] (const Fetched& f) { got = f.text; }, downloadOf ("/news.json"), fromFile);
        EXPECT_TRUE (got.isEmpty());
        ASSERT_TRUE (service.waitFor ([&] { return got.isNotEmpty(); }));
        EXPECT_EQ (got, "downloaded");
        EXPECT_EQ (service.server.requestCount(), 1);
    }
    // The folder has to go first, since a file of the same name is written in its place below.
    ASSERT_TRUE (folder.getChildFile ("news-test.json").deleteRecursively());

    for (const char* name : { "news-test.json", "packs-test.json", "weekly-test.json" })
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText (juce::String ("local ") + name));
        EXPECT_EQ (web::overrideFileText (name).value_or ("none"), juce::String ("local ") + name);
    }
    FetchOnceCache<Fetched> cache (true, {});
    juce::String got;
    cache.fetch ([&] (const Fetched& f) { got = f.text; }, downloadOf ("/news.json"), fromFile);
    EXPECT_EQ (got, "local news-test.json");
    service.waitUntilIdle();
    // Still the one request from the folder case: the answer from the file started no download.
    EXPECT_EQ (service.server.requestCount(), 1);
    EXPECT_FALSE (web::overrideFileText ("missing-test.json").has_value());
}

TEST (FetchOnceCache, AResultAfterItsComponentIsGoneUpdatesTheCacheOnly)
{
    test::ScopedService service;
    // The delay lets the component be destroyed before the reply arrives.
    service.server.route ("/news.json", delayed (200, "late", 200));
    FetchOnceCache<Fetched> cache (true, {});

    struct Asker : juce::Component { int answers = 0; };
    auto asker = std::make_unique<Asker>();
    bool calledOnGone = false;
    // The SafePointer turns null when the component is deleted, so the callback can test for it
    // where a plain pointer would dangle.
    juce::Component::SafePointer<Asker> safe (asker.get());
    cache.fetch ([safe, &calledOnGone] (const Fetched&) {
                     if (auto* a = safe.getComponent())
                         ++a->answers;
                     else
                         calledOnGone = true; // the callback ran and found its component gone
                 },
                 downloadOf ("/news.json"), {});
    asker.reset();
    ASSERT_TRUE (service.waitFor ([&] { return cache.isLoaded(); }));
    // The wait ends as soon as the cache is loaded, so this also requires the waiting callbacks to
    // have run by then.
    EXPECT_TRUE (calledOnGone);
    EXPECT_EQ (cache.current().text, "late");
}

TEST (FetchOnceCache, ALaunchFailureAnswersAsAFailedDownloadAndTheNextFetchStartsAgain)
{
    test::ScopedService service;
    service.server.route ("/packs.json", answer (200, "[1]"));
    FetchOnceCache<Fetched> cache (false, [] (const Fetched& f) { return f.ok; });

    // Just one failure is armed, so the first fetch below uses it up and the second launches
    // normally.
    web::failNextLaunchesForTesting (1);
    int failed = 0;
    cache.fetch ([&] (const Fetched& f) { failed += f.ok ? 0 : 1; }, downloadOf ("/packs.json"), {});
    EXPECT_EQ (failed, 0); // posted, not answered inside the call
    ASSERT_TRUE (service.waitFor ([&] { return failed == 1; }));
    // The failure has to clear the started state; otherwise the next fetch would wait for a
    // download that never began.
    EXPECT_FALSE (cache.isStarted());
    EXPECT_EQ (service.server.requestCount(), 0);

    juce::String got;
    cache.fetch ([&] (const Fetched& f) { got = f.text; }, downloadOf ("/packs.json"), {});
    ASSERT_TRUE (service.waitFor ([&] { return got.isNotEmpty(); }));
    EXPECT_EQ (got, "[1]");
    EXPECT_EQ (service.server.requestCount(), 1);
}
