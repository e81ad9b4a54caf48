#include <gtest/gtest.h>
#include "support/MessageLoopPump.h"
#include "ui/main/QuitSignals.h"

#include <atomic>

namespace
{
    std::atomic<int> handledBefore { 0 };

    void countSignal (int)     { ++handledBefore; }

    /** A handler of the test's own on a signal while it lives: what QuitSignals must give back. */
    struct CountingHandler
    {
        explicit CountingHandler (int signalToCount) : signal (signalToCount)
        {
            struct sigaction action {};
            action.sa_handler = countSignal;
            sigemptyset (&action.sa_mask);
            sigaction (signal, &action, &previous);
        }

        ~CountingHandler()     { sigaction (signal, &previous, nullptr); }

        int signal;
        struct sigaction previous {};
    };
}

TEST (QuitSignals, AKillOrAHangUpIsAQuitRequestOnTheMessageThreadAndTheOldHandlerComesBack)
{
    for (const auto signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        CountingHandler earlier (signal);
        handledBefore = 0;
        int requests = 0;

        {
            QuitSignals quitSignals ([&requests]
            {
                JUCE_ASSERT_MESSAGE_THREAD
                ++requests;
            });
            ASSERT_TRUE (quitSignals.isInstalled());

            // Two signals before the message thread looks are one request.
            std::raise (signal);
            std::raise (signal);
            EXPECT_EQ (requests, 0) << "nothing runs inside the signal handler";
            EXPECT_TRUE (runMessageLoopUntil ([&requests] { return requests > 0; }, 60000));
            dispatchPendingMessages();
            EXPECT_EQ (requests, 1);
            EXPECT_EQ (handledBefore.load(), 0);
        }

        std::raise (signal);
        EXPECT_EQ (handledBefore.load(), 1) << "the handler found is put back";
        EXPECT_EQ (requests, 1);
    }
}
