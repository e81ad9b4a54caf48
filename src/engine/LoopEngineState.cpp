#include "engine/LoopEngine.h"
#include "project/AudioSidecar.h"
#include "project/LoopLibrary.h"
#include "project/MidiSidecar.h"
#include "project/StateArchive.h"
#include "services/DevLog.h"

namespace
{
    juce::uint64 hashCombine (juce::uint64 h, juce::uint64 v) noexcept
    {
        return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }

    juce::uint64 bitsOf (double value) noexcept
    {
        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    juce::uint64 bitsOf (float value) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** 32-bit values enter as their unsigned pattern, zero-extended (-1 gives 0xFFFFFFFF). */
    juce::uint64 bitsOf (int value) noexcept
    {
        return (juce::uint64) (juce::uint32) value;
    }
}

juce::uint64 LoopEngine::stateHash() const
{
    auto h = (juce::uint64) 0xcbf29ce484222325ull;
    h = hashCombine (h, (juce::uint64) changeCounter.load());
    h = hashCombine (h, bitsOf (getNumTracks()));
    h = hashCombine (h, bitsOf (sampleRate.load()));
    h = hashCombine (h, bitsOf (beatsPerBar.load()));
    h = hashCombine (h, bitsOf (tempoBpm()));

    const juce::ScopedLock sl (lock);

    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);
        h = hashCombine (h, bitsOf (i));
        h = hashCombine (h, bitsOf (track.lengthSamples.load()));
        h = hashCombine (h, bitsOf (track.inputSource.load()));
        h = hashCombine (h, bitsOf (track.gain.load()));
        h = hashCombine (h, track.muted.load() ? 0x11u : 0x22u);
        h = hashCombine (h, track.layerBypassed.load() ? 0x33u : 0x44u);
        h = hashCombine (h, bitsOf (track.midiInChannel.load()));
        h = hashCombine (h, bitsOf (track.midiOutChannel.load()));
        h = hashCombine (h, bitsOf (track.beats.load()));

        const juce::ScopedLock dl (track.deviceLock);
        h = hashCombine (h, (juce::uint64) track.midiInDeviceId.hashCode64());
        h = hashCombine (h, (juce::uint64) track.midiOutDeviceId.hashCode64());
    }

    return h;
}

//==============================================================================
ProjectContent LoopEngine::makeProjectSnapshot()
{
    ProjectContent content;
    content.trackCount = getNumTracks();
    content.sampleRate = sampleRate.load();
    content.bpm = tempoBpm();
    content.beatsPerBar = beatsPerBar.load();

    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);
        TrackContent t;
        t.index = i;
        t.inputSource = -1;

        {
            const juce::ScopedLock sl (lock);
            const auto length = track.lengthSamples.load();
            const auto capacity = track.loopBuffer.getNumSamples();

            // Armed tracks and first takes still recording have no loop yet.
            if (length <= 0 || capacity <= 0)
                continue;

            t.lengthSamples = juce::jmin (length, capacity);
            t.inputSource = track.inputSource.load();
            t.gain = track.gain.load();
            t.muted = track.muted.load();
            t.midiInChannel = track.midiInChannel.load();
            t.midiOutChannel = track.midiOutChannel.load();
            t.beats = track.beats.load();
        }

        {
            const juce::ScopedLock dl (track.deviceLock);
            t.midiInDeviceId = track.midiInDeviceId;
            t.midiOutDeviceId = track.midiOutDeviceId;
        }

        {
            const juce::ScopedLock ml (track.midiLock);
            t.midi = track.midiEvents;
        }

        copyTrackAudio (track, t.lengthSamples, t.audio);
        content.tracks.push_back (std::move (t));
    }

    return content;
}

