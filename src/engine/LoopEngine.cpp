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

    /** The loop samples a track holds: what it recorded or its loop length, within its buffer. */
    int heldSamples (const LoopEngine::Track& track) noexcept
    {
        return juce::jmin (juce::jmax (track.lengthSamples.load(), track.recordPosition.load()),
                           track.loopBuffer.getNumSamples());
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
        engine.midiSendEvent.wait (engine.midiSenderPollMs.load());
        engine.flushMidiOutputs();
    }

    engine.flushMidiOutputs();
}

//==============================================================================
LoopEngine::LoopEngine()
{
    tracks.reserve (16);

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
LoopEngine::LoopBuffers LoopEngine::LoopBuffers::make (int channels, int samples)
{
    return { makeClearedBuffer (channels, samples), makeClearedBuffer (channels, samples) };
}

void LoopEngine::LoopBuffers::copyIntoLoop (const juce::AudioBuffer<float>& audio, int numSamples)
{
    copyChannelsRepeatingLast (loop, audio, 0, juce::jmin (numSamples, audio.getNumSamples(), loop.getNumSamples()));
}

void LoopEngine::LoopBuffers::swapWith (Track& track) noexcept
{
    std::swap (track.loopBuffer, loop);
    std::swap (track.overdubLayer, layer);
}

void LoopEngine::reserveTrackSlots (size_t count, std::vector<std::unique_ptr<Track>>& larger)
{
    // The audio thread walks the list, so it must never be reallocated under the engine lock:
    // a list that has to grow is given its new storage here, and filled under the lock.
    if (count > tracks.capacity())
        larger.reserve (juce::jmax (count, 2 * tracks.capacity()));
}

//==============================================================================
LoopEngine::AudioBlockLock::AudioBlockLock (LoopEngine& engineToLock) noexcept
    : engine (engineToLock)
{
    // Said before the lock is even tried: said only once a try failed, a copy that ended its
    // chunk in between would not see it, and take the lock again before this block.
    engine.audioBlocksWaiting.fetch_add (1);
    const auto chunksBefore = engine.audioCopyChunks.load();

    if (! engine.lock.tryEnter())
    {
        engine.lock.enter();
        copyChunksWaitedFor = (int) (engine.audioCopyChunks.load() - chunksBefore);
    }

    engine.audioBlocksWaiting.fetch_sub (1);
}

LoopEngine::AudioBlockLock::~AudioBlockLock() noexcept
{
    engine.lock.exit();
}

//==============================================================================
bool LoopEngine::prepareLoopBuffers (bool preserveLoops)
{
    const juce::ScopedLock structure (structureLock);

    const auto rate = sampleRate.load() > 0.0 ? sampleRate.load() : 48000.0;
    const auto channels = getLoopChannelCount();
    const auto newMaxLoopSamples = (int) (rate * kMaxLoopSeconds);
    const auto newInitialLoopSamples = juce::jmin ((int) (rate * kInitialLoopSeconds), newMaxLoopSamples);

    // A kept loop gets room for all it holds now (more can only come from a recording that
    // runs on while this happens, which is cut at the new capacity). The old buffers end up
    // in fresh, and are freed when it goes, after the engine lock is released.
    std::vector<LoopBuffers> fresh;

    try
    {
        fresh.reserve (tracks.size());

        for (auto& track : tracks)
        {
            const auto kept = preserveLoops ? juce::jmin (newMaxLoopSamples, heldSamples (*track)) : 0;
            fresh.push_back (LoopBuffers::make (channels, juce::jmax (newInitialLoopSamples, kept)));
        }
    }
    catch (const std::bad_alloc&)
    {
        writeDevLog ("Loop buffer not prepared: out of memory for " + juce::String ((int) tracks.size()) + " track(s)");
        return false;
    }

    {
        const juce::ScopedLock sl (lock);
        maxLoopSamples = newMaxLoopSamples;
        initialLoopSamples = newInitialLoopSamples;

        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& track = *tracks[i];
            const auto snapshot = snapshotTrack (track);
            fresh[i].swapWith (track);

            if (preserveLoops)
                restoreTrackSnapshot (track, snapshot, fresh[i].loop, fresh[i].layer);
            else
                resetTrackValues (track);
        }
    }

    juce::String line;
    line << "Prepared loop buffer: " << (int) tracks.size() << " track(s), " << channels
         << " channel(s), " << "600" << " seconds max";

    if (preserveLoops)
        line << ", loops preserved";

    writeDevLog (line);
    return true;
}

LoopEngine::TrackSnapshot LoopEngine::snapshotTrack (Track& track)
{
    TrackSnapshot s;
    s.loopSamples = heldSamples (track);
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

    const juce::ScopedLock dl (track.deviceLock);
    s.midiInDeviceId = track.midiInDeviceId;
    s.midiOutDeviceId = track.midiOutDeviceId;
    return s;
}

