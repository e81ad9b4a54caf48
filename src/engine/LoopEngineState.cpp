#include "engine/LoopEngine.h"
#include "project/AudioSidecar.h"
#include "project/LoopLibrary.h"
#include "project/MidiSidecar.h"
#include "project/StateArchive.h"
#include "services/DevLog.h"

#include <thread>

#if JUCE_LINUX
 #include <pthread.h>
 #include <unistd.h>
#endif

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
    // The track list only changes under the engine lock, so it is read whole under it.
    const juce::ScopedLock sl (lock);
    return stateHashUnderLock();
}

bool LoopEngine::tryStateHash (juce::uint64& hash) const
{
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
        return false;

    hash = stateHashUnderLock();
    return true;
}

juce::uint64 LoopEngine::stateHashUnderLock() const
{
    auto h = (juce::uint64) 0xcbf29ce484222325ull;
    h = hashCombine (h, (juce::uint64) changeCounter.load());
    h = hashCombine (h, bitsOf (getNumTracks()));
    h = hashCombine (h, bitsOf (sampleRate.load()));
    h = hashCombine (h, bitsOf (beatsPerBar.load()));
    h = hashCombine (h, bitsOf (tempoBpm()));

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
LoopEngine::ProjectOutline LoopEngine::makeProjectOutline()
{
    // Held throughout, so no restore or track count change replaces the tracks being read.
    const juce::ScopedLock structure (structureLock);

    ProjectOutline outline;
    auto& content = outline.content;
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
        juce::int64 take = 0;
        juce::uint32 edits = 0;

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
            take = track.takeId.load();
            edits = track.audioEdits.load();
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

        content.tracks.push_back (std::move (t));
        outline.takeIds.push_back (take);
        outline.audioEdits.push_back (edits);
    }

    return outline;
}

ProjectContent LoopEngine::makeProjectSnapshot()
{
    // Held throughout, so no restore or track count change replaces the tracks being copied.
    const juce::ScopedLock structure (structureLock);
    auto content = makeProjectOutline().content;

    for (auto& t : content.tracks)
        copyTrackAudio (getTrack (t.index), t.lengthSamples, t.audio);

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

    prepareCopyDestination (dest, channels, numSamples);
    const auto bypassed = track.layerBypassed.load();

    for (int offset = 0; offset < numSamples; offset += kAudioCopyChunkSamples)
    {
        letWaitingBlockIn();
        const juce::ScopedLock sl (lock);
        copyTrackAudioChunk (track, offset, juce::jmin (kAudioCopyChunkSamples, numSamples - offset), bypassed, dest);
        audioCopyChunks.fetch_add (1);
    }
}

bool LoopEngine::copyTakeAudio (int index, juce::int64 takeId, int numSamples, juce::AudioBuffer<float>& dest)
{
    numSamples = juce::jmax (0, numSamples);

    // The track is looked up again for every chunk: between chunks the message thread may
    // replace or remove it, and then the take asked for is gone.
    const auto holdsTake = [this, index, takeId]
    {
        return juce::isPositiveAndBelow (index, getNumTracks()) && getTrack (index).takeId.load() == takeId;
    };

    int channels = 0;
    bool bypassed = false;

    {
        const juce::ScopedLock structure (structureLock);

        if (! holdsTake())
            return false;

        const juce::ScopedLock sl (lock);
        channels = getTrack (index).loopBuffer.getNumChannels();
        bypassed = getTrack (index).layerBypassed.load();
    }

    prepareCopyDestination (dest, channels, numSamples);

    for (int offset = 0; offset < numSamples; offset += kAudioCopyChunkSamples)
    {
        const juce::ScopedLock structure (structureLock);

        if (! holdsTake())
            return false;

        letWaitingBlockIn();
        const juce::ScopedLock sl (lock);
        copyTrackAudioChunk (getTrack (index), offset, juce::jmin (kAudioCopyChunkSamples, numSamples - offset), bypassed, dest);
        audioCopyChunks.fetch_add (1);
    }

    return true;
}

void LoopEngine::prepareCopyDestination (juce::AudioBuffer<float>& dest, int channels, int numSamples)
{
    dest.setSize (channels, numSamples, false, false, true);

    // Fresh storage is mostly pages the system maps only when they are first written; were
    // that under the engine lock, each chunk would wait for its page faults, and the audio
    // thread with it (on a loaded machine, milliseconds per chunk).
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (dest.getWritePointer (c), numSamples);
}

