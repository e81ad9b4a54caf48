/*
 * Opens a private Xlib connection to DISPLAY and uses it to send window-manager and keyboard
 * events to another client's windows. The display is held as a void pointer and cast back by
 * asDisplay. If the constructor never connects, display stays null, and each method then returns
 * false or does nothing.
 */
#include "ui/X11TestClient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    ::Display* asDisplay (void* display)     { return static_cast<::Display*> (display); }
}

X11TestClient::X11TestClient (int timeoutMs)
{
    // A bare server that has just started may still be resetting after its first client.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Retries every 20 ms until the deadline. A server still starting or resetting makes
    // XOpenDisplay return null.
    while ((display = XOpenDisplay (nullptr)) == nullptr && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    if (display == nullptr)
        return;

    protocols = XInternAtom (asDisplay (display), "WM_PROTOCOLS", False);
    deleteWindow = XInternAtom (asDisplay (display), "WM_DELETE_WINDOW", False);
    // These two atoms are interned only so that they exist on the server; their values are not
    // kept.
    XInternAtom (asDisplay (display), "WM_TAKE_FOCUS", False);
    XInternAtom (asDisplay (display), "_NET_WM_PING", False);
    // The sync makes the atoms exist on the server before the constructor returns.
    XSync (asDisplay (display), False);
}

X11TestClient::~X11TestClient()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool X11TestClient::requestClose (juce::uint64 window)
{
    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    // Format 32 makes data.l hold longs. l[0] names the protocol: deleting the window.
    event.xclient.window = (Window) window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;

    // With NoEventMask, the event goes to the client that created the window.
    const auto sent = XSendEvent (asDisplay (display), (Window) window, False, NoEventMask, &event) != 0;
    XFlush (asDisplay (display));
    return sent;
}

bool X11TestClient::sendKey (juce::uint64 window, const char* keySymbolName)
{
    if (display == nullptr)
        return false;

    const auto symbol = XStringToKeysym (keySymbolName);
    // An unknown name gives NoSymbol, and a symbol with no key on the keyboard gives keycode 0.
    // Either way the method returns false without sending.
    const auto keycode = symbol != NoSymbol ? XKeysymToKeycode (asDisplay (display), symbol) : 0;

    if (keycode == 0)
        return false;

    auto sent = true;

    for (const auto type : { KeyPress, KeyRelease })
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.display = asDisplay (display);
        event.xkey.window = (Window) window;
        event.xkey.root = DefaultRootWindow (asDisplay (display));
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = (unsigned int) keycode;
        // The press is sent before "&& sent" is tested, so the release is sent even if the press
        // failed. The result is true only when both sends succeeded.
        sent = XSendEvent (asDisplay (display), (Window) window, True, KeyPressMask | KeyReleaseMask, &event) != 0 && sent;
    }

    // XFlush sends without waiting for the server; call sync to wait.
    XFlush (asDisplay (display));
    return sent;
}

void X11TestClient::sync()
{
    if (display != nullptr)
        XSync (asDisplay (display), False);
}
