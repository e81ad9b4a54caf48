#include "engine/LoopEngine.h"
#include "engine/MidiOutputChannel.h"
#include "services/DevLog.h"

namespace
{
    constexpr int kInitialLoopSeconds = 30;
    constexpr int kMaxLoopSeconds = 600;

    /** Copies numSamples samples from source into dest starting at startSample, taking dest
        channel c from source channel min (c, source channels - 1).
    */
    void copyChannelsRepeatingLast (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source,
                                    int startSample, int numSamples)
    {
        const auto sourceChannels = source.getNumChannels();

        if (sourceChannels <= 0 || numSamples <= 0)
            return;

        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.copyFrom (c, startSample, source, juce::jmin (c, sourceChannels - 1), startSample, numSamples);
    }

    /** A copy of the first numSamples samples (at most the buffer's length) of every channel. */
    juce::AudioBuffer<float> copyLeadingSamples (const juce::AudioBuffer<float>& source, int numSamples)
    {
        const auto n = juce::jmin (numSamples, source.getNumSamples());
        juce::AudioBuffer<float> copy (source.getNumChannels(), n);

        for (int c = 0; c < source.getNumChannels(); ++c)
            copy.copyFrom (c, 0, source, c, 0, n);

        return copy;
    }

    /** A zeroed buffer of the given shape (allocation happens here, never on the audio thread). */
    juce::AudioBuffer<float> makeClearedBuffer (int channels, int samples)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        return buffer;
    }
}

//==============================================================================
LoopEngine::MidiSenderThread::MidiSenderThread (LoopEngine& ownerEngine)
    : juce::Thread ("Whirly MIDI Out"),
      engine (ownerEngine)
{
}

LoopEngine::MidiSenderThread::~MidiSenderThread()
{
    stopThread (2000);
}

void LoopEngine::MidiSenderThread::run()
{
    while (! threadShouldExit())
    {
        engine.midiSendEvent.wait (100);
        engine.flushMidiOutputs();
    }

    engine.flushMidiOutputs();
}

//==============================================================================
LoopEngine::LoopEngine()
{
    // Started here rather than in the member initialiser, so that every member the sender
    // touches exists before it runs.
    midiSender.startThread (juce::Thread::Priority::high);
}

LoopEngine::~LoopEngine()
{
    midiSender.signalThreadShouldExit();
    midiSendEvent.signal();
    midiSender.stopThread (2000);
    closeMidiOutputs();
}

//==============================================================================
void LoopEngine::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    sampleRate.exchange (newSampleRate);
    blockSize.exchange (newBlockSize);
    numChannels.exchange (newNumChannels);

    if (newSampleRate > 0.0)
        drums.prepare (newSampleRate);

    const auto drumSamples = juce::jmax (1, 2 * juce::jmax (0, newBlockSize));
    drumBuffer.setSize (2, drumSamples, false, false, true);

    drumDelayLine.setSize (2, juce::jmax (1, (int) newSampleRate));
    drumDelayLine.clear();
    drumDelayWritePos = 0;

    delayedDrumBuffer.setSize (2, drumSamples);
    delayedDrumBuffer.clear();

    trackMidiScratch.ensureSize (kTrackMidiScratchBytes);

    effectiveLatencySamples.exchange (juce::jlimit (0, drumDelayLine.getNumSamples() - 1, latencySamples.load()));
}

void LoopEngine::release()
{
    sampleRate.exchange (0.0);
    blockSize.exchange (0);
}

int LoopEngine::getLoopChannelCount() const noexcept
{
    const auto n = numChannels.load();
    return n <= 0 ? 2 : juce::jlimit (1, 2, n);
}

//==============================================================================
void LoopEngine::prepareLoopBuffers (bool preserveLoops)
{
    const juce::ScopedLock sl (lock);

    const auto rate = sampleRate.load() > 0.0 ? sampleRate.load() : 48000.0;
    const auto channels = getLoopChannelCount();

    auto snapshots = preserveLoops ? snapshotTracks() : std::vector<TrackSnapshot>();

    maxLoopSamples = (int) (rate * kMaxLoopSeconds);
    initialLoopSamples = juce::jmin ((int) (rate * kInitialLoopSeconds), maxLoopSamples);

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& track = *tracks[i];
        track.loopBuffer = makeClearedBuffer (channels, initialLoopSamples);
        track.overdubLayer = makeClearedBuffer (channels, initialLoopSamples);

        if (i < snapshots.size())
            restoreTrackSnapshot (track, snapshots[i], channels);
        else
            resetTrack (track);
    }

    juce::String line;
    line << "Prepared loop buffer: " << (int) tracks.size() << " track(s), " << channels
         << " channel(s), " << "600" << " seconds max";

    if (preserveLoops)
        line << ", loops preserved";

    writeDevLog (line);
}

