#pragma once

#include "online/WebService.h"
#include "support/EditorRig.h"
#include "support/LoopbackServer.h"

namespace torvelin::test
{

// A scripted answer of the loopback server: status, text body, delay before answering.
inline LoopbackServer::Route routeAnswer (int status, const juce::String& body, int delayMs = 0)
{
    LoopbackServer::Route r;
    r.status = status;
    r.body = body;
    r.delayMs = delayMs;
    return r;
}

// A test's own data folder and a loopback server standing in for the web service (and, on its
// route "/webhook", for the feedback webhook). Ends with every request answered, then stops the
// server and puts the addresses back.
struct ScopedService
{
    ScopedService()
    {
        web::setServiceBaseAddressForTesting (server.baseAddress());
        web::setFeedbackWebhookUrlForTesting (server.baseAddress() + "/webhook");
    }

    ~ScopedService()
    {
        pumpMessagesUntil ([] { return web::requestsInFlight() == 0; }, 15000);
        web::failNextLaunchesForTesting (0);
    }

    // Runs the message loop until done() holds (at most timeoutMs).
    template <typename Done>
    bool waitFor (Done&& done, int timeoutMs = 10000)
    {
        return pumpMessagesUntil (std::forward<Done> (done), timeoutMs);
    }

    bool waitForRequests (int count, int timeoutMs = 10000)
    {
        return waitFor ([&] { return server.requestCount() >= count; }, timeoutMs);
    }

    bool waitUntilIdle (int timeoutMs = 15000)
    {
        return waitFor ([] { return web::requestsInFlight() == 0; }, timeoutMs);
    }

    ScopedDataFolder data;
    LoopbackServer server;

private:
    struct AddressReset
    {
        ~AddressReset()
        {
            web::resetAddressesForTesting();
        }
    } addressReset;
};

} // namespace torvelin::test
