#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Talking to the vendor's web service. Every request runs on a short thread of its own, opens one
// stream and hands its result back to the message thread as a posted message, where its completion
// updates the shared state and calls the waiting callbacks; the message thread never waits on the
// network. Everything here but the request bodies runs on the message thread.
namespace torvelin
{

// The build's addresses (online/OnlineSettings.cmake). The base address has no trailing "/".
juce::String serviceBaseAddress();
juce::String trustedDomain();
juce::String feedbackWebhookUrl();

// The support e-mail address that failure messages name.
juce::String supportEmail();

// The follow button's social handle (with its "@") and the profile's https address; the link is
// empty in a build that names none.
juce::String followHandle();
juce::String followLink();

// The one gate for every address that comes from the service before it is stored, shown as a link
// or opened in the browser: "https://" (any case), an authority without user information whose
// host is the trusted domain or one of its sub-domains, followed by nothing but an optional port.
// A link holding a backslash, white space, a control character or anything outside RFC 3986's
// characters is refused, so no browser can read it as another host than this rule does.
bool isTrustedLink (const juce::String& text);

namespace web
{

// GET documents succeed with exactly 200; POSTs with any status of 200 to 299 (tested as an
// unsigned difference, so nothing below 200 passes). No stream: never.
bool getSucceeded (bool streamOpened, int status);
bool postSucceeded (bool streamOpened, int status);

// Reads a text reply to at most maxChars characters: at most 4 x maxChars bytes are taken from the
// stream (no UTF-8 character is longer), so a hostile reply of any size costs that much and no
// more; the text is then cut to maxChars characters. Any reply the cut would keep whole reads the
// same as when read to its end.
juce::String readCappedText (juce::InputStream& stream, int maxChars);

// What one request found: whether a stream opened, the status (0 without a stream), whether the
// request's success test passed, and the text read (empty unless asked for).
struct Reply
{
    bool opened = false;
    int status = 0;
    bool ok = false;
    juce::String text;
    juce::MemoryBlock bytes;
};

// Request bodies (background thread). A GET to the service: parameters in the address; the reply
// text is read (capped at maxChars) on success, or whenever a stream opened when readOnFailure is
// set, and discarded otherwise. A POST of JSON text ("Content-Type: application/json"); the reply
// is never read. At most 5 redirects; no retry.
Reply getFromService (const juce::String& path, const juce::StringPairArray& query, int timeoutMs,
                      int maxChars, bool readOnFailure = false);
// A GET of a file to the service whose reply is kept as bytes, at most maxBytes of them, on success
// only.
Reply getBytesFromService (const juce::String& path, int timeoutMs, juce::int64 maxBytes);
Reply postJson (const juce::URL& address, const juce::String& json, int timeoutMs);
Reply postJsonToService (const juce::String& path, const juce::String& json, int timeoutMs);

// Runs fn on a new thread of its own that nobody joins; false when no thread could be started
// (fn is then dropped unrun).
bool startDetachedThread (std::function<void()> fn);

// Starts a request: body runs on a new thread and returns the completion to run on the message
// thread (empty: nothing is posted back). When no thread can be started, onLaunchFailure is posted
// to the message thread at once in its place, so every waiting caller still hears of a failure.
void launchRequest (std::function<std::function<void()>()> body, std::function<void()> onLaunchFailure);

// The typed form: body's result is carried by value in the posted message to completion; a
// launch failure delivers failureResult the same way.
template <typename Result>
void launch (std::function<Result()> body, std::function<void (Result)> completion, Result failureResult)
{
    auto done = std::make_shared<std::function<void (Result)>> (std::move (completion));
    // The completion travels inside the posted message and is released on the message thread.
    launchRequest ([body = std::move (body), done]() mutable -> std::function<void()> {
                       return [result = body(), done = std::move (done)] { (*done) (result); };
                   },
                   [failure = std::move (failureResult), done] { (*done) (failure); });
}

// Requests started whose completion has not run yet (the tests wait for this to reach 0).
int requestsInFlight();

// The local file that stands in for a download (in the data folder): its whole text when the path
// names an existing file; nothing when it is missing or a folder.
std::optional<juce::String> overrideFileText (const char* fileName);

// Fetch-once cache of one download, process-wide, message thread only. Callers queue behind the
// one download in flight and are answered in call order from one result; a callback that calls
// fetch again meets the new state.
//   loadedAfterAnyResult: the first result is final for the process, also a failed one (news);
//   otherwise only a result whose `ok (result)` holds is kept, and a failure is tried again by the
//   next call (catalogue).
template <typename Result>
class FetchOnceCache
{
public:
    using Callback = std::function<void (const Result&)>;
    using Download = std::function<void (std::function<void (Result)> completion)>;
    using Override = std::function<std::optional<Result>()>;

