/*
 * Tests UsageEvent's JSON and UsageStatsClient's consent, identifier and sending behaviour against
 * a LoopbackHttpServer. Each fixture test gets its own home folder and cleared analytics keys,
 * then points a client at the server's base address. Received bodies are parsed by
 * StrictJsonReader and compared with lines built by eventValues. Settings are checked both through
 * the settings object and straight from the XML on disk. Tests that expect no further events wait
 * for the expected requests and then sleep briefly, so that a stray later event would still arrive
 * and fail the comparison.
 */
#include <gtest/gtest.h>
#include "services/UsageStatsClient.h"
#include "services/AppSettings.h"
#include "LoopbackHttpServer.h"
#include "StrictJsonReader.h"
#include "support/TemporaryHome.h"
#include <cstdlib>

namespace
{
    /** The platform the tests run on, as the web service names it: the feedback names the
        same one.
    */
    constexpr const char* kRunningPlatform = "linux";

    // Expected reader lines for one event in the order the JSON writes its fields; the app version
    // is fixed at 0.367, matching what the client sends in these tests.
    std::vector<std::string> eventValues (const juce::String& installId, const juce::String& eventName,
                                          const juce::String& platform = kRunningPlatform)
    {
        return { ("installId (string) = " + installId).toStdString(),
                 ("platform (string) = " + platform).toStdString(),
                 "appVersion (string) = 0.367",
                 ("event (string) = " + eventName).toStdString() };
    }

    /** The events that reached the server, each read back by the strict parser. */
    std::vector<std::vector<std::string>> receivedEvents (const LoopbackHttpServer& server)
    {
        std::vector<std::vector<std::string>> events;

        // Each request body is parsed on its own, one event per request; a body that fails to
        // parse is reported but still adds an entry.
        for (const auto& request : server.getRequests())
        {
            const auto parsed = StrictJsonReader::read (request.body);
            EXPECT_TRUE (parsed.ok) << parsed.error;
            events.push_back (toStd (parsed.values));
        }

        return events;
    }

    /** The value stored under a key in the settings file on disk, read without the framework's
        properties reader; empty when absent.
    */
    juce::String readSettingFromDisk (const juce::String& key)
    {
        // Reads the file directly, so a value counts only once it has been written out; a missing
        // or unparsable file matches nothing.
        const auto xml = juce::parseXML (getAppSettings()->getFile());

        if (xml == nullptr)
            return {};

        // PropertiesFile XML stores each setting as a VALUE element with name and val attributes.
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");

        return {};
    }

    bool isDashedVersion4Uuid (const juce::String& text)
    {
        // Example: "1b4e28ba-2fa1-4d2a-9f3c-1a2b3c4d5e6f" splits into groups of 8, 4, 4, 4 and 12
        // lowercase hex digits; the third group must start with 4 and the fourth with 8, 9, a or
        // b.
        const auto groups = juce::StringArray::fromTokens (text, "-", {});
        const int lengths[] = { 8, 4, 4, 4, 12 };

        if (groups.size() != 5)
            return false;

        for (int i = 0; i < 5; ++i)
            if (groups[i].length() != lengths[i] || ! groups[i].containsOnly ("0123456789abcdef"))
                return false;

        return groups[2][0] == '4' && juce::String ("89ab").containsChar (groups[3][0]);
    }

    //==============================================================================
    /** Gives each test a settings file of its own: HOME points at a fresh folder of its own
        before the settings are first opened, and the usage-statistics keys are cleared in
        case another test in the same process opened them first.
    */
    class UsageStatsClientTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home = std::make_unique<TemporaryHome>();
            // A fatal assertion in SetUp keeps the test body from running when the home folder or
            // the server is missing.
            ASSERT_TRUE (home->getFolder().isDirectory());

            auto* settings = getAppSettings();
            settings->removeValue (SettingsKeys::analyticsEnabled);
            settings->removeValue (SettingsKeys::analyticsConsentChosen);
            settings->removeValue (SettingsKeys::analyticsInstallId);

