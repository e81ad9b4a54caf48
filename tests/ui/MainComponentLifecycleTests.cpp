/*
 * Tests how the main window starts, reads its settings and shuts down against its engine and audio
 * backend. Opening gives an empty engine two tracks and clamps stored settings. The window's
 * control registry is handed to the engine while it lives, and destroying the window closes the
 * backend in a fixed order. Two cases drive processBlock, backend log lines and timer ticks from
 * other threads to check that shutdown and logging hold up off the message thread.
 */
#include <gtest/gtest.h>
#include "services/DevLog.h"
#include "support/MessageLoopPump.h"
#include "ui/MainWindowFixture.h"

#include <atomic>
#include <thread>

//==============================================================================
TEST (MainWindowLifecycle, AnEngineWithoutTracksGetsTwoWithCardsAndOneWithTracksKeepsThem)
{
    {
        // No track count: the engine starts empty and opening the window gives it two tracks.
        MainWindowFixture f;
        auto& window = f.open();
        EXPECT_EQ (f.engine.getNumTracks(), 2);
        EXPECT_EQ (window.trackControls.size(), 2u);

        // A refresh after opening must not add more cards for tracks that already have them.
        window.refreshAfterEngineChange();
        EXPECT_EQ (window.trackControls.size(), 2u) << "the editor's refresh finds nothing to add";
        EXPECT_TRUE (getRecentLogText().contains ("Main component created"));
    }

    MainWindowFixture f (5);
    auto& window = f.open();
    EXPECT_EQ (f.engine.getNumTracks(), 5);
    EXPECT_EQ (window.trackControls.size(), 5u);
}

TEST (MainWindowLifecycle, StoredSettingsAreClampedWhenRead)
{
    struct Case { int kit; int orientation; double fraction; int expectedKit, expectedOrientation; float expectedFraction; };
    // Out-of-range values clamp to the limits: kit 9 becomes 4, orientation 7 becomes 3, fraction
    // 0.05 rises to 0.15; negatives become 0 and 0.95 falls to 0.85.
    const Case cases[] = { { 9, 7, 0.05, 4, 3, 0.15f }, { -3, -1, 0.95, 0, 0, 0.85f }, { 2, 1, 0.5, 2, 1, 0.5f } };

    for (const auto& c : cases)
    {
        MainWindowFixture f;
        f.settings().setValue (SettingsKeys::drumKit, c.kit);
        f.settings().setValue (SettingsKeys::padSplitOrientation, c.orientation);
        f.settings().setValue (SettingsKeys::padSplitFraction, c.fraction);

        auto& window = f.open();
        EXPECT_EQ (f.engine.drums.getKitIndex(), c.expectedKit);
        EXPECT_EQ (window.padSplitOrientation, c.expectedOrientation);
        EXPECT_FLOAT_EQ (window.padSplitFraction, c.expectedFraction);
    }
}

TEST (MainWindowLifecycle, TheRegistryIsTheEnginesOnlyWhileTheWindowLives)
{
    MainWindowFixture f (2);
    f.open();
    EXPECT_EQ (f.engine.getControlRegistry(), &f.window->controlRegistry);
    EXPECT_TRUE (f.engine.syncRecord.load()) << "sync record defaults to on";

    // Destroying the window takes the registry back from the engine and closes audio in this
    // order.
    f.window = nullptr;
    EXPECT_EQ (f.engine.getControlRegistry(), nullptr);
    EXPECT_EQ (f.backend.calls, juce::StringArray ({ "stopAudio", "disableMidiInputs", "closeAudio" }));
    EXPECT_TRUE (getRecentLogText().contains ("Shutting down audio device"));
}

TEST (MainWindowLifecycle, DestroyedWhileTheEngineProcessesAndTheTimersRun)
{
    MainWindowFixture f (3);
    f.open();

    std::atomic<bool> stop { false };
    // Stands in for the audio thread, calling processBlock until told to stop.
    std::thread audio ([&]
    {
        while (! stop.load())
            f.processBlock (256);
    });

    for (int tick = 0; tick < 20; ++tick)
    {
        // Tap requests cycle through tracks 0, 1 and 2 while the timer and message queue run.
        f.engine.getTrack (tick % 3).tapRequest.exchange (true);
        f.window->timerCallback();
        dispatchPendingMessages();
    }

    // The backend's log sink may be called from another thread after the window is gone.
    f.window = nullptr;
    // The line arrives after the window is gone and must not reach it.
    f.backend.logLine ("a line from a device thread after the window closed");
    dispatchPendingMessages();

    stop = true;
    audio.join();
    // Passes if destruction with the audio thread still running neither crashes nor hangs.
    SUCCEED();
}

TEST (MainWindowLifecycle, BackendLinesFromOtherThreadsReachTheLogOnTheMessageThread)
{
    MainWindowFixture f (1);
    f.open();

    std::thread device ([&] { f.backend.logLine ("Audio device opened on its own thread"); });
    device.join();

    // The line reaches the log through the message loop, so the loop is run until it appears.
    EXPECT_TRUE (runMessageLoopUntil ([] { return getRecentLogText().contains ("Audio device opened on its own thread"); }));
}
