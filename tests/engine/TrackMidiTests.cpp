/*
 * Tests how LoopEngine records MIDI into tracks, starts armed tracks on notes, plays stored events
 * back and ends notes left sounding. Incoming, host and pad MIDI land in each track's midiEvents
 * at a position set by the track's state, filtered by its input device and channel.
 * renderTrackMidi maps a span of the loop onto block offsets. emitTrackMidi sends that span to the
 * host buffer, or to the track's output FIFO when there is none, and releaseSilencedTrackNotes
 * later ends what was left sounding. The helpers set track fields directly under the locks the
 * engine uses and compare events as a time plus raw bytes.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"
#include "engine/MidiOutputChannel.h"
#include "support/AllocationCounter.h"
#include "support/RecordingMidiSink.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
    using Track = LoopEngine::Track;

    // Every engine here is prepared at this rate. A pad note lasts 0.07 s, so 48000 × 0.07 = 3360
    // samples.
    constexpr double kRate = 48000.0;

    // Prepares at kRate with 512-sample blocks, sets the track count and readies the loop buffers,
    // so tests can put tracks straight into any state.
    struct MidiEngine
    {
        explicit MidiEngine (int numTracks = 2)
        {
            engine.prepare (kRate, 512, 2);
            engine.setTrackCount (numTracks);
            engine.prepareLoopBuffers (false);
        }

        Track& track (int index) { return engine.getTrack (index); }

        LoopEngine engine;
    };

    // Writes the state directly, bypassing the state machine. A recording track places an event at
    // recordPosition plus its block offset.
    void setRecording (Track& track, int recordPosition)
    {
        track.state = LoopEngine::Recording;
        track.recordPosition = recordPosition;
    }

    // The state is an int so LoopEngine's state enumerators pass as they are. Nothing here ties
    // length and playhead together.
    void setLoop (Track& track, int state, int length, int playhead)
    {
        track.state = state;
        track.lengthSamples = length;
        track.playhead = playhead;
    }

    // Written under deviceLock, which the engine holds when it reads these fields. A channel of 0
    // accepts every channel, as the filter cases show.
    void setMidiIn (Track& track, const juce::String& deviceId, int channel)
    {
        const juce::ScopedLock dl (track.deviceLock);
        track.midiInDeviceId = deviceId;
        track.midiInChannel = channel;
    }

    void setMidiOutDevice (Track& track, const juce::String& deviceId)
    {
        const juce::ScopedLock dl (track.deviceLock);
        track.midiOutDeviceId = deviceId;
    }

    // Compares the time and every raw byte, so a status byte on the wrong channel fails the match.
    // operator<< prints the bytes in hex for failure messages.
    struct Event
    {
        int time;
        std::vector<int> bytes;

        bool operator== (const Event& other) const { return time == other.time && bytes == other.bytes; }
    };

    std::ostream& operator<< (std::ostream& os, const Event& e)
    {
        os << "{" << e.time << ":";
        for (auto b : e.bytes)
            os << " " << std::hex << b << std::dec;
        return os << "}";
    }

    // The time is passed separately because stored events carry it in their timestamp and buffer
    // events in their sample position.
    Event eventOf (const juce::MidiMessage& m, int time)
    {
        return { time, std::vector<int> (m.getRawData(), m.getRawData() + m.getRawDataSize()) };
    }

    // Copies the track's events in stored order under midiLock. Stored order is time order, as the
    // time-order test checks.
    std::vector<Event> recordedEvents (Track& track)
    {
        const juce::ScopedLock ml (track.midiLock);
        std::vector<Event> events;

        for (const auto* holder : track.midiEvents)
            events.push_back (eventOf (holder->message, (int) holder->message.getTimeStamp()));

        return events;
    }

    std::vector<Event> bufferEvents (const juce::MidiBuffer& buffer)
    {
        std::vector<Event> events;

        for (const auto metadata : buffer)
            events.push_back (eventOf (metadata.getMessage(), metadata.samplePosition));

        return events;
    }

    // Stores a copy of the message stamped with its loop position, under midiLock like the
    // engine's own writes.
    void addStoredEvent (Track& track, const juce::MidiMessage& message, int time)
    {
        const juce::ScopedLock ml (track.midiLock);
        track.midiEvents.addEvent (juce::MidiMessage (message, (double) time));
    }

    /** A note-on carrying its own time as the note number, so every rendered event names its source. */
    juce::MidiMessage marker (int loopTime)
    {
        // Times past 127 wrap, so 311 gives note 55 and two markers can share a note; comparisons
        // also check the time, which tells them apart.
        return juce::MidiMessage::noteOn (1, loopTime % 128, (juce::uint8) 100);
    }

    // Channel 1, note 60, velocity 100: raw bytes 0x90 60 100.
    const juce::MidiMessage noteOn60 = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
}

//==============================================================================
TEST (TrackMidiRecording, PositionsFollowTheTakeOrTheLoopAndWrapToTheLoopStart)
{
    // Recording places the event at recordPosition + offset, and overdub at (playhead + offset)
    // modulo length. So 900 + 150 = 1050 gives 50, and 990 + 10 gives 0. An expected value of -1
    // means nothing is recorded: a negative position, an overdub with no length, or any other
    // state.
    struct Case { const char* name; int state, recordPosition, length, playhead, offset, expected; };
    const Case cases[] {
        { "recording",                    LoopEngine::Recording, 1000,    0,   0,  20, 1020 },
        { "recording at its start",       LoopEngine::Recording,    0,    0,   0,   0,    0 },
        { "recording, before its start",  LoopEngine::Recording,    0,    0,   0,  -5,   -1 },
        { "overdub",                      LoopEngine::Overdub,      0, 1000, 900,  50,  950 },
        { "overdub after the wrap",       LoopEngine::Overdub,      0, 1000, 900, 150,   50 },
        { "overdub exactly at the wrap",  LoopEngine::Overdub,      0, 1000, 990,  10,    0 },
        { "overdub without a length",     LoopEngine::Overdub,      0,    0,   0,  10,   -1 },
        { "playing",                      LoopEngine::Playing,      0, 1000, 100,  10,   -1 },
        { "armed",                        LoopEngine::Armed,        0,    0,   0,  10,   -1 },
        { "stopped",                      LoopEngine::Stopped,      0, 1000, 100,  10,   -1 },
        { "empty",                        LoopEngine::Empty,        0,    0,   0,  10,   -1 },
    };

    for (const auto& c : cases)
    {
        // A fresh engine per case keeps events from earlier cases out of the track.
        MidiEngine f (1);
        auto& track = f.track (0);
        setLoop (track, c.state, c.length, c.playhead);
        track.recordPosition = c.recordPosition;

        f.engine.recordMidiMessage (noteOn60, false, {}, c.offset);

        const auto events = recordedEvents (track);

        if (c.expected < 0)
            EXPECT_TRUE (events.empty()) << c.name;
        else
            EXPECT_EQ (events, (std::vector<Event> { eventOf (noteOn60, c.expected) })) << c.name;
    }
}

