#pragma once

#include "services/HttpJsonSender.h"
#include "services/WebService.h"

//==============================================================================
/** One anonymous usage event, as it is sent to the web service. */
struct UsageEvent
{
    juce::String installId;
    juce::String platform;
    juce::String appVersion;
    juce::String event;

    /** The one-line JSON body: "installId", "platform", "appVersion" and "event" in that order,
        each a string cut to its first 120 characters (code points); the event name is trimmed
        first. Empty text when the trimmed event name is empty.
    */
    juce::String toJson() const;

    static constexpr int kMaxFieldLength = 120;
};

//==============================================================================
/** Sends anonymous usage events to the web service when, and only when, the user has switched
    usage statistics on ("analyticsEnabled"). Events are posted one at a time on a pool of one
    worker thread; failures are silent and never retried.

    Settings are read at construction and written by setEnabled() and getInstallId(). Every
    public function runs on the message thread.
*/
class UsageStatsClient final
{
public:
    /** Reads "analyticsEnabled", "analyticsConsentChosen" and "analyticsInstallId".
        @param serviceBaseUrl  the service's base address; events go to it + "/events".
    */
    explicit UsageStatsClient (const juce::String& serviceBaseUrl = kServiceBaseUrl);

    /** Aborts the requests in flight, drops the queued ones and waits at most 4000 ms for the
        worker to stop.
    */
    ~UsageStatsClient();

    //==============================================================================
    /** Queues one event if statistics are enabled; otherwise does nothing (no identifier is
        made). An event name that is empty after trimming sends nothing.
    */
    void track (const juce::String& eventName);

    /** Switches statistics on or off and records that the user has answered the question.
        Switching on makes sure an install identifier exists; switching off keeps it.
    */
    void setEnabled (bool shouldBeEnabled);

    /** True when events are sent. */
    bool isEnabled() const noexcept     { return enabled; }

    /** True once the user has answered the usage-statistics question. */
    bool isConsentChosen() const noexcept { return consentChosen; }

    /** The install identifier (a dashed version-4 UUID); made and saved on first need. */
    juce::String getInstallId();

private:
    //==============================================================================
    const juce::String eventsUrl;
    juce::ThreadPool pool { 1 };
    std::shared_ptr<ActiveRequestRegistry> registry;
    bool enabled = false;
    bool consentChosen = false;
    juce::String installId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsageStatsClient)
};
