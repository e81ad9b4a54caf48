/*
 * Tests the window's timer-driven parts against a fixture whose engine fields are set directly. It
 * covers per-track status, one log line per engine event, device status and latency labels, time
 * formatting and stored latencies. It also covers latency calibration through a simulated
 * speaker-to-microphone loop, restoring a missing track as silence, and the areas a timer tick
 * repaints. LogWatch marks the shared recent log so each check reads only the lines its own step
 * wrote.
 */
#include <gtest/gtest.h>
#include "services/DevLog.h"
#include "ui/MainWindowFixture.h"
#include "ui/RepaintRecorder.h"

#include <cmath>

namespace
{
    /** The log lines (without their time stamps) written since it was made. The recent list
        keeps 300 lines; the tests here write far fewer between a mark and its read.
    */
    struct LogWatch
    {
        // Marks the current length of the recent log; later lines start at this index.
        LogWatch() : start (getLines().size()) {}

        juce::StringArray linesSince() const
        {
            juce::StringArray lines;
            const auto all = getLines();

            for (int i = start; i < all.size(); ++i)
                lines.add (all[i].fromFirstOccurrenceOf ("  ", false, false));

            return lines;
        }

        static juce::StringArray getLines()
        {
            // Holds the log's lock while copying, so a write from another thread cannot change the
            // list during the copy.
            const juce::ScopedLock sl (getRecentLogLock());
            return getRecentLogLines();
        }

        int start;
    };
}

