/*
 * Tests for buildFeedbackJson, which turns message, platform, e-mail and consent into a one-line
 * JSON body, and for FeedbackClient, which posts a body to the base URL plus "/feedback". The
 * client reports the outcome asynchronously through a completion on the message thread. A
 * LoopbackHttpServer records each request and plays scripted answers or failures. StrictJsonReader
 * validates the output and flattens it to "path (type) = value" lines. The client tests cover
 * status-to-text mapping, unreachable servers, blank bodies, null completions, and destruction
 * while a request hangs with others queued.
 */
#include <gtest/gtest.h>
#include "services/FeedbackClient.h"
#include "support/MessageLoopPump.h"
#include <juce_events/juce_events.h>
#include "LoopbackHttpServer.h"
#include "StrictJsonReader.h"

namespace
{
    /** Collects the completions of a client, in the order they arrive on the message thread. */
    struct Completions
    {
        struct Outcome { bool ok; juce::String text; };

        FeedbackClient::Completion make()
        {
            return [this] (bool ok, const juce::String& text)
            {
                // Every completion must arrive on the message thread, so a callback run inside
                // send or on a worker thread fails here.
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                outcomes.push_back ({ ok, text });
            };
        }

        bool waitFor (size_t count, int timeoutMs = 5000)
        {
            // Completions only arrive through the message loop, so this pumps it until enough have
            // come; false means the timeout passed first.
            return runMessageLoopUntil ([&] { return outcomes.size() >= count; }, timeoutMs);
        }

        std::vector<Outcome> outcomes;
    };

    juce::String refusedBaseUrl()
    {
        // Uses the port that LoopbackHttpServer::findRefusedPort reports, in the same base-URL
        // shape ending in /v1.
        return "http://127.0.0.1:" + juce::String (LoopbackHttpServer::findRefusedPort()) + "/v1";
    }
}

