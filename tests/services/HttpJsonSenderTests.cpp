/*
 * Tests for postJson, which posts a URL's data through an ActiveRequestRegistry. It returns true
 * whenever an HTTP answer arrives, and passes the status and whole body back through reference
 * parameters. cancelAll on the registry aborts requests that are waiting on any thread and closes
 * it, so later posts refuse without connecting or touching their outputs. BackgroundPost runs a
 * post on its own thread so a test can cancel it or time it. The cases cover headers, statuses,
 * redirects, dropped connections, cancellation and the 15-second timeout.
 */
#include <gtest/gtest.h>
#include "services/HttpJsonSender.h"
#include "LoopbackHttpServer.h"

namespace
{
    struct PostOutcome
    {
        bool ok = false;
        int statusCode = -7;                 // sentinels show whether the outputs were touched
        juce::String response { "stale" };
    };

    juce::URL jsonPost (const juce::String& address, const juce::String& json)
    {
        // withPOSTData puts the JSON on the URL itself, which is what postJson sends.
        return juce::URL (address).withPOSTData (json);
    }

    PostOutcome post (const std::shared_ptr<ActiveRequestRegistry>& registry, const juce::URL& url)
    {
        PostOutcome outcome;
        // The outputs go through postJson's reference parameters, so the sentinels survive
        // whenever it returns without writing them.
        outcome.ok = postJson (registry, url, outcome.statusCode, outcome.response);
        return outcome;
    }

    /** Runs postJson on a thread of its own so the test can act while the request waits. If the
        test gives up, the registry is cancelled so the thread always ends.
    */
    class BackgroundPost final : private juce::Thread
    {
    public:
        BackgroundPost (std::shared_ptr<ActiveRequestRegistry> registryToUse, juce::URL urlToPost)
            : juce::Thread ("BackgroundPost"), registry (std::move (registryToUse)), url (std::move (urlToPost))
        {
            // Starting in the constructor means the request is already under way when the test
            // continues.
            startThread();
        }

        ~BackgroundPost() override
        {
            // wait(0) only polls. If the post is still running, cancelling the registry makes it
            // return, so stopThread cannot hit its 20-second limit.
            if (! finished.wait (0))
                registry->cancelAll();

            stopThread (20000);
        }

        /** Waits for postJson to return; false after timeoutMs. */
        bool waitForResult (int timeoutMs)  { return finished.wait (timeoutMs); }

        /** Milliseconds from the thread's start until postJson returned. */
        double getElapsedMs() const         { return elapsedMs; }

        PostOutcome outcome;

    private:
        void run() override
        {
            // Only the postJson call is timed, not the thread's startup.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            outcome = post (registry, url);
            elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            finished.signal();
        }

        const std::shared_ptr<ActiveRequestRegistry> registry;
        const juce::URL url;
        double elapsedMs = 0.0;
        // A manual-reset event, so once signalled every later wait returns at once, from both
        // waitForResult and the destructor.
        juce::WaitableEvent finished { true };
    };

    double millisecondsSince (double start)
    {
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
}

//==============================================================================
TEST (HttpJsonSender, PostsTheJsonBodyWithItsContentType)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setAnswer (200, "{\"accepted\": true}");

    const juce::String json ("{\"installId\": \"abc\", \"event\": \"app_open\"}");
    const auto outcome = post (makeActiveRequestRegistry(), jsonPost (server.getBaseUrl() + "/events", json));

    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.statusCode, 200);
    EXPECT_EQ (outcome.response, "{\"accepted\": true}");

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ (request.requestLine, "POST /v1/events HTTP/1.1");
    EXPECT_EQ (request.countHeaders ("Content-Type"), 1);
    EXPECT_EQ (request.getHeader ("Content-Type"), "application/json");
    // Content-Length must count the UTF-8 bytes of the body.
    EXPECT_EQ (request.getHeader ("Content-Length"), juce::String (json.getNumBytesAsUTF8()));
    // The Host header includes the port, since the server does not listen on the default one.
    EXPECT_EQ (request.getHeader ("Host"), "127.0.0.1:" + juce::String (server.getPort()));
    EXPECT_EQ (request.body.toString(), json);
}

TEST (HttpJsonSender, AnyHttpStatusIsAnAnswerWithItsBody)
{
    struct Case { int status; juce::String body; };
    const Case cases[] = {
        { 200, "fine" },
        { 201, "" },
        { 400, "{\"error\": \"bad request\"}" },
        { 404, "no such path" },
        { 500, "server broke" },
        { 500, juce::String::repeatedString ("0123456789", 10000) },   // read whole, not a first chunk
    };

    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    const auto registry = makeActiveRequestRegistry();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        server.setAnswer (c.status, c.body);
        const auto outcome = post (registry, jsonPost (server.getBaseUrl() + "/feedback", "{}"));

        // ok only means that an answer arrived, so 4xx and 5xx are true too, and the caller judges
        // the status.
        EXPECT_TRUE (outcome.ok);
        EXPECT_EQ (outcome.statusCode, c.status);
        EXPECT_EQ (outcome.response, c.body);
    }
}

TEST (HttpJsonSender, ARedirectIsTheAnswerAndIsNotFollowed)
{
    // Following a 303 would resend the post as a bodiless GET and report the final page's status.
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setAnswer (303, "moved", "Location: " + server.getBaseUrl() + "/elsewhere\r\n");

    const auto outcome = post (makeActiveRequestRegistry(), jsonPost (server.getBaseUrl() + "/events", "{}"));

    // The 303 is returned as the answer, and the single recorded request shows that the Location
    // was never fetched.
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.statusCode, 303);
    EXPECT_EQ (server.getRequests().size(), 1u);
}

