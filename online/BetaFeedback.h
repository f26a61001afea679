#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace torvelin
{

// Posts one beta-feedback message to the build's chat webhook. This is a request body: it blocks
// its thread for one request, so the caller runs it on a thread of its own (sendBetaFeedback does
// that). onDone hears whether the message went out, on the message thread, exactly once. With no
// webhook in this build nothing is sent and onDone hears false.
// The text goes out as {"content": its first 1,990 characters, "username": "TORVELIN beta",
// "allowed_mentions": {"parse": []}}: whatever the user typed, "@everyone", "@here" and role or
// user mentions notify nobody.
void postBetaFeedback (juce::String message, std::function<void (bool sent)> onDone);

// Starts postBetaFeedback on a thread of its own; when no thread can be started, onDone hears
// false on the message thread all the same.
void sendBetaFeedback (juce::String message, std::function<void (bool sent)> onDone);

} // namespace torvelin
