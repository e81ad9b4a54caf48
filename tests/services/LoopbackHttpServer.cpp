#include "LoopbackHttpServer.h"

#if ! JUCE_WINDOWS
 #include <sys/socket.h>
#endif

namespace
{
    // One budget for the whole request, headers and body together, measured from the start of
    // readRequest.
    constexpr int kReadTimeoutMs = 3000;
    // A head larger than this without its blank line ends the read as failed instead of growing
    // the buffer further.
    constexpr int kMaxHeaderBytes = 64 * 1024;

    // Unknown codes still get a non-empty phrase, so the status line keeps three parts.
    juce::String reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 201: return "Created";
            case 303: return "See Other";
            case 400: return "Bad Request";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }

    bool writeAll (juce::StreamingSocket& socket, const juce::MemoryBlock& data)
    {
        // A single write call; true only if every byte went out in it.
        return socket.write (data.getData(), (int) data.getSize()) == (int) data.getSize();
    }

    /** Reads whatever is available within the deadline and appends it; false on close or time-out. */
    bool readMore (juce::StreamingSocket& socket, juce::MemoryBlock& buffer, juce::uint32 deadline)
    {
        const auto now = juce::Time::getMillisecondCounter();

        // Waits only for the time left before the deadline, so successive reads share one budget;
        // a deadline already passed fails before the subtraction could wrap.
        if (now >= deadline || socket.waitUntilReady (true, (int) (deadline - now)) != 1)
            return false;

        char chunk[4096];
        // Readiness was just reported, so this read does not block; zero or less means the peer
        // closed or the read failed.
        const auto numRead = socket.read (chunk, (int) sizeof (chunk), false);

        if (numRead <= 0)
            return false;

        buffer.append (chunk, (size_t) numRead);
        return true;
    }

    int findHeaderEnd (const juce::MemoryBlock& buffer)
    {
        const auto* data = static_cast<const char*> (buffer.getData());

        // Looks for CR LF CR LF and returns the offset of its first byte: the head is the bytes
        // before it and the body starts 4 bytes later. The search restarts from zero on each call.
        for (size_t i = 0; i + 3 < buffer.getSize(); ++i)
            if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
                return (int) i;

        return -1;
    }
}

//==============================================================================
juce::String LoopbackHttpServer::Request::getHeader (const juce::String& name) const
{
    // The name is the text before the first colon, trimmed and compared case-insensitively; the
    // value is everything after that colon, so a value that itself holds colons stays whole.
    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    // An absent header gives an empty string, the same as a header present with an empty value.
    return {};
}

int LoopbackHttpServer::Request::countHeaders (const juce::String& name) const
{
    int count = 0;

    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            ++count;

    return count;
}

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer()
    : juce::Thread ("LoopbackHttpServer")
{
    // Port 0 lets the system choose. If binding fails, port stays 0, no thread starts and
    // isListening reports false.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread is stopped before the listener closes, with up to 5 s for it to leave its 50 ms
    // wait.
    stopThread (5000);
    listener.close();
}

juce::String LoopbackHttpServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/v1";
}

void LoopbackHttpServer::setMode (Mode newMode)
{
    const juce::ScopedLock sl (lock);
    mode = newMode;
}

void LoopbackHttpServer::setAnswer (int statusCode, const juce::String& body, const juce::String& extraHeaderLines)
{
    const juce::ScopedLock sl (lock);
    // Configuring an answer also switches the mode back to answer.
    mode = Mode::answer;
    answerStatus = statusCode;
    answerBody = body;
    answerExtraHeaders = extraHeaderLines;
}

int LoopbackHttpServer::getNumConnections() const
{
    const juce::ScopedLock sl (lock);
    return numConnections;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock, so callers can use it while the server thread appends.
    return requests;
}

bool LoopbackHttpServer::waitForRequests (int count, int timeoutMs) const
{
    // Polls every 5 ms until enough requests are recorded or the deadline passes.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while ((int) getRequests().size() < count)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

int LoopbackHttpServer::findRefusedPort()
{
    juce::StreamingSocket probe;

    // Returns 0 when no listener could be made.
    if (! probe.createListener (0, "127.0.0.1"))
        return 0;

    const auto freePort = probe.getBoundPort();
    probe.close();
    return freePort;
}

//==============================================================================
void LoopbackHttpServer::run()
{
    // The 50 ms poll means threadShouldExit is checked at least that often, even with no clients.
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        // The count rises before the request is read, so connections whose request never arrives
        // whole are counted too.
        std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());

        if (socket == nullptr)
            continue;

        {
            const juce::ScopedLock sl (lock);
            ++numConnections;
        }

        handleConnection (std::move (socket));
    }

    const juce::ScopedLock sl (lock);
    // Parked silent connections close only here, so until the loop ends their clients see an open
    // but mute socket.
    silentConnections.clear();
}