TEST (TrackMidiRecording, EveryRecordingTrackGetsTheEventInTimeOrder)
{
    // Track 0 records from 100, track 1 overdubs a 1000-sample loop from 500, and track 2 stays
    // empty.
    MidiEngine f (3);
    setRecording (f.track (0), 100);
    setLoop (f.track (1), LoopEngine::Overdub, 1000, 500);

    const auto noteOff60 = juce::MidiMessage::noteOff (1, 60);
    // Sent out of time order: the note-off at 30 arrives before the note-on at 10.
    f.engine.recordMidiMessage (noteOff60, false, {}, 30);
    f.engine.recordMidiMessage (noteOn60, false, {}, 10);
    f.engine.recordMidiMessage (noteOn60, false, {}, 30);

    // Events are kept sorted by time, so 110 comes before 130. At equal times they keep the order
    // they arrived in.
    EXPECT_EQ (recordedEvents (f.track (0)),
               (std::vector<Event> { eventOf (noteOn60, 110), eventOf (noteOff60, 130), eventOf (noteOn60, 130) }));
    // The overdub gets all three as well, at 510, 530 and 530.
    EXPECT_EQ (recordedEvents (f.track (1)).size(), 3u);
    EXPECT_TRUE (recordedEvents (f.track (2)).empty());
}

TEST (TrackMidiRecording, NothingIsRecordedWithoutASampleRate)
{
    MidiEngine f (1);
    setRecording (f.track (0), 100);
    // release leaves the engine without a sample rate, and a recording track then records nothing.
    f.engine.release();

    f.engine.recordMidiMessage (noteOn60, false, {}, 0);
    EXPECT_TRUE (recordedEvents (f.track (0)).empty());
}

TEST (TrackMidiRecording, FiltersMatchTheDeviceExactlyAndTheChannelOfChannelMessages)
{
    std::vector<juce::uint8> sysexData { 1, 2, 3 };
    const auto sysex = juce::MidiMessage::createSysExMessage (sysexData.data(), 3);

    struct Case
    {
        const char* name;
        juce::String trackDevice;
        int trackChannel;
        juce::String messageDevice;
        juce::MidiMessage message;
        bool applyFilters, recorded;
    };

    // A device filter needs the exact string, case included, and an empty filter matches only a
    // message with no device. A channel filter of 0 accepts every channel; other values check only
    // channel messages, so clock and sysex pass. With applyFilters false, neither filter is used.
    const Case cases[] {
        { "same device, any channel",       "dev-A", 0, "dev-A", juce::MidiMessage::noteOn (5, 60, 0.5f), true, true },
        { "device differs in case",         "dev-A", 0, "dev-a", noteOn60, true, false },
        { "message without a device",       "dev-A", 0, "",      noteOn60, true, false },
        { "empty filter, empty device",     "",      0, "",      noteOn60, true, true },
        { "empty filter, some device",      "",      0, "dev-A", noteOn60, true, false },
        { "channel matches",                "",      2, "",      juce::MidiMessage::noteOn (2, 60, 0.5f), true, true },
        { "channel differs",                "",      2, "",      juce::MidiMessage::noteOn (3, 60, 0.5f), true, false },
        { "controller on channel 16",       "",     16, "",      juce::MidiMessage::controllerEvent (16, 1, 2), true, true },
        { "clock passes a channel filter",  "",      2, "",      juce::MidiMessage::midiClock(), true, true },
        { "sysex passes a channel filter",  "",      2, "",      sysex, true, true },
        { "unfiltered ignores the device",  "dev-A", 2, "",      juce::MidiMessage::noteOn (3, 60, 0.5f), false, true },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (1);
        setRecording (f.track (0), 0);
        setMidiIn (f.track (0), c.trackDevice, c.trackChannel);

        f.engine.recordMidiMessage (c.message, c.applyFilters, c.messageDevice, 0);
        EXPECT_EQ (recordedEvents (f.track (0)).size(), c.recorded ? 1u : 0u) << c.name;

        // A note start uses the same filters.
        if (c.applyFilters && c.message.isNoteOn())
        {
            // A second engine is needed, since the first track has already recorded the message.
            MidiEngine g (1);
            g.track (0).state = LoopEngine::Armed;
            setMidiIn (g.track (0), c.trackDevice, c.trackChannel);
            g.engine.startArmedTracksOnNote (c.message, c.messageDevice);
            // startNow is the flag the armed track is asked to start by.
            EXPECT_EQ (g.track (0).startNow.load(), c.recorded) << c.name << " (note start)";
        }
    }
}

//==============================================================================
TEST (TrackMidiNoteStart, ANoteOnStartsArmedTracksOnlyWhenNothingIsTheReference)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        int otherState, otherLength;
        bool hostBarRunning, starts;
    };

    // A note-on with velocity 0 counts as a note-off and starts nothing. A start is blocked by
    // another track playing or overdubbing a loop with a length, or by a running host transport. A
    // stopped loop, a track still recording, or a playing track without a length leaves the note
    // free.
    const Case cases[] {
        { "note-on, nothing playing",            noteOn60, LoopEngine::Empty, 0, false, true },
        { "note-on with velocity 0",             juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), LoopEngine::Empty, 0, false, false },
        { "note-off",                            juce::MidiMessage::noteOff (1, 60), LoopEngine::Empty, 0, false, false },
        { "controller",                          juce::MidiMessage::controllerEvent (1, 64, 127), LoopEngine::Empty, 0, false, false },
        { "another loop playing",                noteOn60, LoopEngine::Playing, 1000, false, false },
        { "another loop overdubbing",            noteOn60, LoopEngine::Overdub, 1000, false, false },
        { "a playing track without a length",    noteOn60, LoopEngine::Playing, 0, false, true },
        { "a stopped loop",                      noteOn60, LoopEngine::Stopped, 1000, false, true },
        { "another track recording",             noteOn60, LoopEngine::Recording, 0, false, true },
        { "host transport running",              noteOn60, LoopEngine::Empty, 0, true, false },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (2);
        f.track (0).state = LoopEngine::Armed;
        setLoop (f.track (1), c.otherState, c.otherLength, 0);

        // With sync on and the transport valid and playing at 120 bpm, the host's bar is the
        // reference.
        if (c.hostBarRunning)
        {
            f.engine.hostSyncEnabled = true;
            f.engine.setHostTransport (true, true, 120.0, 3.0, 4, 4);
        }

        f.engine.startArmedTracksOnNote (c.message, {});

        EXPECT_EQ (f.track (0).startNow.load(), c.starts) << c.name;
        // A track that starts holds the note that started it at position 0; one that does not
        // start holds nothing.
        EXPECT_EQ (recordedEvents (f.track (0)),
                   c.starts ? std::vector<Event> { eventOf (c.message, 0) } : std::vector<Event>()) << c.name;
        // Track 1 is never armed, so it is never asked to start, whatever its state.
        EXPECT_FALSE (f.track (1).startNow.load()) << c.name << ": only armed tracks start";
    }
}

TEST (TrackMidiNoteStart, AHostThatIsStoppedOrSyncedOffDoesNotHoldNotesBack)
{
    struct Case { bool syncEnabled, valid, playing; double bpm; };
    // The four cases are a stopped transport, an invalid one, one at 0 bpm, and a running one with
    // sync off; none may hold the note back.
    for (auto c : { Case { true, true, false, 120.0 }, Case { true, false, true, 120.0 },
                    Case { true, true, true, 0.0 }, Case { false, true, true, 120.0 } })
    {
        MidiEngine f (1);
        f.track (0).state = LoopEngine::Armed;
        // Sync is on while the transport is set, then takes the case's value. So the last case
        // keeps a running transport stored while sync is off.
        f.engine.hostSyncEnabled = true;
        f.engine.setHostTransport (c.valid, c.playing, c.bpm, 0.0, 4, 4);
        f.engine.hostSyncEnabled = c.syncEnabled;

        f.engine.startArmedTracksOnNote (noteOn60, {});
        EXPECT_TRUE (f.track (0).startNow.load())
            << "sync " << c.syncEnabled << ", valid " << c.valid << ", playing " << c.playing << ", bpm " << c.bpm;
    }
}

