#include "engine/LoopEngine.h"
#include "controls/ControlRegistry.h"
#include "engine/MidiOutputChannel.h"
#include "services/DevLog.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double kPadNoteSeconds = 0.07;

    /** An event's time stamp as a sample index: truncated, with out-of-range and non-finite
        values (possible in loaded files) kept away from undefined conversions.
    */
    int eventSample (double timeStamp) noexcept
    {
        if (timeStamp >= 0.0)
            return timeStamp < 2.0e9 ? (int) timeStamp : std::numeric_limits<int>::max();

        return timeStamp > -2.0e9 ? (int) timeStamp : -1;
    }

    /** The first event whose sample index is at least t (the sequence is in time order). */
    int firstEventAtOrAfter (const juce::MidiMessageSequence& events, int t)
    {
        int low = 0, high = events.getNumEvents();

        while (low < high)
        {
            const auto mid = low + (high - low) / 2;

            if (eventSample (events.getEventTime (mid)) < t)
                low = mid + 1;
            else
                high = mid;
        }

        return low;
    }

    /** Adds a copy of the message, on the channel routes gives it (the override, or where its
        note-on went for a note-off). The stored message never changes.
    */
    void addRenderedEvent (juce::MidiBuffer& out, const juce::MidiMessage& message, int samplePosition,
                           int channelOverride, RenderedNoteChannels& routes)
    {
        const auto* bytes = message.getRawData();
        const auto numBytes = message.getRawDataSize();

        if (numBytes <= 0)
            return;

        const auto channel = routes.channelFor (bytes, numBytes, channelOverride);

        if (channel > 0 && channel != (bytes[0] & 0x0f) + 1)
        {
            juce::uint8 copy[3] {};
            std::copy (bytes, bytes + numBytes, copy);
            copy[0] = (juce::uint8) ((bytes[0] & 0xf0) | (channel - 1));
            out.addEvent (copy, numBytes, samplePosition);
            return;
        }

        out.addEvent (bytes, numBytes, samplePosition);
    }

    bool isRecordingState (int state) noexcept
    {
        return state == LoopEngine::Recording || state == LoopEngine::Overdub;
    }

    bool playsLoop (const LoopEngine::Track& track) noexcept
    {
        const auto state = track.state.load();
        return (state == LoopEngine::Overdub || state == LoopEngine::Playing) && track.lengthSamples.load() > 0;
    }
}

//==============================================================================
bool LoopEngine::trackListensTo (Track& track, const juce::MidiMessage& message, const juce::String& deviceId)
{
    {
        const juce::ScopedLock dl (track.deviceLock);

        if (track.midiInDeviceId != deviceId)
            return false;
    }

    const auto channel = track.midiInChannel.load();

    if (channel == 0 || message.getRawDataSize() <= 0)
        return true;

    const auto status = message.getRawData()[0];
    return status >= 0xf0 || (status & 0x0f) + 1 == channel;
}

void LoopEngine::recordMidiMessage (const juce::MidiMessage& message, bool applyFilters,
                                    const juce::String& deviceId, int sampleOffset)
{
    if (sampleRate.load() <= 0.0)
        return;

    const juce::ScopedLock tl (trackListLock);

    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;
        const auto state = track.state.load();

        if (! isRecordingState (state))
            continue;

        if (applyFilters && ! trackListensTo (track, message, deviceId))
            continue;

        juce::int64 position;

        if (state == Recording)
        {
            // The position in the take, latency offset included: MIDI is not latency compensated.
            position = (juce::int64) track.recordPosition.load() + sampleOffset;
        }
        else
        {
            const auto length = track.lengthSamples.load();

            if (length <= 0)
                continue;

            // An event after the loop's wrap inside this block lands at the loop start.
            position = ((juce::int64) track.playhead.load() + sampleOffset) % length;

            if (position < 0)
                position += length;
        }

        if (position < 0 || position > std::numeric_limits<int>::max())
            continue;

        const juce::MidiMessage stamped (message, (double) position);
        const juce::ScopedLock ml (track.midiLock);
        track.midiEvents.addEvent (stamped);
    }
}