    FetchOnceCache (bool loadedAfterAnyResultIn, std::function<bool (const Result&)> okIn)
        : loadedAfterAnyResult (loadedAfterAnyResultIn), ok (std::move (okIn)) {}

    // download starts one request and later calls its argument with the result on the message
    // thread (exactly once, also after a launch failure). localOverride may answer in its place.
    void fetch (Callback callback, const Download& download, const Override& localOverride)
    {
        if (loaded)
        {
            callback (result);
            return;
        }
        if (localOverride)
        {
            if (auto local = localOverride())
            {
                result = std::move (*local);
                loaded = true;
                callback (result);
                return;
            }
        }
        waiting.push_back (std::move (callback));
        if (started)
            return;
        started = true;
        download ([this] (Result r) { complete (std::move (r)); });
    }

    const Result& current() const { return result; }
    bool isLoaded() const { return loaded; }
    bool isStarted() const { return started; }

private:
    void complete (Result r)
    {
        result = std::move (r);
        if (loadedAfterAnyResult || (ok != nullptr && ok (result)))
            loaded = true;
        started = false;
        auto callers = std::move (waiting);
        waiting.clear();
        // Every queued caller hears this result, even when one of them starts a new fetch.
        const Result answered = result;
        for (auto& c : callers)
            c (answered);
    }

    const bool loadedAfterAnyResult;
    std::function<bool (const Result&)> ok;
    Result result {};
    bool loaded = false, started = false;
    std::vector<Callback> waiting;
};

// The process's one fetch-once cache of a kind, made on first use. Tests may forget it: a cache
// still waiting for its download is kept alive (its completion holds it), only no longer used.
template <typename Result>
class ProcessFetchCache
{
public:
    ProcessFetchCache (bool loadedAfterAnyResultIn, std::function<bool (const Result&)> okIn)
        : loadedAfterAnyResult (loadedAfterAnyResultIn), ok (std::move (okIn)) {}

    FetchOnceCache<Result>& get()
    {
        if (cache == nullptr)
            cache = std::make_unique<FetchOnceCache<Result>> (loadedAfterAnyResult, ok);
        return *cache;
    }

    void resetForTesting()
    {
        if (cache != nullptr && cache->isStarted())
            retired.push_back (std::move (cache));
        cache.reset();
    }

private:
    const bool loadedAfterAnyResult;
    std::function<bool (const Result&)> ok;
    std::unique_ptr<FetchOnceCache<Result>> cache;
    std::vector<std::unique_ptr<FetchOnceCache<Result>>> retired;
};

// Tests only: the test program points the service at its loopback server and the webhook at a
// route of it, and can make the next thread launches fail.
void setServiceBaseAddressForTesting (const juce::String& base);
void setFeedbackWebhookUrlForTesting (const juce::String& url);
void setFollowLinkForTesting (const juce::String& url);
void failNextLaunchesForTesting (int count);
void resetAddressesForTesting();

} // namespace web
} // namespace torvelin
