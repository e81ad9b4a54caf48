#include "ui/main/QuitSignals.h"

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cerrno>
 #include <fcntl.h>
 #include <thread>
 #include <unistd.h>

namespace
{
    // The pipe end the handler writes to; -1 while no QuitSignals exists.
    std::atomic<int> signalPipe { -1 };

    // Handlers between reading signalPipe and writing to it: the pipe is closed only once none
    // is, so a handler never writes to a descriptor that was closed, or closed and opened again
    // for something else, under it. Both are lock-free, so a handler may use them.
    std::atomic<int> handlersWriting { 0 };
    static_assert (std::atomic<int>::is_always_lock_free);

    void requestQuitFromSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        ++handlersWriting;
        const int fd = signalPipe;

        // A full pipe already holds a request; nothing is lost by dropping this one.
        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        --handlersWriting;
        errno = savedErrno;
    }

    /** Installs the handler for signal, keeping what was there in previous; a signal the
        process was started with ignored (SIGHUP under nohup) is left ignored. True when the
        signal is handled as asked, either way.
    */
    bool install (int signal, const struct sigaction& action, struct sigaction& previous, bool& replaced)
    {
        replaced = false;

        if (::sigaction (signal, nullptr, &previous) != 0)
            return false;

        if (previous.sa_handler == SIG_IGN)
            return true;

        replaced = ::sigaction (signal, &action, nullptr) == 0;
        return replaced;
    }
}

QuitSignals::QuitSignals (std::function<void()> onQuitRequest)
    : onQuit (std::move (onQuitRequest))
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (signalPipe < 0);

    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipe = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { drain(); });

    struct sigaction action {};
    action.sa_handler = requestQuitFromSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    installed = install (SIGTERM, action, previousTerm, replacedTerm)
             && install (SIGHUP, action, previousHangUp, replacedHangUp);
}

QuitSignals::~QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pipeEnds[0] < 0)
        return;

    // The pipe is marked closed before the handlers go: a handler that runs late (on another
    // thread, or for a signal that came while they were put back) then finds it closed.
    signalPipe = -1;

    if (replacedTerm)
        ::sigaction (SIGTERM, &previousTerm, nullptr);

    if (replacedHangUp)
        ::sigaction (SIGHUP, &previousHangUp, nullptr);

    if (testHooks.afterHandlersRestored != nullptr)
        testHooks.afterHandlersRestored();

    // A handler that read the pipe end before it was marked closed writes its byte first.
    while (handlersWriting.load() > 0)
        std::this_thread::yield();

    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

void QuitSignals::drain()
{
    // Signals that came together are one request.
    char bytes[64];
    auto requested = false;

    while (::read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
        requested = true;

    if (requested && onQuit != nullptr)
        onQuit();
}

#else

QuitSignals::QuitSignals (std::function<void()> onQuitRequest) : onQuit (std::move (onQuitRequest)) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::drain() {}

#endif
