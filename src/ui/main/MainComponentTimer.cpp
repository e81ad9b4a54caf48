/*
 * Drives the window's periodic refresh. Each timer tick takes first focus once, collects a
 * finished latency measurement and paces the shader background's repaints. It then lets the engine
 * grow track buffers and free retired MIDI events, refreshes the track cards, logs engine events
 * and rewrites the status labels. Cards get TrackStatus values built from the engine's atomic
 * track fields, and the cards' rings then feed the background's glows. Reads of the track list use
 * a try-lock on the engine's structure lock, so a tick that finds the list being replaced skips it
 * instead of waiting. A calibration started here ends on a later tick, and its result is stored
 * per device in milliseconds, which getStoredLatencySamples turns back into samples.
 */
#include "ui/main/MainComponent.h"
#include "services/AppSettings.h"

#include <cmath>

namespace
{
    juce::String trackStateText (const LoopEngine::Track& track, int state)
    {
        // A Stopped track with a pending play request reads as Queued; makeTrackStatus compares
        // against this exact text to set the pending flag.
        if (state == LoopEngine::Stopped && track.playPending.load())
            return "Queued";

        switch (state)
        {
            case LoopEngine::Empty:     return "Empty";
            case LoopEngine::Armed:     return "Armed";
            case LoopEngine::Recording: return "Recording";
            case LoopEngine::Overdub:   return "Overdub";
            case LoopEngine::Playing:   return "Playing";
            case LoopEngine::Stopped:   return "Stopped";
            // Any state number outside the six listed gives Unknown rather than an empty label.
            default:                    return "Unknown";
        }
    }

    // States in which the loop is heard and its playhead moves, so its length and playhead can
    // give a time and a progress.
    bool playsLoop (int state) noexcept
    {
        return state == LoopEngine::Overdub || state == LoopEngine::Playing;
    }

    // States in which input is written into the track; logEngineEvents applies this to the
    // previous state to tell whether a finished take or a stop carried new content.
    bool takesInput (int state) noexcept
    {
        return state == LoopEngine::Recording || state == LoopEngine::Overdub;
    }
}