TEST (TrackMidiNoteStart, IncomingMessagesAreRecordedAndStartTracksOnlyWithSyncRecord)
{
    for (auto syncRecord : { true, false })
    {
        MidiEngine f (2);
        f.track (0).state = LoopEngine::Armed;
        setRecording (f.track (1), 200);
        f.engine.syncRecord = syncRecord;

        // Arrives filtered at offset 5. The recording track gets it at 200 + 5 = 205 either way,
        // but only syncRecord lets it start the armed track.
        f.engine.handleMidiMessage (noteOn60, true, {}, "Keys", 5);

        EXPECT_EQ (f.track (0).startNow.load(), syncRecord);
        EXPECT_EQ (recordedEvents (f.track (1)), (std::vector<Event> { eventOf (noteOn60, 205) }));
    }

    MidiEngine f (1);
    f.track (0).state = LoopEngine::Armed;
    // A message with no source is dropped before anything records or starts.
    f.engine.handleIncomingMidiMessage (nullptr, noteOn60);
    EXPECT_FALSE (f.track (0).startNow.load()) << "a message without a source is ignored";
}

TEST (TrackMidiNoteStart, HostMidiIsRecordedUnfilteredButStartsOnlyTracksWithoutAnInputDevice)
{
    MidiEngine f (3);
    // Track 0 is armed but listens to an input device, and track 1 is armed with none. Track 2
    // records from 1000 with a device and channel-3 filter that host MIDI ignores.
    f.track (0).state = LoopEngine::Armed;
    setMidiIn (f.track (0), "keys-1", 0);
    f.track (1).state = LoopEngine::Armed;
    setRecording (f.track (2), 1000);
    setMidiIn (f.track (2), "keys-1", 3);

    juce::MidiBuffer host;
    host.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    host.addEvent (noteOn60, 64);
    host.addEvent (juce::MidiMessage::noteOff (1, 60), 300);

    f.engine.handleHostMidi (host, {});

    // Host MIDI carries no device, so only the armed track without an input device starts.
    EXPECT_FALSE (f.track (0).startNow.load());
    EXPECT_TRUE (f.track (1).startNow.load());
    // Track 1 holds only the note that started it, at 0. The controller before it and the note-off
    // later in the same block are not in its take.
    EXPECT_EQ (recordedEvents (f.track (1)), (std::vector<Event> { eventOf (noteOn60, 0) }));
    // Track 2 gets all three, channel 1 included, each at 1000 plus its sample position.
    EXPECT_EQ (recordedEvents (f.track (2)),
               (std::vector<Event> { eventOf (juce::MidiMessage::controllerEvent (1, 7, 100), 1000),
                                     eventOf (noteOn60, 1064),
                                     eventOf (juce::MidiMessage::noteOff (1, 60), 1300) }));
}

//==============================================================================
TEST (TrackMidiPads, APadHitIsRecordedAsA70msNoteOnChannel10)
{
    MidiEngine f (2);
    setRecording (f.track (0), 5000);
    setLoop (f.track (1), LoopEngine::Overdub, 10000, 8000);

    // Pad 3 at 0.5 gives 0.5 × 127 = 63.5, rounded to 64, on channel 10 (status 0x99). Its
    // note-off (0x89) follows 3360 samples later.
    f.engine.triggerPad (3, 0.5f);

    const auto note = f.engine.drums.padMidiNote (3);
    const auto length = (int) (kRate * 0.07);
    ASSERT_EQ (length, 3360);

    EXPECT_EQ (recordedEvents (f.track (0)),
               (std::vector<Event> { { 5000, { 0x99, note, 64 } }, { 5000 + length, { 0x89, note, 0 } } }));

    // In the overdub the note-off passes the loop end and lands near the loop start.
    EXPECT_EQ (recordedEvents (f.track (1)),
               (std::vector<Event> { { 8000 + length - 10000, { 0x89, note, 0 } }, { 8000, { 0x99, note, 64 } } }));
}

TEST (TrackMidiPads, VelocityIsClampedToOneTo127AndStrayPadsDoNothing)
{
    struct Case { float velocity; int expected; };
    // Velocity is scaled by 127, rounded and limited to 1 to 127: 0.25 gives 31.75, so 32, and
    // 0.001 gives 1. NaN and infinity are expected to give 1.
    for (auto c : { Case { 0.0f, 1 }, Case { 0.001f, 1 }, Case { 1.0f, 127 }, Case { 2.5f, 127 },
                    Case { -1.0f, 1 }, Case { 0.25f, 32 }, Case { std::nanf (""), 1 },
                    Case { std::numeric_limits<float>::infinity(), 1 } })
    {
        MidiEngine f (1);
        setRecording (f.track (0), 0);
        f.engine.triggerPad (0, c.velocity);

        const auto events = recordedEvents (f.track (0));
        ASSERT_EQ (events.size(), 2u) << c.velocity;
        EXPECT_EQ (events[0].bytes[2], c.expected) << "velocity " << c.velocity;
    }

    // Pad numbers -1, 16 and 100 record nothing at all.
    for (auto pad : { -1, 16, 100 })
    {
        MidiEngine f (1);
        setRecording (f.track (0), 0);
        f.engine.triggerPad (pad, 1.0f);
        EXPECT_TRUE (recordedEvents (f.track (0)).empty()) << "pad " << pad;
    }

    MidiEngine f (1);
    setRecording (f.track (0), 0);
    f.engine.release();
    // Without a sample rate a pad hit records nothing, even on a recording track.
    f.engine.triggerPad (0, 1.0f);
    EXPECT_TRUE (recordedEvents (f.track (0)).empty()) << "no sample rate";
}

namespace
{
    /** Runs the engine block by block with silent inputs, as an audio device would, and keeps
        everything it played.
    */
    struct PlayedBlocks
    {
        static constexpr int kBlock = 512;

        explicit PlayedBlocks (LoopEngine& e) : engine (e) {}

        // Applies pending requests, processes one block of silence with an empty MIDI buffer, and
        // appends both output channels to heard.
        void run()
        {
            juce::AudioBuffer<float> in (2, kBlock), out (2, kBlock);
            in.clear();
            out.clear();
            juce::MidiBuffer midi;

            engine.applyRequests();
            engine.process (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2, kBlock, &midi);

            // The old length is where this block's output goes; setSize keeps the samples already
            // there.
            const auto at = heard.getNumSamples();
            heard.setSize (2, at + kBlock, true);

            for (int c = 0; c < 2; ++c)
                heard.copyFrom (c, at, out, c, 0, kBlock);
        }

        /** The first sample played at 0.01 or more, or -1. */
        int firstSound() const
        {
            // Returns the first index where either channel reaches 0.01 in magnitude.
            for (int i = 0; i < heard.getNumSamples(); ++i)
                if (std::abs (heard.getSample (0, i)) >= 0.01f || std::abs (heard.getSample (1, i)) >= 0.01f)
                    return i;

            return -1;
        }

        LoopEngine& engine;
        juce::AudioBuffer<float> heard { 2, 0 };
    };
}