void LoopEngine::startArmedTracksOnNote (const juce::MidiMessage& message, const juce::String& deviceId)
{
    if (! message.isNoteOn())
        return;

    // With a reference the armed tracks wait for its boundary; a note that started or seeded
    // them would put a note at the loop start that was never played there.
    const juce::ScopedLock tl (trackListLock);

    if (referenceLength() > 0)
        return;

    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;

        if (track.state.load() != Armed || ! trackListensTo (track, message, deviceId))
            continue;

        track.startNow.exchange (true);

        const juce::MidiMessage atLoopStart (message, 0.0);
        const juce::ScopedLock ml (track.midiLock);

        // Pad hits played since the last block sound in the block this note starts. They wait
        // behind a note-on held for this note, which takes its place, and go in by a swap, as
        // a sound that starts the track takes them: the audio thread allocates nothing.
        const auto hitsWaiting = track.padLeadInAge.exchange (kPadLeadInStale) == 0;

        if (hitsWaiting && track.midiEvents.getNumEvents() == 0 && track.padLeadInAfterNote.getNumEvents() > 0)
        {
            track.padLeadInAfterNote.getEventPointer (0)->message = atLoopStart;
            track.midiEvents.swapWith (track.padLeadInAfterNote);
            continue;
        }

        track.midiEvents.addEvent (atLoopStart);

        if (hitsWaiting)
            track.midiEvents.addSequence (track.padLeadIn, 0.0);
    }
}

void LoopEngine::handleMidiMessage (const juce::MidiMessage& message, bool applyFilters, const juce::String& deviceId,
                                    const juce::String& deviceName, int sampleOffset)
{
    // Bound actions see every message first, with the device that sent it.
    if (controlRegistry != nullptr)
        controlRegistry->handleIncomingMidi (message, deviceId, deviceName);

    recordMidiMessage (message, applyFilters, deviceId, sampleOffset);

    if (syncRecord.load())
        startArmedTracksOnNote (message, deviceId);
}

void LoopEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (source != nullptr)
        handleMidiMessage (message, true, source->getIdentifier(), source->getName(), 0);
}

void LoopEngine::handleHostMidi (const juce::MidiBuffer& buffer, const juce::String& deviceId)
{
    for (const auto metadata : buffer)
        handleMidiMessage (metadata.getMessage(), false, deviceId, {}, metadata.samplePosition);
}

//==============================================================================
void LoopEngine::triggerPad (int pad, float velocity)
{
    const auto rate = sampleRate.load();

    if (rate <= 0.0 || ! juce::isPositiveAndBelow (pad, 16))
        return;

    const auto note = drums.padMidiNote (pad) & 0x7f;

    // Clamped before rounding, so no velocity (not even NaN) reaches an undefined conversion.
    const auto level = std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 0.0f;
    const auto midiVelocity = juce::jlimit (1, 127, juce::roundToInt (level * 127.0f));
    const auto noteLength = (int) (rate * kPadNoteSeconds);
    const auto noteOn = juce::MidiMessage::noteOn (10, note, (juce::uint8) midiVelocity);
    const auto noteOff = juce::MidiMessage::noteOff (10, note, (juce::uint8) 0);

    // Between two blocks, so the hit sounds in the next one and the armed tracks it may start
    // find it waiting there.
    const juce::ScopedLock sl (lock);

    recordMidiMessage (noteOn, false, {}, 0);
    recordMidiMessage (noteOff, false, {}, noteLength);
    leadInPadHit (noteOn, juce::MidiMessage (noteOff, (double) noteLength));
    drums.hitPad (pad, velocity);
}

