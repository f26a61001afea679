/*
 * Builds the JSON for one feedback message and posts it to the build's webhook address, reducing
 * the outcome to a single bool. Both entry points rely on the same blocking request: one makes it
 * on the calling thread, the other hands it to web::launch. An empty address ends the attempt
 * before any request.
 */
#include "online/BetaFeedback.h"

#include "online/WebService.h"

namespace torvelin
{

namespace
{
    constexpr int maxContentChars = 1990;
    constexpr int feedbackTimeoutMs = 10000;

    juce::String feedbackBody (const juce::String& message)
    {
        auto mentions = std::make_unique<juce::DynamicObject>();
        mentions->setProperty ("parse", juce::var (juce::Array<juce::var>()));

        auto body = std::make_unique<juce::DynamicObject>();
        // The cut counts characters, not bytes: of 2,500 characters the first 1,990 go out.
        body->setProperty ("content", message.substring (0, maxContentChars));
        body->setProperty ("username", "TORVELIN beta");
        // release() hands the object to the var, which then keeps it alive by reference count.
        body->setProperty ("allowed_mentions", juce::var (mentions.release()));
        return juce::JSON::toString (juce::var (body.release()), true);
    }

    bool sendNow (const juce::String& message)
    {
        const auto address = feedbackWebhookUrl();
        if (address.isEmpty())
            return false;
        return web::postJson (juce::URL (address), feedbackBody (message), feedbackTimeoutMs).ok;
    }
}

void postBetaFeedback (juce::String message, std::function<void (bool)> onDone)
{
    const bool sent = sendNow (message);
    juce::MessageManager::callAsync ([onDone = std::move (onDone), sent] {
        if (onDone)
            onDone (sent);
    });
}

void sendBetaFeedback (juce::String message, std::function<void (bool)> onDone)
{
    web::launch<bool> ([message] { return sendNow (message); },
                       [onDone = std::move (onDone)] (bool sent) {
                           if (onDone)
                               onDone (sent);
                       },
                       false);
}

} // namespace torvelin