TEST (HttpJsonSender, ConnectionsThatGiveNoAnswerFailWithStatusZero)
{
    struct Case { const char* name; bool listening; LoopbackHttpServer::Mode mode; };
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

        const auto address = c.listening ? server.getBaseUrl()
                                         : "http://127.0.0.1:" + juce::String (LoopbackHttpServer::findRefusedPort()) + "/v1";
        const auto outcome = post (makeActiveRequestRegistry(), jsonPost (address + "/events", "{}"));

        // A lost connection gives false with the outputs reset to 0 and empty, unlike a refusal,
        // which leaves the sentinels.
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.statusCode, 0);
        EXPECT_EQ (outcome.response, "");

        if (c.listening)
        {
            EXPECT_EQ (server.getRequests().size(), 1u);   // the request did reach the server
        }
    }
}

TEST (HttpJsonSender, MissingOrClosedRegistryRefusesWithoutConnecting)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    const auto url = jsonPost (server.getBaseUrl() + "/events", "{}");

    const auto withoutRegistry = post (nullptr, url);
    EXPECT_FALSE (withoutRegistry.ok);
    // A null registry refuses before writing anything, so the sentinels -7 and "stale" remain.
    EXPECT_EQ (withoutRegistry.statusCode, -7);
    EXPECT_EQ (withoutRegistry.response, "stale");

    const auto registry = makeActiveRequestRegistry();
    // cancelAll on an idle registry is enough to close it for good.
    registry->cancelAll();
    EXPECT_TRUE (registry->isClosed());

    const auto afterCancel = post (registry, url);
    EXPECT_FALSE (afterCancel.ok);
    EXPECT_EQ (afterCancel.statusCode, -7);
    EXPECT_EQ (afterCancel.response, "stale");

    // Give a connection that was wrongly made time to be accepted before looking.
    juce::Thread::sleep (200);
    EXPECT_EQ (server.getNumConnections(), 0);
}

TEST (HttpJsonSender, CancelAllAbortsAWaitingRequestPromptly)
{
    struct Case { const char* name; LoopbackHttpServer::Mode mode; };
    const Case cases[] = {
        { "waiting for the answer", LoopbackHttpServer::Mode::neverAnswer },
        { "reading the body",       LoopbackHttpServer::Mode::stallMidBody },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server;
        ASSERT_TRUE (server.isListening());
        server.setAnswer (200, "the first part of the answer");
        server.setMode (c.mode);

        const auto registry = makeActiveRequestRegistry();
        BackgroundPost request (registry, jsonPost (server.getBaseUrl() + "/feedback", "{}"));
        ASSERT_TRUE (server.waitForRequests (1, 5000));
        // Sleeping lets the client get past the request and into its wait, so the cancel has to
        // interrupt a blocked read.
        juce::Thread::sleep (100);   // let the client settle into its wait

        const auto cancelStart = juce::Time::getMillisecondCounterHiRes();
        registry->cancelAll();
        // cancelAll itself must return quickly; the aborted post then has two seconds to come
        // back.
        EXPECT_LT (millisecondsSince (cancelStart), 500.0);

        ASSERT_TRUE (request.waitForResult (3000));
        EXPECT_LT (millisecondsSince (cancelStart), 2000.0);
        EXPECT_FALSE (request.outcome.ok);
        EXPECT_EQ (request.outcome.statusCode, 0);
        EXPECT_EQ (request.outcome.response, "");

        // Later requests through the same registry never connect.
        server.setAnswer (200, "ok");
        EXPECT_FALSE (post (registry, jsonPost (server.getBaseUrl() + "/feedback", "{}")).ok);
        juce::Thread::sleep (200);
        EXPECT_EQ (server.getNumConnections(), 1);
    }
}

TEST (HttpJsonSender, OneCancelAllAbortsRequestsOnTwoThreads)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setMode (LoopbackHttpServer::Mode::neverAnswer);

    const auto registry = makeActiveRequestRegistry();
    BackgroundPost first (registry, jsonPost (server.getBaseUrl() + "/events", "{\"n\": 1}"));
    BackgroundPost second (registry, jsonPost (server.getBaseUrl() + "/events", "{\"n\": 2}"));
    // Both requests must be waiting before the cancel, so a single cancelAll has to reach two
    // threads at once.
    ASSERT_TRUE (server.waitForRequests (2, 5000));
    juce::Thread::sleep (100);

    registry->cancelAll();

    ASSERT_TRUE (first.waitForResult (3000));
    ASSERT_TRUE (second.waitForResult (3000));
    EXPECT_FALSE (first.outcome.ok);
    EXPECT_FALSE (second.outcome.ok);
}

TEST (HttpJsonSender, AServerThatNeverAnswersTimesOutAfterFifteenSeconds)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setMode (LoopbackHttpServer::Mode::neverAnswer);

    BackgroundPost request (makeActiveRequestRegistry(), jsonPost (server.getBaseUrl() + "/events", "{}"));

    // Bounded: if the time-out never fires, the request is cancelled when the test gives up.
    ASSERT_TRUE (request.waitForResult (30000));
    EXPECT_FALSE (request.outcome.ok);
    EXPECT_EQ (request.outcome.statusCode, 0);
    // The request must give up at about fifteen seconds: not before 14, and well before 25.
    EXPECT_GE (request.getElapsedMs(), 14000.0);
    EXPECT_LT (request.getElapsedMs(), 25000.0);
}