std::vector<LoopEngine::TrackSnapshot> LoopEngine::snapshotTracks()
{
    std::vector<TrackSnapshot> snapshots;
    snapshots.reserve (tracks.size());

    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;
        TrackSnapshot s;

        const auto n = juce::jmin (juce::jmax (track.lengthSamples.load(), track.recordPosition.load()),
                                   track.loopBuffer.getNumSamples());

        if (n > 0)
        {
            s.loop = copyLeadingSamples (track.loopBuffer, n);

            if (track.layerHasContent.load())
                s.layer = copyLeadingSamples (track.overdubLayer, n);
        }

        s.layerHasContent = track.layerHasContent.load();
        s.layerBypassed = track.layerBypassed.load();
        s.lengthSamples = track.lengthSamples.load();
        s.recordPosition = track.recordPosition.load();
        s.playhead = track.playhead.load();
        s.closeTargetLength = track.closeTargetLength.load();
        s.state = track.state.load();
        s.inputSource = track.inputSource.load();
        s.closePending = track.closePending.load();
        s.gain = track.gain.load();
        s.muted = track.muted.load();
        s.midiInChannel = track.midiInChannel.load();
        s.midiOutChannel = track.midiOutChannel.load();

        {
            const juce::ScopedLock dl (track.deviceLock);
            s.midiInDeviceId = track.midiInDeviceId;
            s.midiOutDeviceId = track.midiOutDeviceId;
        }

        snapshots.push_back (std::move (s));
    }

    return snapshots;
}

void LoopEngine::restoreTrackSnapshot (Track& track, TrackSnapshot& snapshot, int channels)
{
    const auto count = juce::jmin (maxLoopSamples, snapshot.loop.getNumSamples());

    if (count <= 0)
    {
        resetTrack (track);
        track.inputSource.exchange (snapshot.inputSource);
        return;
    }

    const auto capacity = juce::jmax (initialLoopSamples, count);
    track.loopBuffer = makeClearedBuffer (channels, capacity);
    track.overdubLayer = makeClearedBuffer (channels, capacity);

    int layerSamples = 0;

    if (snapshot.layerHasContent)
    {
        layerSamples = juce::jmin (count, snapshot.layer.getNumSamples());
        copyChannelsRepeatingLast (track.overdubLayer, snapshot.layer, 0, layerSamples);
    }

    track.layerHasContent.exchange (snapshot.layerHasContent && layerSamples > 0);
    track.layerBypassed.exchange (snapshot.layerBypassed && layerSamples > 0);

    copyChannelsRepeatingLast (track.loopBuffer, snapshot.loop, 0, count);

    const auto length = juce::jmin (snapshot.lengthSamples, count);
    track.lengthSamples.exchange (length);
    track.recordPosition.exchange (juce::jmin (snapshot.recordPosition, count));
    track.playhead.exchange (length <= 0 ? 0 : snapshot.playhead % length);
    track.closeTargetLength.exchange (juce::jmin (maxLoopSamples, snapshot.closeTargetLength));
    track.closePending.exchange (snapshot.closePending && track.closeTargetLength.load() > 0);
    track.inputSource.exchange (snapshot.inputSource);
    track.gain.exchange (snapshot.gain);
    track.muted.exchange (snapshot.muted);

    {
        const juce::ScopedLock dl (track.deviceLock);
        track.midiInDeviceId = snapshot.midiInDeviceId;
        track.midiOutDeviceId = snapshot.midiOutDeviceId;
    }

    track.midiInChannel.exchange (snapshot.midiInChannel);
    track.midiOutChannel.exchange (snapshot.midiOutChannel);
    track.state.exchange (length <= 0 ? (int) Empty : snapshot.state);
}

//==============================================================================
void LoopEngine::addTrack()
{
    auto track = std::make_unique<Track>();

    const juce::ScopedLock sl (lock);

    if (maxLoopSamples > 0)
    {
        const auto channels = getLoopChannelCount();
        track->loopBuffer = makeClearedBuffer (channels, initialLoopSamples);
        track->overdubLayer = makeClearedBuffer (channels, initialLoopSamples);
        resetTrack (*track);
    }

    const juce::ScopedLock tl (trackListLock);
    tracks.push_back (std::move (track));
}

void LoopEngine::removeLastTrack()
{
    std::unique_ptr<Track> removed;

    {
        const juce::ScopedLock sl (lock);

        if (tracks.size() < 2)
            return;

        releaseRemovedTrackNotes (*tracks.back());

        const juce::ScopedLock tl (trackListLock);
        removed = std::move (tracks.back());
        tracks.pop_back();
    }
}

void LoopEngine::setTrackCount (int n)
{
    n = juce::jmax (1, n);

    while (getNumTracks() < n)
        addTrack();

    while (getNumTracks() > n)
        removeLastTrack();
}

