/*
 * Tests for WhirliganderAudioProcessor, the plug-in face of the loop engine. They cover its fixed
 * bus and program layout, how prepareToPlay and releaseResources give the engine a rate and take
 * it away, and how state bytes are held, applied, refused, cached and rebuilt as a zip of
 * project.xml plus per-track sidecars. Further tests cover host transport published into engine
 * atomics, odd block sizes, recording alignment against the host bar and the MIDI timing of
 * recordings. Others check that steady blocks and release neither allocate nor free, and that the
 * processor's timer frees retired drum sounds. Each test builds its own processor; the usual order
 * is track count, prepareToPlay, then loops or state.
 */
#include <gtest/gtest.h>
#include "audio/WhirliganderAudioProcessor.h"
#include "audio/SavedProcessorState.h"
#include "project/ProjectXml.h"
#include "support/AllocationCounter.h"
#include "support/FloatAudioFiles.h"
#include "support/LoopFixtures.h"
#include "support/MessageLoopPump.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    /** A host play head whose answer the test sets. */
    struct TestPlayHead final : public juce::AudioPlayHead
    {
        // An empty optional stands for a host that gives no position at all, which the transport
        // test relies on to clear hostPositionValid.
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };

    // Builds a layout shaped like the processor's own, eight input buses and one output bus, so a
    // test can change a single entry and leave the rest as given.
    Layout makeLayout (juce::AudioChannelSet input, juce::AudioChannelSet output)
    {
        Layout layout;
        for (int i = 0; i < 8; ++i)
            layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }

    // One buffer serves as both input and output, so it is sized to the larger channel total; with
    // all eight stereo inputs that is 16 channels against 2 outputs.
    void processBlocks (WhirliganderAudioProcessor& processor, int numSamples, int numBlocks = 1)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                     processor.getTotalNumOutputChannels()), numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            // Cleared before each block so every block feeds silence in, whatever the previous
            // block left in the buffer.
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    /** What the project.xml inside a state blob says; not ok when there is none. */
    ProjectDescription describeState (const juce::MemoryBlock& blob)
    {
        // The stream reads straight from the blob, so the blob must outlive the ZipFile built on
        // it.
        juce::MemoryInputStream in (blob, false);
        juce::ZipFile zip (in);

        if (const auto* entry = zip.getEntry ("project/project.xml"))
            if (std::unique_ptr<juce::InputStream> stream { zip.createStreamForEntry (*entry) })
                return readProjectXmlText (stream->readEntireStreamAsString(), 1);

        // Reached when the archive has no project.xml or it cannot be opened; the returned default
        // description reads as not ok in the tests.
        return {};
    }
}