//==============================================================================
TEST (FeedbackJson, KeysValuesAndTheEmailRule)
{
    struct Case
    {
        const char* name;
        juce::String message, email;
        bool consent;
        std::vector<std::string> expected;
    };

    // The message and address are trimmed. The address is added, last, only when consent is given
    // and it is not blank. The appVersion and platform context keys are always present, and
    // consent is always written.
    const Case cases[] = {
        { "trimmed message, no consent", "  Great looper!\n ", "", false,
          { "message (string) = Great looper!", "context/appVersion (string) = 0.367",
            "context/platform (string) = windows", "consent (bool) = false" } },
        { "consent with an address", "Hi", "  me@example.com ", true,
          { "message (string) = Hi", "context/appVersion (string) = 0.367",
            "context/platform (string) = windows", "consent (bool) = true", "email (string) = me@example.com" } },
        { "consent with a blank address", "Hi", " \t ", true,
          { "message (string) = Hi", "context/appVersion (string) = 0.367",
            "context/platform (string) = windows", "consent (bool) = true" } },
        { "an address without consent", "Hi", "me@example.com", false,
          { "message (string) = Hi", "context/appVersion (string) = 0.367",
            "context/platform (string) = windows", "consent (bool) = false" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto json = buildFeedbackJson (c.message, "windows", c.email, c.consent);
        // No raw CR or LF may appear, so line breaks in user text must be escaped.
        EXPECT_FALSE (json.containsAnyOf ("\r\n"));

        const auto parsed = StrictJsonReader::read (json);
        ASSERT_TRUE (parsed.ok) << parsed.error;
        EXPECT_EQ (toStd (parsed.values), c.expected);
    }

    // A message that is blank after trimming yields an empty string, even with consent and an
    // address, so there is no body to send.
    EXPECT_EQ (buildFeedbackJson (" \n\t ", "windows", "me@example.com", true), "");
    EXPECT_EQ (buildFeedbackJson ("", "windows", "", false), "");
}

TEST (FeedbackJson, UserTextKeepsEveryCharacterAndStaysStrictJson)
{
    // Line breaks, quotes, a backslash, the bell, other control characters and non-ASCII text.
    const auto message = juce::String::fromUTF8 ("Line one\r\nline \"two\"\\ \a\x01\x1b\x7f\ttab "
                                                 "\xc3\xa9 \xf0\x9f\x8e\xb8\nend");
    const auto json = buildFeedbackJson (message, "windows", "", false);

    EXPECT_TRUE (json.contains ("\\u0007"));
    EXPECT_FALSE (json.contains ("\\a"));

    // Every output character must be printable ASCII, so control and non-ASCII characters have to
    // leave as escapes.
    for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
        EXPECT_TRUE (*p >= 0x20 && *p < 0x7f) << "raw character " << (int) *p;

    const auto parsed = StrictJsonReader::read (json);
    ASSERT_TRUE (parsed.ok) << parsed.error << "\n" << json;
    ASSERT_GE (parsed.values.size(), 1);
    // The round trip returns the message exactly, inner CR LF included, so only the outer blanks
    // were trimmed.
    EXPECT_EQ (parsed.values[0], "message (string) = " + message);
}

//==============================================================================
TEST (FeedbackClient, PostsTheBodyAsGivenToTheFeedbackPath)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setAnswer (200, "{\"id\": 7}");

    // A long message arrives whole, blanks around the body included.
    const auto body = " " + buildFeedbackJson (juce::String::repeatedString ("long text ", 600), "windows",
                                               "me@example.com", true) + "\n";
    FeedbackClient client (server.getBaseUrl());
    Completions completions;
    client.send (body, completions.make());

    ASSERT_TRUE (completions.waitFor (1));
    ASSERT_EQ (server.getRequests().size(), 1u);
    const auto request = server.getRequests().front();
    // The client appends /feedback to the base URL, whose path here is /v1.
    EXPECT_EQ (request.requestLine, "POST /v1/feedback HTTP/1.1");
    // Exactly one Content-Type header, so the client must not add a second one on top of any
    // default.
    EXPECT_EQ (request.countHeaders ("Content-Type"), 1);
    EXPECT_EQ (request.getHeader ("Content-Type"), "application/json");
    EXPECT_EQ (request.body.toString(), body);

    const auto parsed = StrictJsonReader::read (request.body);
    ASSERT_TRUE (parsed.ok) << parsed.error;
    EXPECT_EQ (parsed.values[parsed.values.size() - 1], "email (string) = me@example.com");
}

TEST (FeedbackClient, StatusCodesGiveTheirOutcomeTexts)
{
    struct Case { int status; bool ok; juce::String text; };
    // Only 2xx counts as sent. A 303 is a failure because the redirect is not followed. Failure
    // texts carry the status, and the server's answer body is never shown.
    const Case cases[] = {
        { 200, true,  "Thanks - your feedback was sent." },
        { 201, true,  "Thanks - your feedback was sent." },
        { 303, false, "Could not send your feedback (server returned 303). Please try again later." },
        { 400, false, "Could not send your feedback (server returned 400). Please try again later." },
        { 404, false, "Could not send your feedback (server returned 404). Please try again later." },
        { 500, false, "Could not send your feedback (server returned 500). Please try again later." },
    };

    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    FeedbackClient client (server.getBaseUrl());
    const auto body = buildFeedbackJson ("Hello", "windows", "", false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        server.setAnswer (c.status, "answer text that is never shown",
                          c.status == 303 ? "Location: " + server.getBaseUrl() + "/thanks\r\n" : juce::String());
        Completions completions;
        client.send (body, completions.make());

        ASSERT_TRUE (completions.waitFor (1));
        EXPECT_EQ (completions.outcomes[0].ok, c.ok);
        EXPECT_EQ (completions.outcomes[0].text, c.text);
    }

    // serverReturnedText formats any integer, negative ones included.
    EXPECT_EQ (FeedbackClient::serverReturnedText (-1),
               "Could not send your feedback (server returned -1). Please try again later.");
}

TEST (FeedbackClient, UnreachableServersGiveTheCouldNotReachText)
{
    struct Case { const char* name; bool listening; LoopbackHttpServer::Mode mode; };
    // A refused port, a close without a reply and a reset all give the same could-not-reach text.
    const Case cases[] = {
        { "refused port",         false, LoopbackHttpServer::Mode::answer },
        { "closed without reply", true,  LoopbackHttpServer::Mode::closeWithoutAnswer },
        { "connection reset",     true,  LoopbackHttpServer::Mode::resetConnection },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server;
        ASSERT_TRUE (server.isListening());
        server.setMode (c.mode);

        FeedbackClient client (c.listening ? server.getBaseUrl() : refusedBaseUrl());
        Completions completions;
        client.send (buildFeedbackJson ("Hello", "windows", "", false), completions.make());

        ASSERT_TRUE (completions.waitFor (1));
        EXPECT_FALSE (completions.outcomes[0].ok);
        EXPECT_EQ (completions.outcomes[0].text, "Could not reach the server. Check your connection and try again.");
    }
}

TEST (FeedbackClient, ABlankBodyIsNotSentAndReportsSoLater)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    FeedbackClient client (server.getBaseUrl());
    Completions completions;

    client.send (" \n\t ", completions.make());
    EXPECT_TRUE (completions.outcomes.empty());   // reported through the message loop, not inside send

    ASSERT_TRUE (completions.waitFor (1));
    EXPECT_FALSE (completions.outcomes[0].ok);
    EXPECT_EQ (completions.outcomes[0].text, "There was nothing to send.");

    // Gives any wrongly made connection time to be accepted before the count is taken.
    juce::Thread::sleep (200);
    EXPECT_EQ (server.getNumConnections(), 0);
}