void LoopEngine::leadInPadHit (const juce::MidiMessage& noteOn, const juce::MidiMessage& noteOff)
{
    const juce::ScopedLock tl (trackListLock);

    // With a cycle to follow, armed tracks start on its boundary, never on a sound.
    if (referenceLength() > 0)
        return;

    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;

        if (track.state.load() != Armed)
            continue;

        const juce::ScopedLock ml (track.midiLock);

        // A note starts this track at the next block, where the hit sounds: it is in the take.
        if (track.startNow.load())
        {
            track.midiEvents.addEvent (noteOn);
            track.midiEvents.addEvent (noteOff);
            continue;
        }

        // Hits that have sounded without starting the track are not where its take begins.
        if (track.padLeadInAge.load() > 0)
        {
            track.padLeadIn.clear();
            track.padLeadInAfterNote.clear();
        }

        // The note-on at 0 stands for the note that may start the track, which overwrites it.
        if (track.padLeadInAfterNote.getNumEvents() == 0)
            track.padLeadInAfterNote.addEvent (juce::MidiMessage::noteOn (1, 0, (juce::uint8) 1), 0.0);

        for (auto* hits : { &track.padLeadIn, &track.padLeadInAfterNote })
        {
            hits->addEvent (noteOn);
            hits->addEvent (noteOff);
        }

        track.padLeadInAge.store (0);
    }
}

void LoopEngine::takePadLeadIn (Track& track)
{
    if (track.padLeadInAge.exchange (kPadLeadInStale) >= kPadLeadInStale)
        return;

    const juce::ScopedLock ml (track.midiLock);

    // An armed track's events are empty (a note that started it took the hits itself), so the
    // hits change places with them and nothing is allocated here.
    if (track.midiEvents.getNumEvents() == 0)
        track.midiEvents.swapWith (track.padLeadIn);
    else
        track.midiEvents.addSequence (track.padLeadIn, 0.0);
}

void LoopEngine::agePadLeadIn (Track& track) noexcept
{
    const auto age = track.padLeadInAge.load();

    if (age < kPadLeadInStale)
        track.padLeadInAge.store (age + 1);
}

//==============================================================================
void LoopEngine::trimTakeMidi (Track& track, int length)
{
    if (length < 1)
        return;

    const juce::ScopedLock ml (track.midiLock);
    auto& events = track.midiEvents;
    const auto end = firstEventAtOrAfter (events, length);

    // The notes the kept events leave sounding at the loop's end.
    SoundingNotes atEnd;
    auto lastKeptTime = 0.0;

    for (int i = 0; i < end; ++i)
    {
        const auto& message = events.getEventPointer (i)->message;
        atEnd.noteSent (message.getRawData(), message.getRawDataSize());
        lastKeptTime = message.getTimeStamp();
    }

    // The last sample the loop plays, and the sidecar keeps inside it; never before an event
    // that stays, so the sequence stays in time order.
    const auto noteOffTime = juce::jmax ((double) (length - 1), lastKeptTime);
    auto next = end;

    for (int channel = 1; channel <= 16 && ! atEnd.isEmpty(); ++channel)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (! atEnd.isSounding (channel, note))
                continue;

            const juce::MidiMessage noteOff (juce::MidiMessage::noteOff (channel, note), noteOffTime);

            // The events past the end make room for the note-offs: their storage is used again,
            // so that ending the notes allocates nothing while there are as many of them.
            if (next < events.getNumEvents())
            {
                auto* holder = events.getEventPointer (next);
                holder->message = noteOff;
                holder->noteOffObject = nullptr;
            }
            else
            {
                events.addEvent (noteOff);
            }

            ++next;
        }
    }

    while (events.getNumEvents() > next)
        events.deleteEvent (events.getNumEvents() - 1, false);
}

//==============================================================================
void LoopEngine::renderTrackMidi (Track& track, int blockOffset, int numSamples, int loopLength,
                                  int channelOverride, juce::MidiBuffer& out)
{
    if (loopLength < 1 || numSamples < 1)
        return;

    auto loopPosition = track.playhead.load();

    if (! juce::isPositiveAndBelow (loopPosition, loopLength))
        loopPosition = (loopPosition % loopLength + loopLength) % loopLength;

    const juce::ScopedLock ml (track.midiLock);
    const auto& events = track.midiEvents;
    const auto numEvents = events.getNumEvents();

    // Each pass covers the loop from loopPosition to its end or to the end of the span; a loop
    // shorter than the span is played as many times as it fits.
    for (int spanPosition = 0; spanPosition < numSamples;)
    {
        const auto segmentEnd = (int) juce::jmin ((juce::int64) loopLength,
                                                  (juce::int64) loopPosition + (numSamples - spanPosition));

        for (int i = firstEventAtOrAfter (events, loopPosition); i < numEvents; ++i)
        {
            const auto t = eventSample (events.getEventTime (i));

            if (t >= segmentEnd)
                break;

            addRenderedEvent (out, events.getEventPointer (i)->message,
                              blockOffset + spanPosition + (t - loopPosition), channelOverride,
                              track.renderedNoteChannels);
        }

        spanPosition += segmentEnd - loopPosition;
        loopPosition = 0;
    }
}