//==============================================================================
TEST (ProcessorFace, EightStereoInputBusesAndOneStereoOutput)
{
    WhirliganderAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Whirligander");
    ASSERT_EQ (processor.getBusCount (true), 8);
    ASSERT_EQ (processor.getBusCount (false), 1);

    // The first bus is plain "Input"; the others are named by the channel pair they carry,
    // counting from 1.
    const juce::StringArray expectedInputs { "Input", "Input 3-4", "Input 5-6", "Input 7-8",
                                             "Input 9-10", "Input 11-12", "Input 13-14", "Input 15-16" };

    for (int i = 0; i < 8; ++i)
    {
        auto* bus = processor.getBus (true, i);
        EXPECT_EQ (bus->getName(), expectedInputs[i]);
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabled());
    }

    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Eight stereo input buses give 16 input channels in total.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 16);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorFace, AcceptsMonoOrStereoOutputAndDisabledMonoOrStereoInputs)
{
    WhirliganderAudioProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto quad = juce::AudioChannelSet::quadraphonic();

    // Each case is tried on one processor; isBusesLayoutSupported only answers and does not change
    // the current layout.
    struct Case { const char* name; Layout layout; bool accepted; };
    auto mixed = makeLayout (stereo, stereo);
    mixed.inputBuses.getReference (3) = mono;
    mixed.inputBuses.getReference (5) = disabled;
    auto oneQuad = makeLayout (stereo, stereo);
    oneQuad.inputBuses.getReference (7) = quad;

    // Accepted layouts have a mono or stereo output and inputs that are each mono, stereo or
    // disabled; one quad input, a quad or 5.1 output, or a disabled output refuses the whole
    // layout.
    const Case cases[] = {
        { "all stereo", makeLayout (stereo, stereo), true },
        { "mono inputs, mono output", makeLayout (mono, mono), true },
        { "inputs disabled", makeLayout (disabled, stereo), true },
        { "mixed inputs", mixed, true },
        { "quad input", oneQuad, false },
        { "quad output", makeLayout (stereo, quad), false },
        { "no output", makeLayout (stereo, disabled), false },
        { "5.1 output", makeLayout (stereo, juce::AudioChannelSet::create5point1()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (ProcessorFace, OneNamedProgramNoTailAndMidiBothWays)
{
    WhirliganderAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.getParameters().isEmpty());
    // Host sync is on from construction, before any preparation.
    EXPECT_TRUE (processor.getEngine().hostSyncEnabled.load());
}

//==============================================================================
TEST (ProcessorLifecycle, PrepareGivesTheEngineItsRateAndLoopsAndReleaseTakesTheRateAway)
{
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (2);

    processor.prepareToPlay (44100.0, 256);
    EXPECT_TRUE (processor.isPrepared());
    EXPECT_DOUBLE_EQ (engine.getSampleRate(), 44100.0);
    EXPECT_EQ (engine.getBlockSize(), 256);
    // The channel count follows the stereo output bus, not the 16 input channels.
    EXPECT_EQ (engine.getNumChannels(), 2);
    // Every track gets a loop buffer of 30 seconds at the prepared rate: 44100 times 30 is
    // 1,323,000 samples, checked here on the second track.
    EXPECT_EQ (engine.getTrack (1).loopBuffer.getNumSamples(), 44100 * 30);

    // A loop survives a second preparation at another rate.
    auto& track = engine.getTrack (0);
    track.loopBuffer.setSample (0, 5, 0.75f);
    track.lengthSamples = 100;
    track.state = LoopEngine::Playing;
    // Re-preparing at 48000 must not clear or resize away the loop content or the play state
    // written just before.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 5), 0.75f);
    EXPECT_EQ (track.state.load(), (int) LoopEngine::Playing);

    processor.releaseResources();
    EXPECT_FALSE (processor.isPrepared());
    // Release takes the rate and block size to zero, yet the loop length below stays at 100.
    EXPECT_DOUBLE_EQ (engine.getSampleRate(), 0.0);
    EXPECT_EQ (engine.getBlockSize(), 0);
    EXPECT_EQ (track.lengthSamples.load(), 100) << "loop buffers survive release";
}

TEST (ProcessorLifecycle, AStateDeliveredBeforePreparationWaitsUnchangedUntilPrepared)
{
    WhirliganderAudioProcessor processor;
    // sizeof counts the terminating null, so the blob is one byte longer than the visible text.
    const char bytes[] = "PK\x03\x04 not a real archive";

    // Unprepared, the bytes are only stored, not parsed, so even these are accepted as pending.
    processor.setStateInformation (bytes, (int) sizeof (bytes));
    EXPECT_EQ (processor.getPendingState(), juce::MemoryBlock (bytes, sizeof (bytes)));

    juce::MemoryBlock answered;
    // While a state is pending, the host is answered with those exact bytes rather than with the
    // empty engine's own state.
    processor.getStateInformation (answered);
    EXPECT_EQ (answered, juce::MemoryBlock (bytes, sizeof (bytes))) << "handed back unchanged";

    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor.getPendingState().isEmpty()) << "applied at the end of preparation";
}

TEST (ProcessorLifecycle, AnEmptyStateWhileUnpreparedEmptiesThePendingBlob)
{
    WhirliganderAudioProcessor processor;
    const char bytes[] = "abc";

    // A size of zero or below with valid data clears a pending blob; the loop refills it first so
    // each size is tested from a non-empty start.
    for (auto size : { 0, -1 })
    {
        processor.setStateInformation (bytes, 3);
        ASSERT_FALSE (processor.getPendingState().isEmpty());
        processor.setStateInformation (bytes, size);
        EXPECT_TRUE (processor.getPendingState().isEmpty()) << "size " << size;
    }

    processor.setStateInformation (bytes, 3);
    // A null pointer clears the pending blob even with a positive size.
    processor.setStateInformation (nullptr, 3);
    EXPECT_TRUE (processor.getPendingState().isEmpty());
}

TEST (ProcessorLifecycle, AStateDeliveredWhilePreparedIsNotHeldBack)
{
    WhirliganderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const char bytes[] = "garbage";
    // Once prepared, a state is applied or refused at once, so nothing is ever left pending, even
    // for bytes that cannot be read.
    processor.setStateInformation (bytes, (int) sizeof (bytes));
    EXPECT_TRUE (processor.getPendingState().isEmpty());
}

//==============================================================================
TEST (ProcessorState, AnUnchangedEngineAnswersWithTheCachedBlobAndAChangeRebuildsIt)
{
    WhirliganderAudioProcessor processor;
    processor.getEngine().setTrackCount (2);
    processor.prepareToPlay (48000.0, 512);
    // Only track 0 gets a loop, so the saved description lists one track although the engine has
    // two.
    LoopFixtures::giveLoop (processor.getEngine(), 0, 4800, 1);

    juce::MemoryBlock first;
    processor.getStateInformation (first);
    ASSERT_FALSE (first.isEmpty());

    // A rebuilt archive carries a new save time (to the millisecond) in its project.xml, so
    // identical bytes after a pause mean the cached blob was handed out.
    juce::Thread::sleep (20);
    juce::MemoryBlock second;
    processor.getStateInformation (second);
    EXPECT_EQ (second, first);

    juce::MemoryBlock rebuilt;
    // Calling saveState directly always rebuilds, which proves the premise that the equality above
    // came from the cache.
    processor.getEngine().saveState (rebuilt);
    ASSERT_NE (rebuilt, first) << "the premise: a rebuild after a pause differs";

    // Changing a track's gain is enough to make the next request rebuild instead of returning the
    // cached blob.
    processor.getEngine().getTrack (0).gain.exchange (0.5f);
    juce::MemoryBlock changed;
    processor.getStateInformation (changed);
    ASSERT_NE (changed, first);

    const auto description = describeState (changed);
    ASSERT_TRUE (description.ok);
    // The description lists only tracks holding a loop: one loop on track 0 gives one entry.
    ASSERT_EQ (description.tracks.size(), 1u);
    EXPECT_EQ (description.tracks[0].gain, 0.5f);

    juce::Thread::sleep (20);
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    EXPECT_EQ (again, changed) << "the rebuilt blob is cached in turn";
}

namespace
{
    /** The bytes of one entry of a state blob; empty when it has none. */
    juce::MemoryBlock readStateEntry (const juce::MemoryBlock& blob, const juce::String& name)
    {
        // As in describeState, the stream refers to the blob in place; an absent entry leaves the
        // returned block empty.
        juce::MemoryInputStream in (blob, false);
        juce::ZipFile zip (in);
        juce::MemoryBlock bytes;

        if (const auto* entry = zip.getEntry (name))
            if (std::unique_ptr<juce::InputStream> stream { zip.createStreamForEntry (*entry) })
                stream->readIntoMemoryBlock (bytes);

        return bytes;
    }

    /** A prepared processor with two tracks whose second holds a loop with a tempo and a note. */
    void prepareWithTimedLoop (WhirliganderAudioProcessor& processor, double rate)
    {
        auto& engine = processor.getEngine();
        engine.setTrackCount (2);
        processor.prepareToPlay (rate, 512);
        // The loop goes on the second track, index 1, whose sidecars are stored as track-02 files.
        LoopFixtures::giveLoop (engine, 1, 4800, 1);
        engine.getTrack (1).beats.exchange (4);

        // The MIDI list is shared with the audio thread, so it is only changed under its lock.
        const juce::ScopedLock ml (engine.getTrack (1).midiLock);
        // The note lies at 1200, a quarter of the 4800-sample loop.
        engine.getTrack (1).midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1200.0);
    }
}

TEST (ProcessorState, AfterReleaseTheStateIsTheLoopAsItIsAtTheRateItWasRecordedAt)
{
    WhirliganderAudioProcessor processor;
    prepareWithTimedLoop (processor, 44100.0);
    auto& engine = processor.getEngine();

    juce::MemoryBlock beforeRelease;
    processor.getStateInformation (beforeRelease);
    ASSERT_TRUE (describeState (beforeRelease).ok);

    // After release the engine rate is zero, yet the saved state must still describe the loop at
    // 44100.
    processor.releaseResources();
    juce::MemoryBlock afterRelease;
    processor.getStateInformation (afterRelease);
    // With nothing changed, release leaves the cached blob in place and the host receives
    // identical bytes.
    EXPECT_EQ (afterRelease, beforeRelease) << "nothing changed: the host gets the same bytes";

    // The editor stays open while the host has the plug-in released: what is changed there is
    // in the next state the host asks for.
    engine.getTrack (1).muted.exchange (true);
    // Adding a track while released raises the track count to 3 but adds no loop, so the
    // description still lists one track.
    engine.addTrack();

    juce::MemoryBlock changed;
    processor.getStateInformation (changed);
    const auto description = describeState (changed);
    ASSERT_TRUE (description.ok);
    EXPECT_EQ (description.trackCount, 3);
    // The saved rate is the one the loop was recorded at, not the zero left by release.
    EXPECT_DOUBLE_EQ (description.sampleRate, 44100.0);
    ASSERT_EQ (description.tracks.size(), 1u);
    EXPECT_TRUE (description.tracks[0].muted);
    EXPECT_EQ (description.tracks[0].lengthSamples, 4800);

    // Audio, rate and tempo are those of the recording: the sidecars are the same bytes.
    for (const auto* name : { "project/track-02.wav", "project/track-02.mid" })
    {
        // Sidecar names are 1-based, so track index 1 is stored as track-02; both the WAV and the
        // MIDI file must be carried over byte for byte.
        const auto entry = readStateEntry (changed, name);
        EXPECT_FALSE (entry.isEmpty()) << name;
        EXPECT_EQ (entry, readStateEntry (beforeRelease, name)) << name;
    }
}

TEST (ProcessorState, ReleaseBuildsNoArchiveAndCopiesNoAudio)
{
    // Hosts release from their audio thread: with the state cached and with a change since.
    for (const auto changedSinceLastState : { false, true })
    {
        // Both branches run on a fresh processor with four looped tracks, one with the cache
        // current and one with a gain change pending.
        SCOPED_TRACE (changedSinceLastState ? "changed since the last state" : "state cached");
        WhirliganderAudioProcessor processor;
        auto& engine = processor.getEngine();
        engine.setTrackCount (4);
        processor.prepareToPlay (48000.0, 512);

        for (int t = 0; t < 4; ++t)
            LoopFixtures::giveLoop (engine, t, 48000, t);

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        if (changedSinceLastState)
            engine.getTrack (2).gain.exchange (0.5f);

        // audioCopyChunks counts chunks of loop audio copied; an unchanged count shows release
        // copied none.
        const auto chunksBefore = engine.audioCopyChunks.load();
        size_t allocations = 0;
        {
            // Only the release call is counted; building the blob before it may allocate freely.
            const ScopedAllocationCount count;
            processor.releaseResources();
            allocations = count.getNumAllocations();
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (engine.audioCopyChunks.load(), chunksBefore) << "no loop audio copied";
        EXPECT_FALSE (processor.isPrepared());
    }
}

TEST (ProcessorState, AStateDeliveredBeforePreparationIsAppliedWhenPrepared)
{
    // The fixture state holds three tracks, loops on the first and third and an empty second.
    const auto blob = makeTwoLoopState();
    ASSERT_FALSE (blob.isEmpty());

    WhirliganderAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // Setting state before preparation leaves the engine at zero tracks; everything waits for
    // prepareToPlay.
    EXPECT_EQ (processor.getEngine().getNumTracks(), 0) << "nothing is applied before preparation";

    processor.prepareToPlay (44100.0, 256);
    auto& engine = processor.getEngine();
    ASSERT_EQ (engine.getNumTracks(), 3);
    EXPECT_EQ (engine.getTrack (0).lengthSamples.load(), 4800);
    EXPECT_EQ (engine.getTrack (0).state.load(), LoopEngine::Stopped);
    EXPECT_EQ (engine.getTrack (1).state.load(), LoopEngine::Empty);
    EXPECT_EQ (engine.getTrack (2).lengthSamples.load(), 9600);
    EXPECT_TRUE (engine.getTrack (2).muted.load());
    // The restored audio is compared within one kSampleStep of the fixture's sample, not exactly.
    EXPECT_NEAR (engine.getTrack (2).loopBuffer.getSample (1, 1234), LoopFixtures::loopSample (2, 1, 1234),
                 LoopFixtures::kSampleStep);
}

TEST (ProcessorState, GarbageWhilePreparedLeavesTheEngineUntouched)
{
    WhirliganderAudioProcessor processor;
    processor.getEngine().setTrackCount (2);
    processor.prepareToPlay (48000.0, 512);
    auto& engine = processor.getEngine();
    LoopFixtures::giveLoop (engine, 1, 4800, 4);
    // The hash taken before the refused blobs must come back unchanged after each one.
    const auto hash = engine.stateHash();

    const auto real = makeTwoLoopState();
    // A third of a real archive starts like a valid state but is cut off, so it is refused like
    // the garbage and the empty block.
    const juce::MemoryBlock truncated (real.getData(), real.getSize() / 3);
    const char garbage[] = "PK\x03\x04 certainly not an archive";

    for (const auto& blob : { juce::MemoryBlock (garbage, sizeof (garbage)), truncated, juce::MemoryBlock() })
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (engine.stateHash(), hash);
        EXPECT_EQ (engine.getNumTracks(), 2);
        EXPECT_EQ (engine.getTrack (1).state.load(), LoopEngine::Playing);
        EXPECT_EQ (engine.getTrack (1).lengthSamples.load(), 4800);
        // The loop content itself is compared, not just its length, so a partial load would fail
        // here.
        EXPECT_EQ (engine.getTrack (1).loopBuffer.getSample (0, 100), LoopFixtures::loopSample (4, 0, 100));
    }

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    const auto description = describeState (after);
    // After refusals the cache must not hold the refused bytes; the answer describes track index
    // 1, the engine's own loop.
    ASSERT_TRUE (description.ok) << "the engine's own loop is saved again, not the refused bytes";
    ASSERT_EQ (description.tracks.size(), 1u);
    EXPECT_EQ (description.tracks[0].index, 1);
}

TEST (ProcessorState, FloatAudioOutOfRangeInAStateNeverReachesTheHost)
{
    // A state made elsewhere whose track audio is a float WAV of NaN, infinities, 1e30 and
    // ordinary values: once the loop plays, the host gets only finite samples within full scale.
    constexpr int kLength = 4800;
    // The six values repeat, so one sample in six is the ordinary 0.5 that must still be heard.
    const float pattern[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.5f };
    std::vector<float> samples;

    for (int i = 0; i < kLength; ++i)
        samples.push_back (pattern[i % 6]);

    ProjectContent content;
    content.trackCount = 1;
    content.sampleRate = 48000.0;
    content.tracks.emplace_back();
    content.tracks[0].lengthSamples = kLength;
    // The audio in content is left as silence; the loop's samples come from the float WAV entry
    // added below.
    content.tracks[0].audio.setSize (2, kLength);

    juce::MemoryBlock xml;
    encodeProjectXml (content, xml);
    const auto wav = FloatAudioFiles::makeFloatWav (samples);

    juce::ZipFile::Builder builder;
    // Entries are written with compression level 0, and the builder takes the streams; xml and wav
    // live until writeToStream returns.
    builder.addEntry (new juce::MemoryInputStream (xml, false), 0, "project/project.xml", juce::Time::getCurrentTime());
    builder.addEntry (new juce::MemoryInputStream (wav, false), 0, "project/track-01.wav", juce::Time::getCurrentTime());
    juce::MemoryOutputStream blob;
    ASSERT_TRUE (builder.writeToStream (blob, nullptr));

    WhirliganderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // The processor is prepared first, so the state is applied at once and the track count can be
    // checked straight away.
    processor.setStateInformation (blob.getData(), (int) blob.getDataSize());
    auto& engine = processor.getEngine();
    ASSERT_EQ (engine.getNumTracks(), 1);
    ASSERT_EQ (engine.getTrack (0).lengthSamples.load(), kLength);
    // playAllRequest starts the loaded loop; 40 blocks of 512 are 20480 samples, over four passes
    // of the 4800-sample loop.
    engine.playAllRequest.exchange (true);

    juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                 processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    int outOfRange = 0;
    float peak = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (c, i);
                // A sample counts as out of range when it is NaN, infinite or above full scale in
                // magnitude.
                outOfRange += std::isfinite (sample) && std::abs (sample) <= 1.0f ? 0 : 1;
                // Only finite samples feed the peak, which must exceed 0.4 to show the 0.5 values
                // pass.
                peak = std::isfinite (sample) ? juce::jmax (peak, std::abs (sample)) : peak;
            }
    }

    EXPECT_EQ (engine.getTrack (0).state.load(), LoopEngine::Playing);
    EXPECT_EQ (outOfRange, 0);
    EXPECT_GT (peak, 0.4f) << "the loop's ordinary samples are heard";
}