            ASSERT_TRUE (server.isListening());
        }

        std::unique_ptr<TemporaryHome> home;
        // Constructed with the fixture, so it is already listening when SetUp checks it.
        LoopbackHttpServer server;
    };
}

//==============================================================================
TEST (UsageEvent, JsonCutsAndTrimsItsFields)
{
    const auto longName = juce::String::repeatedString ("e", 200);
    // 130 two-byte characters: cutting at 120 code points keeps 240 bytes, which the check after
    // the loop confirms.
    const auto accents = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 130);

    struct Case { juce::String installId, eventName, expectedId, expectedEvent; };
    // Fields are trimmed and then cut to 120 characters, the install id included; quotes and a
    // bell must still give valid JSON.
    const Case cases[] = {
        { "id-1", "app_open",            "id-1", "app_open" },
        { "id-1", " \t app_open \n ",    "id-1", "app_open" },
        { "id-1", longName,              "id-1", longName.substring (0, 120) },
        { "id-1", accents,               "id-1", accents.substring (0, 120) },   // code points, not bytes
        { juce::String::repeatedString ("i", 150), "x", juce::String::repeatedString ("i", 120), "x" },
        { "id-1", "say \"hi\"\a",        "id-1", "say \"hi\"\a" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.eventName);
        const UsageEvent event { c.installId, "windows", "0.367", c.eventName };
        const auto json = event.toJson();
        // No raw line break may appear, so each event stays on one line.
        EXPECT_FALSE (json.containsAnyOf ("\r\n"));

        const auto parsed = StrictJsonReader::read (json);
        ASSERT_TRUE (parsed.ok) << parsed.error;
        EXPECT_EQ (toStd (parsed.values), eventValues (c.expectedId, c.expectedEvent, "windows"));
    }

    EXPECT_EQ (accents.substring (0, 120).getNumBytesAsUTF8(), 240u);
    // A name that is blank after trimming yields no JSON at all.
    EXPECT_EQ ((UsageEvent { "id", "windows", "0.367", " \t\n " }.toJson()), "");
}

TEST_F (UsageStatsClientTest, DisabledByDefaultSendsNothingAndMakesNoIdentifier)
{
    UsageStatsClient client (server.getBaseUrl());
    EXPECT_FALSE (client.isEnabled());
    EXPECT_FALSE (client.isConsentChosen());

    // While disabled, track neither queues the event nor creates an install id.
    client.track ("app_open");
    EXPECT_FALSE (getAppSettings()->containsKey (SettingsKeys::analyticsInstallId));

    // The one worker runs jobs in order: if the first event had been queued, it would arrive first.
    client.setEnabled (true);
    client.track ("after_consent");
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    // The short sleep lets any other queued event arrive before the list is compared.
    juce::Thread::sleep (200);

    EXPECT_EQ (receivedEvents (server),
               (std::vector<std::vector<std::string>> { eventValues (client.getInstallId(), "after_consent") }));
}

TEST_F (UsageStatsClientTest, EnablingMakesAndSavesTheIdentifierThatEventsCarry)
{
    UsageStatsClient client (server.getBaseUrl());
    client.setEnabled (true);

    const auto installId = client.getInstallId();
    EXPECT_TRUE (isDashedVersion4Uuid (installId)) << installId;
    EXPECT_TRUE (client.isEnabled());
    EXPECT_TRUE (client.isConsentChosen());

    // The id must be on disk right after enabling, not only in memory; booleans are stored as "1"
    // and "0".
    EXPECT_EQ (readSettingFromDisk (SettingsKeys::analyticsInstallId), installId);
    EXPECT_TRUE (getAppSettings()->getBoolValue (SettingsKeys::analyticsEnabled, false));
    EXPECT_TRUE (getAppSettings()->getBoolValue (SettingsKeys::analyticsConsentChosen, false));
    EXPECT_EQ (readSettingFromDisk (SettingsKeys::analyticsEnabled), "1");
    EXPECT_EQ (readSettingFromDisk (SettingsKeys::analyticsConsentChosen), "1");

    client.track ("app_open");
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    const auto request = server.getRequests().front();
    // The base address ends in /v1, so events go to /v1/events.
    EXPECT_EQ (request.requestLine, "POST /v1/events HTTP/1.1");
    EXPECT_EQ (request.countHeaders ("Content-Type"), 1);
    EXPECT_EQ (request.getHeader ("Content-Type"), "application/json");
    // Compared as text as well, which pins the field order and the one-line layout.
    EXPECT_EQ (request.body.toString(),
               "{\"installId\": \"" + installId + "\", \"platform\": \"linux\", \"appVersion\": \"0.367\", \"event\": \"app_open\"}")
        << "the platform the application really runs on";
    EXPECT_EQ (receivedEvents (server), (std::vector<std::vector<std::string>> { eventValues (installId, "app_open") }));
}