void LoopEngine::emitTrackMidi (Track& track, int blockOffset, int numSamples, int loopLength, juce::MidiBuffer* hostOut)
{
    if (loopLength <= 0 || numSamples <= 0)
        return;

    // The host takes every track's MIDI, so only the stand-alone route needs the device.
    juce::String deviceId;

    if (hostOut == nullptr)
    {
        const juce::ScopedLock dl (track.deviceLock);
        deviceId = track.midiOutDeviceId;
    }

    if (hostOut == nullptr && deviceId.isEmpty() && track.soundingNotes.isEmpty())
        return;

    const auto rate = sampleRate.load();

    // The audio thread never opens a device: an identifier without an open channel is skipped.
    // Channels are only destroyed with the engine, so the pointer outlives the lock.
    MidiOutputChannel* channel = nullptr;

    if (hostOut == nullptr && rate > 0.0 && deviceId.isNotEmpty())
    {
        const juce::ScopedLock ol (midiOutputLock);
        const auto found = midiOutputs.find (deviceId);

        if (found != midiOutputs.end())
            channel = found->second.get();
    }

    // Notes sent on another route (the output was changed) are ended there first.
    if (! track.soundingNotes.isEmpty() && track.soundingNotesOutput != channel)
        releaseSoundingNotes (track, hostOut);

    if (hostOut == nullptr && channel == nullptr)
        return;

    trackMidiScratch.clear();
    renderTrackMidi (track, blockOffset, numSamples, loopLength, track.midiOutChannel.load(), trackMidiScratch);

    if (trackMidiScratch.isEmpty())
        return;

    if (hostOut != nullptr)
    {
        hostOut->addEvents (trackMidiScratch, 0, -1, 0);
        track.soundingNotes.blockSent (trackMidiScratch);
        track.soundingNotesOutput = nullptr;
        return;
    }

    bool pushed;

    {
        const juce::ScopedLock ol (midiOutputLock);
        pushed = channel->fifo.pushBlock (trackMidiScratch, juce::Time::getMillisecondCounterHiRes(), rate);
    }

    if (pushed)
    {
        track.soundingNotes.blockSent (trackMidiScratch);
        track.soundingNotesOutput = channel;
        midiSendEvent.signal();
    }
}

//==============================================================================
void LoopEngine::releaseSoundingNotes (Track& track, juce::MidiBuffer* hostOut)
{
    if (track.soundingNotes.isEmpty())
        return;

    if (track.soundingNotesOutput == nullptr)
    {
        if (hostOut != nullptr)
            track.soundingNotes.addNoteOffs (*hostOut, 0);

        track.soundingNotes.clear();
        track.renderedNoteChannels.clear();
        return;
    }

    const auto rate = sampleRate.load();

    if (rate <= 0.0)
        return;

    trackMidiScratch.clear();
    track.soundingNotes.addNoteOffs (trackMidiScratch, 0);

    bool pushed;

    {
        const juce::ScopedLock ol (midiOutputLock);
        pushed = track.soundingNotesOutput->fifo.pushBlock (trackMidiScratch, juce::Time::getMillisecondCounterHiRes(), rate);
    }

    // A full queue keeps the notes, to be ended at a later block.
    if (pushed)
    {
        track.soundingNotes.clear();
        track.renderedNoteChannels.clear();
        track.soundingNotesOutput = nullptr;
        midiSendEvent.signal();
    }
}

