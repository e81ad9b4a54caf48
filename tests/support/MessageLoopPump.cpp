#include "support/MessageLoopPump.h"

#include <juce_events/juce_events.h>

namespace juce
{
    // Defined by juce_events for Linux and Windows; the loop JUCE's own dispatch functions use.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    bool dispatchOne()
    {
        jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
        return juce::dispatchNextMessageOnSystemQueue (true);
    }
}

void dispatchPendingMessages()
{
    // Bounded, in case a message keeps posting another.
    for (int i = 0; i < 100000 && dispatchOne(); ++i)
    {
    }
}

void runMessageLoopFor (int milliseconds)
{
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto endTime = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= endTime)
            return condition();

        if (! dispatchOne())
            juce::Thread::sleep (1);
    }

    return true;
}