TEST_F (UsageStatsClientTest, EventNamesAreTrimmedCutAndBlankOnesAreNotSent)
{
    UsageStatsClient client (server.getBaseUrl());
    client.setEnabled (true);
    const auto installId = client.getInstallId();
    const auto longName = juce::String::repeatedString ("n", 200);

    // The blank name is dropped, the long one cut to 120 characters and the padded one trimmed;
    // the two sent must arrive in call order.
    client.track ("   ");
    client.track (longName);
    client.track ("  app_open  ");
    ASSERT_TRUE (server.waitForRequests (2, 5000));
    juce::Thread::sleep (200);

    EXPECT_EQ (receivedEvents (server), (std::vector<std::vector<std::string>> {
        eventValues (installId, longName.substring (0, 120)),
        eventValues (installId, "app_open"),
    }));
}

TEST_F (UsageStatsClientTest, SwitchingOffKeepsTheIdentifierAndANewClientReadsTheChoice)
{
    juce::String installId;

    {
        UsageStatsClient client (server.getBaseUrl());
        client.setEnabled (true);
        installId = client.getInstallId();
        // Switching off keeps the consent choice and the id; only the enabled flag becomes "0".
        client.setEnabled (false);
        EXPECT_FALSE (client.isEnabled());
        EXPECT_TRUE (client.isConsentChosen());
        EXPECT_EQ (readSettingFromDisk (SettingsKeys::analyticsInstallId), installId);
        EXPECT_EQ (readSettingFromDisk (SettingsKeys::analyticsEnabled), "0");
    }

    // A new client reads the saved choice back: off, but chosen.
    UsageStatsClient reopened (server.getBaseUrl());
    EXPECT_FALSE (reopened.isEnabled());
    EXPECT_TRUE (reopened.isConsentChosen());

    // An event tracked while off is never sent, not even after re-enabling, and re-enabling reuses
    // the saved id.
    reopened.track ("while_off");
    reopened.setEnabled (true);
    EXPECT_EQ (reopened.getInstallId(), installId);
    reopened.track ("back_on");
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    juce::Thread::sleep (200);

    EXPECT_EQ (receivedEvents (server), (std::vector<std::vector<std::string>> { eventValues (installId, "back_on") }));
}

TEST_F (UsageStatsClientTest, DestroyingWithAHangingRequestAndQueuedEventsReturnsWithinTheWait)
{
    // The server reads the first request and never replies, so the client's worker stays on it
    // while the other two events wait in the queue.
    server.setMode (LoopbackHttpServer::Mode::neverAnswer);
    auto client = std::make_unique<UsageStatsClient> (server.getBaseUrl());
    client->setEnabled (true);

    for (auto* name : { "first", "second", "third" })
        client->track (name);

    ASSERT_TRUE (server.waitForRequests (1, 5000));
    juce::Thread::sleep (100);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    // Destruction must return within 4 s despite the hanging request.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);

    // The queued events never start a connection.
    juce::Thread::sleep (300);
    // Only the hanging request's connection was ever opened, so the queued events were dropped
    // during shut-down rather than sent.
    EXPECT_EQ (server.getNumConnections(), 1);
}
