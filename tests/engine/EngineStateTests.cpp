/*
 * Tests how LoopEngine saves and restores its state. The hash must move only with persistent
 * settings. Snapshots and take copies are read from loop buffers chunk by chunk without stalling
 * the audio thread, and state is restored from a blob or a loop folder. Failure paths must leave
 * the engine as it was. PreparedEngine gives each test a prepared engine with loop buffers, while
 * giveLoop and loopSample fill and predict loop audio by seed, so expectLoopAudio can check a
 * restored loop sample by sample. EngineFingerprint records an engine before a failed load, so the
 * test can show afterwards that nothing changed.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"
#include "project/AudioSidecar.h"
#include "project/LoopFolder.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/ProjectTestSupport.h"
#include "project/StateArchive.h"
#include "services/DevLog.h"
#include "support/AllocationCounter.h"
#include "support/LoopFixtures.h"
#include "support/RecordingMidiSink.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace LoopFixtures;

namespace
{
    // A LoopEngine prepared for the given rate and channel count with 512-sample blocks, with its
    // track count set and loop buffers made, in that order, before any test gives a track a loop.
    struct PreparedEngine
    {
        explicit PreparedEngine (int tracks, double rate = 48000.0, int channels = 2)
        {
            engine.prepare (rate, 512, channels);
            engine.setTrackCount (tracks);
            engine.prepareLoopBuffers (false);
        }

        LoopEngine engine;
    };

    /** Three tracks at 48 kHz: a stereo loop with routing and MIDI (track 1), an empty track
        (2), and a tagged loop of 4 beats (3) that makes the tempo 120 bpm with 4 beats a bar.
    */
    void makeThreeTrackLoop (LoopEngine& engine)
    {
        engine.setTrackCount (3);
        giveLoop (engine, 0, 30000, 1);
        // 96000 samples at 48 kHz are 2 s; with the 4 beats set below that is 0.5 s a beat, the
        // 120 bpm the restore test expects.
        giveLoop (engine, 2, 96000, 3);

        auto& first = engine.getTrack (0);
        first.gain.exchange (0.8f);
        first.muted.exchange (true);
        first.inputSource.exchange (3);
        first.midiInChannel.exchange (2);
        first.midiOutChannel.exchange (10);
        {
            // The device ids are plain strings guarded by deviceLock, unlike the atomic settings
            // set above.
            const juce::ScopedLock dl (first.deviceLock);
            first.midiInDeviceId = "in-device";
            first.midiOutDeviceId = "synth-out";
        }
        {
            // The sequence is changed under midiLock; updateMatchedPairs links the note-off at
            // 24000 samples to the note-on at 0.
            const juce::ScopedLock ml (first.midiLock);
            first.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
            first.midiEvents.addEvent (juce::MidiMessage::noteOff (1, 60), 24000.0);
            first.midiEvents.updateMatchedPairs();
        }

        engine.getTrack (2).beats.exchange (4);
        engine.setBeatsPerBar (4);
    }

    // An empty blob is reported as a test failure, but the caller still gets the blob back and
    // carries on.
    juce::MemoryBlock saveOrFail (LoopEngine& engine)
    {
        juce::MemoryBlock blob;
        engine.saveState (blob);
        EXPECT_FALSE (blob.isEmpty());
        return blob;
    }

    // Checks every channel of the first length samples against the seed's expected signal,
    // allowing kSampleStep of difference per sample; the buffer itself may be longer than length.
    void expectLoopAudio (LoopEngine& engine, int index, int length, int seed)
    {
        const auto& loop = engine.getTrack (index).loopBuffer;
        ASSERT_GE (loop.getNumSamples(), length);

        for (int c = 0; c < loop.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (loop.getSample (c, i), loopSample (seed, c, i), kSampleStep) << "track " << index + 1 << " channel " << c << " sample " << i;
    }

    /** Everything persistent plus the loops' samples, to tell whether an engine was touched. */
    struct EngineFingerprint
    {
        // Each buffer's peak magnitude serves as a cheap checksum of its samples, so a load that
        // cleared or replaced a loop shows up; an empty buffer counts as 0.
        explicit EngineFingerprint (LoopEngine& engine)
            : hash (engine.stateHash()), tracks (engine.getNumTracks())
        {
            for (int i = 0; i < engine.getNumTracks(); ++i)
            {
                auto& t = engine.getTrack (i);
                states.add (t.state.load());
                playheads.add (t.playhead.load());
                checksums.add (t.loopBuffer.getNumSamples() > 0 ? t.loopBuffer.getMagnitude (0, t.loopBuffer.getNumSamples()) : 0.0f);
            }
        }

        bool operator== (const EngineFingerprint& other) const
        {
            return hash == other.hash && tracks == other.tracks && states == other.states
                   && playheads == other.playheads && checksums == other.checksums;
        }

        juce::uint64 hash;
        int tracks;
        juce::Array<int> states, playheads;
        juce::Array<float> checksums;
    };
}

