/*
 * Sends the program's web requests and decides which addresses it will talk to or show.
 * launchRequest runs a request body on a detached thread; the body joins the base address and a
 * path, opens one stream, judges the status and reads a capped reply. The completion it returns is
 * posted to the message thread as a CompletionMessage. inFlight follows each request from launch
 * until that message is destroyed. The address overrides used by tests sit behind one mutex,
 * because request bodies read the base address on their own threads.
 */
#include "online/WebService.h"

#include "userfiles/SettingsStore.h"
#include "userfiles/UserFileIO.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef TORVELIN_SERVICE_BASE_ADDRESS
 #error "online/OnlineSettings.cmake gives this file the service addresses"
#endif

namespace torvelin
{

namespace
{
    std::mutex testAddressLock;
    juce::String testBaseAddress, testWebhookUrl, testFollowLink;
    // Separate flags let a test override these two with an empty string, like a build that names
    // no address. testBaseAddress has no flag: empty there means the build's own address.
    bool webhookOverridden = false, followLinkOverridden = false;

    // Raised once per launchRequest and lowered once: by the message's destructor, or by the
    // request thread when there is no completion to post.
    std::atomic<int> inFlight { 0 };
    std::atomic<int> launchesToFail { 0 };

    class CompletionMessage : public juce::MessageManager::MessageBase
    {
    public:
        explicit CompletionMessage (std::function<void()> c) : completion (std::move (c)) {}
        // Counting down here rather than in messageCallback also covers a message that is dropped
        // unrun, and keeps the request counted while its completion is still running.
        ~CompletionMessage() override { --inFlight; }
        void messageCallback() override
        {
            // Calling an empty std::function throws, and launchRequest passes on whatever
            // onLaunchFailure it was given.
            if (completion)
                completion();
        }

    private:
        std::function<void()> completion;
    };

    // The message owns the completion; when no message loop takes it any more (shut-down), it is
    // dropped unrun.
    void postCompletion (std::function<void()> completion)
    {
        (new CompletionMessage (std::move (completion)))->post();
    }

    bool isUnresolvableHost (const juce::URL& url)
    {
        // The reserved top-level name "invalid" never resolves (RFC 6761): a build without real
        // addresses asks no name server at all.
        const auto host = url.getDomain().toLowerCase();
        // The leading dot limits the match to whole labels: "api.invalid" is caught, "notinvalid"
        // is not.
        return host == "invalid" || host.endsWith (".invalid");
    }

    std::unique_ptr<juce::InputStream> openStream (const juce::URL& url, juce::URL::ParameterHandling handling,
                                                   bool jsonBody, int timeoutMs, int& status)
    {
        // Set before the early return, so a request that never reaches a server reports 0 and not
        // a leftover value.
        status = 0;
        if (isUnresolvableHost (url))
            return nullptr;
        const auto options = juce::URL::InputStreamOptions (handling)
                                 .withExtraHeaders (jsonBody ? "Content-Type: application/json" : "")
                                 .withConnectionTimeoutMs (timeoutMs)
                                 .withStatusCode (&status)
                                 .withNumRedirectsToFollow (5);
        return url.createInputStream (options);
    }