//==============================================================================
TEST (ProcessorTransport, PublishedEveryBlockOnlyWithHostSync)
{
    WhirliganderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto& engine = processor.getEngine();
    TestPlayHead playHead;

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (98.0);
    info.setPpqPosition (37.5);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    // The play head answers 98 bpm at ppq 37.5 in 6/8 until the test changes it.
    playHead.position = info;
    processor.setPlayHead (&playHead);

    processBlocks (processor, 64);
    EXPECT_TRUE (engine.hostPositionValid.load());
    EXPECT_TRUE (engine.hostPlaying.load());
    EXPECT_DOUBLE_EQ (engine.hostBpm.load(), 98.0);
    EXPECT_DOUBLE_EQ (engine.hostPpqPosition.load(), 37.5);
    EXPECT_EQ (engine.hostTimeSigNumerator.load(), 6);
    EXPECT_EQ (engine.hostTimeSigDenominator.load(), 8);

    // A position without tempo, ppq or signature gives 0, 0 and 4/4.
    playHead.position = juce::AudioPlayHead::PositionInfo();
    processBlocks (processor, 64);
    EXPECT_TRUE (engine.hostPositionValid.load());
    EXPECT_FALSE (engine.hostPlaying.load());
    EXPECT_DOUBLE_EQ (engine.hostBpm.load(), 0.0);
    EXPECT_DOUBLE_EQ (engine.hostPpqPosition.load(), 0.0);
    EXPECT_EQ (engine.hostTimeSigNumerator.load(), 4);

    // No position at all.
    playHead.position = {};
    processBlocks (processor, 64);
    EXPECT_FALSE (engine.hostPositionValid.load());

    // Without host sync nothing is published.
    playHead.position = info;
    engine.hostSyncEnabled = false;
    processBlocks (processor, 64);
    EXPECT_FALSE (engine.hostPositionValid.load());
    // Tempo was already zero from the step before, so this zero shows the 98 bpm of the restored
    // info was not published.
    EXPECT_DOUBLE_EQ (engine.hostBpm.load(), 0.0);

    // No play head at all.
    engine.hostSyncEnabled = true;
    processor.setPlayHead (nullptr);
    // A null play head behaves like no position: invalid, not playing, signature back to 4/4.
    processBlocks (processor, 64);
    EXPECT_FALSE (engine.hostPositionValid.load());
    EXPECT_FALSE (engine.hostPlaying.load());
    EXPECT_EQ (engine.hostTimeSigDenominator.load(), 4);
}