//==============================================================================
TEST (EngineStateHash, EveryPersistentChangeMovesItAndNothingElseDoes)
{
    PreparedEngine p (2);
    auto& engine = p.engine;
    giveLoop (engine, 0, 4800, 1);
    auto& track = engine.getTrack (0);

    // The engine is never reset between cases, so each change lands on top of the ones before it;
    // moves says whether that change must alter the hash.
    struct Case { const char* name; std::function<void()> change; bool moves; };
    // The gain case steps 1.0 by the smallest amount a float can hold, so even that must move the
    // hash. Playhead, meters, requests, event mailbox and host transport are runtime values that
    // must leave it alone.
    const Case cases[] = {
        { "nothing", [] {}, false },
        { "mute", [&] { track.muted.exchange (true); }, true },
        { "gain 1.0 to 1.0000001", [&] { track.gain.exchange (1.0000001f); }, true },
        { "input source", [&] { track.inputSource.exchange (5); }, true },
        { "MIDI in channel", [&] { track.midiInChannel.exchange (4); }, true },
        { "MIDI out channel", [&] { track.midiOutChannel.exchange (9); }, true },
        { "MIDI in device", [&] { const juce::ScopedLock dl (track.deviceLock); track.midiInDeviceId = "keys"; }, true },
        { "MIDI out device", [&] { const juce::ScopedLock dl (track.deviceLock); track.midiOutDeviceId = "synth"; }, true },
        { "beats (and so the tempo)", [&] { track.beats.exchange (8); }, true },
        { "beats per bar", [&] { engine.setBeatsPerBar (3); }, true },
        { "layer bypass", [&] { track.layerBypassed.exchange (true); }, true },
        { "loop length", [&] { track.lengthSamples.exchange (4000); }, true },
        { "track count", [&] { engine.addTrack(); }, true },
        { "a recorded block", [&] { ++engine.changeCounter; }, true },
        { "sample rate", [&] { engine.prepare (44100.0, 512, 2); }, true },
        { "playhead", [&] { track.playhead.exchange (77); }, false },
        { "meters", [&] { track.outputPeak.exchange (0.5f); track.inputPeak.exchange (0.25f); }, false },
        { "requests", [&] { track.tapRequest.exchange (true); engine.requestStopAll(); }, false },
        { "event mailbox", [&] { track.eventCode.exchange (LoopEngine::PlaybackStarted); }, false },
        { "host transport", [&] { engine.setHostTransport (true, true, 99.0, 12.0, 3, 4); }, false },
    };

    for (const auto& c : cases)
    {
        // Reading the hash twice first means a hash that drifts on its own cannot pass a case that
        // expects no move.
        const auto before = engine.stateHash();
        EXPECT_EQ (engine.stateHash(), before) << "stable without change";
        c.change();
        EXPECT_EQ (engine.stateHash() != before, c.moves) << c.name;
    }
}

//==============================================================================
TEST (EngineStateSnapshot, HoldsTheLoopsAsHeardAndLeavesOutTracksWithoutOne)
{
    PreparedEngine p (4);
    auto& engine = p.engine;
    giveLoop (engine, 1, 2000, 2);
    giveLoop (engine, 3, 1000, 4);

    auto& layered = engine.getTrack (1);
    // Filling track 2's layer with 0.125 makes the snapshot's samples show whether the layer was
    // mixed in.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
            layered.overdubLayer.setSample (c, i, 0.125f);
    layered.layerHasContent.exchange (true);

    // A track still recording has no finished loop; the test expects the snapshot to leave it out,
    // along with the empty track 1.
    auto& armed = engine.getTrack (2);
    armed.state.exchange (LoopEngine::Recording);
    armed.recordPosition.exchange (500);

    // The same snapshot call runs with the layer audible and then bypassed, and must follow the
    // bypass flag each time.
    for (auto bypassed : { false, true })
    {
        layered.layerBypassed.exchange (bypassed);
        const auto content = engine.makeProjectSnapshot();

        EXPECT_EQ (content.trackCount, 4);
        EXPECT_EQ (content.sampleRate, 48000.0);
        ASSERT_EQ (content.tracks.size(), 2u) << "tracks 1 and 3 have no loop yet";
        EXPECT_EQ (content.tracks[0].index, 1);
        EXPECT_EQ (content.tracks[1].index, 3);

        const auto& audio = content.tracks[0].audio;
        ASSERT_EQ (audio.getNumChannels(), 2);
        ASSERT_EQ (audio.getNumSamples(), 2000);

        // Every thirteenth sample on both channels is checked, which is enough to catch a missing
        // or doubled layer.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2000; i += 13)
                ASSERT_FLOAT_EQ (audio.getSample (c, i), loopSample (2, c, i) + (bypassed ? 0.0f : 0.125f))
                    << (bypassed ? "bypassed: base only" : "audible: base plus layer");
    }
}