TEST (FeedbackClient, AnEmptyCompletionIsAllowed)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    FeedbackClient client (server.getBaseUrl());
    Completions completions;

    // A null completion is accepted both for the blank body, which is never posted, and for a real
    // one, which is posted silently. So two requests reach the server, but only the third post
    // reports.
    client.send ("   ", nullptr);
    client.send (buildFeedbackJson ("first", "windows", "", false), nullptr);
    client.send (buildFeedbackJson ("second", "windows", "", false), completions.make());

    ASSERT_TRUE (completions.waitFor (1));
    // Pumps longer so that any stray completion from the null-completion posts would show up in
    // the count.
    runMessageLoopFor (100);
    EXPECT_EQ (completions.outcomes.size(), 1u);
    EXPECT_EQ (server.getRequests().size(), 2u);
}

TEST (FeedbackClient, DestroyingWithAHangingRequestAndQueuedPostsReturnsWithinTheWait)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setMode (LoopbackHttpServer::Mode::neverAnswer);

    auto client = std::make_unique<FeedbackClient> (server.getBaseUrl());
    Completions completions;

    for (auto* message : { "first", "second", "third" })
        client->send (buildFeedbackJson (message, "windows", "", false), completions.make());

    // Waits until the first post is hanging at the server before destroying, so the destructor
    // must abort an in-flight request.
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    juce::Thread::sleep (100);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    // Destruction must abort the hanging request instead of waiting for its 15-second timeout.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);

    // The aborted post reports that the server could not be reached; the queued ones never start.
    ASSERT_TRUE (completions.waitFor (1));
    // Extra loop time lets any completion from the queued posts arrive, so the exact count of one
    // is meaningful.
    runMessageLoopFor (300);
    ASSERT_EQ (completions.outcomes.size(), 1u);
    EXPECT_FALSE (completions.outcomes[0].ok);
    EXPECT_EQ (completions.outcomes[0].text, "Could not reach the server. Check your connection and try again.");
    // A single connection shows that the queued posts were dropped without connecting.
    EXPECT_EQ (server.getNumConnections(), 1);
}
