#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include "engine/DrumEngine.h"
#include "engine/LoopQuantiser.h"
#include "engine/SoundingNotes.h"
#include "project/ProjectRecords.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class ControlRegistry;
class MidiOutputSink;

//==============================================================================
/** What applying a project did with each track entry it took (entries for track slots beyond
    the project's count are left out): whether the track got its loop, and why its audio or
    MIDI could not be read. The caller reports these in its own words.
*/
struct ProjectLoadReport
{
    struct Track
    {
        int index = -1;
        bool loaded = false;        ///< the track holds the loop: its audio, or a silent stand-in
        juce::String audioError;    ///< why the audio was not read; empty when it was
        int silentSamples = 0;      ///< the length of the silent stand-in made instead, if any
        juce::String midiError;     ///< why the MIDI was not read; empty when it was or there was none
    };

    std::vector<Track> tracks;      ///< in the project's order

    /** How many tracks got their loop. */
    int getNumLoaded() const;
};

//==============================================================================
/** The looper: an ordered list of tracks that play in one common cycle, the drum engine,
    the MIDI outputs with their sender thread, the host transport and the requests that
    apply to all tracks.

    The audio thread and the user interface talk only through the atomics of the engine and
    its tracks: every store is a sequentially consistent exchange or store, loads are plain.
    Requests are flags consumed by exchange; events are one-slot mailboxes emptied by
    exchange with 0. Loop memory is allocated on the message thread only.

    Locks, in the only order in which they nest: structureLock -> lock -> trackListLock -> a
    track's deviceLock or midiLock; lock -> midiOutputLock.
*/
class LoopEngine : public juce::MidiInputCallback
{
public:
    //==============================================================================
    enum TrackState
    {
        Empty = 0,
        Armed = 1,
        Recording = 2,
        Overdub = 3,
        Playing = 4,
        Stopped = 5
    };

    enum TrackEvent
    {
        NoTrackEvent = 0,
        ArmedWaiting = 1,
        RecordingStarted = 2,
        PressIgnored = 3,
        CloseQueued = 4,
        LateCloseTrimmed = 5,
        PlaybackStarted = 6,
        MaxLengthReached = 7,
        OverdubStarted = 8,
        OverdubStopped = 9,
        PlaybackStopped = 10,
        Cleared = 11
    };

    enum EngineEvent
    {
        NoEngineEvent = 0,
        AllTracksCleared = 11
    };

    struct MidiOutputChannel;

    /** The age at which the pad hits waiting in an armed track's padLeadIn are past: they
        sounded in an earlier block without starting it.
    */
    static constexpr int kPadLeadInStale = 2;

    //==============================================================================
    /** One loop track. Heap-allocated, owned by the engine, never copied. */
    struct Track
    {
        juce::AudioBuffer<float> loopBuffer;
        juce::AudioBuffer<float> overdubLayer;
        std::atomic<bool> layerBypassed { false };
        std::atomic<bool> undoRequest { false };
        std::atomic<bool> layerHasContent { false };
        std::atomic<bool> tapRequest { false };
        std::atomic<bool> stopRequest { false };
        std::atomic<bool> clearRequest { false };
        std::atomic<int> state { Empty };
        std::atomic<int> lengthSamples { 0 };
        std::atomic<int> eventCode { 0 };
        std::atomic<int> recordPosition { 0 };
        std::atomic<int> playhead { 0 };
        std::atomic<int> inputSource { -1 };
        std::atomic<bool> closePending { false };
        std::atomic<int> closeTargetLength { 0 };
        std::atomic<bool> playPending { false };
        std::atomic<bool> startNow { false };
        std::atomic<int> recordLatencyOffset { 0 };
        std::atomic<bool> growRequest { false };
        std::atomic<bool> stopAfterClose { false };
        std::atomic<float> gain { 1.0f };
        std::atomic<bool> muted { false };
        std::atomic<float> outputPeak { 0.0f };
        std::atomic<float> inputPeak { 0.0f };
        juce::String midiInDeviceId;
        std::atomic<int> midiInChannel { 0 };
        juce::String midiOutDeviceId;
        std::atomic<int> midiOutChannel { 0 };
        juce::CriticalSection deviceLock;
        juce::MidiMessageSequence midiEvents;
        juce::MidiMessageSequence retiredMidiEvents;
        juce::CriticalSection midiLock;
        std::atomic<int> beats { 0 };

        /** The take the track holds, from LoopEngine::newTakeId: replaced whenever the take is
            (cleared, loaded, or closed into a loop), so a buffer growth or an autosave that
            copies the old take outside the lock knows it is gone. Unique for the engine's
            life, so a track removed and added again never gets an id back.
        */
        std::atomic<juce::int64> takeId { 0 };

