#pragma once

#include "services/HttpJsonSender.h"
#include "services/WebService.h"
#include <functional>

//==============================================================================
/** The one-line JSON body of a feedback post: "message" (trimmed), "context" {"appVersion",
    "platform"}, "consent", and "email" (trimmed) only when consent is true and the address is not
    blank. Empty text when the message is blank. Any thread.
*/
juce::String buildFeedbackJson (const juce::String& message,
                                const juce::String& platform,
                                const juce::String& email,
                                bool consent);

//==============================================================================
/** Posts feedback to the web service on a pool of one worker thread and reports the outcome,
    with a text for the user, back on the message thread.
*/
class FeedbackClient final
{
public:
    /** Called once per send() on the message thread: whether the feedback was accepted, and the
        text to show.
    */
    using Completion = std::function<void (bool ok, const juce::String& message)>;

    /** @param serviceBaseUrl  the service's base address; feedback goes to it + "/feedback". */
    explicit FeedbackClient (const juce::String& serviceBaseUrl = kServiceBaseUrl);

    /** Aborts the requests in flight (their completions report the could-not-reach text), drops
        the queued ones (their completions never come) and waits at most 4000 ms for the worker.
    */
    ~FeedbackClient();

    /** Queues the body (a JSON text, see buildFeedbackJson) for posting; onDone is called later
        on the message thread. A blank body is not sent: onDone gets (false, kNothingToSendText).
        An empty onDone is allowed. Message thread.
    */
    void send (const juce::String& body, Completion onDone);

    //==============================================================================
    static constexpr const char* kSentText = "Thanks - your feedback was sent.";
    static constexpr const char* kUnreachableText = "Could not reach the server. Check your connection and try again.";
    static constexpr const char* kNothingToSendText = "There was nothing to send.";

    /** "Could not send your feedback (server returned N). Please try again later." */
    static juce::String serverReturnedText (int statusCode);

private:
    //==============================================================================
    const juce::String feedbackUrl;
    juce::ThreadPool pool { 1 };
    std::shared_ptr<ActiveRequestRegistry> registry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackClient)
};
