// Usage statistics against a loopback server: consent, the queue and its limits, batches and their
// completion, the saved queue, the usage id, the FX mode rule and the first-open ping.
#include "support/OnlineRig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>

using namespace torvelin;
using torvelin::test::LoopbackServer;

namespace
{
    LoopbackServer::Route answer (int status, int delayMs = 0)
    {
        LoopbackServer::Route r;
        r.status = status;
        r.delayMs = delayMs;
        return r;
    }

    // Details run from `from` up to but not including `to`, so a detail also tells an event's
    // place in the order tracked: trackNumbered (0, 45) gives "0" to "44".
    void trackNumbered (int from, int to)
    {
        for (int i = from; i < to; ++i)
            usage::track ("click", juce::String (i));
    }

    // An event is an array of four values: an int64, the name, the detail and a session of eight
    // hex digits. Index 2 is the detail, which these tests use to tell one event from another.
    juce::StringArray queuedDetails()
    {
        juce::StringArray details;
        for (const auto& event : usage::state().queue)
            details.add (event[2].toString());
        return details;
    }

    // The expected counterpart of queuedDetails() after trackNumbered with the same range:
    // numbered (40, 45) is "40", "41", "42", "43", "44".
    juce::StringArray numbered (int from, int to)
    {
        juce::StringArray s;
        for (int i = from; i < to; ++i)
            s.add (juce::String (i));
        return s;
    }

    // Filtering by path keeps usage batches and first-open pings apart, as both reach the same
    // server. The requests are returned as copies in the order the server lists them.
    std::vector<LoopbackServer::Request> requestsTo (const LoopbackServer& server, const juce::String& path)
    {
        std::vector<LoopbackServer::Request> found;
        for (auto& r : server.requests())
            if (r.path() == path)
                found.push_back (r);
        return found;
    }

    struct UsageTest : ::testing::Test
    {
        // Must stay above `server`: members are initialised in the order of declaration, and the
        // reference binds to a part of this one.
        test::ScopedService service;
        LoopbackServer& server = service.server;

        // Consent given and `events` numbered events tracked, the 40th starting a batch of 40 that
        // the server answers (204) only after 400 ms.
        void startSlowBatch (int events)
        {
            // The route and the consent have to be in place before tracking, because the 40th
            // event sends at once. Without consent the events would just pile up in memory.
            server.route ("/api/usage", answer (204, 400));
            setSetting ("usage_ok", "1");
            trackNumbered (0, events);
            ASSERT_TRUE (usage::state().sending);
        }

        // The flag drops on success, on an error status and on a failed launch alike, so a true
        // result says the batch is over, not that it was accepted. Callers look at the queue or
        // the requests to learn which.
        bool waitForTheBatch()
        {
            return service.waitFor ([] { return ! usage::state().sending; });
        }
    };
}

TEST_F (UsageTest, DeclinedRecordsAndSendsNothingButTheFirstOpenPing)
{
    server.route ("/api/first-open", answer (204));
    setSetting ("usage_ok", "0");
    usage::track ("click", "SOLVE");
    EXPECT_EQ (usage::consent(), 0);
    EXPECT_TRUE (usage::state().queue.isEmpty());
    // With consent declined, this flush must add no request. The ping does not depend on consent,
    // and its second call is swallowed, which leaves exactly one request in all.
    usage::flush();
    usage::sendFirstOpen();
    usage::sendFirstOpen();
    service.waitUntilIdle();
    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_EQ (requestsTo (server, "/api/first-open").size(), 1u);
    EXPECT_EQ (getSetting ("first_open_sent", juce::var()).toString(), "1");
}

