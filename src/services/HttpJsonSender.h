#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <set>

//==============================================================================
/** Knows every web request of one client that is connecting or reading, so that shutting the
    client down can abort them all at once and refuse any request that has not started yet.

    Always held by shared ownership (see makeActiveRequestRegistry): the client and each of its
    queued jobs hold a pointer, so a job that finishes after shut-down began still finds it.
    Open from creation until cancelAll(), then closed for good.
*/
class ActiveRequestRegistry final
{
public:
    ActiveRequestRegistry() = default;

    /** Closes the registry and aborts every registered request, so that a connect or read in
        progress on another thread returns at once. Later requests are refused before they
        connect. Any thread (the clients call it on the message thread, from their destructor).
    */
    void cancelAll();

    /** True once cancelAll() has been called. */
    bool isClosed() const;

    /** Adds a stream that is about to connect; false (and nothing added) if the registry is
        closed. The stream must stay alive until removeStream() has been called.
    */
    bool addStream (juce::WebInputStream& stream);

    /** Removes a stream added by addStream(). Returns false if the request was aborted by
        cancelAll() while it was registered.
    */
    bool removeStream (juce::WebInputStream& stream);

private:
    //==============================================================================
    // Taken only for the short insert, erase and cancel steps, never across a network wait.
    // cancelAll() takes each stream's own lock inside this one (registry lock, then stream lock).
    mutable juce::CriticalSection lock;
    std::set<juce::WebInputStream*> streams;   // not owned: each lives on the stack of postJson
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActiveRequestRegistry)
};

/** A new, open, empty registry. */
std::shared_ptr<ActiveRequestRegistry> makeActiveRequestRegistry();

//==============================================================================
/** Posts the JSON text that the URL carries as its POST data, with the header
    "Content-Type: application/json" and a 15000 ms connection timeout, and reads the whole
    answer. Blocks; call it on a worker thread, never on the message thread.

    Returns true when the server answered with any HTTP status (judging the status is the
    caller's business): statusCode is that status and response the answer's body as text.

    Returns false when the request failed: no network, unknown host, refused or reset connection,
    a time-out, no HTTP answer at all, or an abort by cancelAll(); statusCode is then 0 and
    response empty. When the registry is missing or already closed, returns false at once
    without any network activity and leaves statusCode and response untouched.

    Redirects are not followed: a redirect is the service's answer and is returned as such (the
    framework would resend the POST as a bodiless GET and report the final page's status).
*/
bool postJson (const std::shared_ptr<ActiveRequestRegistry>& registry,
               const juce::URL& url,
               int& statusCode,
               juce::String& response);
