#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A connection of the test's own to its X display (DISPLAY), standing in for what a window
    manager and a user give a program on a desktop: the atoms of the window protocols (a
    program looks them up and does not make them, so on a bare server without them it cannot
    take part in the protocols), the close request a close button sends, and key events sent
    to a window.

    The connection stays open for the object's life, so that the server does not reset and
    forget the atoms. Test thread.
*/
class X11TestClient
{
public:
    /** Connects, waiting up to timeoutMs for a server that has just started. */
    explicit X11TestClient (int timeoutMs = 60000);
    ~X11TestClient();

    bool isConnected() const noexcept       { return display != nullptr; }

    /** Asks a window to close, as its close button does. */
    bool requestClose (juce::uint64 window);

    /** Sends a key press and release (a key symbol's name: "a", "1", "Escape") to a window. */
    bool sendKey (juce::uint64 window, const char* keySymbolName);

    /** Returns once the server has handled everything sent so far. */
    void sync();

private:
    void* display = nullptr;
    unsigned long protocols = 0, deleteWindow = 0;

    JUCE_DECLARE_NON_COPYABLE (X11TestClient)
};