void LoopEngine::releaseSilencedTrackNotes (juce::MidiBuffer* hostOut)
{
    if (! removedTrackNotes.isEmpty())
    {
        if (hostOut != nullptr)
            removedTrackNotes.addNoteOffs (*hostOut, 0);

        removedTrackNotes.clear();
    }

    for (auto& trackPtr : tracks)
    {
        auto& track = *trackPtr;

        if (! track.soundingNotes.isEmpty() && (! playsLoop (track) || track.muted.load()))
            releaseSoundingNotes (track, hostOut);
    }
}

void LoopEngine::releaseRemovedTrackNotes (Track& track)
{
    // Message thread, engine lock held: the audio thread is not producing into any queue.
    if (track.soundingNotes.isEmpty())
        return;

    if (track.soundingNotesOutput == nullptr)
    {
        // The next block hands these to the host.
        removedTrackNotes.addAll (track.soundingNotes);
    }
    else
    {
        juce::MidiBuffer noteOffs;
        track.soundingNotes.addNoteOffs (noteOffs, 0);

        bool pushed;

        {
            const juce::ScopedLock ol (midiOutputLock);
            pushed = track.soundingNotesOutput->fifo.pushBlock (noteOffs, juce::Time::getMillisecondCounterHiRes(),
                                                                juce::jmax (1.0, sampleRate.load()));
        }

        if (pushed)
            midiSendEvent.signal();
    }

    track.soundingNotes.clear();
    track.renderedNoteChannels.clear();
    track.soundingNotesOutput = nullptr;
}

//==============================================================================
MidiOutputSink* LoopEngine::getOrOpenMidiOutput (const juce::String& deviceId)
{
    if (deviceId.isEmpty())
        return nullptr;

    {
        const juce::ScopedLock ol (midiOutputLock);
        const auto found = midiOutputs.find (deviceId);

        if (found != midiOutputs.end())
            return found->second != nullptr ? found->second->output.get() : nullptr;
    }

    // Opening a device can take a while; the audio thread must not wait for it.
    auto opened = midiOutputOpener != nullptr ? midiOutputOpener (deviceId) : MidiDeviceOutputSink::open (deviceId);
    std::shared_ptr<MidiOutputChannel> channel;

    if (opened != nullptr)
        channel = std::make_shared<MidiOutputChannel> (std::move (opened));
    else
        writeDevLog ("Could not open MIDI output: " + deviceId);

    std::shared_ptr<MidiOutputChannel> surplus;
    MidiOutputSink* result = nullptr;

    {
        const juce::ScopedLock ol (midiOutputLock);
        auto [entry, inserted] = midiOutputs.emplace (deviceId, channel);

        // Another thread got here first: a channel it opened stays, and ours is closed.
        if (! inserted)
        {
            if (entry->second == nullptr)
                entry->second = channel;
            else
                surplus = std::move (channel);
        }

        result = entry->second != nullptr ? entry->second->output.get() : nullptr;
    }

    if (surplus != nullptr)
        surplus->output->stopBackgroundThread();

    return result;
}

void LoopEngine::closeMidiOutputs()
{
    const juce::ScopedLock ol (midiOutputLock);

    for (auto& entry : midiOutputs)
        if (entry.second != nullptr && entry.second->output != nullptr)
            entry.second->output->stopBackgroundThread();

    // No track may keep pointing at a channel that is about to go.
    for (auto& track : tracks)
    {
        track->soundingNotes.clear();
        track->renderedNoteChannels.clear();
        track->soundingNotesOutput = nullptr;
    }

    midiOutputs.clear();
}

void LoopEngine::flushMidiOutputs()
{
    flushList.clear();

    {
        const juce::ScopedLock ol (midiOutputLock);

        for (auto& entry : midiOutputs)
            if (entry.second != nullptr)
                flushList.push_back (entry.second);
    }

    int total = 0;

    for (auto& channel : flushList)
    {
        channel->fifo.drainTo (channel->output.get());
        total += channel->fifo.getNumDroppedBlocks();
    }

    flushList.clear();

    const auto previous = reportedDroppedBlocks.exchange (total);

    if (previous < total)
        writeDevLog ("MIDI out: dropped " + juce::String (total - previous) + " block(s) (sender FIFO full)");
}