void LoopEngine::letWaitingBlockIn() const noexcept
{
    // A waiting block is woken as the lock is released and takes it within microseconds; the
    // copy waits for that rather than take the lock again at once and keep the block waiting
    // for another chunk. A caller that holds the engine lock itself would wait for a block
    // that cannot get it, so it does not wait at all; and no wait outlasts one block, after
    // which the block would have missed its deadline anyway.
    if (audioBlocksWaiting.load() == 0 || isEngineLockHeldByCallingThread())
        return;

    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + getBlockWaitLimitMs();

    while (audioBlocksWaiting.load() > 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
        {
            copyWaitsGivenUp.fetch_add (1);
            return;
        }

        std::this_thread::yield();
    }
}

double LoopEngine::getBlockWaitLimitMs() const noexcept
{
    const auto rate = sampleRate.load();
    const auto samples = blockSize.load();
    return rate > 0.0 && samples > 0 ? samples * 1000.0 / rate : 0.0;
}

bool LoopEngine::isEngineLockHeldByCallingThread() const noexcept
{
   #if JUCE_LINUX && defined (__GLIBC__)
    // A juce::CriticalSection is a recursive pthread mutex and nothing else, and glibc keeps
    // the thread id of a mutex's owner in it; there is no call that asks a mutex this.
    static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t));
    const auto* mutex = reinterpret_cast<const pthread_mutex_t*> (&lock);
    return __atomic_load_n (&mutex->__data.__owner, __ATOMIC_RELAXED) == (int) gettid();
   #else
    return false;
   #endif
}

void LoopEngine::copyTrackAudioChunk (Track& track, int offset, int count, bool bypassed, juce::AudioBuffer<float>& dest)
{
    // The buffers may have been swapped between chunks: copy only what is there now and
    // leave silence for the rest.
    const auto& loop = track.loopBuffer;
    const auto available = juce::jlimit (0, count, loop.getNumSamples() - offset);

    for (int c = 0; c < dest.getNumChannels(); ++c)
    {
        if (c < loop.getNumChannels() && available > 0)
            dest.copyFrom (c, offset, loop, c, offset, available);

        if (c >= loop.getNumChannels())
            dest.clear (c, offset, count);
        else if (available < count)
            dest.clear (c, offset + available, count - available);
    }

    if (bypassed)
        return;

    const auto& layer = track.overdubLayer;
    const auto layerEnd = juce::jmin (layer.getNumSamples(), offset + count);

    if (layerEnd > offset)
        for (int c = 0; c < juce::jmin (layer.getNumChannels(), dest.getNumChannels()); ++c)
            dest.addFrom (c, offset, layer, c, offset, layerEnd - offset);
}

//==============================================================================
void LoopEngine::saveState (juce::MemoryBlock& out)
{
    out.reset();
    ProjectContent content;

    try
    {
        content = makeProjectSnapshot();
    }
    catch (const std::bad_alloc&)
    {
        writeDevLog ("State not saved: out of memory while copying the loop");
        return;
    }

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

    if (! loaded && error.isEmpty())
        error = description.error;

    ProjectLoadReport report;

    if (loaded)
        loaded = applyProject (description, projectFolder, &error, &report);

    if (! loaded)
        writeDevLog ("State not loaded: " + error);

    for (const auto& track : report.tracks)
    {
        const auto number = juce::String (track.index + 1);

        if (track.audioError.isNotEmpty())
            writeDevLog ("State load: audio of track " + number + " not restored (" + track.audioError + ")"
                         + (track.silentSamples > 0 ? ", silent loop of " + juce::String (track.silentSamples) + " samples instead"
                                                    : juce::String()));

        if (track.midiError.isNotEmpty())
            writeDevLog ("State load: MIDI of track " + number + " not restored (" + track.midiError + ")");
    }

    deleteFolderNoThrow (workFolder);
    return loaded;
}

