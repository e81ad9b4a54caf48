/*
 * Builds a feedback request body and posts it to the service's "/feedback" address on a worker
 * pool, reporting the outcome on the message thread. buildFeedbackJson gives the body that send
 * expects, or an empty string for a blank message, which send refuses without any network work.
 * Each send queues one pool job holding its own URL, completion and shared registry pointer. The
 * destructor cancels through that registry before waiting up to 4000 ms for the pool's jobs.
 */
#include "services/FeedbackClient.h"
#include "services/JsonLineWriter.h"
#include "services/Version.h"
#include <juce_events/juce_events.h>

//==============================================================================
juce::String buildFeedbackJson (const juce::String& message,
                                const juce::String& platform,
                                const juce::String& email,
                                bool consent)
{
    const auto trimmedMessage = message.trim();

    // A message of only whitespace, such as "  \n", trims to "" and gives an empty body, which
    // send answers with kNothingToSendText.
    if (trimmedMessage.isEmpty())
        return {};

    auto context = std::make_unique<juce::DynamicObject>();
    context->setProperty ("appVersion", kAppVersion);
    context->setProperty ("platform", platform);

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("message", trimmedMessage);
    root->setProperty ("context", juce::var (context.release()));
    root->setProperty ("consent", consent);

    const auto trimmedEmail = email.trim();

    // Without consent a filled-in address is left out of the body.
    if (consent && trimmedEmail.isNotEmpty())
        root->setProperty ("email", trimmedEmail);

    return toJsonLine (juce::var (root.release()));
}

//==============================================================================
namespace
{
    void postCompletion (FeedbackClient::Completion onDone, bool ok, juce::String text)
    {
        // The completion runs later on the message thread, even for the refusal in send, so the
        // caller is never called back from inside send or from a pool thread.
        juce::MessageManager::callAsync ([onDone = std::move (onDone), ok, text = std::move (text)]
        {
            if (onDone)
                onDone (ok, text);
        });
    }
}

FeedbackClient::FeedbackClient (const juce::String& serviceBaseUrl)
    : feedbackUrl (serviceBaseUrl + "/feedback"),
      registry (makeActiveRequestRegistry())
{
}

FeedbackClient::~FeedbackClient()
{
    // Abort first, so a running job returns at once and a queued one can no longer connect.
    registry->cancelAll();
    pool.removeAllJobs (true, 4000);
    registry.reset();
}

juce::String FeedbackClient::serverReturnedText (int statusCode)
{
    return "Could not send your feedback (server returned " + juce::String (statusCode)
           + "). Please try again later.";
}

void FeedbackClient::send (const juce::String& body, Completion onDone)
{
    if (body.trim().isEmpty())
    {
        postCompletion (std::move (onDone), false, kNothingToSendText);
        return;
    }

    // The job holds its own copies of the request, the completion and the registry pointer, and
    // reaches the message thread only through the posted completion.
    pool.addJob ([url = juce::URL (feedbackUrl).withPOSTData (body),
                  onDone = std::move (onDone),
                  jobRegistry = registry]
    {
        int statusCode = 0;
        juce::String response;   // the service's answer text is not shown to the user

        // Only status 200..299 counts as sent. For example, 404 gives the "server returned 404"
        // text, and a failed post gives kUnreachableText.
        if (! postJson (jobRegistry, url, statusCode, response))
            postCompletion (onDone, false, kUnreachableText);
        else if (statusCode >= 200 && statusCode <= 299)
            postCompletion (onDone, true, kSentText);
        else
            postCompletion (onDone, false, serverReturnedText (statusCode));
    });
}