        /** Counts the changes to the audible audio of the take that keep its id: overdub
            passes, an undo or redo of the layer, its commit, a move into other buffers. A
            copy of the take is the take as it sounds while both this and takeId are as they
            were when the copy was taken.
        */
        std::atomic<juce::uint32> audioEdits { 0 };

        /** The notes this track's MIDI started and has not ended, and where they went: the
            output channel they were queued on (owned by midiOutputs), or null for the host.
            Ended when the track stops, is muted, cleared or removed. Audio thread, lock held.
        */
        SoundingNotes soundingNotes;
        MidiOutputChannel* soundingNotesOutput = nullptr;

        /** The channels this track's note-ons went out on, so their note-offs follow them.
            Audio thread, lock held.
        */
        RenderedNoteChannels renderedNoteChannels;

        /** The take whose buffer growth last failed for want of memory (logged once per take).
            Touched only by growTrackBuffers.
        */
        juce::int64 failedGrowthTakeId = -1;

        /** Set when the current recording began on a reference boundary, so that its samples
            received so far are the reference's own phase when the loop closes.
        */
        std::atomic<bool> recordStartedOnBoundary { false };

        /** Where the host MIDI of the block just processed belongs in this track: events at
            block sample from or later go to position origin + sample (taken modulo loopLength
            when it is above 0, for an overdub). from < 0: the track took no MIDI in the block.
            startedByNote: the recording began with this block on a note, whose note-ons are
            already at the loop start. Audio thread only.
        */
        struct BlockMidiWindow
        {
            int from = -1, origin = 0, loopLength = 0;
            bool startedByNote = false;
        };

        BlockMidiWindow blockMidi;

        /** The pad hits played while this track was armed with no cycle to wait for, each as a
            note-on at 0 and its note-off 70 ms later: the sound of one of them may start the
            recording, which then begins with them. Written by the message thread (engine lock
            and midiLock held), swapped into midiEvents by the audio thread when the recording
            starts on a sound, so that the audio thread allocates nothing.
        */
        juce::MidiMessageSequence padLeadIn;

        /** The same hits behind a note-on at 0 that stands for a note that may start the track
            instead: that note is written over it and the whole swapped into midiEvents, so that
            the audio thread allocates nothing either. Same threads and locks as padLeadIn.
        */
        juce::MidiMessageSequence padLeadInAfterNote;

        /** Blocks processed since the hits in padLeadIn were played, counted on every block
            while the track stays armed (kPadLeadInStale and above: they start nothing any more),
            so that hits never pile up behind blocks that render no drums. A hit sounds in the
            first block after it was played; its onset may cross the threshold only in the next
            one.
        */
        std::atomic<int> padLeadInAge { kPadLeadInStale };
    };

    /** What a track holds, taken before its buffers are replaced: the samples of its loop (and
        layer) that carry content, and its values. The audio stays in the old buffers, which are
        read while the new ones are filled.
    */
    struct TrackSnapshot
    {
        int loopSamples = 0;
        bool layerHasContent = false, layerBypassed = false;
        int lengthSamples = 0, recordPosition = 0, playhead = 0, closeTargetLength = 0;
        int state = Empty, inputSource = -1;
        bool closePending = false;
        float gain = 1.0f;
        bool muted = false;
        juce::String midiInDeviceId;
        int midiInChannel = 0;
        juce::String midiOutDeviceId;
        int midiOutChannel = 0;
    };

    /** Drains the tracks' MIDI output queues to the opened devices. */
    class MidiSenderThread final : public juce::Thread
    {
    public:
        explicit MidiSenderThread (LoopEngine& ownerEngine);
        ~MidiSenderThread() override;
        void run() override;

    private:
        LoopEngine& engine;
        JUCE_DECLARE_NON_COPYABLE (MidiSenderThread)
    };

    //==============================================================================
    /** Creates an engine with no tracks and starts the MIDI sender thread. */
    LoopEngine();

    /** Stops the MIDI sender thread (at most 2000 ms) and closes the MIDI outputs. */
    ~LoopEngine() override;

    //==============================================================================
    /** Stores the rate, block size and output channel count, prepares the drums and sizes the
        drum buffers. Does not touch the loops: follow it with prepareLoopBuffers().
    */
    void prepare (double newSampleRate, int newBlockSize, int newNumChannels);

    /** Returns to the unprepared state (rate and block size 0). Loop buffers survive. */
    void release();

    /** Gives every track loop buffers for the current rate (30 s to start, 600 s at most).
        With preserveLoops, every loop keeps its samples, length, playhead and settings.
        The new buffers are allocated before the engine lock is taken. False (logged, and the
        old buffers kept) when memory runs out.
    */
    bool prepareLoopBuffers (bool preserveLoops);

