// The beta feedback sender against a loopback webhook.
#include "support/OnlineRig.h"

#include "online/BetaFeedback.h"
#include "support/WineCheck.h"

#include <gtest/gtest.h>

using namespace torvelin;
using torvelin::test::LoopbackServer;

namespace
{
    // Starts with onMessageThread true, and each call can only clear it, so one call on a wrong
    // thread is remembered even if a later one is right. With no call at all it stays true, which
    // is why tests check calls as well.
    struct Outcome
    {
        int calls = 0;
        bool sent = false;
        bool onMessageThread = true;
    };

    // Runs the sender on a thread of its own, as the FEEDBACK dialog does, and waits for onDone.
    Outcome send (test::ScopedService& service, const juce::String& message, bool throughLauncher = false, int timeoutMs = 10000)
    {
        // Held by the callback through a shared pointer, so an onDone that arrives after the wait
        // below has given up still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        auto onDone = [outcome] (bool sent) {
            ++outcome->calls;
            outcome->sent = sent;
            outcome->onMessageThread = outcome->onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        };
        // sendBetaFeedback is called straight from the test's thread, while postBetaFeedback is
        // put on a detached thread here, and that thread has to start for the test to mean
        // anything.
        if (throughLauncher)
            sendBetaFeedback (message, onDone);
        else
            EXPECT_TRUE (web::startDetachedThread ([message, onDone] { postBetaFeedback (message, onDone); }));
        // The result of the wait is not looked at: a time-out leaves calls at 0, which the
        // caller's check on calls reports.
        service.waitFor ([&] { return outcome->calls > 0; }, timeoutMs);
        service.waitFor ([] { return false; }, 100); // a second call would arrive here
        return *outcome;
    }

    LoopbackServer::Route answer (int status)
    {
        LoopbackServer::Route r;
        r.status = status;
        return r;
    }
}

TEST (BetaFeedback, PostsTheCutMessageWithNoMentionsAllowed)
{
    test::ScopedService service;
    service.server.route ("/webhook", answer (204));

    juce::String message ("@everyone \"quoted\" back\\slash\nnew line\r\n\ttab <@&123> ");
    message << juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xf0\x9f\x8e\xb5 "));
    // Padding goes past 2,500 and is then trimmed to exactly 2,500, so 510 characters lie beyond
    // the 1,990 expected in the request.
    while (message.length() < 2500)
        message << "0123456789";
    message = message.substring (0, 2500);

    // The direct call goes first, so requests[0] is its request and requests[1] the launcher's;
    // the last check holds the two bodies equal.
    for (bool launcher : { false, true })
    {
        const auto outcome = send (service, message, launcher);
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_TRUE (outcome.sent);
        EXPECT_TRUE (outcome.onMessageThread);
    }

    const auto requests = service.server.requests();
    ASSERT_EQ (requests.size(), 2u);
    const auto& request = requests[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path(), "/webhook");
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (request.body.getData()), (int) request.body.getSize());
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    EXPECT_LT (text.indexOf ("\"content\""), text.indexOf ("\"username\""));
    EXPECT_LT (text.indexOf ("\"username\""), text.indexOf ("\"allowed_mentions\""));

    const auto body = juce::JSON::parse (text);
    // JUCE's parser reads the writer's surrogate pairs back as two characters, so the text is
    // compared as it travels: exactly the writer's escaping of the message's first 1,990 characters.
    const auto expected = message.substring (0, 1990);
    // Either spacing after the colon and comma is accepted, but the closing quote must follow
    // character 1,990 at once, so a longer or shorter cut fails.
    EXPECT_TRUE (text.startsWith ("{\"content\": " + juce::JSON::toString (juce::var (expected)) + ", ")
                 || text.startsWith ("{\"content\":" + juce::JSON::toString (juce::var (expected)) + ","));
    // The four UTF-8 bytes f0 9f 8e b5 are U+1F3B5, above the 16-bit range, so JSON carries them
    // as the pair d83c dfb5.
    EXPECT_TRUE (text.contains ("\\ud83c\\udfb5"));
    EXPECT_TRUE (text.contains ("\\\"quoted\\\" back\\\\slash\\nnew line\\r\\n\\ttab"));
    // The first 40 characters end with the message's \r\n, before its first non-ASCII character,
    // so the surrogate pairs cannot upset this comparison.
    EXPECT_EQ (body["content"].toString().substring (0, 40), expected.substring (0, 40));
    EXPECT_EQ (body["username"].toString(), "TORVELIN beta");
    // The array test has to come first: a missing property also has size 0 and would pass the next
    // line.
    ASSERT_TRUE (body["allowed_mentions"]["parse"].isArray());
    EXPECT_EQ (body["allowed_mentions"]["parse"].size(), 0);
    EXPECT_EQ (body.getDynamicObject()->getProperties().size(), 3);
    EXPECT_EQ (requests[1].bodyText(), requests[0].bodyText());
}