TEST (EngineStateSnapshot, CopiesLongLoopsWholeAcrossChunks)
{
    PreparedEngine p (1);
    auto& engine = p.engine;
    // Two whole chunks plus 1234 samples, so the copy crosses two chunk boundaries and ends in a
    // partial chunk.
    const auto length = 2 * LoopEngine::kAudioCopyChunkSamples + 1234;
    giveLoop (engine, 0, length, 9);

    juce::AudioBuffer<float> copy;
    engine.copyTrackAudio (engine.getTrack (0), length, copy);

    ASSERT_EQ (copy.getNumSamples(), length);
    // Checks the first and last sample of chunk one, the first samples of chunks two and three,
    // and the very last sample.
    for (int c = 0; c < 2; ++c)
        for (int i : { 0, LoopEngine::kAudioCopyChunkSamples - 1, LoopEngine::kAudioCopyChunkSamples,
                       2 * LoopEngine::kAudioCopyChunkSamples, length - 1 })
            EXPECT_EQ (copy.getSample (c, i), loopSample (9, c, i)) << i;

    juce::AudioBuffer<float> beyond;
    // Asks for 10 samples more than the buffer holds; the copy must still be that long, with those
    // last 10 samples silent.
    engine.copyTrackAudio (engine.getTrack (0), engine.getTrack (0).loopBuffer.getNumSamples() + 10, beyond);
    EXPECT_EQ (beyond.getMagnitude (0, beyond.getNumSamples() - 10, 10), 0.0f) << "past the buffer is silence";
}

TEST (EngineStateSnapshot, ATakeIsNotCopiedOnceItsTrackWasRemovedAddedAgainAndRecorded)
{
    // A track added anew and recorded goes through the same steps as the one removed: its
    // take must still not pass for the take an outline was made of, or an autosave would
    // store the new take's audio under the old one's length, settings and MIDI.
    PreparedEngine p (2);
    auto& engine = p.engine;
    engine.syncRecord.exchange (false);
    recordTake (engine, 1, 9600, 0.25f);

    // The outline pairs each track entry with a take id; the first copyTakeAudio shows the id
    // matches while the take is still current.
    const auto outline = engine.makeProjectOutline();
    ASSERT_EQ (outline.content.tracks.size(), 1u);
    const auto& outlined = outline.content.tracks[0];
    juce::AudioBuffer<float> copy;
    ASSERT_TRUE (engine.copyTakeAudio (outlined.index, outline.takeIds[0], outlined.lengthSamples, copy));

    // Track 2 is removed and added back, then recorded again with the same length but a different
    // level.
    engine.removeLastTrack();
    ASSERT_TRUE (engine.addTrack());
    recordTake (engine, 1, 9600, 0.5f);
    ASSERT_EQ (engine.getTrack (1).state.load(), (int) LoopEngine::Playing);

    // Same index and same length, but a new take, so the outlined id must no longer match.
    EXPECT_FALSE (engine.copyTakeAudio (outlined.index, outline.takeIds[0], outlined.lengthSamples, copy));
}

TEST (EngineStateSnapshot, ABlockWaitsForOneChunkOfACopyAtMost)
{
    // A host saves its state (a copy of every loop, chunk by chunk) while the audio thread
    // takes the engine lock for its blocks. Each block comes once the copy has moved on by a
    // chunk, so most find a chunk being copied. The copy takes the lock again at once after
    // each chunk; a block that waits must still get the lock before the next one.
    constexpr int kChunksPerTrack = 8;
    PreparedEngine p (2);
    auto& engine = p.engine;

    // Each track gets a loop exactly 8 chunks long, so one snapshot copies 16 chunks.
    for (int i = 0; i < 2; ++i)
        giveLoop (engine, i, kChunksPerTrack * LoopEngine::kAudioCopyChunkSamples, i + 1);

    int mostChunksWaitedFor = 0, blocksThatWaited = 0;
    size_t allocations = 0;

    // Whether a block comes while a chunk is copied is the scheduler's choice: the copy is
    // repeated until some blocks did.
    while (blocksThatWaited < 3)
    {
        std::atomic<bool> copied { false };
        // The host thread makes a whole snapshot and then sets copied, which ends the block loop
        // below.
        std::thread host ([&]
        {
            const auto content = engine.makeProjectSnapshot();
            copied = true;
        });

        while (! copied.load())
        {
            // The chunk count taken before the block, used below to wait until the copy has moved
            // on by one chunk.
            const auto chunksSeen = engine.audioCopyChunks.load();

            {
                // Counts allocations on this thread only while the block lock is taken and
                // released; the audio path must make none.
                const ScopedAllocationCount counting;
                {
                    // AudioBlockLock takes the engine lock as an audio block would, and reports
                    // how many copy chunks it waited through.
                    const LoopEngine::AudioBlockLock block (engine);
                    mostChunksWaitedFor = juce::jmax (mostChunksWaitedFor, block.getCopyChunksWaitedFor());
                    blocksThatWaited += block.getCopyChunksWaitedFor() > 0 ? 1 : 0;
                }
                allocations += counting.getNumAllocations();
            }

            // Yield until the copy finishes another chunk, so blocks come about once per chunk and
            // most overlap a chunk being copied.
            while (engine.audioCopyChunks.load() == chunksSeen && ! copied.load())
                std::this_thread::yield();
        }

        host.join();
    }

    // A copy waits for a waiting block one block's time at most: a block that the system
    // kept from running longer than that (on a loaded machine, at ordinary priority) may then
    // sit through one more chunk for each wait the copy gave up.
    EXPECT_LE (mostChunksWaitedFor, 1 + (int) engine.copyWaitsGivenUp.load()) << "a block waited through more than one chunk";
    EXPECT_EQ (allocations, 0u) << "the audio thread allocated";
}

