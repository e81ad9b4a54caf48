#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <sys/types.h>

//==============================================================================
/** A private X display for tests that need real windows and OpenGL: an Xvfb server, which
    renders OpenGL with Mesa's software renderer, started on a free display number from 100 on
    (never the default display, where processes without DISPLAY connect), with DISPLAY pointed
    at it.

    One per test process, started by the first test that asks for it and stopped when the
    process ends, after JUCE has closed its own connection. It must be started before anything
    in the process opens the X display (JUCE does so on first use of the desktop, windows or
    OpenGL), so that JUCE connects to it; ctest runs every test in a process of its own.
*/
class XvfbDisplay
{
public:
    /** The process's display, started on the first call. Message thread. */
    static XvfbDisplay& getShared();

    ~XvfbDisplay();

    /** True when the server runs and DISPLAY names it. */
    bool isRunning() const noexcept                  { return pid > 0; }

    /** Why no display could be made; empty while it runs. */
    const juce::String& getProblem() const noexcept  { return problem; }

    /** The display's name, ":<number>". */
    const juce::String& getName() const noexcept     { return name; }

    /** Moves the server's pointer to a position on the screen (physical pixels), as a user
        moving the mouse would: the server sends the windows the crossing and motion events.
        The move is made on a connection of its own, so that the events reach JUCE's
        connection as input of the server and wake its event loop. True when it was made.
    */
    bool movePointerTo (juce::Point<int> screenPosition) const;

    /** Presses and releases the left button where the server's pointer is, as a user clicking
        would (through the server's XTEST extension). True when the click was made.
    */
    bool clickPointer() const;

private:
    /** Opens a connection of its own to the server, lets use make its requests (Xlib's handle
        and library given as opaque pointers) and waits until the server has handled them.
    */
    bool onOwnConnection (const std::function<void (void* display, void* xlib)>& use) const;

    XvfbDisplay();

    void start();
    void launch (const juce::File& server, int number);
    void stop();

    pid_t pid = -1;
    juce::String name, problem;
    juce::File errorLog;

    JUCE_DECLARE_NON_COPYABLE (XvfbDisplay)
};