    //==============================================================================
    /** Appends a track, with buffers once the loop buffers are prepared. False (logged, no
        track added) when memory runs out.
    */
    bool addTrack();

    /** Destroys the last track, but never the only one. */
    void removeLastTrack();

    /** Adds or removes tracks until there are max (1, n); stops adding when memory runs out. */
    void setTrackCount (int n);

    int getNumTracks() const noexcept { return (int) tracks.size(); }

    /** The track at an index within getNumTracks(); not bounds-checked. */
    Track& getTrack (int index) const noexcept { return *tracks[(size_t) index]; }

    /** Clears one track's loop, layer, MIDI and settings (not its routing or requests). */
    void resetTrack (Track& track);

    /** Clears every track. Each track gets fresh, silent buffers of the first capacity,
        allocated before the engine lock is taken, so the audio thread waits for no zeroing of
        long loops; when that memory cannot be had, the old buffers are zeroed instead.
    */
    void clearAll();

    //==============================================================================
    /** Housekeeping (either timer): doubles the buffers of every track whose recording asked
        for it. Skipped, leaving the requests for the next call, while a structural change runs
        on another thread. A growth that finds no memory is logged once per take.
    */
    void growTrackBuffers();

    /** Housekeeping (either timer): frees the MIDI events of cleared tracks (skipped while a
        structural change runs on another thread) and the drum sounds of replaced kits that no
        voice plays any more.
    */
    void freeRetiredMidiEvents();

    //==============================================================================
    void setControlRegistry (ControlRegistry* registry);
    ControlRegistry* getControlRegistry() const noexcept { return controlRegistry; }

    /** Sets the round-trip latency; the drum delay is that latency clamped to the delay line. */
    void setLatencySamples (int n);

    int getLatencySamples() const noexcept        { return latencySamples.load(); }
    int getBlockSize() const noexcept             { return blockSize.load(); }
    double getSampleRate() const noexcept         { return sampleRate.load(); }
    int getInitialLoopSamples() const noexcept    { return initialLoopSamples; }
    int getMaxLoopSamples() const noexcept        { return maxLoopSamples; }
    int getBeatsPerBar() const noexcept           { return beatsPerBar.load(); }
    int getNumChannels() const noexcept           { return numChannels.load(); }

    void setBeatsPerBar (int n);

    void requestPlayAll()   { playAllRequest.exchange (true); }
    void requestStopAll()   { stopAllRequest.exchange (true); }
    void requestClearAll()  { clearAllRequest.exchange (true); }

    /** Empties the engine's event mailbox, returning what was in it. */
    int takeEngineEvent()   { return engineEventCode.exchange (NoEngineEvent); }

    /** Publishes the host transport, but only when host sync is enabled. */
    void setHostTransport (bool valid, bool playing, double bpm, double ppq, int numerator, int denominator);

    /** The loop channel count: clamp (numChannels, 1, 2), or 2 before preparation. */
    int getLoopChannelCount() const noexcept;

    //==============================================================================
    /** Audio thread, start of every block: consumes the user interface's requests. */
    void applyRequests();

