#include "services/UsageStatsClient.h"
#include "services/AppSettings.h"
#include "services/JsonLineWriter.h"
#include "services/Version.h"

//==============================================================================
juce::String UsageEvent::toJson() const
{
    const auto eventName = event.trim();

    if (eventName.isEmpty())
        return {};

    // juce::String counts and cuts in code points, never inside a UTF-8 sequence.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("installId",  installId.substring (0, kMaxFieldLength));
    object->setProperty ("platform",   platform.substring (0, kMaxFieldLength));
    object->setProperty ("appVersion", appVersion.substring (0, kMaxFieldLength));
    object->setProperty ("event",      eventName.substring (0, kMaxFieldLength));

    return toJsonLine (juce::var (object.release()));
}

//==============================================================================
UsageStatsClient::UsageStatsClient (const juce::String& serviceBaseUrl)
    : eventsUrl (serviceBaseUrl + "/events"),
      registry (makeActiveRequestRegistry())
{
    auto* settings = getAppSettings();
    enabled = settings->getBoolValue (SettingsKeys::analyticsEnabled, false);
    consentChosen = settings->getBoolValue (SettingsKeys::analyticsConsentChosen, false);
    installId = settings->getValue (SettingsKeys::analyticsInstallId, {});
}

UsageStatsClient::~UsageStatsClient()
{
    // Abort first, so a running job returns at once and a queued one can no longer connect.
    registry->cancelAll();
    pool.removeAllJobs (true, 4000);
    installId = {};
    registry.reset();
}

//==============================================================================
void UsageStatsClient::track (const juce::String& eventName)
{
    if (! enabled)
        return;

    // The platform the application runs on, named as the feedback names it.
    const UsageEvent usageEvent { getInstallId(), getServicePlatformName(), kAppVersion, eventName };
    const auto json = usageEvent.toJson();

    if (json.trim().isEmpty())
        return;

    // The job holds its own copies of the request and the registry pointer, never the client.
    pool.addJob ([url = juce::URL (eventsUrl).withPOSTData (json), jobRegistry = registry]
    {
        // Statistics are best effort: the outcome is ignored and never retried.
        int statusCode = 0;
        juce::String response;
        postJson (jobRegistry, url, statusCode, response);
    });
}

void UsageStatsClient::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
    consentChosen = true;

    auto* settings = getAppSettings();
    settings->setValue (SettingsKeys::analyticsEnabled, shouldBeEnabled);
    settings->setValue (SettingsKeys::analyticsConsentChosen, true);

    if (shouldBeEnabled)
        getInstallId();

    settings->saveIfNeeded();
}

juce::String UsageStatsClient::getInstallId()
{
    if (installId.isEmpty())
    {
        installId = juce::Uuid().toDashedString();

        auto* settings = getAppSettings();
        settings->setValue (SettingsKeys::analyticsInstallId, installId);
        settings->saveIfNeeded();
    }

    return installId;
}
