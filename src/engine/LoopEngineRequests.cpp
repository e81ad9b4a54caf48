#include "engine/LoopEngine.h"

namespace
{
    /** Samples of the current recording that went into the loop (the latency offset is dropped). */
    int recordedIntoLoop (const LoopEngine::Track& track) noexcept
    {
        return track.recordPosition.load() - track.recordLatencyOffset.load();
    }

    bool isPlayingLoop (const LoopEngine::Track& track) noexcept
    {
        const auto state = track.state.load();
        return (state == LoopEngine::Overdub || state == LoopEngine::Playing) && track.lengthSamples.load() > 0;
    }
}

//==============================================================================
void LoopEngine::applyRequests()
{
    const juce::ScopedLock sl (lock);

    // Clear all takes the whole block: the other requests wait for the next one, so that a tap
    // raised together with it lands on an empty track.
    if (clearAllRequest.exchange (false))
    {
        for (auto& track : tracks)
            resetTrack (*track);

        engineEventCode.exchange (AllTracksCleared);
        return;
    }

    if (stopAllRequest.exchange (false))
        stopAllTracks();

    if (playAllRequest.exchange (false))
        playAllStopped();

    // One request per track and block, by priority; the lower ones stay raised for later blocks.
    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;

        if (track.clearRequest.exchange (false))
        {
            resetTrack (track);
            track.eventCode.exchange (Cleared);
        }
        else if (track.stopRequest.exchange (false))
        {
            stopTrack (track);
        }
        else if (track.tapRequest.exchange (false))
        {
            pressTrack (track);
        }
    }
}

//==============================================================================
void LoopEngine::pressTrack (Track& track)
{
    switch (track.state.load())
    {
        case Empty:
        {
            // Recording starts at once only when nothing gives it a start to wait for.
            const auto arm = isHostSyncActive() || syncRecord.load() || findReferenceTrack() >= 0;
            applyTransition (track, transitionForEmptyPress (arm));
            break;
        }

        case Armed:
            break;

        case Recording:
            if (recordedIntoLoop (track) < getMinLoopSamples())
            {
                track.eventCode.exchange (PressIgnored);
            }
            else
            {
                track.stopAfterClose.exchange (false);
                closeRecording (track);
            }
            break;

        case Overdub:
            applyTransition (track, transitionForOverdubPress());
            break;

        case Playing:
            if (track.lengthSamples.load() > 0)
                commitOverdubLayer (track);

            applyTransition (track, transitionForPlayingPress());
            break;

        case Stopped:
            if (track.lengthSamples.load() <= 0)
                break;

            if (track.playPending.exchange (false))
                break; // a second press cancels the queued start

            if (findReferenceTrack() >= 0 || isHostSyncActive())
                track.playPending.exchange (true);
            else
                applyTransition (track, transitionForStoppedPress (true));
            break;

        default:
            break;
    }
}

void LoopEngine::commitOverdubLayer (Track& track)
{
    auto& loop = track.loopBuffer;
    auto& layer = track.overdubLayer;
    const auto length = track.lengthSamples.load();

    if (! track.layerBypassed.load())
    {
        const auto n = juce::jmin (layer.getNumSamples(), loop.getNumSamples(), length);
        const auto channels = juce::jmin (layer.getNumChannels(), loop.getNumChannels());

        for (int c = 0; c < channels && n > 0; ++c)
            loop.addFrom (c, 0, layer, c, 0, n);
    }

    // Overdubs write only inside the loop, and a restored take holds no more than the larger of
    // its length and its recorded count, so that span is all the layer can hold. Clearing just it
    // keeps a long loop's commit from wiping hundreds of megabytes on the audio thread.
    const auto used = juce::jmin (layer.getNumSamples(), juce::jmax (length, track.recordPosition.load()));

    if (used > 0)
        layer.clear (0, used);

    track.layerBypassed.exchange (false);
    track.layerHasContent.exchange (false);
    ++track.audioEdits;
}