    // RFC 3986's characters: unreserved, reserved and "%".
    bool isUriCharacter (juce::juce_wchar c)
    {
        // This range test must come first. strchr also finds the terminating null, so character 0
        // would match, and isLetterOrDigit accepts letters outside ASCII.
        if (c <= 32 || c >= 127)
            return false;
        return juce::CharacterFunctions::isLetterOrDigit (c) || std::strchr ("-._~:/?#[]@!$&'()*+,;=%", (int) c) != nullptr;
    }
}

juce::String serviceBaseAddress()
{
    // The returned string is built while the lock is held, so a request thread never reads it
    // during a change by a test.
    std::lock_guard<std::mutex> guard (testAddressLock);
    return testBaseAddress.isNotEmpty() ? testBaseAddress : juce::String (TORVELIN_SERVICE_BASE_ADDRESS);
}

juce::String trustedDomain()
{
    return TORVELIN_TRUSTED_DOMAIN;
}

juce::String feedbackWebhookUrl()
{
    std::lock_guard<std::mutex> guard (testAddressLock);
    return webhookOverridden ? testWebhookUrl : juce::String (TORVELIN_FEEDBACK_WEBHOOK_URL);
}

juce::String supportEmail()
{
    return TORVELIN_SUPPORT_EMAIL;
}

juce::String followHandle()
{
    return TORVELIN_FOLLOW_HANDLE;
}

juce::String followLink()
{
    std::lock_guard<std::mutex> guard (testAddressLock);
    return followLinkOverridden ? testFollowLink : juce::String (TORVELIN_FOLLOW_LINK);
}

bool isTrustedLink (const juce::String& text)
{
    if (! text.startsWithIgnoreCase ("https://"))
        return false;

    // Browsers read "\" as "/" and skip or re-encode other strays, each its own way: a link
    // holding anything outside the URI characters is refused rather than guessed at.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isUriCharacter (*p))
            return false;

    const auto rest = text.substring (8);
    const int authorityEnd = rest.indexOfAnyOf ("/\\?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // User information ("name:password@") puts the real host after the "@".
    if (authority.containsChar ('@'))
        return false;

    const auto host = authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const auto afterHost = authority.fromFirstOccurrenceOf (":", true, false);
    // A colon with no digits after it passes. A bracketed IPv6 host is refused here, because its
    // first colon cuts it apart and the remainder is not all digits.
    if (afterHost.isNotEmpty() && ! afterHost.substring (1).containsOnly ("0123456789"))
        return false;
    if (host.isEmpty() || host.startsWithChar ('.') || host.contains (".."))
        return false;

    const auto domain = trustedDomain();
    // The added dot makes the match end at a label: for the domain "d.org", "shop.d.org" passes
    // and "xd.org" does not. The host was lower-cased above and this comparison is case-sensitive,
    // so the build must give the trusted domain in lower case.
    return host == domain || host.endsWith ("." + domain);
}

namespace web
{

bool getSucceeded (bool streamOpened, int status)
{
    return streamOpened && status == 200;
}

bool postSucceeded (bool streamOpened, int status)
{
    // 200 gives 0 and 299 gives 99, which pass; 300 gives 100, and 199 wraps to 4294967295, so
    // both fail.
    return streamOpened && (juce::uint32) (status - 200) <= 99u;
}

juce::String readCappedText (juce::InputStream& stream, int maxChars)
{
    // Stops a negative limit from reaching writeFromInputStream, which takes it as "read to the
    // end" and would lift the cap.
    if (maxChars <= 0)
        return {};

    // Widened before multiplying: in 32 bits the product would overflow from 536870912 characters
    // on.
    const auto maxBytes = (juce::int64) maxChars * 4;
    juce::MemoryOutputStream bytes;
    const auto got = bytes.writeFromInputStream (stream, maxBytes);

    auto size = (size_t) std::max<juce::int64> (0, got);
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    // A reply cut at the byte limit may end inside a UTF-8 character; that partial character lies
    // beyond the character limit anyway, so it is dropped before decoding.
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                                     || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data));
    // Below the limit the stream ended by itself and nothing was cut. UTF-16 is left out because
    // its bytes do not follow the UTF-8 lead and continuation pattern tested below.
    if (got >= maxBytes && ! utf16)
    {
        // Three steps back are enough: if the last three bytes are all continuation bytes, even a
        // four-byte character is complete.
        for (size_t back = 1; back <= 3 && back <= size; ++back)
        {
            const auto byte = data[size - back];
            if ((byte & 0xc0) == 0x80)
                continue; // a continuation byte: look further back for the lead byte
            // The lead byte tells the character's length. If the data ends in E2 82, the lead byte
            // is found at back = 2 but needs 3 bytes, so both are dropped; C3 A9 needs 2, has 2
            // and stays.
            const size_t needed = (byte & 0xe0) == 0xc0 ? 2 : (byte & 0xf0) == 0xe0 ? 3 : (byte & 0xf8) == 0xf0 ? 4 : 1;
            if (needed > back)
                size -= back;
            break;
        }
    }

    return decodeText (data, size).substring (0, maxChars);
}

Reply getFromService (const juce::String& path, const juce::StringPairArray& query, int timeoutMs,
                      int maxChars, bool readOnFailure)
{
    // The two are joined as they stand, so path must bring its own leading "/".
    juce::URL url (serviceBaseAddress() + path);
    for (int i = 0; i < query.size(); ++i)
        url = url.withParameter (query.getAllKeys()[i], query.getAllValues()[i]);

    Reply reply;
    auto stream = openStream (url, juce::URL::ParameterHandling::inAddress, false, timeoutMs, reply.status);
    reply.opened = stream != nullptr;
    reply.ok = getSucceeded (reply.opened, reply.status);
    if (stream != nullptr && (reply.ok || readOnFailure))
    {
        reply.text = readCappedText (*stream, maxChars);
        // With readOnFailure a failed reply is still read from the stream up to the cap, but its
        // text does not reach the caller; status and ok tell of the failure.
        if (! reply.ok)
            reply.text.clear();
    }
    return reply;
}

Reply getBytesFromService (const juce::String& path, int timeoutMs, juce::int64 maxBytes)
{
    const juce::URL url (serviceBaseAddress() + path);
    Reply reply;
    auto stream = openStream (url, juce::URL::ParameterHandling::inAddress, false, timeoutMs, reply.status);
    reply.opened = stream != nullptr;
    reply.ok = getSucceeded (reply.opened, reply.status);
    // As in readCappedText, a negative limit would mean no limit. ok reflects the status alone, so
    // it stays true for a file cut at maxBytes.
    if (stream != nullptr && reply.ok && maxBytes > 0)
    {
        // Writes straight into reply.bytes. The stream may allocate more than it holds and trims
        // the block when destroyed, so this scope has to close before reply is returned.
        juce::MemoryOutputStream out (reply.bytes, false);
        out.writeFromInputStream (*stream, maxBytes);
    }
    return reply;
}

Reply postJson (const juce::URL& address, const juce::String& json, int timeoutMs)
{
    const auto url = address.withPOSTData (json); // sent as UTF-8
    Reply reply;
    auto stream = openStream (url, juce::URL::ParameterHandling::inPostData, true, timeoutMs, reply.status);
    reply.opened = stream != nullptr;
    reply.ok = postSucceeded (reply.opened, reply.status);
    return reply;
}

Reply postJsonToService (const juce::String& path, const juce::String& json, int timeoutMs)
{
    return postJson (juce::URL (serviceBaseAddress() + path), json, timeoutMs);
}

bool startDetachedThread (std::function<void()> fn)
{
    // Not juce::Thread::launch: in JUCE 7 its self-deleting thread can finish and free itself
    // while the starting thread still holds the lock inside it, so a quick request (a refused
    // connection, a forced failure) frees a locked mutex under the caller.
    try
    {
        // The constructor throws system_error when the system has no thread to give. An exception
        // leaving fn on the new thread is not caught here and would end the process, so request
        // bodies must handle their own.
        std::thread (std::move (fn)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

void launchRequest (std::function<std::function<void()>()> body, std::function<void()> onLaunchFailure)
{
    // Raised before the thread starts: a quick request may finish and count down before
    // startDetachedThread even returns.
    ++inFlight;

    bool started = false;
    int failing = launchesToFail.load();
    // Uses up one forced failure per launch: after a count of 2, the next two launches fail and
    // the third starts. If another thread changes the counter in between, the exchange fails and
    // this launch goes ahead normally.
    const bool forcedFailure = failing > 0 && launchesToFail.compare_exchange_strong (failing, failing - 1);
    if (! forcedFailure)
    {
        started = startDetachedThread ([body = std::move (body)] {
            // Without a completion no message exists whose destructor could count down, so this
            // thread does it.
            if (auto completion = body())
                postCompletion (std::move (completion));
            else
                --inFlight;
        });
    }

    // Posted rather than called directly, so a failure arrives the same way as a result and not
    // from inside the caller's own launch call.
    if (! started)
        postCompletion (std::move (onLaunchFailure));
}

int requestsInFlight()
{
    return inFlight.load();
}

std::optional<juce::String> overrideFileText (const char* fileName)
{
    const auto folder = dataFolder();
    if (folder == juce::File())
        return std::nullopt;
    const auto file = folder.getChildFile (fileName);
    if (! file.existsAsFile())
        return std::nullopt;
    return loadText (file);
}

void setServiceBaseAddressForTesting (const juce::String& base)
{
    // An empty base brings back the build's address.
    std::lock_guard<std::mutex> guard (testAddressLock);
    testBaseAddress = base;
}

void setFeedbackWebhookUrlForTesting (const juce::String& url)
{
    std::lock_guard<std::mutex> guard (testAddressLock);
    testWebhookUrl = url;
    // Set for an empty url too, which then hides the build's webhook until
    // resetAddressesForTesting.
    webhookOverridden = true;
}

void setFollowLinkForTesting (const juce::String& url)
{
    std::lock_guard<std::mutex> guard (testAddressLock);
    testFollowLink = url;
    followLinkOverridden = true;
}

void resetAddressesForTesting()
{
    std::lock_guard<std::mutex> guard (testAddressLock);
    testBaseAddress.clear();
    testWebhookUrl.clear();
    testFollowLink.clear();
    webhookOverridden = false;
    followLinkOverridden = false;
}

void failNextLaunchesForTesting (int count)
{
    // Replaces what is left of an earlier count; 0 cancels it.
    launchesToFail = count;
}

} // namespace web
} // namespace torvelin