//==============================================================================
TEST (ProcessorBlocks, EmptyAndOversizedBlocksAreSafeAndSilent)
{
    WhirliganderAudioProcessor processor;
    processor.getEngine().setTrackCount (2);
    processor.prepareToPlay (48000.0, 128);

    // Sizes run from empty through one sample and the prepared 128 up to 384 and 4096, three and
    // 32 times the prepared size.
    for (auto numSamples : { 0, 1, 128, 384, 4096 })
    {
        juce::AudioBuffer<float> buffer (16, numSamples);
        // Every input channel carries 0.5, so any input passed through to the first two channels
        // would show in the magnitude.
        for (int c = 0; c < 16; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, 0.5f);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
        processor.processBlock (buffer, midi);

        EXPECT_EQ (buffer.getMagnitude (0, 0, numSamples), 0.0f) << numSamples << " samples";
        EXPECT_EQ (buffer.getMagnitude (1, 0, numSamples), 0.0f) << numSamples << " samples";
        // The note-on added above is removed from the buffer rather than echoed back to the host.
        EXPECT_TRUE (midi.isEmpty()) << "incoming MIDI is consumed, never passed through";
    }
}

TEST (ProcessorBlocks, WithAllInputsDisabledTheBlockStillRuns)
{
    WhirliganderAudioProcessor processor;
    // With every input disabled and a mono output, the processor has no input channels at all.
    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);

    processor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (processor.getEngine().getNumChannels(), 1);
    // processBlocks sizes its buffer to one channel here, the larger of zero inputs and one
    // output.
    processBlocks (processor, 64, 3);
}

