#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** An X server of the test's own (Xvfb, from the Debian package xvfb) for tests that need
    real windows: call-out boxes, and mouse and pen input routed by JUCE itself.

    The first call starts Xvfb on a free display numbered 200 or more (never one that other
    processes fall back on) and points DISPLAY at it; the server lives
    until the test process ends (it is told to stop when its parent exits), so JUCE's
    connection to it is closed in order at shut-down. JUCE connects to a display once per
    process, so this works only when no window system was used before the first call, as in
    a test that ctest runs in a process of its own.
*/
namespace VirtualDisplay
{
    /** Empty when windows can be shown; otherwise why not, for the test's skip message. */
    juce::String getUnavailableReason();
}