TEST (TrackMidiPads, ATakeHoldsThePadHitsInsideItEachAtItsPlaceTheOneThatStartedItAtItsStart)
{
    constexpr int block = PlayedBlocks::kBlock;
    // The reference loop is 20 blocks long. The second tap closes the take at block 52, and blocks
    // run up to 80.
    constexpr int loopBlocks = 20, closeBlock = 52, lastBlock = 80;

    // Hit 2 is silent (velocity 0): it sounds nothing, so it starts nothing.
    struct Hit { int block; float velocity; };
    // Hit 74 comes after the close, so it is never in a take.
    const Hit hits[] { { 2, 0.0f }, { 4, 0.9f }, { 27, 0.6f }, { 45, 0.8f }, { 74, 0.9f } };

    // takeStart: the take's first sample, -1 for "where the first audible hit is heard".
    // With a loop playing the take waits for its wrap at block 10 and closes trimmed to two loops.
    struct Case { const char* name; bool syncRecord, loopPlaying; int takeStart; std::vector<int> hitsInTake; };
    // With sync record and nothing playing, the take starts where hit 4 is first heard, so the
    // silent hit 2 is left out. Without sync record, the tap starts the take at sample 0 and hit 2
    // is kept at velocity 1. With a loop playing, the take starts at block 10 and is trimmed to 40
    // blocks, so hit 4 falls before it.
    const Case cases[] {
        { "sync record, nothing playing",     true,  false, -1,          { 4, 27, 45 } },
        { "no sync record, nothing playing",  false, false, 0,           { 2, 4, 27, 45 } },
        { "sync record, a loop playing",      true,  true,  10 * block,  { 27, 45 } },
        { "no sync record, a loop playing",   false, true,  10 * block,  { 27, 45 } },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (2);
        f.engine.syncRecord = c.syncRecord;
        auto& take = f.track (0);

        if (c.loopPlaying)
            setLoop (f.track (1), LoopEngine::Playing, loopBlocks * block, (loopBlocks - 10) * block);

        PlayedBlocks played (f.engine);
        // The first tap asks for a take; when it actually starts depends on the case.
        take.tapRequest = true;

        for (int b = 0; b <= lastBlock; ++b)
        {
            for (const auto& hit : hits)
                if (hit.block == b)
                    f.engine.triggerPad (0, hit.velocity);

            if (b == closeBlock)
                take.tapRequest = true;

            played.run();
        }

        ASSERT_EQ (take.state.load(), (int) LoopEngine::Playing) << c.name;
        const auto takeStart = c.takeStart >= 0 ? c.takeStart : played.firstSound();

        if (c.takeStart < 0)
        {
            // Hit 4 is triggered just before block 4, so its sound must first appear within blocks
            // 4 and 5.
            ASSERT_TRUE (takeStart >= 4 * block && takeStart < 6 * block) << c.name << ": heard at " << takeStart;
        }

        const auto note = f.engine.drums.padMidiNote (0);
        const auto noteLength = (int) (kRate * 0.07);
        std::vector<Event> expected;

        for (const auto& hit : hits)
        {
            if (std::find (c.hitsInTake.begin(), c.hitsInTake.end(), hit.block) == c.hitsInTake.end())
                continue;

            // A hit is recorded where the take stood when it was played; the one whose sound
            // started the take is at its start.
            const auto place = juce::jmax (0, hit.block * block - takeStart);
            // 0.9 × 127 = 114.3 gives 114, and the silent hit is raised to 1.
            const auto velocity = juce::jlimit (1, 127, juce::roundToInt (hit.velocity * 127.0f));
            // For example, with a loop playing, hit 45 sits at 45 × 512 − 5120 = 17920. Its
            // note-off at 17920 + 3360 = 21280 is cut to 20479, the last sample of the
            // 20480-sample take.
            expected.push_back ({ place, { 0x99, note, velocity } });
            // A note that a trimmed close cut ends on the loop's last sample.
            expected.push_back ({ juce::jmin (place + noteLength, take.lengthSamples.load() - 1), { 0x89, note, 0 } });
        }

        auto recorded = recordedEvents (take);
        // Both lists are sorted by time, then bytes, so events sharing a time match in any order.
        const auto byTime = [] (const Event& a, const Event& b) { return std::tie (a.time, a.bytes) < std::tie (b.time, b.bytes); };
        std::sort (expected.begin(), expected.end(), byTime);
        std::sort (recorded.begin(), recorded.end(), byTime);

        EXPECT_EQ (recorded, expected) << c.name;
        // Pad hits go only to the take, never to the playing reference.
        EXPECT_TRUE (recordedEvents (f.track (1)).empty()) << c.name;
    }
}

TEST (TrackMidiPads, HitsHeldByAnArmedTrackGoStaleOverAnyTwoBlocksEvenOnesThatRenderNoDrums)
{
    // A silent hit (velocity 0) starts nothing; an input onset then starts the take. Blocks
    // longer than the prepared size render no drums, yet time passes in them as in any other.
    struct Case { const char* name; int blockSize, blocksBetween; bool hitInTake; };
    // A hit survives zero blocks in between but not two or twenty. Blocks of 2048 samples, four
    // times the prepared size, count the same as 512-sample ones.
    const Case cases[] {
        { "the next block, drums rendered",        512, 0, true },
        { "two blocks later, drums rendered",      512, 2, false },
        { "the next block, no drums rendered",     2048, 0, true },
        { "two blocks later, no drums rendered",   2048, 2, false },
        { "many blocks later, no drums rendered",  2048, 20, false },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (1);
        auto& take = f.track (0);
        take.tapRequest = true;

        juce::AudioBuffer<float> in (2, c.blockSize), out (2, c.blockSize);

        // Runs one block under the engine lock, as the audio callback would. With an onset, 0.5
        // goes on the left input from sample 100 to the end of the block.
        const auto runBlock = [&] (bool withOnset)
        {
            in.clear();

            if (withOnset)
                for (int i = 100; i < c.blockSize; ++i)
                    in.setSample (0, i, 0.5f);

            out.clear();
            const juce::ScopedLock sl (f.engine.lock);
            f.engine.applyRequests();
            f.engine.process (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2, c.blockSize, nullptr);
        };

        // The first block leaves the tapped take armed, since its input is silent.
        runBlock (false);
        ASSERT_EQ (take.state.load(), (int) LoopEngine::Armed) << c.name;

        // A silent hit while armed is held, but it does not start the take.
        f.engine.triggerPad (0, 0.0f);

        for (int b = 0; b < c.blocksBetween; ++b)
            runBlock (false);

        // The onset starts the take, and a hit that is still fresh is placed at its start.
        runBlock (true);
        ASSERT_EQ (take.state.load(), (int) LoopEngine::Recording) << c.name;

        const auto note = f.engine.drums.padMidiNote (0);
        // A kept hit sits at 0 with velocity 1, the clamped 0, and its note-off comes 3360 samples
        // later.
        const auto expected = c.hitInTake ? std::vector<Event> { { 0, { 0x99, note, 1 } }, { (int) (kRate * 0.07), { 0x89, note, 0 } } }
                                          : std::vector<Event>();
        EXPECT_EQ (recordedEvents (take), expected) << c.name;
    }
}