//==============================================================================
void LoopEngine::closeRecording (Track& track)
{
    const auto usable = recordedIntoLoop (track);
    const auto reference = referenceLength();

    if (reference <= 0)
    {
        finishLoopClose (track, usable, PlaybackStarted);
        return;
    }

    const auto quantised = quantiseLoopLength (usable, reference);

    if (quantised.snapped)
    {
        finishLoopClose (track, quantised.length, LateCloseTrimmed);
        trimTakeMidi (track, track.lengthSamples.load());
        return;
    }

    // Recording goes on; block processing closes the loop when it reaches the target.
    track.closeTargetLength.exchange (quantised.length);
    track.closePending.exchange (true);
    track.eventCode.exchange (CloseQueued);
}

int LoopEngine::finishLoopClose (Track& track, int length, int eventCode)
{
    const auto capacity = track.loopBuffer.getNumSamples();
    const auto loopLength = juce::jmax (1, length > 0 ? juce::jmin (length, capacity) : 1);
    const auto received = track.recordPosition.load();

    track.lengthSamples.exchange (loopLength);
    track.recordPosition.exchange (loopLength);

    // The new loop starts in phase with what it was recorded against. A recording that began
    // on a reference boundary (a loop's wrap or a host bar line) has received exactly the
    // samples since that boundary, which is the reference's own phase: a close trimmed late
    // starts past its beginning just as the reference has moved on, and a close inside a block
    // does not depend on whether the reference track has advanced in it yet. A recording
    // started by an onset or a note keeps the reference loop's playhead if one plays, else 0.
    int playhead = 0;
    const auto reference = findReferenceTrack();

    if (track.recordStartedOnBoundary.exchange (false))
        playhead = ((received % loopLength) + loopLength) % loopLength;
    else if (reference >= 0)
        playhead = getTrack (reference).playhead.load() % loopLength;

    track.closeTargetLength.exchange (0);
    track.closePending.exchange (false);
    track.recordLatencyOffset.exchange (0);
    track.growRequest.exchange (false);
    track.takeId.exchange (newTakeId());

    auto newState = (int) Playing;

    if (track.stopAfterClose.exchange (false))
    {
        playhead = 0;
        newState = Stopped;
        eventCode = PlaybackStopped;
    }

    track.playhead.exchange (playhead);
    const auto previousState = track.state.exchange (newState);
    track.eventCode.exchange (eventCode);
    return previousState;
}

//==============================================================================
void LoopEngine::stopTrack (Track& track)
{
    track.playPending.exchange (false);

    if (track.state.load() == Recording && recordedIntoLoop (track) >= getMinLoopSamples())
    {
        track.stopAfterClose.exchange (true);
        closeRecording (track);
        return;
    }

    applyTransition (track, transitionForStop (track.state.load(), track.lengthSamples.load() > 0));
}

void LoopEngine::stopAll()
{
    // The interface and state loading call this while the audio thread may be in a block.
    const juce::ScopedLock sl (lock);
    stopAllTracks();
}

void LoopEngine::stopAllTracks()
{
    for (auto& track : tracks)
        stopTrack (*track);
}

void LoopEngine::playAllStopped()
{
    const juce::ScopedLock sl (lock);

    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;

        if (track.state.load() == Stopped && track.lengthSamples.load() > 0)
        {
            track.playPending.exchange (false);
            track.state.exchange (Playing);
            track.eventCode.exchange (PlaybackStarted);
        }
    }
}

//==============================================================================
int LoopEngine::findReferenceTrack() const
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (isPlayingLoop (*tracks[i]))
            return (int) i;

    return -1;
}

int LoopEngine::getMinLoopSamples() const
{
    // Before preparation the rate is 0; a loop still needs one recorded sample.
    return juce::jmax (1, (int) (sampleRate.load() * 0.15));
}
