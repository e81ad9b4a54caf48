#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/**
    Hands window-system events that Xlib has already read to the stand-alone looper's event
    loop (Linux and BSD; elsewhere it does nothing).

    Xlib reads every event waiting on its connection whenever the message thread talks to the
    X server (while painting, say) and keeps them in a queue of its own. The framework's event
    loop looks at that queue only when the connection becomes readable again, so an event read
    that way (a key press, a close request) waits for the next event to arrive: with no mouse
    moving, for ever. A timer checks that queue every 10 ms and hands such events over.

    Message thread; made after the first window opened the display.
*/
class X11EventQueueDrain final : private juce::Timer
{
public:
    X11EventQueueDrain();
    ~X11EventQueueDrain() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (X11EventQueueDrain)
};