TEST (EngineStateSnapshot, ACopyWaitsForAWaitingBlockOneBlockAtMostAndNotAtAllUnderTheLock)
{
    // The longest wait is one block of the prepared device; an unprepared engine runs no
    // blocks, so a copy waits for none.
    struct Case { double rate; int blockSize; double limitMs; };

    // The limit is one block in milliseconds: 64 samples at 48 kHz is about 1.33 ms, 512 at 44.1
    // kHz about 11.6 ms, and 2048 at 96 kHz about 21.3 ms; an unprepared engine gives 0.
    for (const auto& c : { Case { 48000.0, 64, 64000.0 / 48000.0 }, Case { 44100.0, 512, 512000.0 / 44100.0 },
                           Case { 96000.0, 2048, 2048000.0 / 96000.0 }, Case { 0.0, 0, 0.0 } })
    {
        LoopEngine engine;

        // The last case has no rate and leaves the engine unprepared.
        if (c.rate > 0.0)
            engine.prepare (c.rate, c.blockSize, 2);

        EXPECT_DOUBLE_EQ (engine.getBlockWaitLimitMs(), c.limitMs) << c.rate << " Hz, " << c.blockSize;
    }

    // A block that says it waits but never takes the lock: each chunk's wait runs out...
    constexpr int kChunks = 4;
    PreparedEngine p (1);
    auto& engine = p.engine;
    giveLoop (engine, 0, kChunks * LoopEngine::kAudioCopyChunkSamples, 5);
    // The count is set directly, so no thread ever follows it with a lock request.
    engine.audioBlocksWaiting = 1;

    juce::AudioBuffer<float> copy;
    engine.copyTrackAudio (engine.getTrack (0), kChunks * LoopEngine::kAudioCopyChunkSamples, copy);
    // One given-up wait for each of the 4 chunks.
    EXPECT_EQ (engine.copyWaitsGivenUp.load(), (juce::uint64) kChunks);

    // ... but a caller that holds the lock, which no block could get, does not wait at all.
    {
        // The count stays at 4 after this second copy only if the copy skips waiting when its
        // caller already holds the lock.
        const juce::ScopedLock sl (engine.lock);
        EXPECT_TRUE (engine.isEngineLockHeldByCallingThread());
        engine.copyTrackAudio (engine.getTrack (0), kChunks * LoopEngine::kAudioCopyChunkSamples, copy);
    }

    EXPECT_EQ (engine.copyWaitsGivenUp.load(), (juce::uint64) kChunks) << "a copy under the lock waited";
    EXPECT_EQ (copy.getSample (1, kChunks * LoopEngine::kAudioCopyChunkSamples - 1),
               loopSample (5, 1, kChunks * LoopEngine::kAudioCopyChunkSamples - 1));

    // The lock held by another thread is not the caller's.
    std::atomic<bool> held { false }, done { false };
    // Holds the lock on another thread until told to let go, so the check below runs while the
    // lock is taken, but not by the caller.
    std::thread other ([&]
    {
        const juce::ScopedLock sl (engine.lock);
        held = true;

        while (! done.load())
            std::this_thread::yield();
    });

    while (! held.load())
        std::this_thread::yield();

    EXPECT_FALSE (engine.isEngineLockHeldByCallingThread());
    done = true;
    other.join();
    // Once released, no thread holds the lock, so the answer is still false.
    EXPECT_FALSE (engine.isEngineLockHeldByCallingThread());
    // Cleared before the engine is destroyed, so it no longer counts a waiting block.
    engine.audioBlocksWaiting = 0;
}

TEST (EngineStateSnapshot, AnUnpreparedEngineSavesNothing)
{
    LoopEngine engine;
    engine.setTrackCount (2);
    // The blob starts non-empty, so the test sees saveState clear it rather than just leave it
    // alone.
    juce::MemoryBlock blob ("old", 3);
    engine.saveState (blob);
    EXPECT_TRUE (blob.isEmpty());
}

