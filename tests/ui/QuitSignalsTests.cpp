#include <gtest/gtest.h>
#include "support/MessageLoopPump.h"
#include "ui/main/QuitSignals.h"

#include <atomic>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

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

    /** Puts the signal's disposition back as it was when it goes. */
    struct DispositionScope
    {
        explicit DispositionScope (int signalToKeep) : signal (signalToKeep)   { sigaction (signal, nullptr, &previous); }
        ~DispositionScope()                                                     { sigaction (signal, &previous, nullptr); }

        int signal;
        struct sigaction previous {};
    };

    void (*currentHandler (int signal)) (int)
    {
        struct sigaction action {};
        sigaction (signal, nullptr, &action);
        return action.sa_handler;
    }

    /** The process's open descriptors that are pipes. */
    std::set<int> openPipes()
    {
        std::set<int> pipes;

        for (const auto& entry : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            char target[64] {};

            if (readlink (entry.getFullPathName().toRawUTF8(), target, sizeof (target) - 1) > 0
                && juce::String (target).startsWith ("pipe:"))
                pipes.insert (entry.getFileName().getIntValue());
        }

        return pipes;
    }

    /** Bytes waiting in the pipes among fds. */
    int bytesWaitingIn (const std::set<int>& fds)
    {
        int total = 0;

        for (const auto fd : fds)
        {
            int waiting = 0;

            if (ioctl (fd, FIONREAD, &waiting) == 0)
                total += waiting;
        }

        return total;
    }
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

TEST (QuitSignals, AHangUpIgnoredAtStartStaysIgnoredAndQuitsNothing)
{
    DispositionScope keepHangUp (SIGHUP);
    signal (SIGHUP, SIG_IGN);
    int requests = 0;

    {
        QuitSignals quitSignals ([&requests] { ++requests; });
        ASSERT_TRUE (quitSignals.isInstalled());
        EXPECT_EQ (currentHandler (SIGHUP), SIG_IGN);

        std::raise (SIGHUP);
        bool posted = false;
        juce::MessageManager::callAsync ([&posted] { posted = true; });
        EXPECT_TRUE (runMessageLoopUntil ([&posted] { return posted; }, 60000));
        dispatchPendingMessages();
        EXPECT_EQ (requests, 0);

        // A kill still quits.
        std::raise (SIGTERM);
        EXPECT_TRUE (runMessageLoopUntil ([&requests] { return requests > 0; }, 60000));
    }

    EXPECT_EQ (currentHandler (SIGHUP), SIG_IGN);
}

TEST (QuitSignals, AHandlerRunningAfterTheHandlersWentBackWritesNothing)
{
    CountingHandler earlier (SIGTERM);
    const auto pipesBefore = openPipes();
    int bytesWrittenLate = -1;
    std::set<int> ownPipe;

    {
        QuitSignals quitSignals ([] {});
        ASSERT_TRUE (quitSignals.isInstalled());

        for (const auto fd : openPipes())
            if (pipesBefore.count (fd) == 0)
                ownPipe.insert (fd);

        ASSERT_FALSE (ownPipe.empty());
        const auto handler = currentHandler (SIGTERM);

        // A handler still running once the destructor put the old ones back (on another
        // thread, for a signal that came just before) must find the pipe closed: its
        // descriptor may be closed, or reused, a moment later.
        // (The handler is taken by value: the hook runs in the destructor, after it went.)
        quitSignals.testHooks.afterHandlersRestored = [&bytesWrittenLate, &ownPipe, handler]
        {
            handler (SIGTERM);
            bytesWrittenLate = bytesWaitingIn (ownPipe);
        };
    }

    EXPECT_EQ (bytesWrittenLate, 0);
}