TEST (ProcessorBlocks, SteadyStateBlocksNeitherAllocateNorFree)
{
    WhirliganderAudioProcessor processor;
    processor.getEngine().setTrackCount (4);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (16, 256);
    juce::MidiBuffer midi;
    // The MIDI buffer is reserved in advance so the test's own addEvent calls, which fall inside
    // the counted scope, do not allocate.
    midi.ensureSize (4096);

    const auto runBlock = [&] (int block)
    {
        buffer.clear();
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), block % 256);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block % 128), 17);
        processor.processBlock (buffer, midi);
    };

    // Eight uncounted warm-up blocks let any first-use allocation happen before counting starts.
    for (int block = 0; block < 8; ++block)
        runBlock (block);

    const ScopedAllocationCount count;

    for (int block = 0; block < 200; ++block)
        runBlock (block);

    EXPECT_EQ (count.getNumAllocations(), 0u);
    EXPECT_EQ (count.getNumFrees(), 0u);
}

//==============================================================================
namespace
{
    /** A value per index that tells every index apart and is exact in a float. */
    float marker (juce::int64 index)
    {
        // Index 0 maps to 1/65536 rather than silence, and for the bar's 24000 indices the
        // numerator stays below 2^24 and the divisor is a power of two, so every value is exact;
        // index 23999 gives 24000/65536.
        return (float) (index + 1) / 65536.0f;
    }