void LoopEngine::restoreTrackSnapshot (Track& track, const TrackSnapshot& snapshot,
                                       const juce::AudioBuffer<float>& oldLoop, const juce::AudioBuffer<float>& oldLayer)
{
    const auto count = juce::jmin (maxLoopSamples, snapshot.loopSamples, track.loopBuffer.getNumSamples());

    if (count <= 0)
    {
        resetTrackValues (track);
        track.inputSource.exchange (snapshot.inputSource);
        return;
    }

    int layerSamples = 0;

    if (snapshot.layerHasContent)
    {
        layerSamples = juce::jmin (count, oldLayer.getNumSamples());
        copyChannelsRepeatingLast (track.overdubLayer, oldLayer, 0, layerSamples);
    }

    track.layerHasContent.exchange (snapshot.layerHasContent && layerSamples > 0);
    track.layerBypassed.exchange (snapshot.layerBypassed && layerSamples > 0);

    copyChannelsRepeatingLast (track.loopBuffer, oldLoop, 0, count);
    ++track.audioEdits;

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
bool LoopEngine::addTrack()
{
    const juce::ScopedLock structure (structureLock);

    // Declared before the locks, so the list's old storage (left in larger) is freed after them.
    std::unique_ptr<Track> track;
    std::vector<std::unique_ptr<Track>> larger;

    try
    {
        track = std::make_unique<Track>();

        if (maxLoopSamples > 0)
            LoopBuffers::make (getLoopChannelCount(), initialLoopSamples).swapWith (*track);

        reserveTrackSlots (tracks.size() + 1, larger);
    }
    catch (const std::bad_alloc&)
    {
        writeDevLog ("Track " + juce::String (getNumTracks() + 1) + " not added: out of memory");
        return false;
    }

    const juce::ScopedLock sl (lock);

    if (maxLoopSamples > 0)
        resetTrackValues (*track);

    const juce::ScopedLock tl (trackListLock);

    if (larger.capacity() > tracks.capacity())
    {
        for (auto& existing : tracks)
            larger.push_back (std::move (existing));

        tracks.swap (larger);
    }

    tracks.push_back (std::move (track));
    return true;
}

void LoopEngine::removeLastTrack()
{
    const juce::ScopedLock structure (structureLock);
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
    // The track is destroyed here, after the lock is released.
}

void LoopEngine::setTrackCount (int n)
{
    const juce::ScopedLock structure (structureLock);
    n = juce::jmax (1, n);

    while (getNumTracks() < n)
        if (! addTrack())
            break;

    while (getNumTracks() > n)
        removeLastTrack();
}

void LoopEngine::resetTrack (Track& track)
{
    auto n = juce::jmax (track.recordPosition.load(), track.lengthSamples.load());

    if (n >= 0)
        n = juce::jmin (n, track.loopBuffer.getNumSamples());

    if (n > 0)
    {
        track.loopBuffer.clear (0, n);
        track.overdubLayer.clear (0, juce::jmin (n, track.overdubLayer.getNumSamples()));
    }

    resetTrackValues (track);
}

void LoopEngine::resetTrackValues (Track& track)
{
    ++changeCounter;
    track.takeId.exchange (newTakeId());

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
    track.padLeadInAge.exchange (kPadLeadInStale);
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
    const juce::ScopedLock structure (structureLock);
    std::vector<LoopBuffers> fresh;

    if (maxLoopSamples > 0)
    {
        try
        {
            fresh.reserve (tracks.size());

            for (size_t i = 0; i < tracks.size(); ++i)
                fresh.push_back (LoopBuffers::make (getLoopChannelCount(), initialLoopSamples));
        }
        catch (const std::bad_alloc&)
        {
            fresh.clear();
        }
    }

    const juce::ScopedLock sl (lock);

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (i < fresh.size())
        {
            fresh[i].swapWith (*tracks[i]);
            resetTrackValues (*tracks[i]);
        }
        else
        {
            resetTrack (*tracks[i]);
        }
    }
}

//==============================================================================
void LoopEngine::growTrackBuffers()
{
    const juce::ScopedTryLock structure (structureLock);

    if (! structure.isLocked())
        return;

    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);

        if (track.growRequest.exchange (false))
            growTrack (track, i);
    }
}

void LoopEngine::growTrack (Track& track, int index)
{
    // Buffers are only replaced under the structure lock, which this thread holds, so their
    // shape can be read without the engine lock.
    const auto channels = getLoopChannelCount();
    const auto capacity = track.loopBuffer.getNumSamples();
    const auto take = track.takeId.load();
    const auto newCapacity = juce::jmin (2 * capacity, maxLoopSamples);

    if (channels <= 0 || newCapacity <= capacity)
        return;

    LoopBuffers grown;

    try
    {
        grown = LoopBuffers::make (channels, newCapacity);
    }
    catch (const std::bad_alloc&)
    {
        if (track.failedGrowthTakeId != take)
            writeDevLog ("Track " + juce::String (index + 1) + ": loop buffer not grown beyond "
                         + juce::String (capacity) + " samples (out of memory)");

        track.failedGrowthTakeId = take;
        return;
    }

    // The take is copied chunk by chunk under the engine lock: the audio thread, which records
    // past it and may clear or close the track meanwhile, waits for one chunk at most and
    // never touches the samples (or the buffer's flags) while they are read.
    for (int copied = 0;;)
    {
        letWaitingBlockIn();
        const juce::ScopedLock sl (lock);

        // A clear or close means the audio we hold is stale: leave the track alone rather
        // than install an old take over a new one.
        if (track.takeId.load() != take || track.loopBuffer.getNumSamples() != capacity)
            return;

        const auto recorded = juce::jlimit (0, capacity, track.recordPosition.load() - track.recordLatencyOffset.load());
        const auto count = juce::jmin (kAudioCopyChunkSamples, recorded - copied);
        copyChannelsRepeatingLast (grown.loop, track.loopBuffer, copied, count);
        copied += juce::jmax (0, count);

        if (copied >= recorded)
        {
            grown.swapWith (track);
            break;
        }
    }
    // The old storage, now in grown, is freed here, after the lock is released.
}

void LoopEngine::freeRetiredMidiEvents()
{
    drums.freeRetiredSounds();

    const juce::ScopedTryLock structure (structureLock);

    if (! structure.isLocked())
        return;

    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);
        juce::MidiMessageSequence toFree;

        {
            const juce::ScopedLock ml (track.midiLock);
            toFree.swapWith (track.retiredMidiEvents);
        }
        // The events are freed here, outside the track's lock.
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
