#include "support/MessagePump.h"

namespace juce
{
    // The framework's own step of its dispatch loop; modal loops (runDispatchLoopUntil) are
    // switched off in this build, so the tests call it directly.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