    std::vector<int> eventTimes (LoopEngine::Track& t)
    {
        // Read under the same lock the audio thread uses, so the list cannot change mid-copy.
        const juce::ScopedLock ml (t.midiLock);
        std::vector<int> times;
        for (int i = 0; i < t.midiEvents.getNumEvents(); ++i)
            times.push_back ((int) t.midiEvents.getEventTime (i));
        return times;
    }
}

TEST (ProcessorBlocks, ALoopRecordedAgainstTheHostBarIsHeardWhereItWasPlayedAfterALateClose)
{
    // 240 bpm in 2/4 at 48 kHz: a bar of 24000 samples. The player plays marker (bar phase);
    // the input arrives a latency later. The close comes 3000 samples late and is trimmed.
    constexpr int bar = 24000, latency = 64, blockSize = 512;
    // The transport starts mid-bar, 5000 samples into the first 24000-sample bar, so the loop
    // start must be found from the host position rather than from zero.
    constexpr juce::int64 transportStart = 5000;

    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (1);
    processor.prepareToPlay (48000.0, blockSize);
    engine.setLatencySamples (latency);
    auto& t = engine.getTrack (0);

    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::int64 now = transportStart;
    juce::AudioBuffer<float> buffer (16, blockSize);
    juce::MidiBuffer midi;

    const auto runBlock = [&] (bool playing)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (240.0);
        // 240 bpm at 48 kHz gives 12000 samples per quarter note, so ppq is the sample position
        // over 12000; a 2/4 bar is two quarters, 24000 samples.
        info.setPpqPosition ((double) now / 12000.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 2, 4 });
        playHead.position = info;

        buffer.clear();

        if (playing)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, marker (((now + i - latency) % bar + bar) % bar));

        midi.clear();
        processor.processBlock (buffer, midi);
        now += blockSize;
    };

    // The first tap only arms the track; recording starts later.
    t.tapRequest = true;
    runBlock (true);
    ASSERT_EQ (t.state.load(), (int) LoopEngine::Armed);

    // Recording continues until 3000 samples past a full bar, after latency, so the close comes
    // late.
    while (t.recordPosition.load() - latency < bar + 3000)
        runBlock (true);

    t.tapRequest = true;
    // The closing block carries silent input, so any part of it kept in the loop would break the
    // marker comparison below.
    runBlock (false);
    ASSERT_EQ (t.eventCode.load(), (int) LoopEngine::LateCloseTrimmed);
    // The late close is trimmed back to exactly one bar.
    ASSERT_EQ (t.lengthSamples.load(), bar);

    // 150 blocks of 512 are 76800 samples, over three passes of the loop.
    for (int block = 0; block < 150; ++block)
    {
        const auto start = now;
        runBlock (false);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (0, i), marker ((start + i) % bar)) << "block " << block << ", sample " << i;
    }
}

