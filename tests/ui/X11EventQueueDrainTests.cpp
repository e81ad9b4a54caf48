#include <gtest/gtest.h>

// The window system's own declarations, to make the framework's Xlib read ahead as painting
// does (after the test framework, whose names Xlib's macros would take).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessageLoopPump.h"
#include "ui/X11TestClient.h"
#include "ui/XvfbDisplay.h"
#include "ui/main/X11EventQueueDrain.h"

namespace
{
    struct KeyCatcher final : juce::Component
    {
        KeyCatcher()
        {
            setWantsKeyboardFocus (true);
            setBounds (200, 200, 300, 200);
            addToDesktop (0);
            setVisible (true);
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.add (key.getTextDescription());
            return true;
        }

        juce::StringArray keys;
    };
}

TEST (X11EventQueueDrain, AKeyThatXlibReadAheadIsHandledWithoutAnotherEventComing)
{
    if (! XvfbDisplay::getShared().isRunning())
        GTEST_SKIP() << "No X display: " << XvfbDisplay::getShared().getProblem();

    KeyCatcher window;
    window.toFront (true);
    window.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&window] { return window.hasKeyboardFocus (false); }, 10000));
    dispatchPendingMessages();

    const X11EventQueueDrain drain;

    // A key arrives while the window's connection is busy (painting does the same): Xlib
    // reads it into its own queue, and the connection has nothing more to tell.
    X11TestClient user;
    ASSERT_TRUE (user.isConnected());
    ASSERT_TRUE (user.sendKey ((juce::uint64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(), "a"));
    user.sync();

    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
        ASSERT_GT (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready), 0) << "the key waits in Xlib's queue";
    }

    EXPECT_TRUE (runMessageLoopUntil ([&window] { return window.keys.contains ("A"); }, 10000))
        << "keys seen: " << window.keys.joinIntoString (", ");
}
