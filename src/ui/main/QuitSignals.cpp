#include "ui/main/QuitSignals.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
    // The pipe end the handler writes to; -1 while no QuitSignals exists.
    volatile std::sig_atomic_t signalPipe = -1;

    void requestQuitFromSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        const int fd = signalPipe;

        // A full pipe already holds a request; nothing is lost by dropping this one.
        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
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

    installed = ::sigaction (SIGTERM, &action, &previousTerm) == 0
             && ::sigaction (SIGHUP, &action, &previousHangUp) == 0;
}

QuitSignals::~QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pipeEnds[0] < 0)
        return;

    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGHUP, &previousHangUp, nullptr);
    signalPipe = -1;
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