TEST_F (UsageTest, UnansweredKeepsFiveHundredInMemoryAndSendsOrSavesNothing)
{
    EXPECT_EQ (usage::consent(), -1);
    // Details "0" to "500" are 501 events for 500 places, so "0" goes and the queue runs from "1"
    // at index 0 to "500" at index 499.
    trackNumbered (0, 501);
    EXPECT_EQ (usage::state().queue.size(), 500);
    EXPECT_EQ (queuedDetails()[0], "1"); // the 501st dropped the oldest
    EXPECT_EQ (queuedDetails()[499], "500");
    usage::flush();
    // Without an answer saving writes no file and must also leave the queue alone. Once the user
    // has agreed, the same call moves the events out of memory, so the size is checked again at
    // the end.
    usage::saveQueue();
    service.waitUntilIdle();
    EXPECT_EQ (server.requestCount(), 0);
    EXPECT_FALSE (usage::queueFile().exists());
    EXPECT_EQ (usage::state().queue.size(), 500);
}

TEST_F (UsageTest, AgreeingSendsTheFirstTwoHundredAtOnceInTheBatchForm)
{
    server.route ("/api/usage", answer (204));
    // More than 40 events, yet none go out, since no answer has been given. Agreeing then appends
    // "optin" as the 251st event and starts a batch with the oldest 200.
    trackNumbered (0, 250);
    usage::setConsent (true);
    EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), "1");
    // Events stay in the queue until their batch is accepted, so "optin" can be read here as the
    // last entry even though sending has begun.
    EXPECT_EQ (usage::state().queue.getLast()[1].toString(), "optin");
    EXPECT_TRUE (usage::state().sending);
    ASSERT_TRUE (waitForTheBatch());

    const auto batches = requestsTo (server, "/api/usage");
    ASSERT_EQ (batches.size(), 1u);
    EXPECT_EQ (batches[0].method, "POST");
    EXPECT_EQ (batches[0].header ("Content-Type"), "application/json");
    const auto text = batches[0].bodyText();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const int at[] = { text.indexOf ("\"id\":"), text.indexOf ("\"v\":"), text.indexOf ("\"os\":"),
                       text.indexOf ("\"host\":"), text.indexOf ("\"ev\":") };
    // indexOf gives -1 for a missing key. The first position must be 0 or more and each later one
    // greater than the one before, so a missing key fails as surely as one out of order.
    for (int i = 0; i < 5; ++i)
        EXPECT_GE (at[i], i == 0 ? 0 : at[i - 1] + 1) << i;

    const auto body = juce::JSON::parse (text);
    EXPECT_EQ (body["id"].toString(), usage::usageId());
    // The first-open test expects the same version text, so the two literals have to change
    // together.
    EXPECT_EQ (body["v"].toString(), "0.7.262");
    EXPECT_EQ (body["os"].toString(), juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (body["host"].toString(), juce::PluginHostType().getHostDescription());
    ASSERT_EQ (body["ev"].size(), 200);
    EXPECT_EQ (body["ev"][0][2].toString(), "0");
    EXPECT_EQ (body["ev"][199][2].toString(), "199");
    EXPECT_EQ (body["ev"][0].size(), 4);
    EXPECT_EQ (body["ev"][0][3].toString().length(), 8);

    // The 50 numbered events not sent and "optin" remain.
    EXPECT_EQ (usage::state().queue.size(), 51);
    EXPECT_EQ (queuedDetails()[0], "200");
}

TEST_F (UsageTest, NoSecondBatchWhileOneIsInFlight)
{
    startSlowBatch (45);
    // The 40 events in flight are still counted here, along with the 5 that came after them.
    EXPECT_EQ (usage::state().queue.size(), 45);
    // A flush during a batch is dropped, not remembered: after the answer there has been one
    // request, and "40" to "44" are still waiting.
    usage::flush();
    ASSERT_TRUE (waitForTheBatch());
    EXPECT_EQ (requestsTo (server, "/api/usage").size(), 1u);
    EXPECT_EQ (queuedDetails(), numbered (40, 45));
}

