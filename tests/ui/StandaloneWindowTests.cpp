#include <gtest/gtest.h>
#include "support/MessageLoopPump.h"
#include "support/TemporaryHome.h"
#include "ui/XvfbDisplay.h"
#include "ui/main/StandaloneWindow.h"

TEST (StandaloneWindow, TheLooperHasTheKeysAsSoonAsTheWindowIsActive)
{
    if (! XvfbDisplay::getShared().isRunning())
        GTEST_SKIP() << "No X display: " << XvfbDisplay::getShared().getProblem();

    // A window that is activated takes the keyboard focus itself; the looper's keys (the
    // track and pad keys, Escape, Ctrl+S) would then go nowhere until the user clicked.
    TemporaryHome home;
    StandaloneWindow window ("Whirligander");
    window.setVisible (true);
    window.toFront (true);

    auto& looper = window.getMainComponent();
    EXPECT_TRUE (runMessageLoopUntil ([&looper] { return looper.hasKeyboardFocus (false); }, 10000))
        << "focused: " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                               ? juce::Component::getCurrentlyFocusedComponent()->getName() : juce::String ("nothing"));

    // Activated again later (after another application had the keys), the same.
    looper.giveAwayKeyboardFocus();
    window.grabKeyboardFocus();
    EXPECT_TRUE (looper.hasKeyboardFocus (false));

    // A key that reaches the window while nothing inside the looper has the focus (on a busy
    // machine, before the first focus change is handled) is still the looper's: "1" taps
    // track 1.
    looper.giveAwayKeyboardFocus();
    ASSERT_FALSE (looper.hasKeyboardFocus (true));
    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('1')));
    EXPECT_TRUE (looper.engine->getTrack (0).tapRequest.load());
}