//==============================================================================
TEST (EngineStateRestore, GivesBackTheLoopStoppedWithItsSettingsWhateverTheTrackCount)
{
    PreparedEngine source (3);
    makeThreeTrackLoop (source.engine);
    const auto blob = saveOrFail (source.engine);

    // Restores into more, fewer and the same number of tracks as were saved; each case must end
    // with 3 tracks.
    for (int startTracks : { 5, 1, 3 })
    {
        SCOPED_TRACE (startTracks);
        PreparedEngine p (startTracks);
        auto& engine = p.engine;
        juce::StringArray opened;
        auto log = std::make_shared<RecordingMidiSink::Log>();
        // Records which MIDI output ids the restore asks to open, and hands back a recording sink
        // in place of a device.
        engine.midiOutputOpener = [&opened, log] (const juce::String& id)
        {
            opened.add (id);
            return std::make_unique<RecordingMidiSink> (log);
        };
        // A loop of the engine's own, with a different seed, that the restore must replace.
        giveLoop (engine, 0, 1000, 7);
        // The restore must raise changeCounter above this value.
        const auto counterBefore = engine.changeCounter.load();

        ASSERT_TRUE (engine.loadState (blob));
        ASSERT_EQ (engine.getNumTracks(), 3);
        EXPECT_GT (engine.changeCounter.load(), counterBefore);
        EXPECT_EQ (engine.getBeatsPerBar(), 4);
        EXPECT_NEAR (engine.tempoBpm(), 120.0, 1e-9);

        // Every restored track starts from sample 0.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (engine.getTrack (i).playhead.load(), 0) << i;

        auto& first = engine.getTrack (0);
        EXPECT_EQ (first.state.load(), LoopEngine::Stopped);
        EXPECT_EQ (first.lengthSamples.load(), 30000);
        EXPECT_EQ (first.gain.load(), 0.8f);
        EXPECT_TRUE (first.muted.load());
        EXPECT_EQ (first.inputSource.load(), 3);
        EXPECT_EQ (first.midiInChannel.load(), 2);
        EXPECT_EQ (first.midiOutChannel.load(), 10);
        EXPECT_EQ (first.midiInDeviceId, "in-device");
        EXPECT_EQ (first.midiOutDeviceId, "synth-out");
        EXPECT_EQ (opened, juce::StringArray ({ "synth-out" })) << "the track's output is opened";
        // Track 1 was never tagged, so its beats stay 0.
        EXPECT_EQ (first.beats.load(), 0);
        expectLoopAudio (engine, 0, 30000, 1);

        ASSERT_EQ (first.midiEvents.getNumEvents(), 2);
        EXPECT_EQ (first.midiEvents.getEventPointer (0)->message.getTimeStamp(), 0.0);
        EXPECT_EQ (first.midiEvents.getEventPointer (1)->message.getTimeStamp(), 24000.0);
        EXPECT_TRUE (first.midiEvents.getEventPointer (1)->message.isNoteOff());

        auto& empty = engine.getTrack (1);
        EXPECT_EQ (empty.state.load(), LoopEngine::Empty);
        EXPECT_EQ (empty.lengthSamples.load(), 0);
        EXPECT_EQ (empty.gain.load(), 1.0f);

        auto& tagged = engine.getTrack (2);
        EXPECT_EQ (tagged.state.load(), LoopEngine::Stopped);
        EXPECT_EQ (tagged.beats.load(), 4);
        EXPECT_EQ (tagged.lengthSamples.load(), 96000);
        expectLoopAudio (engine, 2, 96000, 3);
        EXPECT_EQ (tagged.midiEvents.getNumEvents(), 0);
    }
}

TEST (EngineStateRestore, MidiStaysOnItsSamplesWhenTheRateChanged)
{
    PreparedEngine source (1);
    giveLoop (source.engine, 0, 48000, 5);
    {
        auto& track = source.engine.getTrack (0);
        const juce::ScopedLock ml (track.midiLock);
        track.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 12000.0);
        track.midiEvents.addEvent (juce::MidiMessage::noteOff (1, 64), 47990.0);
        track.midiEvents.updateMatchedPairs();
    }
    const auto blob = saveOrFail (source.engine);

    // Restored into a 44.1 kHz engine: neither the audio length nor the MIDI sample positions may
    // be rescaled from the saved 48 kHz.
    PreparedEngine p (1, 44100.0);
    ASSERT_TRUE (p.engine.loadState (blob));
    auto& track = p.engine.getTrack (0);

    EXPECT_EQ (track.lengthSamples.load(), 48000) << "audio comes back sample for sample";
    ASSERT_EQ (track.midiEvents.getNumEvents(), 2);
    EXPECT_NEAR (track.midiEvents.getEventPointer (0)->message.getTimeStamp(), 12000.0, 1e-6);
    EXPECT_NEAR (track.midiEvents.getEventPointer (1)->message.getTimeStamp(), 47990.0, 1e-6)
        << "still inside the loop";
}