//==============================================================================
TEST (MainWindowStatus, DetailProgressAndSecondsFollowTheTrack)
{
    MainWindowFixture f (3, 48000.0);
    auto& window = f.open();

    struct Case
    {
        const char* name;
        int index, state, length, recordPosition, playhead;
        bool playPending, closePending;
        int closeTarget;
        double rate;
        const char* detail;
        bool pending;
        float progress, seconds;
    };

    // Recording progress is measured against the loop buffer's capacity, not against a loop
    // length.
    const auto capacity = f.engine.getTrack (0).loopBuffer.getNumSamples();
    // Worked cases: 153600 samples at 48000 is 3.2 s recorded toward a queued close at 192000 =
    // 4.00s; playing 88200 at 44100 is 2.00s with the playhead at 44100, so progress 0.5 and 1.0
    // s; without a rate, no seconds are shown but progress still comes from the position.
    const Case cases[] = {
        { "queued", 2, LoopEngine::Stopped, 96000, 96000, 0, true, false, 0, 48000.0, "Loop 3: Queued", true, 0.0f, 0.0f },
        { "recording with a close queued", 0, LoopEngine::Recording, 0, 153600, 0, false, true, 192000, 48000.0,
          "Loop 1: Recording 3.2s -> 4.00s", true, 153600.0f / (float) capacity, 3.2f },
        { "playing", 1, LoopEngine::Playing, 88200, 88200, 44100, false, false, 0, 44100.0, "Loop 2: Playing 2.00s", false, 0.5f, 1.0f },
        { "playing without a length", 0, LoopEngine::Playing, 0, 0, 0, false, false, 0, 48000.0, "Loop 1: Playing", false, 0.0f, 0.0f },
        { "no sample rate", 1, LoopEngine::Recording, 0, 4800, 0, false, false, 0, 0.0, "Loop 2: Recording", false, 4800.0f / (float) capacity, 0.0f },
        { "stopped", 1, LoopEngine::Stopped, 4800, 4800, 0, false, false, 0, 48000.0, "Loop 2: Stopped", false, 0.0f, 0.0f },
        { "unknown state", 0, 9, 100, 100, 0, false, false, 0, 48000.0, "Loop 1: Unknown", false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& track = f.engine.getTrack (c.index);
        track.state = c.state;
        track.lengthSamples = c.length;
        track.recordPosition = c.recordPosition;
        track.playhead = c.playhead;
        track.playPending = c.playPending;
        track.closePending = c.closePending;
        track.closeTargetLength = c.closeTarget;

        // The rate is passed in, so the same track state can be formatted at different rates.
        const auto status = window.makeTrackStatus (c.index, c.rate);
        EXPECT_EQ (status.detail, juce::String (c.detail)) << c.name;
        EXPECT_EQ (status.pending, c.pending) << c.name;
        EXPECT_NEAR (status.progress, c.progress, 1e-6) << c.name;
        EXPECT_NEAR (status.seconds, c.seconds, 1e-6) << c.name;
        EXPECT_EQ (status.trackIndex, c.index) << c.name;
    }
}

TEST (MainWindowStatus, EveryEventCodeIsLoggedOnceAndOnlyTheLastOfATick)
{
    MainWindowFixture f (2, 48000.0);
    auto& window = f.open();
    auto& track = f.engine.getTrack (0);
    track.lengthSamples = 96000;
    // At 48000 Hz these give the 2.00s and 4.00s in the expected lines for codes 4, 5 and 6.
    track.closeTargetLength = 192000;

    struct Case { int code; const char* line; };
    const Case cases[] = {
        { 1, "Loop 1: armed, waiting for loop start" },
        { 2, "Loop 1: recording started" },
        { 3, "Loop 1: press ignored, recording is too short" },
        { 4, "Loop 1: close queued at 192000 samples, 4.00s" },
        { 5, "Loop 1: late close trimmed to 96000 samples, 2.00s" },
        { 6, "Loop 1: playback started: 96000 samples, 2.00s" },
        { 7, "Loop 1: reached max length and started playback" },
        { 8, "Loop 1: overdub started" },
        { 9, "Loop 1: overdub stopped" },
        { 10, "Loop 1: playback stopped" },
        { 11, "Loop 1: cleared" },
    };

    for (const auto& c : cases)
    {
        LogWatch watch;
        // One code per tick: each logEngineEvents call writes exactly the one matching line.
        track.eventCode = c.code;
        window.logEngineEvents();
        EXPECT_EQ (watch.linesSince(), juce::StringArray (c.line)) << c.code;
    }

    {
        LogWatch watch;
        track.eventCode = 99;
        // Engine code 4 logs nothing here either; only the track's unknown code is checked for
        // being taken.
        f.engine.engineEventCode = 4;
        window.logEngineEvents();
        EXPECT_TRUE (watch.linesSince().isEmpty()) << "unknown codes log nothing";
        // An unknown code is still reset to 0, so it is not seen again on the next tick.
        EXPECT_EQ (track.eventCode.load(), 0) << "but are taken";
    }

    {
        LogWatch watch;
        f.engine.engineEventCode = LoopEngine::AllTracksCleared;
        track.eventCode = LoopEngine::RecordingStarted;
        track.eventCode = LoopEngine::PlaybackStopped;   // a later event overwrites the earlier
        window.logEngineEvents();
        // The engine-wide line comes before the track's line.
        EXPECT_EQ (watch.linesSince(), juce::StringArray ({ "All loops cleared", "Loop 1: playback stopped" }));
    }
}

TEST (MainWindowStatus, StatusAndLatencyTextsFollowTheDevice)
{
    const auto refused = "Audio callback runs at ordinary priority: real-time priority not granted (Operation not permitted)";

    struct Case { double rate; int block, latency; const char* priorityProblem; const char* status; const char* latencyText; };
    // Callback buffer is block / rate: 512 / 48000 = 10.67 ms and 64 / 48000 = 1.33 ms; a 0 block
    // gives unknown; 441 / 44100 = 10.0 ms round trip; a 0 rate means not running, and a priority
    // problem is then not reported.
    const Case cases[] = {
        { 48000.0, 512, 0, "", "Audio running: 48000 Hz, block 512", "Latency: 10.67 ms callback buffer, round-trip 0 samples (0.0 ms)" },
        { 44100.0, 0, 441, "", "Audio running: 44100 Hz, block 0", "Latency: unknown callback buffer, round-trip 441 samples (10.0 ms)" },
        { 0.0, 0, 0, "", "Audio device not running", "Latency: waiting for audio device" },
        { 48000.0, 64, 0, refused, "Audio running: 48000 Hz, block 64, not at real-time priority",
          "Latency: 1.33 ms callback buffer, round-trip 0 samples (0.0 ms)" },
        { 0.0, 0, 0, refused, "Audio device not running", "Latency: waiting for audio device" },
    };

    for (const auto& c : cases)
    {
        MainWindowFixture f (1, c.rate, c.block);
        f.backend.callbackPriorityProblem = c.priorityProblem;
        auto& window = f.open();
        // Latency is set after opening, so the timer tick reads the new value.
        f.engine.setLatencySamples (c.latency);
        window.timerCallback();

        EXPECT_EQ (window.statusLabel.getText(), juce::String (c.status));
        EXPECT_EQ (window.latencyLabel.getText(), juce::String (c.latencyText));
    }
}

TEST (MainWindowStatus, TimeFormatsAndStoredLatencies)
{
    // 96000 / 48000 = 2.00s; a zero length or zero rate gives "unknown length".
    EXPECT_EQ (MainComponent::formatSeconds (96000, 48000.0), "2.00s");
    EXPECT_EQ (MainComponent::formatSeconds (0, 48000.0), "unknown length");
    EXPECT_EQ (MainComponent::formatSeconds (100, 0.0), "unknown length");
    EXPECT_EQ (MainComponent::formatMilliseconds (48000.0, 480), "10.00 ms");
    EXPECT_EQ (MainComponent::formatMilliseconds (0.0, 480), "unknown");

    TemporaryHome home;
    auto& settings = *getAppSettings();
    // Stored latencies are milliseconds under "latencyCalMs_" plus the device name: 10.5 ms at
    // 48000 Hz is 504 samples.
    settings.setValue ("latencyCalMs_Card", 10.5);
    settings.setValue ("latencyCalMs_Broken", "1e300");

    struct Case { const char* device; double rate; int samples; };
    // A zero rate, an empty name or an unknown device give 0; a stored value too large for an int
    // saturates at its maximum.
    const Case cases[] = { { "Card", 48000.0, 504 }, { "Card", 0.0, 0 }, { "", 48000.0, 0 },
                           { "Other", 48000.0, 0 }, { "Broken", 48000.0, std::numeric_limits<int>::max() } };

    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::getStoredLatencySamples (c.device, c.rate), c.samples) << c.device << " at " << c.rate;
}

