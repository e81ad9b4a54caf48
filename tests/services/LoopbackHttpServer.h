#pragma once

#include <juce_core/juce_core.h>
#include <vector>

//==============================================================================
/** A small HTTP/1.1 server on 127.0.0.1 (a free port chosen by the system) for testing the web
    clients. It accepts connections on its own thread, reads each request whole (request line,
    header lines, body by Content-Length, answering "Expect: 100-continue"), records it, and then
    behaves as its mode says. Every wait inside is bounded.
*/
class LoopbackHttpServer final : private juce::Thread
{
public:
    enum class Mode
    {
        answer,               // send the configured status and body, then close
        neverAnswer,          // read the request and keep the connection open, silent
        stallMidBody,         // send the status, headers and part of the body, then go silent
        closeWithoutAnswer,   // read the request and close the connection (no status line)
        resetConnection       // read the request and abort the connection (TCP reset)
    };

    struct Request
    {
        juce::String requestLine;
        juce::StringArray headerLines;   // as received, without their line ends
        juce::MemoryBlock body;

        /** The value of the first header of that name (case-insensitive), trimmed. */
        juce::String getHeader (const juce::String& name) const;

        /** How many header lines carry that name (case-insensitive). */
        int countHeaders (const juce::String& name) const;
    };

    /** Starts listening and accepting. */
    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    bool isListening() const            { return port > 0; }
    int getPort() const                 { return port; }

    /** "http://127.0.0.1:" + port + "/v1": what the clients take as their service base address. */
    juce::String getBaseUrl() const;

    void setMode (Mode newMode);
    void setAnswer (int statusCode, const juce::String& body, const juce::String& extraHeaderLines = {});

    /** Connections accepted so far (also those whose request never arrived whole). */
    int getNumConnections() const;

    std::vector<Request> getRequests() const;

    /** Waits until at least count requests have arrived whole; false after timeoutMs. */
    bool waitForRequests (int count, int timeoutMs) const;

    /** A port on 127.0.0.1 where nobody listens: one the system just handed out and took back. */
    static int findRefusedPort();

private:
    void run() override;
    void handleConnection (std::unique_ptr<juce::StreamingSocket> socket);
    bool readRequest (juce::StreamingSocket& socket, Request& request);

    juce::StreamingSocket listener;
    int port = 0;

    mutable juce::CriticalSection lock;
    Mode mode = Mode::answer;
    int answerStatus = 200;
    juce::String answerBody { "{}" }, answerExtraHeaders;
    int numConnections = 0;
    std::vector<Request> requests;
    std::vector<std::unique_ptr<juce::StreamingSocket>> silentConnections;

    JUCE_DECLARE_NON_COPYABLE (LoopbackHttpServer)
};