void LoopEngine::copyTrackAudio (Track& track, int numSamples, juce::AudioBuffer<float>& dest)
{
    numSamples = juce::jmax (0, numSamples);

    int channels = 0;
    {
        const juce::ScopedLock sl (lock);
        channels = track.loopBuffer.getNumChannels();
    }

    dest.setSize (channels, numSamples);
    const auto bypassed = track.layerBypassed.load();

    for (int offset = 0; offset < numSamples; offset += kAudioCopyChunkSamples)
    {
        const juce::ScopedLock sl (lock);
        const auto count = juce::jmin (kAudioCopyChunkSamples, numSamples - offset);

        // The buffers may have been swapped between chunks: copy only what is there now and
        // leave silence for the rest.
        const auto& loop = track.loopBuffer;
        const auto available = juce::jlimit (0, count, loop.getNumSamples() - offset);

        for (int c = 0; c < channels; ++c)
        {
            if (c < loop.getNumChannels() && available > 0)
                dest.copyFrom (c, offset, loop, c, offset, available);

            if (c >= loop.getNumChannels())
                dest.clear (c, offset, count);
            else if (available < count)
                dest.clear (c, offset + available, count - available);
        }

        if (bypassed)
            continue;

        const auto& layer = track.overdubLayer;
        const auto layerEnd = juce::jmin (layer.getNumSamples(), offset + count);

        if (layerEnd > offset)
            for (int c = 0; c < juce::jmin (layer.getNumChannels(), channels); ++c)
                dest.addFrom (c, offset, layer, c, offset, layerEnd - offset);
    }
}

//==============================================================================
void LoopEngine::saveState (juce::MemoryBlock& out)
{
    out.reset();
    auto content = makeProjectSnapshot();
    const auto hasSampleRate = content.sampleRate > 0.0;
    juce::String error;

    // The snapshot is handed over, so each track's copy goes as soon as it is encoded.
    if (! writeStateZip (std::move (content), out, error))
    {
        out.reset();

        // Without a sample rate there is simply nothing to save; anything else loses the
        // user's loop in the host's project, so it is worth a line.
        if (hasSampleRate)
            writeDevLog ("State not saved: " + error);
    }
}

bool LoopEngine::loadState (const void* data, int size)
{
    if (data == nullptr || size < 1)
        return false;

    const auto workFolder = makeStateLoadWorkFolder();
    ProjectDescription description;
    juce::File projectFolder;
    juce::String error;

    // The archive is unpacked and read completely before anything is stopped or cleared, so a
    // state that cannot be read leaves the engine as it was.
    auto loaded = readStateZip (data, size, workFolder, description, projectFolder, error)
                  && description.ok;

    if (loaded)
        loaded = applyProject (description, projectFolder);
    else
        writeDevLog ("State not loaded: " + error);

    deleteFolderNoThrow (workFolder);
    return loaded;
}

//==============================================================================
bool LoopEngine::applyProject (const ProjectDescription& description, const juce::File& folder)
{
    if (! description.ok)
        return false;

    {
        // Stopping, resizing and clearing happen in one hold of the lock, so the audio thread
        // never plays a half-replaced loop.
        const juce::ScopedLock sl (lock);
        stopAll();
        setTrackCount (juce::jlimit (1, kMaxTrackSlots, description.trackCount));
        clearAll();

        if (maxLoopSamples < 1)
            prepareLoopBuffers (false);
    }

    // MIDI is placed on the samples it was recorded with: the loop's own rate, not the
    // current one, since the audio is restored sample for sample.
    const auto midiRate = description.sampleRate > 0.0 ? description.sampleRate : sampleRate.load();

    for (const auto& t : description.tracks)
    {
        if (t.index < 0 || t.index >= getNumTracks())
            continue;

        const auto number = juce::String (t.index + 1);
        juce::String audioError;
        auto ok = loadTrackAudio (folder.getChildFile (t.file), t.index, t.lengthSamples, t.inputSource, &audioError);

        if (! ok)
        {
            ok = t.lengthSamples > 0 && loadSilentTrack (t.index, t.lengthSamples, t.inputSource);
            writeDevLog ("State load: audio of track " + number + " not restored (" + audioError + ")"
                         + (ok ? ", silent loop of " + juce::String (juce::jmin (t.lengthSamples, maxLoopSamples))
                                     + " samples instead"
                               : juce::String()));
        }

        if (! ok)
            continue;

        auto& track = getTrack (t.index);
        track.gain.exchange (t.gain);
        track.muted.exchange (t.muted);

        {
            const juce::ScopedLock dl (track.deviceLock);
            track.midiInDeviceId = t.midiInDeviceId;
            track.midiOutDeviceId = t.midiOutDeviceId;
        }

        track.midiInChannel.exchange (t.midiInChannel);
        track.midiOutChannel.exchange (t.midiOutChannel);
        getOrOpenMidiOutput (t.midiOutDeviceId);
        track.beats.exchange (t.beats);

        if (t.midiFile.isEmpty())
            continue;

        juce::MidiMessageSequence sequence;
        juce::String midiError;

        if (! readMidiSidecar (folder.getChildFile (t.midiFile), midiRate, sequence, midiError))
        {
            writeDevLog ("State load: MIDI of track " + number + " not restored (" + midiError + ")");
            continue;
        }

        {
            const juce::ScopedLock ml (track.midiLock);
            track.midiEvents.swapWith (sequence);
        }
        // The previous events go with sequence, outside the lock.
    }

    beatsPerBar.exchange (juce::jmax (0, description.beatsPerBar));
    ++changeCounter;
    return true;
}