//==============================================================================
namespace
{
    /** Plays the calibrator's chirp into its input delayed by delay frames, block by block, as a
        speaker and a microphone would.
    */
    void loopBackChirp (LatencyCalibrator& calibrator, int delay)
    {
        // The delay line that holds everything the calibrator has played so far.
        std::vector<float> line (1 << 20, 0.0f);
        juce::AudioBuffer<float> in (1, 512), out (1, 512);
        int written = 0;

        // Runs until the calibrator leaves Measuring, with or without a result.
        while (calibrator.state.load() == LatencyCalibrator::Measuring)
        {
            for (int i = 0; i < 512; ++i)
                in.setSample (0, i, written + i >= delay ? line[(size_t) (written + i - delay)] : 0.0f);

            out.clear();
            calibrator.processBlock (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(), 1, 512);

            for (int i = 0; i < 512; ++i)
                line[(size_t) (written + i)] = out.getSample (0, i);

            written += 512;
        }
    }
}

TEST (MainWindowCalibration, AMeasuredLatencyIsAppliedStoredForTheDeviceAndShown)
{
    MainWindowFixture f (1, 48000.0);
    f.backend.deviceName = "USB Card";
    auto& window = f.open();

    window.startLatencyCalibration();
    EXPECT_FALSE (window.calibrateButton.isEnabled());
    EXPECT_EQ (window.calibrateHintLabel.getText(), "Measuring... keep the mic near the speaker.");
    // Every track is asked to stop before the chirp plays.
    EXPECT_TRUE (f.engine.stopAllRequest.load()) << "every track stops before the chirp";

    // A second start while measuring is ignored.
    window.startLatencyCalibration();
    EXPECT_EQ (f.calibrator.state.load(), (int) LatencyCalibrator::Measuring) << "a second click does nothing";

    // 480 frames at 48000 Hz is the 10.0 ms expected below.
    loopBackChirp (f.calibrator, 480);
    // The result is picked up on the timer tick, which applies it, stores it and updates the
    // label.
    window.timerCallback();

    EXPECT_EQ (f.calibrator.state.load(), (int) LatencyCalibrator::Idle);
    EXPECT_TRUE (window.calibrateButton.isEnabled());
    EXPECT_EQ (window.calibrateHintLabel.getText(), "Measured latency: 10.0 ms (480 samples)");
    EXPECT_EQ (f.engine.getLatencySamples(), 480);
    // Stored in milliseconds under the device's name.
    EXPECT_DOUBLE_EQ (f.settings().getDoubleValue ("latencyCalMs_USB Card"), 10.0);
    EXPECT_TRUE (getRecentLogText().contains ("Latency calibration: 10.0 ms, confidence "));
}