TEST_F (UsageTest, ABatchRemovesExactlyTheEventsItCarriedWhateverHappenedToTheQueue)
{
    startSlowBatch (45);

    // Saving moves all 45 events to the file, the 40 in flight included, so the batch finds none
    // of its events in memory when it completes.
    usage::saveQueue(); // an editor closes while the batch is in flight
    EXPECT_TRUE (usage::state().queue.isEmpty());
    ASSERT_TRUE (usage::queueFile().existsAsFile());
    // These three are newer than the batch. If completion removed the first 40 entries by count,
    // they would be lost; the batch has to recognise its own events.
    trackNumbered (100, 103);

    ASSERT_TRUE (waitForTheBatch());
    EXPECT_EQ (queuedDetails(), numbered (100, 103));
}

TEST_F (UsageTest, ABatchKeepsEventsLoadedInFrontOfIt)
{
    // 40 in flight; a new editor puts saved events in front; the batch's success removes the 40
    // and nothing of what was loaded.
    startSlowBatch (40);

    // Removal by position would go wrong here: of the 43 entries the first 40 are "saved0" to
    // "saved2" and "0" to "36", which would lose the saved events unsent and leave "37" to "39" to
    // be sent twice.
    juce::Array<juce::var> saved;
    for (int i = 0; i < 3; ++i)
        saved.add (juce::var (juce::Array<juce::var> { juce::var ((juce::int64) 1), "click", "saved" + juce::String (i), "0000abcd" }));
    ASSERT_TRUE (usage::queueFile().replaceWithText (juce::JSON::toString (juce::var (saved), true)));
    usage::loadQueue();
    EXPECT_EQ (usage::state().queue.size(), 43);

    ASSERT_TRUE (waitForTheBatch());
    EXPECT_EQ (queuedDetails(), juce::StringArray ({ "saved0", "saved1", "saved2" }));
}

TEST_F (UsageTest, ABatchWhoseOldestEventsTheCapDroppedKeepsEveryNewerEvent)
{
    server.route ("/api/usage", answer (204, 400));
    trackNumbered (0, 500);
    usage::setConsent (true); // "optin" drops "0"; "1" to "200" go out
    ASSERT_TRUE (usage::state().sending);
    // After these ten, 190 events of the batch are left at the front, "11" to "200". Taking 200
    // off by count would also remove "201" to "210", which were never sent.
    for (int i = 0; i < 10; ++i)
        usage::track ("click", "x" + juce::String (i)); // each drops the oldest: "1" to "10"
    ASSERT_TRUE (waitForTheBatch());

    // "201" to "499" are 299 entries, so "optin", whose detail is empty, sits at index 299. With
    // the ten new ones 310 events remain, which is 500 less the 190 of the batch.
    auto expected = numbered (201, 500);
    expected.add ({});
    for (int i = 0; i < 10; ++i)
        expected.add ("x" + juce::String (i));
    EXPECT_EQ (queuedDetails(), expected);
    EXPECT_EQ (usage::state().queue[299][1].toString(), "optin");
}

TEST_F (UsageTest, AFailedBatchKeepsTheQueueAndALaunchFailureClearsSending)
{
    server.route ("/api/usage", answer (500));
    setSetting ("usage_ok", "1");
    // The 40th event starts the batch, the server answers 500, and all 40 have to stay queued for
    // another try.
    trackNumbered (0, 40);
    ASSERT_TRUE (waitForTheBatch());
    EXPECT_EQ (usage::state().queue.size(), 40);

    // This request fails before it reaches the server, so the count stays at one. Sending is still
    // true right after the flush and is cleared later; if it stayed set, no further batch could
    // start.
    web::failNextLaunchesForTesting (1);
    usage::flush();
    EXPECT_TRUE (usage::state().sending);
    ASSERT_TRUE (waitForTheBatch());
    EXPECT_EQ (requestsTo (server, "/api/usage").size(), 1u);

    // 200 counts as accepted just as 204 does in the other tests.
    server.route ("/api/usage", answer (200));
    usage::flush(); // a later batch still goes out
    ASSERT_TRUE (service.waitFor ([] { return usage::state().queue.isEmpty(); }));
    EXPECT_EQ (requestsTo (server, "/api/usage").size(), 2u);
}

