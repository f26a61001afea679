#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torvelin::test
{

// A small HTTP/1.1 server on 127.0.0.1 for the tests of the web requests: it listens on a port the
// system picks, answers scripted routes and records every request it reads. Each connection gets
// one request and one answer ("Connection: close"). It never talks to any other address. The
// destructor closes the listener and every open connection and joins all of its threads, so a
// test ends its server by itself (also one that never answers).
class LoopbackServer
{
public:
    struct Route
    {
        int status = 200;
        juce::String body;              // sent as UTF-8
        juce::int64 bodyBytes = -1;     // when >= 0: a body of that many 'x' bytes instead
        juce::MemoryBlock binaryBody;   // when not empty: these bytes instead (a picture)
        juce::String contentType = "application/json";
        int delayMs = 0;                // wait before answering
        bool neverAnswer = false;       // read and record the request, then answer nothing
        juce::String redirectTo;        // a path on this server: answered with 302 and Location
    };

    struct Request
    {
        juce::String method, target;    // target: the path with its query, as sent
        juce::StringPairArray headers;  // names in lower case
        juce::MemoryBlock body;

        juce::String path() const { return target.upToFirstOccurrenceOf ("?", false, false); }
        juce::String header (const juce::String& name) const { return headers[name.toLowerCase()]; }
        juce::String bodyText() const { return body.toString(); }
    };

    LoopbackServer();
    ~LoopbackServer();

    bool isListening() const { return port > 0; }
    int getPort() const { return port; }
    juce::String baseAddress() const { return "http://127.0.0.1:" + juce::String (port); }

    // Scripts the answer for a path (without query). Unscripted paths are answered 404.
    void route (const juce::String& path, Route answer);

    std::vector<Request> requests() const;
    int requestCount() const;
    // The most requests that were being answered at one time so far.
    int mostAtOnce() const { return mostAnswering.load(); }

    // A port on 127.0.0.1 that refuses connections: bound once, then closed.
    static int refusedPort();

private:
    void acceptLoop();
    void serve (juce::StreamingSocket& socket);
    bool readRequest (juce::StreamingSocket& socket, Request& request);
    bool writeAll (juce::StreamingSocket& socket, const void* data, size_t size);
    bool waitOrStop (int ms);

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> answering { 0 }, mostAnswering { 0 };

    mutable std::mutex lock;
    std::map<juce::String, Route> routes;
    std::vector<Request> seen;
    std::vector<std::shared_ptr<juce::StreamingSocket>> connections;
    std::vector<std::thread> handlers;
    std::thread acceptor;

    JUCE_DECLARE_NON_COPYABLE (LoopbackServer)
};

} // namespace torvelin::test