TEST (BetaFeedback, OnlyTwoHundredsCountAsSent)
{
    test::ScopedService service;
    for (int status : { 200, 204, 400, 404, 429, 500 })
    {
        service.server.route ("/webhook", answer (status));
        const auto outcome = send (service, "hello");
        EXPECT_EQ (outcome.calls, 1) << status;
        // No status in the list is below 200, so comparing with 300 is enough to pick out 200 and
        // 204.
        EXPECT_EQ (outcome.sent, status < 300) << status;
    }

    // Nothing listens on this port, so there is no HTTP status to judge: a failed connection must
    // also end in a single false.
    web::setFeedbackWebhookUrlForTesting ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()) + "/webhook");
    const auto refused = send (service, "hello");
    EXPECT_EQ (refused.calls, 1);
    EXPECT_FALSE (refused.sent);
}

TEST (BetaFeedback, NoWebhookInTheBuildSendsNothing)
{
    test::ScopedService service;
    web::setFeedbackWebhookUrlForTesting ({});
    // onDone is owed even when nothing is sent, once and on the message thread, whichever way the
    // sender was entered.
    for (bool launcher : { false, true })
    {
        const auto outcome = send (service, "hello", launcher);
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_FALSE (outcome.sent);
        EXPECT_TRUE (outcome.onMessageThread);
    }
    EXPECT_EQ (service.server.requestCount(), 0);
}

TEST (BetaFeedback, ALaunchFailureStillAnswersFalse)
{
    test::ScopedService service;
    service.server.route ("/webhook", answer (204));
    // Goes with throughLauncher = true below, since the direct way starts a thread in send()
    // itself and expects that to succeed. The route would answer 204, so a false result with no
    // request can only come from the failed launch.
    web::failNextLaunchesForTesting (1);
    const auto outcome = send (service, "hello", true);
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.sent);
    EXPECT_EQ (service.server.requestCount(), 0);
}

TEST (BetaFeedback, AWebhookThatNeverAnswersGivesFalseAfterTheTimeOut)
{
    // JUCE gives WinINet the 10 s as its receive time-out; Wine's WinINet does not apply it and
    // waits until the server closes. Windows and curl both end the request at the time-out.
    if (test::runningUnderWine())
        GTEST_SKIP() << "Wine's WinINet ignores receive time-outs";
    test::ScopedService service;
    LoopbackServer::Route silent;
    silent.neverAnswer = true;
    service.server.route ("/webhook", silent);
    const auto start = juce::Time::getMillisecondCounter();
    // Waits up to 30 s, well beyond the request's own 10 s, so that the sender's time-out ends the
    // test and not the wait.
    const auto outcome = send (service, "hello", false, 30000);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.sent);
    // The lower bound shows the sender really waited instead of failing at once; the upper one
    // leaves room for a slow machine yet stays under the 30 s wait.
    EXPECT_GE (elapsed, 9000u);
    EXPECT_LT (elapsed, 25000u);
}