TEST_F (UsageTest, DecliningEmptiesTheQueueAndDeletesTheSavedFile)
{
    trackNumbered (0, 10);
    // The folder has to exist before the file can be written into it. The file is put there by
    // hand because nothing is saved while the question is unanswered.
    ASSERT_TRUE (dataFolder().createDirectory());
    ASSERT_TRUE (usage::queueFile().replaceWithText ("[]"));
    // One call has to do four things: store "0", empty the queue, delete the file and make later
    // track calls record nothing.
    usage::setConsent (false);
    EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), "0");
    EXPECT_TRUE (usage::state().queue.isEmpty());
    EXPECT_FALSE (usage::queueFile().exists());
    usage::track ("click", "x");
    EXPECT_TRUE (usage::state().queue.isEmpty());
}

TEST_F (UsageTest, TheMenuEntryAgreesUnlessAgreedAndDeclinesOtherwise)
{
    // All three stored values count as not agreed, so the first toggle agrees and the second
    // declines. "yes" is no valid answer and is treated like an unanswered question, not like
    // consent.
    for (const char* stored : { "", "0", "yes" })
    {
        // Forgets what the process holds in memory but not the stored settings, so each round acts
        // as a fresh start that reads the value set next.
        usage::resetForTesting();
        setSetting ("usage_ok", stored);
        usage::toggleConsent();
        EXPECT_EQ (usage::consent(), 1) << stored;
        EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), "1");
        usage::toggleConsent();
        EXPECT_EQ (usage::consent(), 0) << stored;
        EXPECT_EQ (getSetting ("usage_ok", juce::var()).toString(), "0");
    }
}

TEST_F (UsageTest, NamesAndDetailsAreCut)
{
    // Names are cut at 24 characters and details at 80, so 30 becomes 24 and 100 becomes 80. No
    // consent is needed here, since unanswered events are still kept in memory.
    usage::track (juce::String::repeatedString ("e", 30), juce::String::repeatedString ("d", 100));
    const auto event = usage::state().queue.getFirst();
    EXPECT_EQ (event[1].toString().length(), 24);
    EXPECT_EQ (event[2].toString().length(), 80);
    EXPECT_TRUE (event[0].isInt64());
    const auto session = event[3].toString();
    EXPECT_EQ (session.length(), 8);
    EXPECT_TRUE (session.containsOnly ("0123456789abcdef"));
}

TEST_F (UsageTest, UsageIdOfTheWrongLengthIsReplaced)
{
    // Lengths 15, 17 and 0. Each is replaced by a new id of 16 hex digits, which is also stored so
    // that later calls and processes find the same one.
    for (const char* stored : { "0123456789abcde", "0123456789abcdef0", "" })
    {
        usage::resetForTesting();
        setSetting ("usage_id", stored);
        const auto id = usage::usageId();
        EXPECT_EQ (id.length(), 16) << stored;
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << stored;
        EXPECT_EQ (getSetting ("usage_id", juce::var()).toString(), id);
    }
    usage::resetForTesting();
    // Exactly 16 characters, so it is kept although it is not hex: length alone decides whether a
    // stored id is replaced.
    setSetting ("usage_id", "ZZZZ-not-hex-ZZZ");
    EXPECT_EQ (usage::usageId(), "ZZZZ-not-hex-ZZZ");
}

TEST_F (UsageTest, OnlyOneAndZeroAreAnswers)
{
    struct Case { const char* stored; int consent; };
    // The stored text is compared as it stands, without trimming, so " 1" is no answer. The bar is
    // due for every value that reads as -1, and an argument of true holds it back whatever is
    // stored.
    for (const auto& c : { Case { "1", 1 }, Case { "0", 0 }, Case { "yes", -1 }, Case { "", -1 }, Case { " 1", -1 } })
    {
        usage::resetForTesting();
        setSetting ("usage_ok", c.stored);
        EXPECT_EQ (usage::consent(), c.consent) << c.stored;
        EXPECT_EQ (usage::consentBarDue (false), c.consent == -1) << c.stored;
        EXPECT_FALSE (usage::consentBarDue (true));
    }
}

