#pragma once

#include <juce_events/juce_events.h>
#include <functional>

//==============================================================================
/** Runs the message loop on the calling (message) thread until the condition holds or timeoutMs
    have passed; returns the condition's last value. Tests use it to receive callbacks posted
    with MessageManager::callAsync without a modal loop.
*/
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the message loop on the calling (message) thread for the given time. */
void pumpMessagesFor (int milliseconds);