//==============================================================================
void MainComponent::timerCallback()
{
    // Focus is taken once, only after the window shows and while nothing else holds focus, so
    // later focus changes are left alone.
    if (! initialFocusTaken && isShowing() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
    {
        grabKeyboardFocus();
        initialFocusTaken = true;
    }

    // The calibrator's Captured state is the hand-off: the result is analysed here, and
    // handleLatencyCalibrationResult puts the state back to Idle so each capture is handled once.
    if (latencyCalibrator->state.load() == LatencyCalibrator::Captured)
        handleLatencyCalibrationResult();

    fpsOverlay.countFrame();

    // The background repaints on every third tick: the counter resets when it reaches 3, so ticks
    // 3, 6, 9 trigger a repaint, and only while its context is attached.
    if (useShaderBackground && ++shaderRepaintTicks >= 3)
    {
        shaderRepaintTicks = 0;
        if (shaderBackground.getContext().isAttached())
            shaderBackground.getContext().triggerRepaint();
    }

    // Rate and block are read once per tick and passed on to the labels; a rate of 0 stands for no
    // running device.
    const auto rate = engine->getSampleRate();
    const auto block = engine->getBlockSize();
    engine->growTrackBuffers();
    engine->freeRetiredMidiEvents();

    refreshTrackControls();
    logEngineEvents();
    updateStatusTexts (rate, block);
}

// With a rate of 0 or below both labels show the waiting text, so nothing is divided by the rate.
void MainComponent::updateStatusTexts (double rate, int block)
{
    if (rate > 0.0)
    {
        const auto latency = engine->getLatencySamples();
        // Example: at 48000 Hz, block 256 and a round trip of 480 samples this reads 5.33 ms
        // callback buffer, round-trip 480 samples (10.0 ms).
        latencyLabel.setText ("Latency: " + formatMilliseconds (rate, block) + " callback buffer, round-trip "
                                  + juce::String (latency) + " samples (" + juce::String (latency * 1000.0 / rate, 1) + " ms)",
                              juce::dontSendNotification);
        // A callback that could not get real-time priority can be held up by any busy thread.
        const auto ordinaryPriority = audioBackend->getCallbackPriorityProblem().isNotEmpty();
        statusLabel.setText ("Audio running: " + juce::String (rate) + " Hz, block " + juce::String (block)
                                 + (ordinaryPriority ? ", not at real-time priority" : ""),
                             juce::dontSendNotification);
    }
    else
    {
        statusLabel.setText ("Audio device not running", juce::dontSendNotification);
        latencyLabel.setText ("Latency: waiting for audio device", juce::dontSendNotification);
    }
}

//==============================================================================
TrackStatus MainComponent::makeTrackStatus (int trackIndex, double rate) const
{
    // Each atomic is loaded once here, so the text, progress and seconds below all use the same
    // reading of each value.
    const auto& track = engine->getTrack (trackIndex);
    const auto state = track.state.load();
    const auto length = track.lengthSamples.load();
    const auto capacity = track.loopBuffer.getNumSamples();
    const auto recorded = track.recordPosition.load();
    const auto playhead = track.playhead.load();
    const auto closePending = track.closePending.load();

    // The card takes the engine's state numbers as they are.
    // (Two enumerations of their own: compared as the numbers they are.)
    static_assert ((int) TrackStatus::Empty == (int) LoopEngine::Empty
                   && (int) TrackStatus::Armed == (int) LoopEngine::Armed
                   && (int) TrackStatus::Recording == (int) LoopEngine::Recording
                   && (int) TrackStatus::Overdub == (int) LoopEngine::Overdub
                   && (int) TrackStatus::Playing == (int) LoopEngine::Playing
                   && (int) TrackStatus::Stopped == (int) LoopEngine::Stopped);

    TrackStatus status;
    status.trackIndex = trackIndex;
    status.state = state;

    const auto stateText = trackStateText (track, state);
    juce::String suffix;

    // A loop being heard shows its length, e.g. 96000 samples at 48000 Hz gives " 2.00s"; a
    // recording shows the seconds recorded and, once a close is queued, " -> " and the target
    // length.
    if (playsLoop (state) && rate > 0.0 && length > 0)
        suffix = " " + juce::String (length / rate, 2) + "s";
    else if (state == LoopEngine::Recording && rate > 0.0)
        suffix = " " + juce::String (recorded / rate, 1) + "s"
                 + (closePending ? " -> " + formatSeconds (track.closeTargetLength.load(), rate) : juce::String());

    status.detail = "Loop " + juce::String (trackIndex + 1) + ": " + stateText + suffix;

    // A recording's progress is the share of the loop buffer filled, recorded / capacity; a heard
    // loop's is the playhead's share of the loop; other states keep the TrackStatus default.
    if (state == LoopEngine::Recording)
        status.progress = capacity > 0 ? (float) recorded / (float) capacity : 0.0f;
    else if (playsLoop (state) && length > 0)
        status.progress = (float) playhead / (float) length;

    // Seconds needs a positive rate; a recording counts recorded time, a heard loop its playhead
    // time, e.g. playhead 24000 at 48000 Hz gives 0.5.
    if (rate > 0.0)
    {
        if (state == LoopEngine::Recording && capacity > 0)
            status.seconds = (float) (recorded / rate);
        else if (playsLoop (state) && length > 0)
            status.seconds = (float) (playhead / rate);
    }

    status.outputLevel = track.outputPeak.load();
    status.inputLevel = track.inputPeak.load();
    // Pending covers both a queued play and a recording whose close is waiting.
    status.pending = stateText == "Queued" || (state == LoopEngine::Recording && closePending);
    status.gain = track.gain.load();
    status.muted = track.muted.load();
    status.beats = track.beats.load();
    status.beatsPerBar = engine->getBeatsPerBar();
    // Undo is offered while the layer has content, redo while the layer is bypassed.
    status.canUndo = track.layerHasContent.load();
    status.canRedo = track.layerBypassed.load();
    return status;
}

void MainComponent::refreshTrackControls()
{
    {
        // A host may restore a state on a thread of its own: while it replaces the tracks, this
        // tick shows nothing new rather than read a list that is being changed.
        const juce::ScopedTryLock structure (engine->structureLock);

        // When the lock is held elsewhere the cards keep the last tick's status; count takes the
        // smaller of the card and track counts so neither list is indexed past its end.
        if (structure.isLocked())
        {
            const auto rate = engine->getSampleRate();
            const auto count = juce::jmin ((int) trackControls.size(), engine->getNumTracks());

            for (int i = 0; i < count; ++i)
                trackControls[(size_t) i]->setStatus (makeTrackStatus (i, rate));
        }
    }

    // Ring glows are collected outside the lock since they read only the cards, so the background
    // still updates on a tick that skipped the tracks.
    collectRingGlows();
}

void MainComponent::collectRingGlows()
{
    // Each card gives one ring: its centre converted from the card's coordinates to this
    // component's, half the ring width as radius, and the card's state colour as ARGB.
    juce::Array<RingGlow> rings;
    rings.ensureStorageAllocated ((int) trackControls.size());

    for (auto& card : trackControls)
    {
        const auto ring = card->getRingBounds();
        const auto centre = getLocalPoint (card.get(), juce::Point<int> (ring.getX() + ring.getWidth() / 2,
                                                                          ring.getY() + ring.getHeight() / 2));
        rings.add ({ (float) centre.x, (float) centre.y, (float) ring.getWidth() * 0.5f,
                     card->getStateColour().getARGB() });
    }

    shaderBackground.setRings (std::move (rings));
}

//==============================================================================
juce::String MainComponent::describeTrackEvent (int trackIndex, int eventCode, double rate) const
{
    const auto& track = engine->getTrack (trackIndex);
    const auto length = track.lengthSamples.load();

    // NoTrackEvent and any code not listed give an empty string, which logEngineEvents takes as
    // nothing to log.
    switch (eventCode)
    {
        case LoopEngine::ArmedWaiting:      return "armed, waiting for loop start";
        case LoopEngine::RecordingStarted:  return "recording started";
        case LoopEngine::PressIgnored:      return "press ignored, recording is too short";
        case LoopEngine::CloseQueued:
        {
            const auto target = track.closeTargetLength.load();
            return "close queued at " + juce::String (target) + " samples, " + formatSeconds (target, rate);
        }
        case LoopEngine::LateCloseTrimmed:  return "late close trimmed to " + juce::String (length) + " samples, " + formatSeconds (length, rate);
        case LoopEngine::PlaybackStarted:   return "playback started: " + juce::String (length) + " samples, " + formatSeconds (length, rate);
        case LoopEngine::MaxLengthReached:  return "reached max length and started playback";
        case LoopEngine::OverdubStarted:    return "overdub started";
        case LoopEngine::OverdubStopped:    return "overdub stopped";
        case LoopEngine::PlaybackStopped:   return "playback stopped";
        case LoopEngine::Cleared:           return "cleared";
        default:                            return {};
    }
}

void MainComponent::logEngineEvents()
{
    // The engine-wide event is taken before the lock, so it is logged even on a tick that skips
    // the tracks.
    if (engine->takeEngineEvent() == LoopEngine::AllTracksCleared)
        devLog ("All loops cleared");

    const juce::ScopedTryLock structure (engine->structureLock);

    if (! structure.isLocked())
        return;

    const auto rate = engine->getSampleRate();
    const auto count = engine->getNumTracks();
    // One saved state per track: new tracks start as Empty and entries for removed tracks are
    // dropped.
    lastSeenTrackStates.resize ((size_t) count, LoopEngine::Empty);

    for (int i = 0; i < count; ++i)
    {
        auto& track = engine->getTrack (i);
        // Exchanging with NoTrackEvent consumes the code, so each code read here is logged and
        // acted on once.
        const auto code = track.eventCode.exchange (LoopEngine::NoTrackEvent);
        const auto text = describeTrackEvent (i, code, rate);

        if (text.isNotEmpty())
            devLog ("Loop " + juce::String (i + 1) + ": " + text);

        // A take counts as complete when a late close was trimmed, playback started or the maximum
        // length was reached; each of these derives the track's beat count.
        const auto completesTake = code == LoopEngine::LateCloseTrimmed || code == LoopEngine::PlaybackStarted
                                || code == LoopEngine::MaxLengthReached;

        if (completesTake)
            engine->deriveTrackBeats (i);

        // A take that closed into a loop, or a stop that ended a recording or an overdub, is
        // new content even when the loop was saved while it was being played in.
        if ((completesTake && takesInput (lastSeenTrackStates[(size_t) i]))
            || (code == LoopEngine::PlaybackStopped && takesInput (lastSeenTrackStates[(size_t) i])))
            markDirty();

        // Saved after the event is handled, so the next tick's test sees the state this tick
        // observed.
        lastSeenTrackStates[(size_t) i] = track.state.load();
    }
}

//==============================================================================
juce::String MainComponent::formatSeconds (int samples, double sampleRate)
{
    // E.g. 72000 samples at 48000 Hz gives 1.50s; zero or negative samples, or no positive rate,
    // give unknown length.
    if (sampleRate > 0.0 && samples > 0)
        return juce::String (samples / sampleRate, 2) + "s";

    return "unknown length";
}

juce::String MainComponent::formatMilliseconds (double sampleRate, int samples)
{
    // E.g. 256 samples at 48000 Hz gives 5.33 ms; the last test also rejects any quotient that is
    // not above zero.
    if (sampleRate > 0.0 && samples > 0 && samples * 1000.0 / sampleRate > 0.0)
        return juce::String (samples * 1000.0 / sampleRate, 2) + " ms";

    return "unknown";
}

//==============================================================================
void MainComponent::startLatencyCalibration()
{
    // Only an Idle calibrator starts, so a press while a measurement runs or awaits handling does
    // nothing.
    if (latencyCalibrator->state.load() != LatencyCalibrator::Idle)
        return;

    const auto rate = engine->getSampleRate();
    juce::String hint = "No audio device running.";

    if (rate > 0.0)
    {
        // Every track stops before the chirp plays, so the loops are not measured instead.
        engine->stopAllRequest.exchange (true);

        // Only a successful start disables the button and shows the measuring hint; the timer
        // re-enables the button when the result is handled.
        if (latencyCalibrator->start (rate))
        {
            calibrateButton.setEnabled (false);
            hint = "Measuring... keep the mic near the speaker.";
        }
    }

    calibrateHintLabel.setText (hint, juce::dontSendNotification);
}

void MainComponent::handleLatencyCalibrationResult()
{
    // The calibrator's own rate is used, so the lag converts to milliseconds at the rate it was
    // captured at.
    const auto rate = latencyCalibrator->getSampleRate();
    const auto result = latencyCalibrator->analyse();
    // Back to Idle before anything else, so the timer does not handle this capture again and a new
    // calibration can start.
    latencyCalibrator->state.exchange (LatencyCalibrator::Idle);
    calibrateButton.setEnabled (true);

    if (result.found && rate > 0.0)
    {
        const auto samples = result.lagSamples;
        const auto ms = samples * 1000.0 / rate;
        engine->setLatencySamples (samples);
        // Stored in milliseconds under a key for the current device, so getStoredLatencySamples
        // can convert it at another rate; e.g. 480 samples at 48000 Hz stores 10.0.
        getAppSettings()->setValue (SettingsKeys::latencyCalibrationKey (audioBackend->getCurrentDeviceName()), ms);
        calibrateHintLabel.setText ("Measured latency: " + juce::String (ms, 1) + " ms (" + juce::String (samples) + " samples)",
                                    juce::dontSendNotification);
        devLog ("Latency calibration: " + juce::String (ms, 1) + " ms, confidence " + juce::String (result.confidence, 2));
    }
    else
    {
        calibrateHintLabel.setText ("Calibration failed - the mic couldn't hear the chirp.", juce::dontSendNotification);
        devLog ("Latency calibration failed (confidence " + juce::String (result.confidence, 2) + ")");
    }
}

// Returns 0 for an empty device name, a rate of 0 or below, or no stored value; e.g. 10 ms at
// 44100 Hz rounds 441.0 to 441 samples.
int MainComponent::getStoredLatencySamples (const juce::String& deviceName, double sampleRate)
{
    if (deviceName.isEmpty() || sampleRate <= 0.0)
        return 0;

    auto& settings = *getAppSettings();
    const auto key = SettingsKeys::latencyCalibrationKey (deviceName);

    if (! settings.containsKey (key))
        return 0;

    const auto ms = settings.getDoubleValue (key, 0.0);
    const auto samples = std::round (ms * sampleRate / 1000.0);

    // Out-of-range values (a damaged settings file) never reach an undefined conversion.
    if (! std::isfinite (samples) || samples <= 0.0)
        return 0;

    // Values at or above the int maximum are clamped to it rather than converted.
    return samples >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) samples;
}

// An index outside the track list fails at once; otherwise the result is whatever loadSilentTrack
// reports.
bool MainComponent::restoreMissingTrackAsSilence (int trackIndex, int lengthSamples, int inputSource)
{
    return juce::isPositiveAndBelow (trackIndex, engine->getNumTracks())
        && engine->loadSilentTrack (trackIndex, lengthSamples, inputSource);
}
