#include "services/HttpJsonSender.h"

//==============================================================================
void ActiveRequestRegistry::cancelAll()
{
    const juce::ScopedLock sl (lock);
    closed = true;

    // The stream's cancel closes its request and connection handles under the stream's own
    // lock, which makes a connect or read in progress on the worker thread return.
    for (auto* stream : streams)
        stream->cancel();
}

bool ActiveRequestRegistry::isClosed() const
{
    const juce::ScopedLock sl (lock);
    return closed;
}

bool ActiveRequestRegistry::addStream (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);

    if (closed)
        return false;

    streams.insert (&stream);
    return true;
}

bool ActiveRequestRegistry::removeStream (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);
    streams.erase (&stream);

    // The stream was added while the registry was open, so if it is closed now, cancelAll()
    // ran while the stream was registered and aborted it.
    return ! closed;
}

std::shared_ptr<ActiveRequestRegistry> makeActiveRequestRegistry()
{
    return std::make_shared<ActiveRequestRegistry>();
}

//==============================================================================
bool postJson (const std::shared_ptr<ActiveRequestRegistry>& registry,
               const juce::URL& url,
               int& statusCode,
               juce::String& response)
{
    if (registry == nullptr)
        return false;

    juce::WebInputStream stream (url, true);
    stream.withExtraHeaders ("Content-Type: application/json")
          .withConnectionTimeout (15000)
          .withNumRedirectsToFollow (0);

    if (! registry->addStream (stream))
        return false;

    // With libcurl, connect() also reports success when the connection was refused or reset
    // (the transfer "finished" with an error and status 0), so the stream's error state and a
    // real status line are checked as well.
    bool answered = stream.connect (nullptr) && ! stream.isError();
    int status = 0;
    juce::String body;

    if (answered)
    {
        status = stream.getStatusCode();
        body = stream.readEntireStreamAsString();

        // A reset or an abort while the body was being read leaves the stream in error.
        answered = status > 0 && ! stream.isError();
    }

    const auto notAborted = registry->removeStream (stream);

    if (answered && notAborted)
    {
        statusCode = status;
        response = body;
        return true;
    }

    statusCode = 0;
    response = {};
    return false;
}