//==============================================================================
TEST (TrackMidiTrimmedClose, ATakeTrimmedByALateCloseKeepsNoEventPastItsEndAndEndsItsNotesThere)
{
    // The reference loop is 10240 samples, and two of them make the 20480-sample trimmed take.
    constexpr int block = 512, referenceLength = 20 * block, trimmedLength = 2 * referenceLength;

    // The take starts on the reference's wrap at block 2 and is closed at block 46, four blocks
    // late: it is trimmed to two reference loops. Events are given by their place in the take.
    struct Placed { int time; juce::MidiMessage message; };
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };
    const auto cc = juce::MidiMessage::controllerEvent (2, 64, 127);
    constexpr int end = trimmedLength;

    // kept lists the events expected after trimming. Everything at or past end is dropped, and a
    // note still sounding at end gets a note-off on end - 1. For example, on (62) at end - 1000,
    // whose off would come at end + 700, ends at 20479.
    struct Case { const char* name; int latency; std::vector<Placed> played, kept; };
    const Case cases[] {
        { "a note inside the loop stays", 0,
          { { 1000, on (60) }, { 2000, off (60) } },
          { { 1000, on (60) }, { 2000, off (60) } } },
        { "a note played after the end goes", 0,
          { { 1000, on (60) }, { 2000, off (60) }, { end + 100, on (61) }, { end + 500, off (61) } },
          { { 1000, on (60) }, { 2000, off (60) } } },
        { "a note sounding at the end ends on the last sample", 0,
          { { end - 1000, on (62) }, { end + 700, off (62) } },
          { { end - 1000, on (62) }, { end - 1, off (62) } } },
        { "a note still held at the close ends on the last sample", 0,
          { { end - 1000, on (63) } },
          { { end - 1000, on (63) }, { end - 1, off (63) } } },
        { "a controller after the end goes", 0,
          { { 10, cc }, { end + 10, cc } },
          { { 10, cc } } },
        { "a note on the end itself goes", 0,
          { { end, on (64) }, { end + 10, off (64) } },
          {} },
        { "a note on the last sample stays and ends there", 0,
          { { end - 1, on (65) }, { end + 5, off (65) } },
          { { end - 1, on (65) }, { end - 1, off (65) } } },
        { "several notes sounding at the end all end there", 0,
          { { end - 900, on (70) }, { end - 800, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 90) },
            { end + 50, off (70) }, { end + 60, cc }, { end + 70, on (71) } },
          { { end - 900, on (70) }, { end - 800, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 90) },
            { end - 1, off (70) }, { end - 1, juce::MidiMessage::noteOff (3, 40) } } },
        { "a note leading its cut sound by the round trip stays", 256,
          { { end - 200, on (66) }, { end + 300, off (66) } },
          { { end - 200, on (66) }, { end - 1, off (66) } } },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (2);
        f.engine.setLatencySamples (c.latency);
        auto& take = f.track (0);
        // The reference's playhead starts two blocks before its end, so it wraps at block 2 and
        // the take starts there.
        setLoop (f.track (1), LoopEngine::Playing, referenceLength, referenceLength - 2 * block);
        take.tapRequest = true;

        juce::AudioBuffer<float> in (2, block), out (2, block);
        in.clear();

        for (int b = 0; b < 50; ++b)
        {
            if (b == 46)
                take.tapRequest = true;

            juce::MidiBuffer hostMidi;

            for (const auto& event : c.played)
                if ((event.time + 2 * block) / block == b)
                    hostMidi.addEvent (event.message, (event.time + 2 * block) % block);

            out.clear();
            const juce::ScopedLock sl (f.engine.lock);
            f.engine.applyRequests();
            f.engine.process (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2, block, nullptr);
            // Each block's host MIDI is recorded after process has moved the take on.
            f.engine.recordBlockMidi (hostMidi);
        }

        ASSERT_EQ (take.state.load(), (int) LoopEngine::Playing) << c.name;
        // Closed four blocks late at block 46, the take is cut back to 40 blocks, two reference
        // loops.
        ASSERT_EQ (take.lengthSamples.load(), trimmedLength) << c.name;

        std::vector<Event> expected;

        for (const auto& event : c.kept)
            expected.push_back (eventOf (event.message, event.time));

        EXPECT_EQ (recordedEvents (take), expected) << c.name;

        // One pass of the loop plays every event that was kept.
        juce::MidiBuffer onePass;
        take.playhead = 0;
        // One pass from playhead 0 over all 20480 samples, with no channel override.
        LoopEngine::renderTrackMidi (take, 0, trimmedLength, trimmedLength, 0, onePass);
        EXPECT_EQ (onePass.getNumEvents(), (int) expected.size()) << c.name;
    }
}

//==============================================================================
TEST (TrackMidiRendering, ASpanThatWrapsPlaysTheLoopEndThenItsStart)
{
    MidiEngine f (1);
    auto& track = f.track (0);
    setLoop (track, LoopEngine::Playing, 1000, 800);

    // Events at and after 1000 lie past the loop length. 311 and 312 sit on either side of the
    // span's last sample.
    for (auto t : { 0, 100, 311, 312, 500, 799, 800, 900, 999, 1000, 1005 })
        addStoredEvent (track, marker (t), t);

    juce::MidiBuffer out;
    // Renders 512 samples from the track's playhead of 800 into offsets 0 to 511 of out. The loop
    // is 1000 long and there is no channel override.
    LoopEngine::renderTrackMidi (track, 0, 512, 1000, 0, out);

    // 800 ... 999 at offsets 0 ... 199; 0 ... 311 at 200 ... 511; nothing at or past the loop length.
    EXPECT_EQ (bufferEvents (out),
               (std::vector<Event> { eventOf (marker (800), 0), eventOf (marker (900), 100), eventOf (marker (999), 199),
                                     eventOf (marker (0), 200), eventOf (marker (100), 300), eventOf (marker (311), 511) }));
}

TEST (TrackMidiRendering, SpansWithinTheLoopAndMidBlockStarts)
{
    struct Case { const char* name; int playhead, blockOffset, numSamples, loopLength; std::vector<std::pair<int, int>> expected; };
    // Each pair is a stored time and the offset it should play at; from block sample 300, time t
    // plays at 300 + t, so 211 lands at 511 and 212 misses. The loop of 100 from playhead 50 over
    // 250 samples plays 60 at 10, wraps at 50 (0 at 50, 60 at 110), then wraps at 150 (0 at 150,
    // 60 at 210).
    const Case cases[] {
        { "start at block sample 300", 0, 300, 212, 1000, { { 0, 300 }, { 60, 360 }, { 100, 400 }, { 150, 450 }, { 211, 511 } } },
        { "inside the loop",           100, 0, 400, 1000, { { 100, 0 }, { 150, 50 }, { 211, 111 }, { 212, 112 }, { 311, 211 } } },
        { "ends exactly at the loop end", 600, 0, 400, 1000, { { 800, 200 }, { 999, 399 } } },
        // A loop shorter than the span plays as often as it fits, never past its length.
        { "loop shorter than the span", 50, 0, 250, 100, { { 60, 10 }, { 0, 50 }, { 60, 110 }, { 0, 150 }, { 60, 210 } } },
        { "no loop length",            0, 0, 512, 0, {} },
        { "no samples",                0, 0, 0, 1000, {} },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (1);
        auto& track = f.track (0);
        setLoop (track, LoopEngine::Playing, c.loopLength, c.playhead);

        for (auto t : { 0, 60, 100, 150, 211, 212, 311, 800, 999 })
            addStoredEvent (track, marker (t), t);

        juce::MidiBuffer out;
        LoopEngine::renderTrackMidi (track, c.blockOffset, c.numSamples, c.loopLength, 0, out);

        std::vector<Event> expected;
        for (auto [t, offset] : c.expected)
            expected.push_back (eventOf (marker (t), offset));

        EXPECT_EQ (bufferEvents (out), expected) << c.name;
    }
}