    /** Audio thread, lock held: renders one block. Renders the drums, then track by track
        measures the input, starts armed recordings and queued playback, records, plays the
        loops with gain and mute, overdubs, emits the tracks' MIDI (to midiOut, or to the output
        queues when it is null) and updates the meters. Outputs must be cleared by the caller;
        process adds to them. Null input channels are silent, null output channels skipped.
        Allocates nothing.
    */
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples, juce::MidiBuffer* midiOut);

    /** Audio thread, lock held, after process: records the block's host MIDI (sample positions
        within that block) into the tracks that recorded or overdubbed at each event's sample,
        so a recording that began inside the block keeps what came from its start on.
        Unfiltered; allocates for the events it stores.
    */
    void recordBlockMidi (const juce::MidiBuffer& hostMidi);

    //==============================================================================
    // Block processing steps (audio thread, engine lock held)

    /** Records block samples start ... end - 1 of the track's input plus the delayed drums,
        dropping the first recordLatencyOffset samples of the take and stopping at the buffer's
        capacity; asks for growth at four fifths of it and closes the loop when the maximum or
        a queued length is reached.
    */
    void recordInput (Track& track, const float* const* inputs, int numInputs, int start, int end);

    /** Overdubs one sample (block index sampleIndex) into the layer, latencySamples behind the
        playhead, keeping 0.95 of what was there and clamping to -1 ... 1. The per-sample
        definition of what process does in spans.
    */
    void writeOverdub (Track& track, const float* const* inputs, int numInputs, int sampleIndex);

    /** Delays this block's drums by effectiveLatencySamples into delayedDrumBuffer; a block
        longer than that buffer clears it.
    */
    void feedDrumDelay (int numSamples);

    /** The first block sample at which the track's inputs or the live drums reach 0.01, or -1. */
    int findInputOnset (Track& track, const float* const* inputs, int numInputs, int numSamples) const;

    /** The largest magnitude of the track's inputs in the block (drums excluded); 0 without inputs. */
    float measureInputPeak (Track& track, const float* const* inputs, int numInputs, int numSamples) const;

    /** Armed track, reference boundary at block sample start: records from there on, dropping
        the first latencySamples samples.
    */
    void startRecordingAtBoundary (Track& track, const float* const* inputs, int numInputs, int start, int numSamples);

    /** Armed track without a reference: records from block sample start (an onset or a note). */
    void startRecordingOnInput (Track& track, const float* const* inputs, int numInputs, int start, int numSamples);

    /** Stopped track with a queued start: plays from its loop start. */
    void startPendingPlayback (Track& track);

    /** Message thread, engine lock held: stages a pad hit (its note-on at 0, its note-off at
        its length) in every armed track that its sound may start: when no cycle is to be
        waited for. A track that a note starts in the next block takes it at once.
    */
    void leadInPadHit (const juce::MidiMessage& noteOn, const juce::MidiMessage& noteOff);

    /** Audio thread, lock held: a recording that a sound started begins with the pad hits
        waiting in its padLeadIn, unless they are past. Allocates nothing.
    */
    static void takePadLeadIn (Track& track);

    /** Audio thread: one more block went by while the track stayed armed. */
    static void agePadLeadIn (Track& track) noexcept;

    /** Sample i of the live drums, channel min (c, channels - 1); 0 outside the buffer. */
    float drumSample (int c, int i) const noexcept;

    /** Sample i of the delayed drums, channel min (c, channels - 1); 0 outside the buffer. */
    float delayedDrumSample (int c, int i) const noexcept;

    /** The samples of the take that went into the loop, 0 ... capacity. */
    static int usableRecorded (const Track& track, int capacity) noexcept;

    /** Overdub or Playing with a loop of at least one sample. */
    static bool isPlayingState (int state, int length) noexcept;

    /** True when some track plays a loop. */
    bool hasPlayingTrack() const noexcept;

    /** Meter ballistics: a level at or above the meter is taken at once, otherwise the meter
        falls to 0.85 of its value.
    */
    static void updatePeak (std::atomic<float>& meter, float level) noexcept;

    /** The tempo of the tagged loops in beats per minute, 0 when none is tagged. */
    double tempoBpm() const;

    //==============================================================================
    // Track state machine (audio thread, engine lock held, unless noted)

    /** One transition of a track: the new state and its event; clear resets the track first,
        resetPlayhead rewinds it. An invalid record means no change.
    */
    struct Transition
    {
        int state = Empty, eventCode = NoTrackEvent;
        bool clear = false, resetPlayhead = false, valid = false;
    };

    static Transition transitionForEmptyPress (bool arm);
    static Transition transitionForPlayingPress();
    static Transition transitionForOverdubPress();
    static Transition transitionForStoppedPress (bool startNow);
    static Transition transitionForStop (int state, bool hasLoop);

    /** Applies a transition record: reset, rewind, then state and event. */
    void applyTransition (Track& track, const Transition& transition);

    /** The stop rules for one track: close a recording (stopped after the close), stop a loop,
        or drop an armed or too-short recording.
    */
    void stopTrack (Track& track);

    /** stopTrack on every track. Any thread: takes the engine lock. */
    void stopAll();

    /** Starts every stopped loop at once. Takes the engine lock. */
    void playAllStopped();

    /** Closes a recording into a loop of length samples (1 ... buffer capacity), in phase with
        the reference, and reports eventCode (or stops with PlaybackStopped when a stop is
        waiting for the close). Returns the previous state.
    */
    int finishLoopClose (Track& track, int length, int eventCode);

    /** The display name of a state; "Unknown" for any other value. Any thread. */
    static juce::String trackStateName (int state);

    /** The index of the first track playing a loop (Overdub or Playing with a length), or -1. */
    int findReferenceTrack() const;

    /** The shortest recording that closes into a loop: 0.15 s, at least one sample. */
    int getMinLoopSamples() const;

    //==============================================================================
    // Reference, loop length quantise and tempo

    /** True while the host transport runs with a tempo and host sync is enabled. */
    bool isHostSyncActive() const;

    /** Samples: the host bar under host sync, else the reference track's length, else 0. */
    int referenceLength() const;

    /** Samples: the block start's position within the reference (0 ... length - 1), or 0. */
    int referencePosition() const;

    /** quantiseLength with this engine's minimum (0.15 s) and snap tolerance (0.25 s). */
    QuantisedLength quantiseLoopLength (int recorded, int reference) const;

    /** Message thread: samples per beat of the first tagged loop, 0 when none. */
    double samplesPerBeat() const;

    /** Message thread: gives an untagged loop the beat count of the tagged tempo. */
    void deriveTrackBeats (int index);

    /** Message thread: the track's length in bars of the tagged tempo, 0 when untagged. */
    double trackBars (int index) const;

    /** Message thread: the track's length in beats, 0 for an untagged or missing track. */
    int trackBeats (int index) const;

    /** Message thread: untags a track; the tempo goes when no tagged track remains. */
    void clearTrackBeats (int index);

    /** Message thread: tags a loop as bars x newBeatsPerBar beats and re-counts every other loop
        in that tempo. bars <= 0 or newBeatsPerBar < 1 untags it.
    */
    void tagTrackBars (int index, double bars, int newBeatsPerBar);

    //==============================================================================
    /** Records a MIDI message into every track that is recording or overdubbing, at the
        track's position plus sampleOffset (samples). With applyFilters, only tracks whose MIDI
        input device and channel match. Audio, MIDI input or message thread; allocates.
    */
    void recordMidiMessage (const juce::MidiMessage& message, bool applyFilters,
                            const juce::String& deviceId, int sampleOffset);

    /** A note-on with velocity above 0 starts the armed tracks that listen to it, unless a
        loop plays or the host bar drives the cycle. Audio, MIDI input or message thread.
    */
    void startArmedTracksOnNote (const juce::MidiMessage& message, const juce::String& deviceId);

    /** MIDI input thread: one incoming message, recorded and used to start armed tracks (the
        latter only with syncRecord on).
    */
    void handleMidiMessage (const juce::MidiMessage& message, bool applyFilters, const juce::String& deviceId,
                            const juce::String& deviceName, int sampleOffset);

    /** MIDI input thread: a device's message, filtered by the tracks' device and channel. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Audio thread: every event of a host block, unfiltered, at its sample position. */
    void handleHostMidi (const juce::MidiBuffer& buffer, const juce::String& deviceId);

    /** Message thread: sounds a drum pad (0 to 15, velocity 0 to 1) and records it into the
        recording tracks as a 70 ms note on channel 10. An armed track whose recording the
        hit's sound starts begins with that note. Waits for the audio block in progress.
    */
    void triggerPad (int pad, float velocity);

    /** Audio thread, lock held, when a late close has trimmed a take to length samples: the
        take's MIDI loses every event at or after length, and each note still sounding there
        gets its note-off at length - 1, the loop's last sample. Events before length stay
        where they are, also the notes whose sound (heard a round trip later) was cut. Frees
        the events it drops, and allocates only for note-offs beyond their number.
    */
    static void trimTakeMidi (Track& track, int length);

    /** Audio thread: adds the track's events for numSamples samples from its playhead to out,
        starting at blockOffset, wrapping at loopLength as often as the span needs. A
        channelOverride of 1 to 16 moves channel messages to that channel (0 keeps theirs).
    */
    static void renderTrackMidi (Track& track, int blockOffset, int numSamples, int loopLength,
                                 int channelOverride, juce::MidiBuffer& out);

    /** Audio thread, lock held: sends the track's span to hostOut (plug-in) or, when hostOut is
        null, to the queue of its MIDI output device. Allocates nothing once prepared.
    */
    void emitTrackMidi (Track& track, int blockOffset, int numSamples, int loopLength, juce::MidiBuffer* hostOut);

    /** Audio thread, lock held, once per block before the tracks play: ends, at sample 0 and
        on the route they were sent, the notes of every track that stopped, was muted or
        cleared, and of tracks removed since the last block.
    */
    void releaseSilencedTrackNotes (juce::MidiBuffer* hostOut);

    /** Message thread: the output for a device identifier, opened on first use. Null for an
        empty identifier or a device that failed to open (logged once, never retried). The
        output lives until the engine is destroyed.
    */
    MidiOutputSink* getOrOpenMidiOutput (const juce::String& deviceId);

    /** Engine destruction: stops and closes every MIDI output. */
    void closeMidiOutputs();

    /** Sender thread: drains every MIDI output queue and logs newly dropped blocks. */
    void flushMidiOutputs();

    /** Opens an output for getOrOpenMidiOutput; unset means the system's MIDI devices. */
    std::function<std::unique_ptr<MidiOutputSink> (const juce::String& deviceId)> midiOutputOpener;

    /** Room reserved by prepare() for one track's MIDI in one block. */
    static constexpr size_t kTrackMidiScratchBytes = 32768;

    //==============================================================================
    /** A value that changes whenever anything persistent changes; reads no audio. */
    juce::uint64 stateHash() const;

    /** stateHash() when the engine lock is free at once; false (hash untouched) while it is
        taken. For a caller that polls and must never hold up an audio block waiting for it.
    */
    bool tryStateHash (juce::uint64& hash) const;

    /** The engine's persistent content as a state blob; empty when there is nothing to save. */
    void saveState (juce::MemoryBlock& out);

    /** Restores a state blob; false leaves the engine untouched. */
    bool loadState (const void* data, int size);
    bool loadState (const juce::MemoryBlock& block) { return loadState (block.getData(), (int) block.getSize()); }

    /** The content of every track that holds a loop, with the audible audio (loop plus an
        unbypassed layer) and a copy of its MIDI. Message or host control thread.
    */
    ProjectContent makeProjectSnapshot();

    /** A snapshot without the audio, quick to take however long the loops are: every track
        that holds a loop with its settings and a copy of its MIDI (no audio), and for each of
        those tracks the take it holds, for copyTakeAudio.
    */
    struct ProjectOutline
    {
        ProjectContent content;
        std::vector<juce::int64> takeIds;   // one per entry of content.tracks
        std::vector<juce::uint32> audioEdits; // Track::audioEdits, one per entry of content.tracks
    };

    /** See ProjectOutline. Message or host control thread. */
    ProjectOutline makeProjectOutline();

    /** Copies numSamples of the audible loop of track index into dest, as copyTrackAudio
        does, while the track still holds the take with that id: false (dest then holds part of
        the copy) once the track was cleared, replaced, closed anew or removed. The structure
        lock is taken with the engine lock per chunk, so the message thread and the audio
        thread wait for one chunk at most. dest keeps its storage when it is large enough.
        Any thread but the audio thread, and never while holding structureLock or the engine
        lock.
    */
    bool copyTakeAudio (int index, juce::int64 takeId, int numSamples, juce::AudioBuffer<float>& dest);

    /** Copies numSamples of the track's audible loop (base plus unbypassed layer) into dest,
        which gets the loop's channels. dest is allocated and written once before any lock is
        taken; then the engine lock is taken per chunk of kAudioCopyChunkSamples, and a block
        waiting for it gets it before the next chunk, so the audio thread waits for one chunk
        at most.
        Message or host control thread, never while holding the engine lock.
    */
    void copyTrackAudio (Track& track, int numSamples, juce::AudioBuffer<float>& dest);

    /** Replaces the loop with a loaded project: stops and clears every track, sets the saved
        track count, loads each track's audio (or a silent loop of its saved length) and MIDI
        from folder, and leaves every track Stopped at playhead 0. Tracks whose audio or MIDI
        cannot be read are logged.

        Everything is read and allocated first, while the loop plays on; the prepared tracks
        are swapped in under one short hold of the engine lock. False, with the engine
        untouched and the reason in error when given, when the description is not ok, when
        the loop would need more memory than loopMemoryBudgetBytes, or when memory runs out.
    */
    bool applyProject (const ProjectDescription& description, const juce::File& folder,
                       juce::String* error = nullptr, struct ProjectLoadReport* report = nullptr);

    /** Bytes of loop memory (loop buffers, overdub layers and the audio read from files) that
        applying the project would allocate: an upper bound, read from the description and the
        sizes of the files it names, without reading any audio.
    */
    juce::int64 estimateProjectMemory (const ProjectDescription& description, const juce::File& folder) const;

    /** The most loop memory a restored state or an opened loop may allocate: half of the
        machine's memory, and never more than the audio of the largest state archive that is
        accepted needs (its 24-bit samples held as floats, with an overdub layer beside them).
    */
    static juce::int64 getDefaultLoopMemoryBudget();

    /** The budget applyProject holds restores to; getDefaultLoopMemoryBudget() unless changed. */
    std::atomic<juce::int64> loopMemoryBudgetBytes { getDefaultLoopMemoryBudget() };

    /** Reads an audio file into a track's loop (at most the maximum loop length, and at most
        lengthSamples when that is 1 or more); the track becomes Stopped. False, with the
        reader's text in error when given, when the file cannot be read.
    */
    bool loadTrackAudio (const juce::File& file, int index, int lengthSamples, int inputSource,
                         juce::String* error = nullptr);

    /** Gives a track a silent, Stopped loop of lengthSamples (capped at the maximum loop
        length). False for a length of 0 or less.
    */
    bool loadSilentTrack (int index, int lengthSamples, int inputSource);

    /** Deletes a folder with everything in it, ignoring failures. Any thread. */
    static void deleteFolderNoThrow (const juce::File& folder);

    /** Most samples copied under one hold of the engine lock while saving. One chunk of a
        stereo loop into memory written before took 0.4 to 0.9 ms at 262144 samples on a loaded
        machine, most of a 64-sample block at 48 kHz (1.33 ms); a quarter of that keeps a
        block's wait well inside it.
    */
    static constexpr int kAudioCopyChunkSamples = 65536;

    /** Chunks of loop audio copied so far by copyTrackAudio and copyTakeAudio, counted under
        the engine lock as each ends: what a waiting block sat through can be told from it.
    */
    std::atomic<juce::uint64> audioCopyChunks { 0 };

    //==============================================================================
    /** Holds the engine lock for one audio block. A block says that it asks for the lock
        until it holds it, and a copy of loop audio running on another thread lets it in before
        its next chunk: a block waits for one chunk at most, however long the copy.
        Audio thread; allocates nothing and waits for nothing but the engine lock.
    */
    class AudioBlockLock
    {
    public:
        explicit AudioBlockLock (LoopEngine& engineToLock) noexcept;
        ~AudioBlockLock() noexcept;

        /** How many chunk copies ended while this block waited for the lock. */
        int getCopyChunksWaitedFor() const noexcept     { return copyChunksWaitedFor; }

    private:
        LoopEngine& engine;
        int copyChunksWaitedFor = 0;

        JUCE_DECLARE_NON_COPYABLE (AudioBlockLock)
    };

    /** Audio blocks asking for the engine lock in an AudioBlockLock right now (from just
        before they try it until they hold it).
    */
    std::atomic<int> audioBlocksWaiting { 0 };

    /** The longest a copy waits between its chunks for a block that asks for the engine lock
        to get it: one block at the prepared rate and block size; 0 (no wait) while unprepared.
    */
    double getBlockWaitLimitMs() const noexcept;

    /** True when the calling thread holds the engine lock; false where that cannot be told. */
    bool isEngineLockHeldByCallingThread() const noexcept;

    /** Waits of a copy for a waiting block that ran out at getBlockWaitLimitMs() before the
        block got the lock.
    */
    mutable std::atomic<juce::uint64> copyWaitsGivenUp { 0 };

    /** A take id never handed out before in this engine's life. Any thread, audio included. */
    juce::int64 newTakeId() noexcept    { return lastTakeId.fetch_add (1) + 1; }

    //==============================================================================
    // Stand-alone audio device

    /** The thread that starts the device, while no callback runs: the round-trip latency
        becomes the buffer size plus the device's input and output latencies (negative values
        count as 0), then the engine is prepared for the device's rate, buffer size and active
        output channel count. Without a device the latency is 0 and the engine is prepared
        with zeros. Does not touch the loop buffers.
    */
    void deviceAboutToStart (juce::AudioIODevice* device);

    /** Blocks the stand-alone audio callback has handed to the engine (not counted while a
        latency measurement takes the blocks). Incremented under the engine lock.
    */
    std::atomic<juce::int64> processedBlocks { 0 };

    //==============================================================================
    /** Serialises everything that changes the track list or replaces a track's buffers
        (track counts, preparing loop buffers, restores, loading a loop, clearing all, growth,
        MIDI retirement) and what walks the tracks from outside the audio thread (saving, the
        tempo), whichever thread calls them. The outermost lock, held while memory is
        allocated and files are read; the audio thread never takes it, and nothing takes it
        while holding the engine lock: those operations must not be called under that lock.
    */
    juce::CriticalSection structureLock;

    juce::CriticalSection lock;
    juce::CriticalSection trackListLock;
    std::vector<std::unique_ptr<Track>> tracks;
    DrumEngine drums;
    juce::AudioBuffer<float> drumBuffer;
    juce::AudioBuffer<float> delayedDrumBuffer;
    juce::AudioBuffer<float> drumDelayLine;
    int drumDelayWritePos = 0;
    ControlRegistry* controlRegistry = nullptr;
    std::map<juce::String, std::shared_ptr<MidiOutputChannel>> midiOutputs;
    juce::CriticalSection midiOutputLock;
    MidiSenderThread midiSender { *this };
    juce::WaitableEvent midiSendEvent;

    /** The longest the MIDI sender waits for a signal before it drains the queues anyway
        (milliseconds, 100 by default): what bounds the delay of a block whose signal came while
        the sender was busy, and how often an idle sender wakes. A caller that must tell the
        drains a signal brings from the polled ones, to see that queued blocks are signalled,
        lengthens it; the sender takes the new value at its next wait. Any thread.
    */
    std::atomic<int> midiSenderPollMs { 100 };

    std::vector<std::shared_ptr<MidiOutputChannel>> flushList;
    std::atomic<int> reportedDroppedBlocks { 0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<juce::int64> changeCounter { 0 };
    std::atomic<bool> hostSyncEnabled { false };
    std::atomic<bool> hostPositionValid { false };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<double> hostPpqPosition { 0.0 };
    std::atomic<int> hostTimeSigNumerator { 4 };
    std::atomic<int> hostTimeSigDenominator { 4 };
    std::atomic<int> numChannels { 0 };
    std::atomic<int> latencySamples { 0 };
    std::atomic<int> effectiveLatencySamples { 0 };
    std::atomic<bool> syncRecord { true };
    std::atomic<bool> clearAllRequest { false };
    std::atomic<bool> stopAllRequest { false };
    std::atomic<bool> playAllRequest { false };
    std::atomic<int> engineEventCode { 0 };
    std::atomic<int> beatsPerBar { 0 };
    int maxLoopSamples = 0;
    int initialLoopSamples = 0;

    /** One track's MIDI for the current block, rendered on the audio thread. */
    juce::MidiBuffer trackMidiScratch;

    /** Host-bound notes of removed tracks, ended at the next block. */
    SoundingNotes removedTrackNotes;

private:
    //==============================================================================
    /** A loop buffer and its overdub layer of one shape, made (zeroed) off the audio thread. */
    struct LoopBuffers
    {
        static LoopBuffers make (int channels, int samples);

        /** Copies the first numSamples samples of audio into the loop, channel c from audio
            channel min (c, its channels - 1).
        */
        void copyIntoLoop (const juce::AudioBuffer<float>& audio, int numSamples);

        /** Exchanges these buffers with the track's: the track gets these, these get its old. */
        void swapWith (Track& track) noexcept;

        juce::AudioBuffer<float> loop, layer;
    };

    /** A track's loop as a restore prepares it, before it is swapped in. */
    struct PreparedTrackLoop;

    static TrackSnapshot snapshotTrack (Track& track);
    void restoreTrackSnapshot (Track& track, const TrackSnapshot& snapshot,
                               const juce::AudioBuffer<float>& oldLoop, const juce::AudioBuffer<float>& oldLayer);
    void resetTrackValues (Track& track);
    void growTrack (Track& track, int index);
    void reserveTrackSlots (size_t count, std::vector<std::unique_ptr<Track>>& larger);
    bool installLoop (Track& track, const juce::AudioBuffer<float>* audio, int count, int inputSource);

    /** Copies count samples from offset of the track's audible loop into dest. Engine lock held. */
    static void copyTrackAudioChunk (Track& track, int offset, int count, bool bypassed, juce::AudioBuffer<float>& dest);

    /** Gives dest channels x numSamples, keeping its storage when that is large enough, and
        writes every sample once, so that no page of it is first touched under the engine lock.
    */
    static void prepareCopyDestination (juce::AudioBuffer<float>& dest, int channels, int numSamples);

    /** Called by a copy between its chunks, before it takes the engine lock again: while an
        audio block waits for the lock, lets it have it first, waiting at most
        getBlockWaitLimitMs() (counted in copyWaitsGivenUp when that runs out), and not at all
        when the calling thread holds the engine lock.
    */
    void letWaitingBlockIn() const noexcept;

    /** stateHash()'s work, for a caller that holds the engine lock. */
    juce::uint64 stateHashUnderLock() const;

    void installPreparedLoop (Track& track, PreparedTrackLoop& prepared);
    bool prepareTrackLoop (const TrackDescription& description, const juce::File& folder,
                           double midiRate, PreparedTrackLoop& prepared, struct ProjectLoadReport& report);

    void pressTrack (Track& track);
    void closeRecording (Track& track);
    void commitOverdubLayer (Track& track);
    void stopAllTracks();

    void playTrack (Track& track, const float* const* inputs, int numInputs, float* const* outputs,
                    int numOutputs, int start, int numSamples, juce::MidiBuffer* midiOut);
    void overdubSpan (Track& track, const float* const* inputs, int numInputs, int blockStart,
                      int count, int playheadAtStart, int latency);

    bool trackListensTo (Track& track, const juce::MidiMessage& message, const juce::String& deviceId);
    void releaseSoundingNotes (Track& track, juce::MidiBuffer* hostOut);
    void releaseRemovedTrackNotes (Track& track);

    std::atomic<juce::int64> lastTakeId { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopEngine)
};
