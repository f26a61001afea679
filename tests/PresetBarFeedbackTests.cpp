/*
 * Drives the preset bar's feedback sending against a loopback server, with no dialog open. A test
 * sets the answer for /webhook, calls feedbackDialogClosed with a result, a name and a message,
 * then waits, because sending finishes after the call returns. The outcome is read from two sides:
 * the requests that reached the server and the label of the feedback button.
 */
#include "PresetBarRig.h"

//==============================================================================
namespace
{
    // Members are destroyed in reverse order: the bar goes first, then the processor it was built
    // on, then the service.
    struct FeedbackRig : ::testing::Test
    {
        ScopedService service;
        std::optional<TorvelinProcessor> processor;
        std::unique_ptr<PresetBar> bar;

        FeedbackRig()
        {
            processor.emplace();
            bar = std::make_unique<PresetBar> (*processor);
        }

        juce::String sentContent (int i = 0)
        {
            const auto requests = service.server.requests();
            // With too few requests the result is empty, so a comparison fails instead of indexing
            // past the end.
            if ((int) requests.size() <= i)
                return {};
            return juce::JSON::parse (requests[(size_t) i].bodyText()).getProperty ("content", {}).toString();
        }

        juce::String text() const { return bar->feedbackButton.getButtonText(); }
    };

    LoopbackServer::Route answer (int status)
    {
        LoopbackServer::Route r;
        r.status = status;
        return r;
    }
}

TEST_F (FeedbackRig, TheMessageAndItsFooter)
{
    service.server.route ("/webhook", answer (204));
    processor->setPresetName ("Cubie Tape");
    bar->feedbackDialogClosed (1, "DJ One", " hi\nthere ");
    EXPECT_EQ (text(), "SENDING...");
    ASSERT_TRUE (service.waitFor ([&] { return text() == "SENT, THANKS"; }));
    EXPECT_EQ (sentContent(), "**DJ One**  \nhi\nthere\n\n`TORVELIN " + juce::String (JucePlugin_VersionString) + " | "
                                  + juce::SystemStats::getOperatingSystemName() + " | " + juce::PluginHostType().getHostDescription()
                                  + " | preset: Cubie Tape`");
    EXPECT_TRUE (juce::String (JucePlugin_VersionString).isNotEmpty());
    ASSERT_TRUE (service.waitFor ([&] { return text() == "FEEDBACK"; }, 4000));

    EXPECT_TRUE (bar->feedbackText ("  ", "x").startsWith ("**anonymous**  \n"));
}

TEST_F (FeedbackRig, BlanksAndCancelSendNothing)
{
    service.server.route ("/webhook", answer (204));
    bar->feedbackDialogClosed (1, "me", " \n \n ");
    bar->feedbackDialogClosed (0, "me", "a real message");
    // The condition is never true, so this pumps for the full time and gives an unwanted request
    // its chance to show up.
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (service.server.requestCount(), 0);
    EXPECT_EQ (text(), "FEEDBACK");
}

TEST_F (FeedbackRig, FailuresShowNotSentAndTwoSendsMakeTwoRequests)
{
    service.server.route ("/webhook", answer (500));
    bar->feedbackDialogClosed (1, "", "one");
    ASSERT_TRUE (service.waitFor ([&] { return text() == "NOT SENT (OFFLINE?)"; }));

    web::setFeedbackWebhookUrlForTesting ({});
    // Reset by hand, so the wait below cannot pass on the label left by the first failure.
    bar->feedbackButton.setButtonText ("FEEDBACK");
    bar->feedbackDialogClosed (1, "", "two");
    ASSERT_TRUE (service.waitFor ([&] { return text() == "NOT SENT (OFFLINE?)"; }));

    web::setFeedbackWebhookUrlForTesting (service.server.baseAddress() + "/webhook");
    service.server.route ("/webhook", answer (204));
    bar->feedbackDialogClosed (1, "", "three");
    bar->feedbackDialogClosed (1, "", "four");
    EXPECT_TRUE (service.waitForRequests (3));
    EXPECT_TRUE (service.waitUntilIdle());
    // Messages one, three and four: a 500 still counts as a request, while two had no address to
    // go to.
    EXPECT_EQ (service.server.requestCount(), 3);
}

TEST_F (FeedbackRig, ABarDeletedWhileSendingIsLeftAlone)
{
    auto slow = answer (204);
    // The delay keeps the request open past the bar's deletion, so its completion must cope
    // without a bar.
    slow.delayMs = 200;
    service.server.route ("/webhook", slow);
    bar->feedbackDialogClosed (1, "", "bye");
    bar.reset();
    EXPECT_TRUE (service.waitUntilIdle());
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (service.server.requestCount(), 1);
}