TEST (TrackMidiRendering, TheChannelOverrideMovesChannelMessagesOnly)
{
    std::vector<juce::uint8> sysexData { 9, 8, 7 };
    struct Case { std::vector<int> stored; int override; std::vector<int> played; };
    // An override from 1 to 16 sets the channel of channel messages: pitch bend 0xe5 with 16 gives
    // 0xef, and a controller already on channel 1 keeps 0xb0. Clock and sysex are untouched. An
    // override of 0, 17 or -3 leaves every message as it is.
    const Case cases[] {
        { { 0x90, 60, 100 }, 10, { 0x99, 60, 100 } },
        { { 0x83, 60, 0 },   10, { 0x89, 60, 0 } },
        { { 0xb0, 7, 90 },    1, { 0xb0, 7, 90 } },
        { { 0xe5, 0, 64 },   16, { 0xef, 0, 64 } },
        { { 0xc2, 5 },        4, { 0xc3, 5 } },
        { { 0xf8 },          10, { 0xf8 } },
        { { 0xf0, 9, 8, 7, 0xf7 }, 10, { 0xf0, 9, 8, 7, 0xf7 } },
        { { 0x90, 60, 100 },  0, { 0x90, 60, 100 } },
        { { 0x90, 60, 100 }, 17, { 0x90, 60, 100 } },
        { { 0x90, 60, 100 }, -3, { 0x90, 60, 100 } },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (1);
        auto& track = f.track (0);
        setLoop (track, LoopEngine::Playing, 1000, 0);

        std::vector<juce::uint8> raw (c.stored.begin(), c.stored.end());
        addStoredEvent (track, juce::MidiMessage (raw.data(), (int) raw.size()), 10);

        juce::MidiBuffer out;
        // The stored event sits at 10, so with playhead 0 it plays at offset 10.
        LoopEngine::renderTrackMidi (track, 0, 100, 1000, c.override, out);

        EXPECT_EQ (bufferEvents (out), (std::vector<Event> { { 10, c.played } })) << "override " << c.override;
        EXPECT_EQ (recordedEvents (track), (std::vector<Event> { { 10, c.stored } })) << "the stored event never changes";
    }
}

//==============================================================================
TEST (TrackMidiEmit, ThePlugInSendsEveryPlayingTrackToTheHostWithItsOverride)
{
    MidiEngine f (1);
    auto& track = f.track (0);
    setLoop (track, LoopEngine::Playing, 1000, 0);
    // The track has a device, yet with a host buffer given the block still goes to the host.
    setMidiOutDevice (track, "some-device");
    track.midiOutChannel = 10;
    addStoredEvent (track, noteOn60, 5);

    juce::MidiBuffer host;
    host.addEvent (juce::MidiMessage::midiClock(), 0);

    const juce::ScopedLock sl (f.engine.lock);
    // The span starts at block sample 300 and runs 212 samples. The note at loop time 5 lands at
    // 305, moved to channel 10 (0x99), and the clock already in the buffer stays.
    f.engine.emitTrackMidi (track, 300, 212, 1000, &host);

    EXPECT_EQ (bufferEvents (host), (std::vector<Event> { { 0, { 0xf8 } }, { 305, { 0x99, 60, 100 } } }));

    host.clear();
    // A loop length of 0, then a span of 0 samples: neither adds anything.
    f.engine.emitTrackMidi (track, 0, 512, 0, &host);
    f.engine.emitTrackMidi (track, 0, 0, 1000, &host);
    EXPECT_TRUE (host.isEmpty());
}

TEST (TrackMidiEmit, StandAloneQueuesTheBlockForTheTracksOutputWithItsTimeAndRate)
{
    MidiEngine f (2);
    auto log = std::make_shared<RecordingMidiSink::Log>();
    // Every sink the opener makes writes into this one log, so a block sent to any output shows up
    // here.
    f.engine.midiOutputOpener = [log] (const juce::String&) { return std::make_unique<RecordingMidiSink> (log); };
    ASSERT_NE (f.engine.getOrOpenMidiOutput ("synth"), nullptr);

    auto& track = f.track (0);
    setLoop (track, LoopEngine::Playing, 1000, 0);
    setMidiOutDevice (track, "synth");
    addStoredEvent (track, noteOn60, 5);
    addStoredEvent (track, juce::MidiMessage::noteOff (1, 60), 100);

    // A track without an output, and one whose output was never opened, send nothing.
    setLoop (f.track (1), LoopEngine::Playing, 1000, 0);
    addStoredEvent (f.track (1), noteOn60, 5);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    {
        const juce::ScopedLock sl (f.engine.lock);
        // Without a host buffer, the span is queued to the track's output. It starts at block
        // sample 20, so the notes at 5 and 100 go out at 25 and 120.
        f.engine.emitTrackMidi (track, 20, 200, 1000, nullptr);
        f.engine.emitTrackMidi (f.track (1), 0, 200, 1000, nullptr);
        // If emitting opened this device, its sink would write to the same log and a second block
        // would appear.
        setMidiOutDevice (f.track (1), "never-opened");
        f.engine.emitTrackMidi (f.track (1), 0, 200, 1000, nullptr);
    }
    const auto after = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (log->waitForBlocks (1, 2000));
    // A short wait lets any stray second block arrive before the blocks are counted.
    juce::Thread::sleep (50);
    const auto sent = log->getBlocks();
    ASSERT_EQ (sent.size(), 1u);
    // The block's start time is taken during the call, between the two clock readings.
    EXPECT_GE (sent[0].startMs, before);
    EXPECT_LE (sent[0].startMs, after);
    EXPECT_EQ (sent[0].sampleRate, kRate);
    ASSERT_EQ (sent[0].events.size(), 2u);
    EXPECT_EQ (eventOf (sent[0].events[0], (int) sent[0].events[0].getTimeStamp()), eventOf (noteOn60, 25));
    EXPECT_EQ (eventOf (sent[0].events[1], (int) sent[0].events[1].getTimeStamp()),
               eventOf (juce::MidiMessage::noteOff (1, 60), 120));
}

//==============================================================================
namespace
{
    enum class Silencing { stop, mute, clear, remove };

    const char* nameOf (Silencing s)
    {
        switch (s)
        {
            case Silencing::stop:   return "stopped";
            case Silencing::mute:   return "muted";
            case Silencing::clear:  return "cleared";
            case Silencing::remove: return "removed";
        }

        return "";
    }

    /** What the state machine, the interface or the track list does to the last track. */
    void silenceLastTrack (LoopEngine& engine, Silencing how)
    {
        // Always the last track, so removeLastTrack takes the one holding the note.
        auto& track = engine.getTrack (engine.getNumTracks() - 1);

        switch (how)
        {
            case Silencing::stop:   track.state = LoopEngine::Stopped; break;
            case Silencing::mute:   track.muted = true; break;
            case Silencing::clear:  engine.clearAll(); break;
            case Silencing::remove: engine.removeLastTrack(); break;
        }
    }

