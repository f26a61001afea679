/*
 * Runs a scripted HTTP server on one accept thread plus one thread for each connection. A
 * connection thread reads a request, records it, copies the route scripted for its path and writes
 * the answer from that copy. The mutex guards the routes, the recorded requests, the sockets and
 * the thread list, and is not held during network calls or delays. Every wait is cut into short
 * polls of the stop flag, which is what lets the destructor join threads that are still waiting.
 */
#include "support/LoopbackServer.h"

#include <algorithm>

namespace torvelin::test
{

namespace
{
    constexpr int pollMs = 20;
    constexpr size_t maxHeaderBytes = 64 * 1024;
    constexpr juce::int64 maxBodyBytes = 16 * 1024 * 1024;

    const char* reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 204: return "No Content";
            case 302: return "Found";
            case 400: return "Bad Request";
            case 404: return "Not Found";
            case 429: return "Too Many Requests";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

LoopbackServer::LoopbackServer()
{
    // The port is set before the accept thread starts, so that thread reads it without the lock.
    // If binding fails it stays 0 and acceptLoop() ends at once.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // The order matters: with the flag set and the acceptor joined, no new handler can appear
    // while the list is emptied.
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    listener.close();

    // The handlers are joined outside the lock because serve() takes it; joining while holding it
    // could deadlock.
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> guard (lock);
        toJoin.swap (handlers);
    }
    for (auto& t : toJoin)
        t.join();
    for (auto& c : connections)
        c->close();
}

// Falls back to port 1 when no socket can be bound.
int LoopbackServer::refusedPort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 1;
    const int free = probe.getBoundPort();
    probe.close();
    return free;
}

// Scripting a path again replaces its answer; a request already being answered keeps its own copy.
void LoopbackServer::route (const juce::String& path, Route answer)
{
    std::lock_guard<std::mutex> guard (lock);
    routes[path] = std::move (answer);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return seen;
}

int LoopbackServer::requestCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) seen.size();
}

// Returns true when the full time has passed and false when the server is stopping, so callers can
// drop their work.
bool LoopbackServer::waitOrStop (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! stopping && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (std::min (pollMs, ms));
    return ! stopping;
}

void LoopbackServer::acceptLoop()
{
    while (! stopping && port > 0)
    {
        // The timed wait keeps the loop from blocking in waitForNextConnection(), where it could
        // not see the stop flag.
        if (listener.waitUntilReady (true, pollMs) != 1)
            continue;
        std::shared_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
        if (socket == nullptr)
            continue;

        std::lock_guard<std::mutex> guard (lock);
        connections.push_back (socket);
        // The thread captures its own shared pointer, so the socket outlives this loop's local
        // variable.
        handlers.emplace_back ([this, socket] { serve (*socket); });
    }
}

bool LoopbackServer::writeAll (juce::StreamingSocket& socket, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0 && ! stopping)
    {
        const int ready = socket.waitUntilReady (false, pollMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        // The cap keeps the size within an int and returns to the stop check between pieces; a
        // short write just advances by what was sent.
        const int written = socket.write (bytes, (int) std::min<size_t> (size, 65536));
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t) written;
    }
    // False here means that stopping cut the write short.
    return size == 0;
}

bool LoopbackServer::readRequest (juce::StreamingSocket& socket, Request& request)
{
    juce::MemoryBlock received;
    char chunk[4096];
    auto readSome = [&]() -> bool {
        while (! stopping)
        {
            const int ready = socket.waitUntilReady (true, pollMs);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            // Takes whatever has arrived instead of waiting for a full chunk, which a short
            // request would never fill.
            const int n = socket.read (chunk, (int) sizeof (chunk), false);
            if (n <= 0)
                return false;
            received.append (chunk, (size_t) n);
            return true;
        }
        return false;
    };

    // Head: up to the empty line.
    juce::String head;
    size_t headEnd = 0;
    for (;;)
    {
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
        const int end = text.indexOf ("\r\n\r\n");
        if (end >= 0)
        {
            head = text.substring (0, end);
            // Counted in bytes, not characters, as it indexes the raw buffer. A head of "GET /a
            // HTTP/1.1" is 15 bytes, so the body starts at 19.
            headEnd = (size_t) head.getNumBytesAsUTF8() + 4;
            break;
        }
        if (received.getSize() > maxHeaderBytes || ! readSome())
            return false;
    }

    juce::StringArray lines;
    // Splits at each CR and each LF, so every line break leaves an empty token that the next call
    // removes.
    lines.addTokens (head, "\r\n", {});
    lines.removeEmptyStrings();
    if (lines.isEmpty())
        return false;

    juce::StringArray requestLine;
    requestLine.addTokens (lines[0], " ", {});
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // A missing or negative length counts as 0, and one above the limit is cut to it.
    const auto length = std::clamp<juce::int64> (request.header ("content-length").getLargeIntValue(), 0, maxBodyBytes);
    // Such a client may hold its body back until it sees this interim line, so it has to go out
    // before the body is read.
    if (length > 0 && request.header ("expect").equalsIgnoreCase ("100-continue"))
    {
        static const char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (! writeAll (socket, continueLine, sizeof (continueLine) - 1))
            return false;
    }

    // The head's last chunk may already hold body bytes. With headEnd 19, 25 bytes received and a
    // length of 10, 6 are here and reading goes on.
    while ((juce::int64) (received.getSize() - headEnd) < length)
        if (! readSome())
            return false;

    request.body = juce::MemoryBlock (static_cast<const char*> (received.getData()) + headEnd, (size_t) length);
    return true;
}