//==============================================================================
namespace
{
    juce::String megabytes (juce::int64 bytes)
    {
        return juce::String ((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB";
    }
}

struct LoopEngine::PreparedTrackLoop
{
    LoopBuffers buffers;
    int length = 0;                                   // 0: the track is cleared
    const TrackDescription* description = nullptr;    // the settings that come with the loop
    juce::MidiMessageSequence midi;
};

juce::int64 LoopEngine::getDefaultLoopMemoryBudget()
{
    // Every 24-bit sample an accepted archive can hold, as a float in a loop and in its layer.
    const auto largestArchiveAudio = StateArchive::kMaxStateBytes / 3 * (juce::int64) sizeof (float) * 2;
    const auto physical = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;

    return physical > 0 ? juce::jmin (physical / 2, largestArchiveAudio) : largestArchiveAudio;
}

juce::int64 LoopEngine::estimateProjectMemory (const ProjectDescription& description, const juce::File& folder) const
{
    const auto count = juce::jlimit (1, kMaxTrackSlots, description.trackCount);
    std::vector<juce::int64> slotSamples ((size_t) count, (juce::int64) initialLoopSamples);
    juce::int64 largestRead = 0;

    for (const auto& t : description.tracks)
    {
        if (! juce::isPositiveAndBelow (t.index, count))
            continue;

        // A saved length bounds the audio read and the silent stand-in alike; without one the
        // whole file is read, and no audio file holds more frames than bytes.
        auto samples = (juce::int64) juce::jmax (0, t.lengthSamples);

        if (samples == 0 && t.file.isNotEmpty())
            samples = juce::jmax ((juce::int64) 0, folder.getChildFile (t.file).getSize());

        samples = juce::jmin (samples, (juce::int64) maxLoopSamples);
        slotSamples[(size_t) t.index] = juce::jmax ((juce::int64) initialLoopSamples, samples);
        largestRead = juce::jmax (largestRead, samples);
    }

    juce::int64 loopSamples = 0;

    for (auto samples : slotSamples)
        loopSamples += samples;

    // A loop and its layer per track, and the two channels of the file being read.
    const auto floatBytes = (juce::int64) sizeof (float);
    return loopSamples * getLoopChannelCount() * 2 * floatBytes + largestRead * 2 * floatBytes;
}

int ProjectLoadReport::getNumLoaded() const
{
    return (int) std::count_if (tracks.begin(), tracks.end(), [] (const Track& t) { return t.loaded; });
}

bool LoopEngine::applyProject (const ProjectDescription& description, const juce::File& folder, juce::String* error,
                               ProjectLoadReport* report)
{
    const auto fail = [error] (const juce::String& text)
    {
        if (error != nullptr)
            *error = text;

        return false;
    };

    if (! description.ok)
        return fail (description.error);

    const juce::ScopedLock structure (structureLock);

    if (maxLoopSamples < 1 && ! prepareLoopBuffers (false))
        return fail ("out of memory");

    const auto needed = estimateProjectMemory (description, folder);
    const auto budget = loopMemoryBudgetBytes.load();

    if (needed > budget)
        return fail ("the loop needs " + megabytes (needed) + " of memory, more than the " + megabytes (budget)
                     + " it may use");

    const auto count = juce::jlimit (1, kMaxTrackSlots, description.trackCount);

    // MIDI is placed on the samples it was recorded with: the loop's own rate, not the
    // current one, since the audio is restored sample for sample.
    const auto midiRate = description.sampleRate > 0.0 ? description.sampleRate : sampleRate.load();

    // Everything is read and allocated while the old loop plays on.
    std::vector<PreparedTrackLoop> slots ((size_t) count);
    std::vector<std::unique_ptr<Track>> added, larger;
    ProjectLoadReport outcomes;

    try
    {
        for (const auto& t : description.tracks)
        {
            if (! juce::isPositiveAndBelow (t.index, count))
                continue;

            PreparedTrackLoop prepared;

            if (prepareTrackLoop (t, folder, midiRate, prepared, outcomes))
            {
                // A later entry for the same track replaces an earlier one.
                for (auto& earlier : outcomes.tracks)
                    if (earlier.index == t.index && &earlier != &outcomes.tracks.back())
                        earlier.loaded = false;

                slots[(size_t) t.index] = std::move (prepared);
            }
        }

        for (auto& slot : slots)
            if (slot.length <= 0)
                slot.buffers = LoopBuffers::make (getLoopChannelCount(), initialLoopSamples);

        for (auto n = getNumTracks(); n < count; ++n)
            added.push_back (std::make_unique<Track>());

        reserveTrackSlots ((size_t) count, larger);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("out of memory");
    }

    std::vector<std::unique_ptr<Track>> removed;

    {
        // One short hold: the prepared tracks are swapped in, so the audio thread never plays
        // a half-replaced loop and never waits for memory or files.
        const juce::ScopedLock sl (lock);

        for (auto n = getNumTracks(); n > count; --n)
            releaseRemovedTrackNotes (getTrack (n - 1));

        {
            const juce::ScopedLock tl (trackListLock);

            if (larger.capacity() > tracks.capacity())
            {
                for (auto& existing : tracks)
                    larger.push_back (std::move (existing));

                tracks.swap (larger);
            }

            while (getNumTracks() > count)
            {
                removed.push_back (std::move (tracks.back()));
                tracks.pop_back();
            }

            for (auto& track : added)
                tracks.push_back (std::move (track));
        }

        for (int i = 0; i < count; ++i)
            installPreparedLoop (getTrack (i), slots[(size_t) i]);

        beatsPerBar.exchange (juce::jmax (0, description.beatsPerBar));
        ++changeCounter;
    }

    if (report != nullptr)
        *report = std::move (outcomes);

    // The old buffers (now in slots), the removed tracks and the replaced MIDI go with them
    // here, after the lock is released.
    return true;
}

bool LoopEngine::prepareTrackLoop (const TrackDescription& t, const juce::File& folder, double midiRate,
                                   PreparedTrackLoop& prepared, ProjectLoadReport& report)
{
    report.tracks.push_back ({});
    auto& outcome = report.tracks.back();
    outcome.index = t.index;

    juce::AudioBuffer<float> audio;
    int count = 0;

    if (readAudioSidecar (folder.getChildFile (t.file), maxLoopSamples, t.lengthSamples, audio, outcome.audioError))
    {
        count = audio.getNumSamples();
    }
    else
    {
        audio.setSize (0, 0);
        count = t.lengthSamples > 0 ? juce::jmin (t.lengthSamples, maxLoopSamples) : 0;
        outcome.silentSamples = juce::jmax (0, count);
    }

    if (count <= 0)
        return false;

    prepared.buffers = LoopBuffers::make (getLoopChannelCount(), juce::jmax (initialLoopSamples, count));
    prepared.buffers.copyIntoLoop (audio, count);
    prepared.length = count;
    prepared.description = &t;

    // Opened now, outside the engine lock, so the loop's first block finds its output.
    getOrOpenMidiOutput (t.midiOutDeviceId);

    if (t.midiFile.isNotEmpty())
        readMidiSidecar (folder.getChildFile (t.midiFile), midiRate, prepared.midi, outcome.midiError);

    outcome.loaded = true;
    return true;
}

void LoopEngine::installPreparedLoop (Track& track, PreparedTrackLoop& prepared)
{
    prepared.buffers.swapWith (track);
    resetTrackValues (track);

    if (prepared.length <= 0 || prepared.description == nullptr)
        return;

    const auto& t = *prepared.description;
    track.inputSource.exchange (t.inputSource);
    track.lengthSamples.exchange (prepared.length);
    track.recordPosition.exchange (prepared.length);
    track.gain.exchange (t.gain);
    track.muted.exchange (t.muted);

    {
        const juce::ScopedLock dl (track.deviceLock);
        track.midiInDeviceId = t.midiInDeviceId;
        track.midiOutDeviceId = t.midiOutDeviceId;
    }

    track.midiInChannel.exchange (t.midiInChannel);
    track.midiOutChannel.exchange (t.midiOutChannel);
    track.beats.exchange (t.beats);

    {
        const juce::ScopedLock ml (track.midiLock);
        track.midiEvents.swapWith (prepared.midi);
    }

    track.state.exchange (Stopped);
    track.eventCode.exchange (NoTrackEvent);
}

//==============================================================================
bool LoopEngine::loadTrackAudio (const juce::File& file, int index, int lengthSamples, int inputSource,
                                 juce::String* error)
{
    const juce::ScopedLock structure (structureLock);

    const auto fail = [error] (const juce::String& text)
    {
        if (error != nullptr)
            *error = text;

        return false;
    };

    if (index < 0 || index >= getNumTracks())
        return fail ("no track " + juce::String (index + 1));

    if (maxLoopSamples < 1 && ! prepareLoopBuffers (false))
        return fail ("out of memory");

    juce::AudioBuffer<float> audio;
    juce::String readError;

    try
    {
        if (! readAudioSidecar (file, maxLoopSamples, lengthSamples, audio, readError))
            return fail (readError);

        if (! installLoop (getTrack (index), &audio, audio.getNumSamples(), inputSource))
            return fail ("out of memory");
    }
    catch (const std::bad_alloc&)
    {
        return fail ("out of memory");
    }

    return true;
}

bool LoopEngine::loadSilentTrack (int index, int lengthSamples, int inputSource)
{
    const juce::ScopedLock structure (structureLock);

    if (lengthSamples <= 0 || index < 0 || index >= getNumTracks())
        return false;

    if (maxLoopSamples < 1 && ! prepareLoopBuffers (false))
        return false;

    const auto count = juce::jmin (maxLoopSamples, lengthSamples);
    return count > 0 && installLoop (getTrack (index), nullptr, count, inputSource);
}

bool LoopEngine::installLoop (Track& track, const juce::AudioBuffer<float>* audio, int count, int inputSource)
{
    // The new buffers are made and filled before the engine lock is taken.
    LoopBuffers buffers;

    try
    {
        buffers = LoopBuffers::make (getLoopChannelCount(), juce::jmax (initialLoopSamples, count));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    if (audio != nullptr)
        buffers.copyIntoLoop (*audio, count);

    const juce::ScopedLock sl (lock);
    buffers.swapWith (track);

    ++changeCounter;
    track.takeId.exchange (newTakeId());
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
    // The old buffers, now in buffers, are freed on return, after the lock is released.
    return true;
}

void LoopEngine::deleteFolderNoThrow (const juce::File& folder)
{
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        folder.deleteRecursively (false);
}