TEST (EngineStateRestore, MidiStaysOnItsSamplesThroughTenLoopFolderSavesAndOpens)
{
    // The loop's own rate goes from the folder's project.xml to the MIDI reader; at 44.1 kHz a
    // tick of an untagged loop is not a whole number of microseconds.
    struct Case { const char* name; int beats; };

    for (const auto& c : { Case { "untagged", 0 }, Case { "tagged with 64 beats", 64 } })
    {
        SCOPED_TRACE (c.name);
        constexpr double kRate = 44100.0;
        // 41 seconds at 44.1 kHz, so events at 40 s and one sample before it still lie inside the
        // loop.
        constexpr int kLength = 41 * 44100;
        PreparedEngine p (1, kRate, 1);
        auto& engine = p.engine;
        giveLoop (engine, 0, kLength, 7);

        const auto eventTimes = [&engine]
        {
            auto& track = engine.getTrack (0);
            const juce::ScopedLock ml (track.midiLock);
            std::vector<double> times;

            for (const auto* e : track.midiEvents)
                times.push_back (e->message.getTimeStamp());

            return times;
        };

        // Includes the first sample, odd counts such as 96001 and 1000003, the 40-second mark and
        // the sample before it; each must survive ten round trips.
        std::vector<double> written { 0.0, 1.0, 96001.0, 1000003.0, 40.0 * kRate - 1.0, 40.0 * kRate };
        {
            auto& track = engine.getTrack (0);
            const juce::ScopedLock ml (track.midiLock);

            for (size_t i = 0; i < written.size(); ++i)
                track.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60 + (int) i, (juce::uint8) 100), written[i]);
        }

        // 64 beats give the loop a tempo, which is what makes it count as tagged.
        if (c.beats > 0)
        {
            engine.getTrack (0).beats.exchange (c.beats);
            engine.setBeatsPerBar (4);
        }

        const ProjectTestSupport::TempFolder temp;
        const auto& folder = temp.folder;
        std::vector<double> afterFirstOpen;

        // Each round saves the current engine to the same folder, reads project.xml back and
        // applies it, so any drift would add up over the ten rounds.
        for (int round = 1; round <= 10; ++round)
        {
            SCOPED_TRACE ("save and open " + std::to_string (round));
            const auto saved = saveProjectToFolder (engine.makeProjectSnapshot(), folder);
            ASSERT_TRUE (saved.ok) << saved.error;

            const auto description = readProjectFile (folder.getChildFile ("project.xml"), 2);
            ASSERT_TRUE (description.ok) << description.error;
            juce::String error;
            ASSERT_TRUE (engine.applyProject (description, folder, &error)) << error;

            const auto times = eventTimes();
            ASSERT_EQ (times.size(), written.size());

            // The first open's times are the reference that later rounds of a tagged loop are held
            // to.
            if (round == 1)
                afterFirstOpen = times;

            // Untagged events must equal the written positions exactly; tagged events may move on
            // the first save but must then stay put.
            if (c.beats == 0)
                EXPECT_EQ (times, written) << "untagged events stay on their samples";
            else
                EXPECT_EQ (times, afterFirstOpen) << "tagged events never move after the first save";
        }
    }
}

TEST (EngineStateRestore, MissingAudioGivesSilenceAndUnreadableMidiIsLogged)
{
    PreparedEngine p (2);
    auto& engine = p.engine;
    // A new folder under the system temp directory, made unique by a UUID.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("whirligander-apply-" + juce::Uuid().toDashedString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Text in a .mid file, so the MIDI read fails while the audio beside it reads.
    ASSERT_TRUE (folder.getChildFile ("track-02.mid").replaceWithText ("not a MIDI file"));

    juce::AudioBuffer<float> audio (2, 500);
    // Constant +0.5 on the left and -0.5 on the right, easy to check after the load.
    for (int i = 0; i < 500; ++i)
        audio.setSample (0, i, 0.5f), audio.setSample (1, i, -0.5f);
    ASSERT_TRUE (writeWavFile (folder.getChildFile ("track-02.wav"), audio, 48000.0));

    ProjectDescription description;
    description.ok = true;
    description.trackCount = 4;
    description.sampleRate = 48000.0;

    // Track 1 names an audio file that is never written, with a length of 700 and a gain of 0.5.
    TrackDescription missing;
    missing.index = 0;
    missing.lengthSamples = 700;
    missing.gain = 0.5f;
    missing.file = "track-01.wav";

    TrackDescription badMidi;
    badMidi.index = 1;
    badMidi.lengthSamples = 500;
    badMidi.file = "track-02.wav";
    badMidi.midiFile = "track-02.mid";

    // Track 3 has neither a file on disk nor a length.
    TrackDescription nothing;
    nothing.index = 2;
    nothing.file = "track-03.wav";

    // Index 9 lies beyond the four tracks described.
    TrackDescription outside;
    outside.index = 9;
    outside.lengthSamples = 100;
    outside.file = "track-02.wav";

    description.tracks = { missing, badMidi, nothing, outside };
    ProjectLoadReport report;
    // No error string is asked for, but a report of each track's outcome is.
    ASSERT_TRUE (engine.applyProject (description, folder, nullptr, &report));
    // The folder is deleted right after the apply, so the checks below rely only on what the
    // engine already read.
    folder.deleteRecursively();

    ASSERT_EQ (engine.getNumTracks(), 4);
    auto& silent = engine.getTrack (0);
    EXPECT_EQ (silent.state.load(), LoopEngine::Stopped);
    EXPECT_EQ (silent.lengthSamples.load(), 700);
    EXPECT_EQ (silent.loopBuffer.getMagnitude (0, 700), 0.0f);
    EXPECT_EQ (silent.gain.load(), 0.5f) << "a silent loop keeps its settings";

    auto& loaded = engine.getTrack (1);
    EXPECT_EQ (loaded.lengthSamples.load(), 500);
    EXPECT_EQ (loaded.loopBuffer.getSample (1, 499), -0.5f);
    EXPECT_EQ (loaded.midiEvents.getNumEvents(), 0);

    EXPECT_EQ (engine.getTrack (2).state.load(), LoopEngine::Empty) << "no audio, no length: stays empty";

    // The entry beyond the track count is left out; the caller reports the others.
    ASSERT_EQ (report.tracks.size(), 3u);
    // Tracks 1 and 2 count as loaded, the silent one included; track 3 does not.
    EXPECT_EQ (report.getNumLoaded(), 2);
    EXPECT_EQ (report.tracks[0].audioError, "missing " + folder.getChildFile ("track-01.wav").getFullPathName());
    EXPECT_EQ (report.tracks[0].silentSamples, 700);
    EXPECT_TRUE (report.tracks[0].loaded);
    EXPECT_EQ (report.tracks[1].midiError, "could not parse " + folder.getChildFile ("track-02.mid").getFullPathName());
    EXPECT_TRUE (report.tracks[1].audioError.isEmpty());
    EXPECT_FALSE (report.tracks[2].loaded);
    EXPECT_EQ (report.tracks[2].silentSamples, 0);
}