TEST (ProcessorBlocks, HostMidiIsRecordedFromWhereARecordingOrOverdubStartsInTheBlock)
{
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (2);
    processor.prepareToPlay (48000.0, 512);

    // Track 2 plays a loop of 1000 at 900 and is tapped into overdub; it wraps at block sample
    // 100, where armed track 1 starts recording.
    auto& recording = engine.getTrack (0);
    auto& overdub = engine.getTrack (1);
    recording.state = LoopEngine::Armed;
    overdub.state = LoopEngine::Playing;
    overdub.lengthSamples = 1000;
    // From 900 the 1000-sample loop wraps after 100 samples, which is the block sample where armed
    // track 1 begins recording.
    overdub.playhead = 900;
    overdub.tapRequest = true;

    juce::AudioBuffer<float> buffer (16, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // Events at 0 and 50 fall before the recording starts; the event at 300 falls after both
    // starts.
    for (auto sample : { 0, 50, 300 })
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), sample);

    processor.processBlock (buffer, midi);

    ASSERT_EQ (recording.state.load(), (int) LoopEngine::Recording);
    ASSERT_EQ (overdub.state.load(), (int) LoopEngine::Overdub);
    // Only the event at 300 is kept by the recording, at 300 minus its start of 100, which is 200.
    EXPECT_EQ (eventTimes (recording), (std::vector<int> { 200 })) << "from its start sample on, at t - start";
    // The overdub starts at block sample 0, loop position 900: events at 0 and 50 land at 900 and
    // 950, and 300 wraps to (900 + 300) mod 1000 = 200, listed in time order.
    EXPECT_EQ (eventTimes (overdub), (std::vector<int> { 200, 900, 950 })) << "from the overdub's first sample, wrapped";
}

TEST (ProcessorBlocks, ANoteThatStartsARecordingIsKeptOnceAtItsStart)
{
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (1);
    processor.prepareToPlay (48000.0, 512);
    auto& t = engine.getTrack (0);
    t.tapRequest = true;    // sync-record is on: the tap arms

    juce::AudioBuffer<float> buffer (16, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    ASSERT_EQ (t.state.load(), (int) LoopEngine::Armed);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 40);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 90);
    // The note-on at 40 starts the recording within a block where the note-off follows at 90.
    processor.processBlock (buffer, midi);

    ASSERT_EQ (t.state.load(), (int) LoopEngine::Recording);
    // The whole 512-sample block was recorded, so the recording began at its first sample, not at
    // the note's 40.
    EXPECT_EQ (t.recordPosition.load(), 512) << "recorded from the start of the block";
    // The starting note-on is stored once at time 0 and the note-off at its own 90.
    EXPECT_EQ (eventTimes (t), (std::vector<int> { 0, 90 }));
}