void LoopbackHttpServer::handleConnection (std::unique_ptr<juce::StreamingSocket> socket)
{
    Request request;

    // An incomplete, oversized or timed-out request is not recorded; the socket closes when it
    // leaves scope.
    if (! readRequest (*socket, request))
        return;

    // The lock is held for the whole reply, so mode and answer cannot change while a response is
    // being written.
    const juce::ScopedLock sl (lock);
    requests.push_back (request);

    switch (mode)
    {
        case Mode::answer:
        case Mode::stallMidBody:
        {
            // A stalled answer announces more body bytes than it sends.
            const auto bodySize = (int) answerBody.getNumBytesAsUTF8();
            // Example: the default body "{}" is 2 bytes, announced as 1002 when stalling, so the
            // client waits for 1000 bytes that never come.
            const auto announcedSize = mode == Mode::answer ? bodySize : bodySize + 1000;

            juce::MemoryOutputStream out;
            out << "HTTP/1.1 " << answerStatus << " " << reasonPhrase (answerStatus) << "\r\n"
                << "Content-Type: text/plain; charset=utf-8\r\n"
                << "Content-Length: " << announcedSize << "\r\n"
                << "Connection: close\r\n"
                << answerExtraHeaders
                << "\r\n";
            // The body length is counted in UTF-8 bytes so that it matches the Content-Length sent
            // for answer mode.
            out.write (answerBody.toRawUTF8(), (size_t) bodySize);
            writeAll (*socket, out.getMemoryBlock());

            // Moving the socket here keeps it open; otherwise it is destroyed at the end of the
            // function, closing the connection.
            if (mode == Mode::stallMidBody)
                silentConnections.push_back (std::move (socket));

            break;
        }

        case Mode::neverAnswer:
            silentConnections.push_back (std::move (socket));
            break;

        case Mode::closeWithoutAnswer:
            // The socket leaves scope and closes without any reply.
            break;

        // On Windows no option is set, so this mode closes the same way as closeWithoutAnswer.
        case Mode::resetConnection:
        {
           #if ! JUCE_WINDOWS
            // Closing with a zero linger time sends a reset instead of an orderly shut-down.
            const ::linger abortive { 1, 0 };
            ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &abortive, sizeof (abortive));
           #endif
            break;
        }
    }
}

bool LoopbackHttpServer::readRequest (juce::StreamingSocket& socket, Request& request)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kReadTimeoutMs;
    juce::MemoryBlock buffer;
    int headerEnd = -1;

    // Reads until the blank line appears; fails once more than 64 KiB arrived without it, or on
    // close or deadline.
    while ((headerEnd = findHeaderEnd (buffer)) < 0)
        if ((int) buffer.getSize() > kMaxHeaderBytes || ! readMore (socket, buffer, deadline))
            return false;

    const auto head = juce::String::fromUTF8 (static_cast<const char*> (buffer.getData()), headerEnd);
    // Both CR and LF act as separators, which leaves empty tokens between them; removing them
    // leaves the request line first.
    auto lines = juce::StringArray::fromTokens (head, "\r\n", {});
    lines.removeEmptyStrings (false);

    if (lines.isEmpty())
        return false;

    request.requestLine = lines[0];
    lines.remove (0);
    request.headerLines = lines;

    const auto bodyStart = (size_t) headerEnd + 4;
    // A missing or non-numeric Content-Length gives 0, so such a request is taken to have no body.
    const auto contentLength = (size_t) request.getHeader ("Content-Length").getLargeIntValue();

    // The interim response is sent only when the body has not fully arrived yet, so clients
    // waiting for it go on sending.
    if (buffer.getSize() < bodyStart + contentLength
        && request.getHeader ("Expect").equalsIgnoreCase ("100-continue"))
    {
        const juce::String interim ("HTTP/1.1 100 Continue\r\n\r\n");
        writeAll (socket, juce::MemoryBlock (interim.toRawUTF8(), interim.getNumBytesAsUTF8()));
    }

    // Reads until the whole announced body is buffered; bytes beyond it are ignored.
    while (buffer.getSize() < bodyStart + contentLength)
        if (! readMore (socket, buffer, deadline))
            return false;

    request.body = juce::MemoryBlock (static_cast<const char*> (buffer.getData()) + bodyStart, contentLength);
    return true;
}
