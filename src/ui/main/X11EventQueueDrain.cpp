// The window system's own declarations are needed here, and only here (the framework uses
// the setting on Linux and BSD only).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/main/X11EventQueueDrain.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace
{
    // How long a key that Xlib read ahead may wait. Measured on an idle window under Xvfb: every
    // 10 ms the checks cost about 0.2 % of a core and such a key waited 2.5 ms in the median and
    // 10 ms at most (about one 512-sample audio block at 48 kHz); every 5 ms they cost about
    // 2 % of a core for 5 ms at most, every 2 ms about 3 %. Keys that arrive while the
    // connection is idle are read at once and never wait for the check.
    constexpr int kCheckIntervalMs = 10;
}

X11EventQueueDrain::X11EventQueueDrain()
{
   #if JUCE_LINUX || JUCE_BSD
    startTimer (kCheckIntervalMs);
   #endif
}

X11EventQueueDrain::~X11EventQueueDrain()
{
    stopTimer();
}

void X11EventQueueDrain::timerCallback()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;

    {
        // Counts what is queued already, without reading the connection.
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        queued = x11->xEventsQueued (display, QueuedAlready);
    }

    // The framework's own handler for the connection takes every queued event in order.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
   #endif
}
