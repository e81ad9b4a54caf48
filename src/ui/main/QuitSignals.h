#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>

//==============================================================================
/**
    Turns SIGTERM and SIGHUP (a kill, a logout, a system shutdown) into a quit request on the
    message thread, so that the stand-alone looper ends as it does when its window is closed:
    with its last autosave.

    The handler only writes a byte into a pipe (all a signal handler may safely do); the
    message loop watches the pipe's other end and calls onQuitRequest there. A signal that the
    process was started with ignored (SIGHUP under nohup, or from a desktop that ignores it)
    stays ignored. Linux and BSD; elsewhere it does nothing.

    Message thread; one at a time in a process. Destroying it puts back the handlers it found.
*/
class QuitSignals final
{
public:
    /** Installs the handlers; onQuitRequest runs on the message thread after signals came. */
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

    /** True when the handlers are in place. */
    bool isInstalled() const noexcept   { return installed; }

    /** Seams for tests, empty in the looper. */
    struct TestHooks
    {
        /** Runs in the destructor once the handlers found are back, before the pipe closes. */
        std::function<void()> afterHandlersRestored;
    };

    TestHooks testHooks;

private:
    void drain();

    std::function<void()> onQuit;
    int pipeEnds[2] { -1, -1 };
    bool installed = false, replacedTerm = false, replacedHangUp = false;
    struct sigaction previousTerm {}, previousHangUp {};

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