bool LoopEngine::loadTrackAudio (const juce::File& file, int index, int lengthSamples, int inputSource,
                                 juce::String* error)
{
    if (index < 0 || index >= getNumTracks())
    {
        if (error != nullptr)
            *error = "no track " + juce::String (index + 1);

        return false;
    }

    if (maxLoopSamples < 1)
        prepareLoopBuffers (false);

    juce::AudioBuffer<float> audio;
    juce::String readError;

    if (! readAudioSidecar (file, maxLoopSamples, lengthSamples, audio, readError))
    {
        if (error != nullptr)
            *error = readError;

        return false;
    }

    installLoop (getTrack (index), &audio, audio.getNumSamples(), inputSource);
    return true;
}

bool LoopEngine::loadSilentTrack (int index, int lengthSamples, int inputSource)
{
    if (lengthSamples <= 0 || index < 0 || index >= getNumTracks())
        return false;

    if (maxLoopSamples < 1)
        prepareLoopBuffers (false);

    const auto count = juce::jmin (maxLoopSamples, lengthSamples);

    if (count <= 0)
        return false;

    installLoop (getTrack (index), nullptr, count, inputSource);
    return true;
}

void LoopEngine::installLoop (Track& track, const juce::AudioBuffer<float>* audio, int count, int inputSource)
{
    const juce::ScopedLock sl (lock);

    if (track.loopBuffer.getNumSamples() < count)
        track.loopBuffer.setSize (getLoopChannelCount(), juce::jmax (initialLoopSamples, count));

    auto& loop = track.loopBuffer;
    loop.clear();

    if (audio != nullptr && audio->getNumChannels() > 0)
        for (int c = 0; c < loop.getNumChannels(); ++c)
            loop.copyFrom (c, 0, *audio, juce::jmin (c, audio->getNumChannels() - 1), 0, count);

    auto& layer = track.overdubLayer;

    if (layer.getNumSamples() < loop.getNumSamples() || layer.getNumChannels() < loop.getNumChannels())
        layer.setSize (loop.getNumChannels(), loop.getNumSamples());

    layer.clear();

    ++changeCounter;
    ++track.takeGeneration;
    track.layerBypassed.exchange (false);
    track.layerHasContent.exchange (false);
    track.undoRequest.exchange (false);
    track.inputSource.exchange (inputSource);
    track.lengthSamples.exchange (count);
    track.recordPosition.exchange (count);
    track.playhead.exchange (0);
    track.closeTargetLength.exchange (0);
    track.closePending.exchange (false);
    track.state.exchange (Stopped);
    track.eventCode.exchange (NoTrackEvent);
}

void LoopEngine::deleteFolderNoThrow (const juce::File& folder)
{
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        folder.deleteRecursively (false);
}
