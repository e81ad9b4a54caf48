#pragma once

#include <functional>

//==============================================================================
/** Runs the JUCE message loop on the test's main thread (the message thread set up by
    TestMain), so that messages posted with callAsync are delivered.

    The build forbids modal loops, which hides MessageManager::runDispatchLoopUntil, so these
    helpers dispatch the system queue directly, one message at a time.
*/

/** Delivers every message that is already queued, then returns. */
void dispatchPendingMessages();

/** Delivers messages for the given time. */
void runMessageLoopFor (int milliseconds);

/** Delivers messages until the condition holds (checked between messages) or the time runs
    out; returns the condition's final answer.
*/
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000);