TEST (EngineStateRestore, SilentLoopsAreCappedAtTheLongestLoop)
{
    PreparedEngine p (1, 8000.0);
    auto& engine = p.engine;

    // A zero length is refused.
    EXPECT_FALSE (engine.loadSilentTrack (0, 0, -1));
    EXPECT_FALSE (engine.loadSilentTrack (3, 100, -1)) << "no such track";
    // A length of INT_MAX is cut down to getMaxLoopSamples rather than refused, and the input
    // source passed with it is kept.
    ASSERT_TRUE (engine.loadSilentTrack (0, std::numeric_limits<int>::max(), 2));
    EXPECT_EQ (engine.getTrack (0).lengthSamples.load(), engine.getMaxLoopSamples());
    EXPECT_EQ (engine.getTrack (0).inputSource.load(), 2);
}

TEST (EngineStateRestore, AnUnpreparedEngineGetsLoopBuffersFirst)
{
    PreparedEngine source (1);
    giveLoop (source.engine, 0, 2000, 6);
    const auto blob = saveOrFail (source.engine);

    // Never prepared, so it has no loop buffers until loadState makes them.
    LoopEngine engine;
    ASSERT_TRUE (engine.loadState (blob));
    EXPECT_GT (engine.getMaxLoopSamples(), 0);
    expectLoopAudio (engine, 0, 2000, 6);
}

//==============================================================================
TEST (EngineStateRestore, UnreadableBlobsLeaveTheEngineUntouchedAndNoFolderBehind)
{
    PreparedEngine source (2);
    giveLoop (source.engine, 0, 3000, 8);
    const auto real = saveOrFail (source.engine);

    // Builds an uncompressed (level 0) zip of text entries for the malformed-archive cases.
    auto zipOf = [] (std::vector<std::pair<juce::String, juce::String>> entries)
    {
        juce::ZipFile::Builder builder;
        for (const auto& [path, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true),
                              0, path, juce::Time::getCurrentTime());

        juce::MemoryBlock bytes;
        {
            juce::MemoryOutputStream out (bytes, false);
            builder.writeToStream (out, nullptr);
        }
        return bytes;
    };

    const juce::MemoryBlock empty;
    const juce::MemoryBlock garbage ("definitely not a zip archive", 28);
    // The saved blob without its last 30 bytes.
    const juce::MemoryBlock truncated (real.getData(), real.getSize() - 30);
    const auto noProject = zipOf ({ { "project/track-01.wav", "RIFF" } });
    // A valid project.xml beside an entry whose path climbs out of the extraction folder.
    const auto escaping = zipOf ({ { "project/project.xml", "<whirligander-project trackCount=\"1\"><tracks/></whirligander-project>" },
                                   { "../../escaped.txt", "x" } });

    struct Case { const char* name; const void* data; int size; };
    // An empty buffer, a null pointer with a nonzero size, bytes that are not a zip, a cut-off
    // archive, a zip lacking project.xml, and one with escaping paths.
    const Case cases[] = {
        { "zero-length blob", empty.getData(), 0 },
        { "null pointer", nullptr, 100 },
        { "garbage bytes", garbage.getData(), (int) garbage.getSize() },
        { "truncated archive", truncated.getData(), (int) truncated.getSize() },
        { "zip without project.xml", noProject.getData(), (int) noProject.getSize() },
        { "zip with ../ entries", escaping.getData(), (int) escaping.getSize() },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own scoped temporary folder, and the failed load must leave it empty.
        ScopedTemporaryFolder temp;
        PreparedEngine p (3);
        giveLoop (p.engine, 1, 5000, 3);
        const EngineFingerprint before (p.engine);

        EXPECT_FALSE (p.engine.loadState (c.data, c.size)) << c.name;
        EXPECT_TRUE (EngineFingerprint (p.engine) == before) << c.name;
        // Track 2 must still be playing the loop given to it above.
        EXPECT_EQ (p.engine.getTrack (1).state.load(), LoopEngine::Playing) << c.name;

        const auto left = temp.listAll();
        EXPECT_TRUE (left.isEmpty()) << c.name << ": " << left.joinIntoString (", ");
        // The ../ entry must not have been written beside the work folder.
        EXPECT_FALSE (temp.folder.getChildFile ("escaped.txt").exists()) << c.name;
    }
}