void LoopEngine::resetTrack (Track& track)
{
    ++changeCounter;
    ++track.takeGeneration;

    auto n = juce::jmax (track.recordPosition.load(), track.lengthSamples.load());

    if (n >= 0)
        n = juce::jmin (n, track.loopBuffer.getNumSamples());

    if (n > 0)
    {
        track.loopBuffer.clear (0, n);
        track.overdubLayer.clear (0, juce::jmin (n, track.overdubLayer.getNumSamples()));
    }

    track.layerBypassed.exchange (false);
    track.undoRequest.exchange (false);
    track.layerHasContent.exchange (false);
    track.beats.exchange (0);
    track.recordPosition.exchange (0);
    track.playhead.exchange (0);
    track.lengthSamples.exchange (0);
    track.closeTargetLength.exchange (0);
    track.closePending.exchange (false);
    track.playPending.exchange (false);
    track.recordLatencyOffset.exchange (0);
    track.growRequest.exchange (false);
    track.stopAfterClose.exchange (false);
    track.startNow.exchange (false);
    track.recordStartedOnBoundary.exchange (false);
    track.gain.exchange (1.0f);
    track.muted.exchange (false);

    {
        // The audio thread must not free MIDI events: they wait in the retired list until a
        // timer frees them. When that list is still occupied, the events go at once.
        const juce::ScopedLock ml (track.midiLock);

        if (track.retiredMidiEvents.getNumEvents() == 0)
            track.retiredMidiEvents.swapWith (track.midiEvents);
        else
            track.midiEvents.clear();
    }

    track.state.exchange (Empty);

    const auto anyTagged = std::any_of (tracks.begin(), tracks.end(),
                                        [] (const auto& t) { return t->beats.load() > 0; });
    if (! anyTagged)
        beatsPerBar.exchange (0);
}

void LoopEngine::clearAll()
{
    const juce::ScopedLock sl (lock);

    for (auto& track : tracks)
        resetTrack (*track);
}

//==============================================================================
void LoopEngine::growTrackBuffers()
{
    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);

        if (track.growRequest.exchange (false))
            growTrack (track);
    }
}

void LoopEngine::growTrack (Track& track)
{
    // Buffers are only ever replaced on the message thread, so this thread may read their
    // shape without the lock.
    const auto channels = getLoopChannelCount();
    const auto capacity = track.loopBuffer.getNumSamples();
    const auto generation = track.takeGeneration.load();
    const auto newCapacity = juce::jmin (2 * capacity, maxLoopSamples);

    if (channels <= 0 || newCapacity <= capacity)
        return;

    auto newLoop = makeClearedBuffer (channels, newCapacity);
    auto newLayer = makeClearedBuffer (channels, newCapacity);

    const auto recordedCount = [&]
    {
        return juce::jlimit (0, capacity, track.recordPosition.load() - track.recordLatencyOffset.load());
    };

    // The audio thread only appends beyond what is copied here, so the bulk of the copy runs
    // without holding it up.
    const auto copied = recordedCount();
    copyChannelsRepeatingLast (newLoop, track.loopBuffer, 0, copied);

    {
        const juce::ScopedLock sl (lock);

        // A clear or close while we copied means the audio we hold is stale: leave the track
        // alone rather than install an old take over a new one.
        if (track.takeGeneration.load() != generation || track.loopBuffer.getNumSamples() != capacity)
            return;

        const auto end = recordedCount();
        copyChannelsRepeatingLast (newLoop, track.loopBuffer, copied, end - copied);

        std::swap (track.loopBuffer, newLoop);
        std::swap (track.overdubLayer, newLayer);
    }
    // The old storage is freed here, after the lock is released.
}

void LoopEngine::freeRetiredMidiEvents()
{
    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);
        juce::MidiMessageSequence toFree;

        {
            const juce::ScopedLock ml (track.midiLock);
            toFree.swapWith (track.retiredMidiEvents);
        }
    }
}

//==============================================================================
void LoopEngine::setControlRegistry (ControlRegistry* registry)
{
    const juce::ScopedLock sl (lock);
    controlRegistry = registry;
}

void LoopEngine::setLatencySamples (int n)
{
    latencySamples.exchange (n);
    effectiveLatencySamples.exchange (n < 0 ? 0 : juce::jmin (n, juce::jmax (0, drumDelayLine.getNumSamples() - 1)));
}

void LoopEngine::setBeatsPerBar (int n)
{
    beatsPerBar.exchange (juce::jmax (0, n));
}

void LoopEngine::setHostTransport (bool valid, bool playing, double bpm, double ppq, int numerator, int denominator)
{
    if (! hostSyncEnabled.load())
        return;

    hostPositionValid.exchange (valid);
    hostPlaying.exchange (playing);
    hostBpm.exchange (bpm);
    hostPpqPosition.exchange (ppq);
    hostTimeSigNumerator.exchange (numerator);
    hostTimeSigDenominator.exchange (denominator);
}