TEST_F (UsageTest, SavedQueueIsLoadedInFrontWithAgreementAndAlwaysDeleted)
{
    juce::Array<juce::var> saved;
    for (int i = 0; i < 600; ++i)
    {
        saved.add (juce::var (juce::Array<juce::var> { juce::var ((juce::int64) i), "click", "s" + juce::String (i), "00000000" }));
        // Puts a stray string after s0, s100 and so on up to s500, which makes 606 entries of
        // which 600 are events.
        if (i % 100 == 0)
            saved.add (juce::var ("not an event"));
    }
    const auto text = juce::JSON::toString (juce::var (saved), true);

    setSetting ("usage_ok", "1");
    usage::track ("open", "this process");
    ASSERT_TRUE (usage::queueFile().replaceWithText (text));
    usage::loadQueue();
    EXPECT_FALSE (usage::queueFile().exists());
    // The limit of 500 applies to the events taken from the file, and the one already in memory
    // comes on top. Strays do not use up places: if they did, five of the first 500 entries would
    // be strays and the last event loaded would be s494, not s499.
    ASSERT_EQ (usage::state().queue.size(), 501);
    EXPECT_EQ (queuedDetails()[0], "s0");
    EXPECT_EQ (queuedDetails()[499], "s499");
    EXPECT_EQ (queuedDetails()[500], "this process");

    // With consent declined nothing is loaded, but the file must still go, or old events would
    // come back after a later agreement. The unreadable file below is deleted in the same way.
    usage::resetForTesting();
    setSetting ("usage_ok", "0");
    ASSERT_TRUE (usage::queueFile().replaceWithText (text));
    usage::loadQueue();
    EXPECT_FALSE (usage::queueFile().exists());
    EXPECT_TRUE (usage::state().queue.isEmpty());

    usage::resetForTesting();
    setSetting ("usage_ok", "1");
    ASSERT_TRUE (usage::queueFile().replaceWithText ("{ not json"));
    usage::loadQueue();
    EXPECT_FALSE (usage::queueFile().exists());
    EXPECT_TRUE (usage::state().queue.isEmpty());
}

TEST_F (UsageTest, SavedQueueIsOneLineOfJsonForTheNextEditor)
{
    setSetting ("usage_ok", "1");
    // Quotes and a backslash need escaping in JSON, so this detail shows that text survives the
    // way to the file and back unchanged.
    usage::track ("click", "a \"quoted\" \\ detail");
    usage::saveQueue();
    EXPECT_TRUE (usage::state().queue.isEmpty());
    const auto text = usage::queueFile().loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto parsed = juce::JSON::parse (text);
    ASSERT_EQ (parsed.size(), 1);
    EXPECT_EQ (parsed[0][2].toString(), "a \"quoted\" \\ detail");
}

TEST_F (UsageTest, ModeIsRecordedAfterTwoChecksThatAgree)
{
    std::vector<juce::String> modes;
    usage::setTrackSinkForTesting ([&] (const juce::String& e, const juce::String& d) {
        if (e == "mode")
            modes.push_back (d);
    });
    // The caller owns both values and passes them by reference on each check: the mode last
    // reported and the count of checks since a change. They carry the state from call to call.
    int reported = -1, reads = 0;
    // Mode 0 is seen first, and coming back to it twice in a row still records nothing, because a
    // return to the starting mode is no change. The single 3 in between must not count towards the
    // later pair either.
    for (int mode : { 0, 3, 0, 0 }) // 0 -> 3 -> 0 within a second
        EXPECT_FALSE (usage::noteFxMode (reported, reads, mode));
    EXPECT_TRUE (modes.empty());

    EXPECT_FALSE (usage::noteFxMode (reported, reads, 3));
    EXPECT_TRUE (usage::noteFxMode (reported, reads, 3)); // the second check after the change
    // Once reported, the same mode is not recorded again however often it is checked.
    EXPECT_FALSE (usage::noteFxMode (reported, reads, 3));
    ASSERT_EQ (modes.size(), 1u);
    EXPECT_EQ (modes[0], "VOCAL TEXTURE");
    EXPECT_EQ (reported, 3);
}