TEST (MainWindowCalibration, SilenceFailsWithoutChangingAnythingAndNoDeviceRefuses)
{
    {
        MainWindowFixture f (1, 48000.0);
        auto& window = f.open();
        f.engine.setLatencySamples (77);

        window.startLatencyCalibration();
        // The delay is longer than the whole run, so only zeros come back.
        loopBackChirp (f.calibrator, 1 << 21);     // nothing comes back
        window.timerCallback();

        EXPECT_EQ (window.calibrateHintLabel.getText(), "Calibration failed - the mic couldn't hear the chirp.");
        // A failed measurement leaves the earlier latency of 77 in place.
        EXPECT_EQ (f.engine.getLatencySamples(), 77);
        EXPECT_TRUE (getRecentLogText().contains ("Latency calibration failed (confidence "));
    }

    // A zero rate stands for no running device: the calibration refuses to start and the button
    // stays enabled.
    MainWindowFixture f (1, 0.0);
    auto& window = f.open();
    window.startLatencyCalibration();
    EXPECT_EQ (window.calibrateHintLabel.getText(), "No audio device running.");
    EXPECT_TRUE (window.calibrateButton.isEnabled());
    EXPECT_EQ (f.calibrator.state.load(), (int) LatencyCalibrator::Idle);
}

TEST (MainWindowStatus, AMissingTrackBecomesASilentStoppedLoopOfAtMostTheLongestLength)
{
    MainWindowFixture f (2, 8000.0);
    auto& window = f.open();

    // A zero length and a track index past the two tracks are both refused.
    EXPECT_FALSE (window.restoreMissingTrackAsSilence (0, 0, -1));
    EXPECT_FALSE (window.restoreMissingTrackAsSilence (5, 100, -1));
    // 700 s at 8000 Hz is 5,600,000 samples, more than the longest loop, so the length is cut to
    // the maximum.
    ASSERT_TRUE (window.restoreMissingTrackAsSilence (1, 8000 * 700, 3));

    auto& track = f.engine.getTrack (1);
    EXPECT_EQ (track.lengthSamples.load(), f.engine.getMaxLoopSamples());
    EXPECT_EQ (track.state.load(), (int) LoopEngine::Stopped);
    EXPECT_EQ (track.inputSource.load(), 3);
    // No event code is left, so the restore writes no event line.
    EXPECT_EQ (track.eventCode.load(), 0);
}

//==============================================================================
TEST (MainWindowRepaints, ATickInWhichNothingChangedPaintsNothing)
{
    MainWindowFixture f (4, 48000.0);
    auto& window = f.open();
    // Made visible before the recorder is attached, so repaint requests reach it.
    window.setVisible (true);
    auto& recorder = RepaintRecorder::attach (window);

    // The first tick brings every card up to date; the second, with nothing changed, must request
    // no repaint.
    window.timerCallback();
    recorder.clear();
    window.timerCallback();
    EXPECT_EQ (recorder.getRequestCount(), 0) << "nothing moved, nothing is painted";

    // A playing track repaints within its own card only.
    auto& track = f.engine.getTrack (1);
    track.lengthSamples = 48000;
    track.state = LoopEngine::Playing;
    // A tick at playhead 0 first, so only the playhead move lies between the measured ticks.
    window.timerCallback();
    track.playhead = 24000;
    recorder.clear();
    window.timerCallback();

    // The card's bounds are converted through the grid into window coordinates to compare with the
    // recorded areas.
    const auto card = window.tracksGrid.getLocalArea (window.trackControls[1].get(), window.trackControls[1]->getLocalBounds());
    const auto cardInWindow = window.getLocalArea (&window.tracksGrid, card);
    EXPECT_GT (recorder.getRequestCount(), 0);
    EXPECT_TRUE (cardInWindow.contains (recorder.getAreas().getBounds()))
        << recorder.getAreas().getBounds().toString() << " outside " << cardInWindow.toString();
}