TEST (EngineStateRestore, ASuccessfulLoadLeavesNoFolderBehindEither)
{
    PreparedEngine source (1);
    giveLoop (source.engine, 0, 3000, 8);
    const auto blob = saveOrFail (source.engine);

    ScopedTemporaryFolder temp;
    PreparedEngine p (1);
    ASSERT_TRUE (p.engine.loadState (blob));
    EXPECT_TRUE (temp.listAll().isEmpty()) << temp.listAll().joinIntoString (", ");
}

TEST (EngineStateRestore, ALoadIgnoresWhatOtherAccountsLeftInTheTemporaryFolder)
{
    PreparedEngine source (2);
    giveLoop (source.engine, 0, 3000, 8);
    giveLoop (source.engine, 1, 4000, 9);
    const auto blob = saveOrFail (source.engine);
    // Only root can switch its effective user below; any other account faces a folder it may not
    // write into instead.
    const auto asRoot = geteuid() == 0;

    // The load runs as a second account: as root, with the effective user id of "nobody",
    // beside a "Whirligander" folder root made; otherwise beside one it may not write into.
    struct SecondAccount
    {
        // switched is true only when a switch was asked for and seteuid succeeded; the destructor
        // returns to root only then.
        explicit SecondAccount (bool switchUser) : switched (switchUser && seteuid (65534) == 0) {}
        ~SecondAccount()
        {
            if (switched)
            {
                EXPECT_EQ (seteuid (0), 0);
            }
        }

        const bool switched;
    };

    struct Case { const char* name; std::function<void (const juce::File&)> leave; };
    // The first case leaves a Whirligander folder that the loading account cannot write into (0755
    // when it belongs to root, 0555 otherwise); the second leaves a plain file where that folder
    // would go.
    const Case cases[] = {
        { "a folder of another account", [asRoot] (const juce::File& shared)
          {
              ASSERT_TRUE (shared.createDirectory().wasOk());
              ASSERT_EQ (chmod (shared.getFullPathName().toRawUTF8(), asRoot ? 0755 : 0555), 0);
          } },
        { "a file of another account", [] (const juce::File& shared) { ASSERT_TRUE (shared.replaceWithText ("mine")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTemporaryFolder temp;
        // Mode 01777 lets every account create entries, but the sticky bit lets each remove only
        // its own.
        ASSERT_EQ (chmod (temp.folder.getFullPathName().toRawUTF8(), 01777), 0) << "shared by every account, as /tmp is";
        const auto shared = temp.folder.getChildFile ("Whirligander");
        c.leave (shared);

        PreparedEngine p (2);
        auto loaded = false;

        {
            // The switch lasts only for the load, and the scope ends before the checks so they run
            // as the starting account.
            const SecondAccount second (asRoot);
            ASSERT_EQ (second.switched, asRoot);
            loaded = p.engine.loadState (blob);
        }

        EXPECT_TRUE (loaded);
        expectLoopAudio (p.engine, 0, 3000, 8);
        expectLoopAudio (p.engine, 1, 4000, 9);
        // Only the other account's entry may remain; the loader's own work folder must be gone.
        EXPECT_EQ (temp.listAll(), juce::StringArray ({ "Whirligander" })) << "its work folder is gone, the other's left alone";
        // Write access is given back so the scoped folder can delete the entry.
        chmod (shared.getFullPathName().toRawUTF8(), 0755);
    }
}

TEST (EngineStateRestore, StopsWhatWasRecordingBeforeReplacingIt)
{
    PreparedEngine source (1);
    giveLoop (source.engine, 0, 2000, 6);
    const auto blob = saveOrFail (source.engine);

    PreparedEngine p (3);
    auto& engine = p.engine;
    auto& recording = engine.getTrack (1);
    // Track 2 is recording at 40000 and track 3 is armed; the blob holds one track, so the load
    // removes both.
    recording.state.exchange (LoopEngine::Recording);
    recording.recordPosition.exchange (40000);
    engine.getTrack (2).state.exchange (LoopEngine::Armed);

    ASSERT_TRUE (engine.loadState (blob));
    ASSERT_EQ (engine.getNumTracks(), 1);
    // The restored track must be stopped, with no close pending and its record position at the
    // loop's end of 2000 samples.
    EXPECT_EQ (engine.getTrack (0).state.load(), LoopEngine::Stopped);
    EXPECT_FALSE (engine.getTrack (0).closePending.load());
    EXPECT_EQ (engine.getTrack (0).recordPosition.load(), 2000);
}

TEST (EngineStateSnapshot, AStateThatCannotBeWrittenIsLoggedAndSavedEmpty)
{
    PreparedEngine p (1);
    auto& engine = p.engine;
    {
        const juce::ScopedLock sl (engine.lock);
        // Zero channels with a length of 100 gives audio that cannot be encoded; the change is
        // made under the engine lock.
        engine.getTrack (0).loopBuffer.setSize (0, 100);
        engine.getTrack (0).lengthSamples.exchange (100);
    }

    juce::MemoryBlock blob ("old", 3);
    engine.saveState (blob);
    // On failure the blob is cleared, not left holding its old bytes.
    EXPECT_TRUE (blob.isEmpty());
    EXPECT_TRUE (getRecentLogText().contains ("State not saved: could not encode audio for track 1"));
}