TEST_F (UsageTest, BatchIsDueAMinuteAfterTheLastStart)
{
    setSetting ("usage_ok", "1");
    EXPECT_FALSE (usage::batchDue (100000)); // nothing queued
    usage::track ("click", "x");
    // Due means strictly more than 60000 ms since the last start: 110000 - 50000 is exactly a
    // minute and not yet due, 110001 is.
    usage::state().sendStart = 50000;
    EXPECT_FALSE (usage::batchDue (110000));
    EXPECT_TRUE (usage::batchDue (110001));
    // Unsigned 32-bit subtraction carries across the wrap. The start lies 256 ms before zero, so
    // at 60000 the age is 60256 and a batch is due, while at 100 it is 356 and none is.
    usage::state().sendStart = 0xffffff00u; // the counter wrapped since
    EXPECT_TRUE (usage::batchDue (60000));
    EXPECT_FALSE (usage::batchDue (100));
}

TEST_F (UsageTest, FirstOpenIsStoredOnlyWhenAccepted)
{
    server.route ("/api/first-open", answer (500));
    usage::sendFirstOpen();
    usage::sendFirstOpen(); // never twice in one process
    service.waitUntilIdle();
    EXPECT_EQ (server.requestCount(), 1);
    // A refused ping leaves the setting absent, which is what lets the next process try again.
    EXPECT_FALSE (getSetting ("first_open_sent", juce::var()).isString());

    usage::resetForTesting(); // the next process pings again
    server.route ("/api/first-open", answer (204));
    usage::sendFirstOpen();
    service.waitUntilIdle();
    ASSERT_EQ (server.requestCount(), 2);
    EXPECT_EQ (getSetting ("first_open_sent", juce::var()).toString(), "1");
    // Index 1 is the second ping, the one that was accepted. It carries three properties, "v"
    // among them.
    const auto body = juce::JSON::parse (server.requests()[1].bodyText());
    EXPECT_EQ (body["v"].toString(), "0.7.262");
    EXPECT_EQ (body.getDynamicObject()->getProperties().size(), 3);
    EXPECT_EQ (server.requests()[1].header ("Content-Type"), "application/json");

    usage::resetForTesting(); // and the one after that does not
    usage::sendFirstOpen();
    service.waitUntilIdle();
    EXPECT_EQ (server.requestCount(), 2);
}

namespace
{
    // How often the server received each event detail, over every batch it accepted.
    std::map<juce::String, int> detailsReceived (const LoopbackServer& server)
    {
        // Every request to the path is counted whatever status it got, so this suits tests in
        // which no batch fails. A detail not seen before starts at 0, and the increment makes it
        // 1.
        std::map<juce::String, int> seen;
        for (const auto& r : requestsTo (server, "/api/usage"))
        {
            const auto events = juce::JSON::parse (r.bodyText())["ev"];
            for (int i = 0; i < events.size(); ++i)
                ++seen[events[i][2].toString()];
        }
        return seen;
    }
}

TEST_F (UsageTest, AnEditorClosedDuringASlowBatchAndReopenedAfterItSendsEachEventOnce)
{
    startSlowBatch (45);
    usage::saveQueue(); // the editor closes while the 40 are in flight
    ASSERT_TRUE (waitForTheBatch());

    usage::loadQueue(); // the next editor
    // The 40 events were in the file when the batch succeeded, so the batch's success has to count
    // for saved events too. Loading them again would send them twice.
    EXPECT_EQ (queuedDetails(), numbered (40, 45));
    // A flush sends what is there, even fewer than 40, so the remaining five go out as a second
    // batch.
    usage::flush();
    ASSERT_TRUE (waitForTheBatch());

    const auto seen = detailsReceived (server);
    EXPECT_EQ (seen.size(), 45u);
    for (const auto& [detail, count] : seen)
        EXPECT_EQ (count, 1) << detail;
    EXPECT_FALSE (usage::queueFile().existsAsFile());
}