    /** The last of two tracks plays a loop whose note 60 (moved to channel 10) starts in the
        first block and ends only at sample 900.
    */
    void startHangingNote (MidiEngine& f)
    {
        auto& track = f.track (1);
        // The note-on at 10 and the controller at 20 fall in the first 512 samples. The note-off
        // at 900 does not, so the note is left sounding.
        setLoop (track, LoopEngine::Playing, 1000, 0);
        track.midiOutChannel = 10;
        addStoredEvent (track, noteOn60, 10);
        addStoredEvent (track, juce::MidiMessage::controllerEvent (1, 7, 100), 20);
        addStoredEvent (track, juce::MidiMessage::noteOff (1, 60), 900);
    }
}

TEST (TrackMidiHangingNotes, TheHostGetsTheNoteOffsOfATrackThatStopsIsMutedClearedOrRemoved)
{
    for (auto how : { Silencing::stop, Silencing::mute, Silencing::clear, Silencing::remove })
    {
        MidiEngine f (2);
        startHangingNote (f);

        juce::MidiBuffer host;
        {
            const juce::ScopedLock sl (f.engine.lock);
            // The first block sends the note-on and the controller, leaving note 60 sounding on
            // channel 10.
            f.engine.emitTrackMidi (f.track (1), 0, 512, 1000, &host);
            ASSERT_EQ (host.getNumEvents(), 2);

            host.clear();
            f.engine.releaseSilencedTrackNotes (&host);
            EXPECT_TRUE (host.isEmpty()) << "a playing track keeps its notes";
        }

        // Clearing and removing are structural changes, made without the engine lock held.
        silenceLastTrack (f.engine, how);

        const juce::ScopedLock sl (f.engine.lock);
        // The silenced track's note is ended at offset 0 on channel 10 (0x89); the controller
        // needs no ending.
        f.engine.releaseSilencedTrackNotes (&host);
        EXPECT_EQ (bufferEvents (host), (std::vector<Event> { { 0, { 0x89, 60, 0 } } })) << nameOf (how);

        host.clear();
        // A note is forgotten once it is ended, so a second call sends nothing.
        f.engine.releaseSilencedTrackNotes (&host);
        EXPECT_TRUE (host.isEmpty()) << nameOf (how) << ": each note is ended once";
    }
}

TEST (TrackMidiHangingNotes, TheDeviceGetsTheNoteOffsOfATrackThatStopsIsMutedClearedOrRemoved)
{
    for (auto how : { Silencing::stop, Silencing::mute, Silencing::clear, Silencing::remove })
    {
        MidiEngine f (2);
        auto log = std::make_shared<RecordingMidiSink::Log>();
        f.engine.midiOutputOpener = [log] (const juce::String&) { return std::make_unique<RecordingMidiSink> (log); };
        f.engine.getOrOpenMidiOutput ("synth");
        startHangingNote (f);
        setMidiOutDevice (f.track (1), "synth");

        {
            const juce::ScopedLock sl (f.engine.lock);
            f.engine.emitTrackMidi (f.track (1), 0, 512, 1000, nullptr);
        }

        // Waiting for the note-on's block before silencing makes the release the second block.
        ASSERT_TRUE (log->waitForBlocks (1, 2000));

        silenceLastTrack (f.engine, how);

        {
            const juce::ScopedLock sl (f.engine.lock);
            f.engine.releaseSilencedTrackNotes (nullptr);
            // Two calls under one lock must produce only one release block.
            f.engine.releaseSilencedTrackNotes (nullptr);
        }

        ASSERT_TRUE (log->waitForBlocks (2, 2000)) << nameOf (how);
        juce::Thread::sleep (50);
        const auto sent = log->getBlocks();
        ASSERT_EQ (sent.size(), 2u) << nameOf (how) << ": each note is ended once";
        ASSERT_EQ (sent[1].events.size(), 1u);
        // The release reaches the device as one note-off on channel 10 at time 0.
        EXPECT_EQ (eventOf (sent[1].events[0], 0), (Event { 0, { 0x89, 60, 0 } })) << nameOf (how);
    }
}

TEST (TrackMidiHangingNotes, NotesEndedInTheLoopStayEnded)
{
    MidiEngine f (1);
    auto& track = f.track (0);
    setLoop (track, LoopEngine::Playing, 1000, 0);
    addStoredEvent (track, noteOn60, 10);
    // The velocity-0 note-on ends note 60 and the note-off ends 62, leaving only note 64 on
    // channel 2 sounding.
    addStoredEvent (track, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 20);
    addStoredEvent (track, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 30);
    addStoredEvent (track, juce::MidiMessage::noteOff (1, 62), 40);
    addStoredEvent (track, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 50);

    juce::MidiBuffer host;
    const juce::ScopedLock sl (f.engine.lock);
    f.engine.emitTrackMidi (track, 0, 512, 1000, &host);

    host.clear();
    track.state = LoopEngine::Stopped;
    f.engine.releaseSilencedTrackNotes (&host);
    // With no override, the release keeps the note's own channel: 0x81 for channel 2.
    EXPECT_EQ (bufferEvents (host), (std::vector<Event> { { 0, { 0x81, 64, 0 } } }));
}

TEST (TrackMidiHangingNotes, AnOverrideChangedWhileANoteSoundsEndsItWhereItStarted)
{
    // The note-on goes out on one channel; the window then moves the track's output channel
    // before the note-off comes round. The note-off must follow its note-on, not the new
    // channel, or the note hangs on the old one.
    struct Case { const char* name; int overrideAtNoteOn, overrideAtNoteOff, noteOnStatus, noteOffStatus; };
    // An override n puts n − 1 in the low nibble: override 5 gives 0x94 and 0x84, and none keeps
    // channel 1, giving 0x90 and 0x80.
    const Case cases[] = {
        { "override 5 to 7",     5, 7, 0x94, 0x84 },
        { "override 5 to none",  5, 0, 0x94, 0x84 },
        { "none to override 9",  0, 9, 0x90, 0x80 },
        { "unchanged override",  3, 3, 0x92, 0x82 },
    };

    for (const auto& c : cases)
    {
        MidiEngine f (1);
        auto& track = f.track (0);
        setLoop (track, LoopEngine::Playing, 1000, 0);
        addStoredEvent (track, noteOn60, 100);
        addStoredEvent (track, juce::MidiMessage::noteOff (1, 60), 600);
        addStoredEvent (track, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 700);

        juce::MidiBuffer host;
        const juce::ScopedLock sl (f.engine.lock);
        track.midiOutChannel = c.overrideAtNoteOn;
        f.engine.emitTrackMidi (track, 0, 512, 1000, &host);

        track.midiOutChannel = c.overrideAtNoteOff;
        // The rest of the loop, 488 samples from 512, carries the note-off at 600 and the new note
        // at 700.
        track.playhead = 512;
        f.engine.emitTrackMidi (track, 512, 488, 1000, &host);

        // Status of the second note: override 0 gives 0x90, and override 7 gives 0x96.
        const auto newChannelNoteOn = 0x90 | juce::jmax (0, c.overrideAtNoteOff - 1);
        EXPECT_EQ (bufferEvents (host), (std::vector<Event> { { 100, { c.noteOnStatus, 60, 100 } },
                                                             { 600, { c.noteOffStatus, 60, 0 } },
                                                             { 700, { newChannelNoteOn, 62, 80 } } })) << c.name;

        // Only the second note sounds, and stopping the track ends it on its own channel.
        host.clear();
        track.state = LoopEngine::Stopped;
        f.engine.releaseSilencedTrackNotes (&host);
        // Masking with 0x8f turns a note-on status into a note-off on the same channel, for
        // example 0x96 into 0x86.
        EXPECT_EQ (bufferEvents (host), (std::vector<Event> { { 0, { newChannelNoteOn & 0x8f, 62, 0 } } })) << c.name;
    }
}