void LoopbackServer::serve (juce::StreamingSocket& socket)
{
    Request request;
    if (! readRequest (socket, request))
        return;

    // Counts the requests being answered at the same time, from reading one to its answer's end.
    struct Answering
    {
        explicit Answering (LoopbackServer& s) : server (s)
        {
            const int now = ++server.answering;
            // A failed exchange reloads `most`. With now = 3 and most = 2 it stores 3, but if
            // another thread stored 4 first, the loop ends and leaves 4.
            for (int most = server.mostAnswering.load(); now > most && ! server.mostAnswering.compare_exchange_weak (most, now);) {}
        }
        ~Answering() { --server.answering; }
        LoopbackServer& server;
    } answering (*this);

    // Copied by construction: JUCE 7's MemoryBlock assignment passes a null pointer to memcpy when
    // the block is empty (undefined behaviour that UBSan stops on); its copy constructor does not.
    bool scripted = false;
    Route answer = [&] {
        std::lock_guard<std::mutex> guard (lock);
        // Recorded before any delay or silence, so tests can see a request that has not been
        // answered yet.
        seen.push_back (request);
        const auto found = routes.find (request.path());
        scripted = found != routes.end();
        return scripted ? found->second : Route {};
    }();
    if (! scripted)
        answer.status = 404;

    if (answer.neverAnswer)
    {
        // Holds the connection open and silent until the server stops.
        while (waitOrStop (1000)) {}
        return;
    }
    if (answer.delayMs > 0 && ! waitOrStop (answer.delayMs))
        return;

    juce::String extra;
    // A redirect overrides the scripted status; the body rules below still apply.
    if (answer.redirectTo.isNotEmpty())
    {
        answer.status = 302;
        extra << "Location: " << baseAddress() << answer.redirectTo << "\r\n";
    }

    const bool noBody = answer.status == 204 || answer.status == 304 || (answer.status >= 100 && answer.status < 200);
    const bool binary = answer.binaryBody.getSize() > 0;
    // Precedence is binaryBody, then bodyBytes, then body. A bodyBytes of 0 therefore sends an
    // empty body even if body has text.
    const juce::int64 bodySize = noBody ? 0
                                 : binary ? (juce::int64) answer.binaryBody.getSize()
                                 : (answer.bodyBytes >= 0 ? answer.bodyBytes : (juce::int64) answer.body.getNumBytesAsUTF8());

    juce::String header;
    header << "HTTP/1.1 " << answer.status << " " << reasonPhrase (answer.status) << "\r\n"
           << "Connection: close\r\n" << extra;
    if (! noBody)
        header << "Content-Type: " << answer.contentType << "\r\nContent-Length: " << bodySize << "\r\n";
    header << "\r\n";
    if (! writeAll (socket, header.toRawUTF8(), header.getNumBytesAsUTF8()))
        return;

    if (noBody)
        return;
    if (binary)
    {
        writeAll (socket, answer.binaryBody.getData(), answer.binaryBody.getSize());
    }
    else if (answer.bodyBytes < 0)
    {
        writeAll (socket, answer.body.toRawUTF8(), answer.body.getNumBytesAsUTF8());
    }
    else
    {
        // One block is reused so that large bodies need little memory: 150000 bytes go out as
        // 65536, 65536 and 18928.
        const std::vector<char> block (65536, 'x');
        for (juce::int64 left = bodySize; left > 0;)
        {
            const auto n = (size_t) std::min<juce::int64> (left, (juce::int64) block.size());
            if (! writeAll (socket, block.data(), n))
                return;
            left -= (juce::int64) n;
        }
    }
    // Lets the client read to the end before the socket closes.
    waitOrStop (50);
}

} // namespace torvelin::test