TEST (ProcessorBlocks, SteadyStateLoopingNeitherAllocatesNorFrees)
{
    // Playing (with MIDI to send), overdubbing, recording and armed tracks, and drum hits.
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (4);
    processor.prepareToPlay (48000.0, 256);
    // A latency of 300 is set so the counted blocks cover latency-compensated recording as well as
    // plain playback.
    engine.setLatencySamples (300);

    auto& playing = engine.getTrack (0);
    playing.state = LoopEngine::Playing;
    playing.lengthSamples = 5000;
    playing.loopBuffer.setSample (0, 10, 0.5f);

    {
        const juce::ScopedLock ml (playing.midiLock);
        for (int i = 0; i < 20; ++i)
            playing.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90), i * 250.0);
    }

    auto& overdub = engine.getTrack (1);
    overdub.state = LoopEngine::Overdub;
    overdub.lengthSamples = 3000;
    engine.getTrack (2).state = LoopEngine::Recording;
    engine.getTrack (3).state = LoopEngine::Armed;

    juce::AudioBuffer<float> buffer (16, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    std::size_t allocations = 0, frees = 0;

    const auto runBlock = [&] (int block, bool counted)
    {
        // A pad hit is queued on the message thread; only the block is counted.
        if (block % 16 == 0)
            engine.drums.hitPad (block % 4, 0.9f);

        for (int c = 0; c < 16; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.25f * std::sin ((float) (block * 256 + i) * 0.01f));

        midi.clear();

        // The counter is made after the pad hit and the input fill, so only processBlock's own
        // allocations are counted.
        const ScopedAllocationCount count;
        processor.processBlock (buffer, midi);

        if (counted)
        {
            allocations += count.getNumAllocations();
            frees += count.getNumFrees();
        }
    };

    // Forty uncounted blocks let recording, overdub and the first drum hits settle before the 360
    // counted ones.
    for (int block = 0; block < 40; ++block)
        runBlock (block, false);

    for (int block = 40; block < 400; ++block)
        runBlock (block, true);

    EXPECT_EQ (playing.state.load(), (int) LoopEngine::Playing);
    EXPECT_EQ (overdub.state.load(), (int) LoopEngine::Overdub);
    EXPECT_EQ (engine.getTrack (2).state.load(), (int) LoopEngine::Recording);
    // The overdub layer must hold content, showing the counted blocks did write audio into it.
    EXPECT_TRUE (overdub.layerHasContent.load());
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

TEST (ProcessorBlocks, LongSysExAndANoteBurstAllocateNothing)
{
    // A host block with a 64-byte SysEx and 1,000 notes while a loop plays and a track waits
    // armed: nothing records them, so nothing may be copied to the heap for them.
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (3);
    processor.prepareToPlay (48000.0, 512);
    // Track 0 gets a 24000-sample loop, half a second at 48 kHz.
    LoopFixtures::giveLoop (engine, 0, 24000, 1);

    {
        auto& playing = engine.getTrack (0);
        const juce::ScopedLock ml (playing.midiLock);
        for (int i = 0; i < 20; ++i)
            playing.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90), i * 1000.0);
    }

    engine.getTrack (1).state = LoopEngine::Armed;

    juce::uint8 sysEx[64] {};
    sysEx[0] = 0xf0;
    for (int i = 1; i < 63; ++i)
        sysEx[i] = (juce::uint8) (i & 0x7f);
    sysEx[63] = 0xf7;

    juce::AudioBuffer<float> buffer (16, 512);
    juce::MidiBuffer midi;
    // 32768 bytes are reserved so a block of 1001 events can be written by the test without
    // growing the buffer.
    midi.ensureSize (32768);

    const auto fillBlock = [&]
    {
        buffer.clear();
        midi.clear();
        midi.addEvent (sysEx, (int) sizeof (sysEx), 3);

        // 500 pairs give 1000 notes, each note-off five samples after its note-on, cycling through
        // all 16 channels and 128 notes.
        for (int i = 0; i < 500; ++i)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 100), i);
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, i % 128), i + 5);
        }
    };

    // Eight warm-up blocks run uncounted before the twenty counted ones.
    for (int block = 0; block < 8; ++block)
    {
        fillBlock();
        processor.processBlock (buffer, midi);
    }

    std::size_t allocations = 0, frees = 0;

    for (int block = 0; block < 20; ++block)
    {
        fillBlock();
        const ScopedAllocationCount count;
        processor.processBlock (buffer, midi);
        allocations += count.getNumAllocations();
        frees += count.getNumFrees();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    // Track 1 is still armed after all 28 blocks, so none of the host MIDI was being recorded
    // during the counted blocks.
    EXPECT_EQ (engine.getTrack (1).state.load(), (int) LoopEngine::Armed) << "the loop is the reference";
}

//==============================================================================
TEST (ProcessorHousekeeping, KitSoundsReplacedWhilePlayingAreFreedByTheTimerOnceTheirVoiceEnds)
{
    WhirliganderAudioProcessor processor;
    auto& drums = processor.getEngine().drums;
    processor.prepareToPlay (48000.0, 512);

    drums.hitPad (15, 1.0f);    // the first kit's long sub bass, two seconds
    // One block is run so the long sound is playing on a voice before the kit is replaced.
    processBlocks (processor, 512);
    // Changing kits while that voice plays retires the old sound rather than freeing it.
    drums.setKit (1);
    ASSERT_EQ (drums.getNumRetiredSounds(), 1);

    // 150 ms of message loop is long enough for the timer to run, yet the sound is kept because
    // its voice has not ended.
    runMessageLoopFor (150);
    EXPECT_EQ (drums.getNumRetiredSounds(), 1) << "kept while its voice plays";

    // 48000 * 3 / 512 is 281 blocks, about three seconds at 48 kHz, longer than the two-second
    // sound, so its voice has ended.
    processBlocks (processor, 512, 48000 * 3 / 512);
    // The message loop is pumped for up to 2000 ms until the timer frees the retired sound, with
    // no further kit change.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return drums.getNumRetiredSounds() == 0; }, 2000))
        << "the processor's timer frees it without another kit change";
}