TEST_F (UsageTest, AnEditorReopenedWhileTheBatchIsInFlightTakesItsEventsBackAsTheSameEvents)
{
    startSlowBatch (45);
    usage::saveQueue();
    usage::loadQueue(); // reopened at once: the batch has not answered yet
    EXPECT_EQ (usage::state().queue.size(), 45);
    // In the file an event may have a fifth value marking it as being sent. Loading takes it off,
    // yet the batch must still know its 40 events and remove them when it succeeds.
    for (const auto& e : usage::state().queue)
        EXPECT_EQ (e.size(), 4); // no mark in memory
    ASSERT_TRUE (waitForTheBatch());
    EXPECT_EQ (queuedDetails(), numbered (40, 45));

    // Closed again and reopened: the saved events are plain ones now.
    usage::saveQueue();
    usage::loadQueue();
    usage::flush();
    ASSERT_TRUE (waitForTheBatch());
    for (const auto& [detail, count] : detailsReceived (server))
        EXPECT_EQ (count, 1) << detail;
    EXPECT_EQ (detailsReceived (server).size(), 45u);
}

TEST_F (UsageTest, AFailedBatchLeavesTheEventsSavedMeanwhileToBeSent)
{
    server.route ("/api/usage", answer (500, 400));
    setSetting ("usage_ok", "1");
    trackNumbered (0, 45);
    ASSERT_TRUE (usage::state().sending);
    usage::saveQueue();
    ASSERT_TRUE (waitForTheBatch());
    // Waiting for the failure before loading matters: the file then still holds all 45 events,
    // with marks of a batch that did not deliver them.
    ASSERT_TRUE (usage::queueFile().existsAsFile()); // the failure leaves the file alone

    usage::loadQueue();
    EXPECT_EQ (queuedDetails(), numbered (0, 45));
    for (const auto& e : usage::state().queue)
        EXPECT_EQ (e.size(), 4); // the marks are gone

    server.route ("/api/usage", answer (204));
    usage::flush();
    ASSERT_TRUE (waitForTheBatch());
    const auto batches = requestsTo (server, "/api/usage");
    ASSERT_EQ (batches.size(), 2u);
    const auto sent = juce::JSON::parse (batches[1].bodyText())["ev"];
    // All 45 go out in one batch, as a flush takes up to 200. Four values per event show that the
    // mark never reaches the server.
    ASSERT_EQ (sent.size(), 45);
    EXPECT_EQ (sent[0].size(), 4);
    EXPECT_TRUE (usage::state().queue.isEmpty());
}

TEST_F (UsageTest, MarksOfAnotherProcessOrBatchLoadAsEventsToSend)
{
    setSetting ("usage_ok", "1");
    juce::Array<juce::var> saved;
    // A well-formed mark that belongs to no batch of this process, one without its numbers, one
    // whose number is too large for 64 bits, and unrelated text. None may cost an event: all four
    // load, with the fifth value removed.
    const char* marks[] = { "sending 0000abcd 1 0", "sending", "sending x 99999999999999999999 0", "other words" };
    for (int i = 0; i < 4; ++i)
        saved.add (juce::var (juce::Array<juce::var> { juce::var ((juce::int64) 1), "click", "m" + juce::String (i), "0000abcd", marks[i] }));
    ASSERT_TRUE (usage::queueFile().replaceWithText (juce::JSON::toString (juce::var (saved), true)));
    usage::loadQueue();
    EXPECT_EQ (queuedDetails(), juce::StringArray ({ "m0", "m1", "m2", "m3" }));
    for (const auto& e : usage::state().queue)
        EXPECT_EQ (e.size(), 4);
}