TEST (TrackMidiHangingNotes, AnOutputChangedWhileNotesSoundEndsThemOnTheOldOutput)
{
    MidiEngine f (1);
    std::map<juce::String, std::shared_ptr<RecordingMidiSink::Log>> logs {
        { "synth-A", std::make_shared<RecordingMidiSink::Log>() },
        { "synth-B", std::make_shared<RecordingMidiSink::Log>() } };

    // Each output gets its own log, so what reaches synth-A and what reaches synth-B can be told
    // apart.
    f.engine.midiOutputOpener = [&logs] (const juce::String& id) { return std::make_unique<RecordingMidiSink> (logs.at (id)); };
    f.engine.getOrOpenMidiOutput ("synth-A");
    f.engine.getOrOpenMidiOutput ("synth-B");

    auto& track = f.track (0);
    setLoop (track, LoopEngine::Playing, 1000, 0);
    addStoredEvent (track, noteOn60, 10);
    addStoredEvent (track, juce::MidiMessage::noteOff (1, 60), 900);
    addStoredEvent (track, juce::MidiMessage::controllerEvent (1, 1, 5), 950);
    setMidiOutDevice (track, "synth-A");

    {
        const juce::ScopedLock sl (f.engine.lock);
        f.engine.emitTrackMidi (track, 0, 512, 1000, nullptr);
        // The output moves while note 60, started at 10, still sounds on synth-A.
        setMidiOutDevice (track, "synth-B");
        track.playhead = 512;
        // The next span, from playhead 512 for 488 samples, plays the note-off at 900 and the
        // controller at 950.
        f.engine.emitTrackMidi (track, 0, 488, 1000, nullptr);
    }

    ASSERT_TRUE (logs["synth-A"]->waitForBlocks (2, 2000));
    ASSERT_TRUE (logs["synth-B"]->waitForBlocks (1, 2000));

    const auto a = logs["synth-A"]->getBlocks();
    ASSERT_EQ (a[1].events.size(), 1u);
    // synth-A's second block ends the note it was playing, on channel 1 since there is no
    // override.
    EXPECT_EQ (eventOf (a[1].events[0], 0), (Event { 0, { 0x80, 60, 0 } }));

    const auto b = logs["synth-B"]->getBlocks();
    ASSERT_EQ (b[0].events.size(), 2u) << "the new output plays on from where the loop is";
    EXPECT_TRUE (b[0].events[0].isNoteOff());
}

//==============================================================================
TEST (TrackMidiRealTime, AHostNoteThatStartsAnArmedTrackAfterPadHitsAllocatesNothing)
{
    MidiEngine f (1);
    auto& take = f.track (0);
    take.state = LoopEngine::Armed;

    // Four pad hits made while the track is armed are held until it starts.
    for (int pad = 0; pad < 4; ++pad)
        f.engine.triggerPad (pad, 0.8f);

    juce::AudioBuffer<float> in (2, 512), out (2, 512);
    in.clear();
    out.clear();

    {
        // The processor's block: the host's note first, then the block it starts.
        const juce::ScopedLock sl (f.engine.lock);
        // The count covers the note start, the request and one processed block.
        const ScopedAllocationCount count;

        f.engine.startArmedTracksOnNote (noteOn60, {});
        f.engine.applyRequests();
        f.engine.process (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2, 512, nullptr);

        EXPECT_EQ (count.getNumAllocations(), 0u);
    }

    ASSERT_EQ (take.state.load(), (int) LoopEngine::Recording);

    // The note at the take's start, then the hits that sound in its first block.
    std::vector<Event> expected { eventOf (noteOn60, 0) };
    const auto noteLength = (int) (kRate * 0.07);

    for (int pad = 0; pad < 4; ++pad)
        expected.push_back ({ 0, { 0x99, f.engine.drums.padMidiNote (pad), 102 } });

    for (int pad = 0; pad < 4; ++pad)
        expected.push_back ({ noteLength, { 0x89, f.engine.drums.padMidiNote (pad), 0 } });

    EXPECT_EQ (recordedEvents (take), expected);
}

//==============================================================================
TEST (TrackMidiRealTime, RenderingAndEmittingAllocateNothingOncePrepared)
{
    MidiEngine f (2);
    auto log = std::make_shared<RecordingMidiSink::Log>();
    f.engine.midiOutputOpener = [log] (const juce::String&) { return std::make_unique<RecordingMidiSink> (log); };
    f.engine.getOrOpenMidiOutput ("synth");

    for (int i = 0; i < 2; ++i)
    {
        // Each track plays a 4800-sample loop with a note every 40 samples, 120 in all, each ended
        // 30 samples later. Track 1 is moved to channel 10.
        setLoop (f.track (i), LoopEngine::Playing, 4800, 0);
        f.track (i).midiOutChannel = i == 0 ? 0 : 10;

        for (int t = 0; t < 4800; t += 40)
        {
            // Notes cycle through 48 numbers from 36, so the same note recurs every 1920 samples.
            addStoredEvent (f.track (i), juce::MidiMessage::noteOn (1, 36 + (t / 40) % 48, (juce::uint8) 100), t);
            addStoredEvent (f.track (i), juce::MidiMessage::noteOff (1, 36 + (t / 40) % 48), t + 30);
        }
    }

    setMidiOutDevice (f.track (1), "synth");

    juce::MidiBuffer host, rendered;
    // Reserving 8192 bytes in each buffer up front means adding events in the counted scope needs
    // no growth.
    host.ensureSize (8192);
    rendered.ensureSize (8192);

    const juce::ScopedLock sl (f.engine.lock);

    for (int block = 0; block < 200; ++block)
    {
        // Half-way through the first track is muted: its sounding notes are ended.
        if (block == 100)
            f.track (0).muted = true;

        // Counts allocations and frees for one block's render, release and emits.
        ScopedAllocationCount count;

        host.clear();
        rendered.clear();
        LoopEngine::renderTrackMidi (f.track (0), 0, 512, 4800, 0, rendered);
        f.engine.releaseSilencedTrackNotes (&host);

        // A muted track is no longer emitted; releaseSilencedTrackNotes alone ends what it left
        // sounding.
        if (! f.track (0).muted.load())
            f.engine.emitTrackMidi (f.track (0), 0, 512, 4800, &host);

        f.engine.emitTrackMidi (f.track (1), 0, 512, 4800, nullptr);

        for (int i = 0; i < 2; ++i)
            f.track (i).playhead = (f.track (i).playhead + 512) % 4800;

        EXPECT_EQ (count.getNumAllocations(), 0u) << "block " << block;
        EXPECT_EQ (count.getNumFrees(), 0u) << "block " << block;
        // Every block of the loop holds events, so each render has work to do.
        ASSERT_FALSE (rendered.isEmpty());
    }

    // After the mute and release, the first track keeps no sounding notes.
    EXPECT_TRUE (f.track (0).soundingNotes.isEmpty());
    // Track 1's queued blocks reach its output's sink.
    EXPECT_TRUE (log->waitForBlocks (1, 2000));
}
