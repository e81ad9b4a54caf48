/*
 * Drives LoopEngine one audio block at a time and checks, sample by sample, how recordings start
 * and close, how overdub layers are written, how loops keep phase and how meters and the drum
 * delay behave. BlockEngine wraps a prepared engine: each run fills an input buffer from a
 * function of channel and absolute sample, clears the outputs and MIDI, applies pending requests,
 * then processes the block. Tests set Track fields or request flags between runs and read the
 * results afterwards. marker gives every absolute sample its own exact value, so a test can tell
 * which input sample landed where. Several tests use a second Playing track as the reference whose
 * wrap is the boundary where armed or queued tracks begin.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"

#include <functional>
#include <random>
#include <vector>

namespace
{
    using Track = LoopEngine::Track;

    constexpr double kRate = 48000.0;
    // Several tests run blocks larger than this prepared size to reach the engine's
    // oversized-block path.
    constexpr int kBlock = 512;

    /** A value per index that tells every index apart and is exact in a float. */
    float marker (juce::int64 index)
    {
        // Index 0 gives 1/65536 rather than 0, so the first sample is never mistaken for silence;
        // a power-of-two divisor keeps the value exact while index + 1 fits in a float's 24-bit
        // mantissa, about 16.7 million samples.
        return (float) (index + 1) / 65536.0f;
    }

    /** An engine at 48 kHz, stereo, with tracks whose buffers are prepared, run block by block
        with the inputs a test describes: request handling, then the block.
    */
    struct BlockEngine
    {
        explicit BlockEngine (int numTracks = 2, int inputChannels = 2)
            : numInputs (inputChannels)
        {
            // Two output channels are prepared; loop buffers must exist before setLoop or a run
            // writes to them.
            engine.prepare (kRate, kBlock, 2);
            engine.setTrackCount (numTracks);
            engine.prepareLoopBuffers (false);
            // syncRecord starts false here; the tests that need it set it to true themselves.
            engine.syncRecord.exchange (false);
        }

        Track& track (int index) { return engine.getTrack (index); }

        /** One block; input (channel, absolute sample) gives the inputs, silence without it. */
        void run (int numSamples, const std::function<float (int, juce::int64)>& input = {})
        {
            // The buffer keeps at least one channel so its pointers stay valid with zero inputs;
            // only numInputs of them reach the engine.
            in.setSize (juce::jmax (1, numInputs), numSamples);
            in.clear();

            // The input function gets now + i, the absolute sample, so values continue across
            // blocks.
            if (input)
                for (int c = 0; c < numInputs; ++c)
                    for (int i = 0; i < numSamples; ++i)
                        in.setSample (c, i, input (c, now + i));

            out.setSize (2, numSamples);
            out.clear();
            midi.clear();

            // Requests set between runs, such as tapRequest or undoRequest, are applied before
            // this block is processed and take effect within it.
            engine.applyRequests();
            engine.process (in.getArrayOfReadPointers(), numInputs, out.getArrayOfWritePointers(), 2, numSamples, &midi);
            // now moves only after the block, so the input function above saw this block's own
            // sample numbers.
            now += numSamples;
        }

        /** Puts a loop into a track: state, length, playhead and content (sample -> value). */
        void setLoop (Track& t, int state, int length, int playhead, const std::function<float (int)>& content = {})
        {
            t.state = state;
            t.lengthSamples = length;
            // recordPosition equal to the length marks the loop as fully recorded.
            t.recordPosition = length;
            t.playhead = playhead;

            // Content is written to every channel of the loop buffer, but only its first length
            // samples.
            if (content)
                for (int c = 0; c < t.loopBuffer.getNumChannels(); ++c)
                    for (int i = 0; i < length; ++i)
                        t.loopBuffer.setSample (c, i, content (i));
        }

        // The sample offsets of the MIDI events the last block put out.
        std::vector<int> midiTimes() const
        {
            std::vector<int> times;
            for (const auto m : midi)
                times.push_back (m.samplePosition);
            return times;
        }

        int numInputs;
        juce::int64 now = 0;
        juce::AudioBuffer<float> in, out;
        juce::MidiBuffer midi;
        LoopEngine engine;
    };
}

//==============================================================================
TEST (BlockRecording, AStartAtTheReferenceWrapDropsExactlyTheLatency)
{
    // The reference (track 1) wraps at block sample 300; the armed track starts there, and the
    // first `latency` samples it receives are not stored.
    for (auto latency : { 0, 64, 300, 700 })
    {
        SCOPED_TRACE (latency);
        BlockEngine f;
        f.engine.setLatencySamples (latency);
        // Track 1 is 1000 long with its playhead at 700, so it wraps 300 samples into the first
        // block.
        f.setLoop (f.track (1), LoopEngine::Playing, 1000, 700);
        auto& t = f.track (0);
        t.state = LoopEngine::Armed;

        const auto ramp = [] (int, juce::int64 sample) { return marker (sample); };
        f.run (kBlock, ramp);

        EXPECT_EQ (t.state.load(), (int) LoopEngine::Recording);
        EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::RecordingStarted);
        EXPECT_EQ (t.recordLatencyOffset.load(), latency);
        // recordPosition counts every sample received since the start, dropped ones included: 512
        // - 300 = 212.
        EXPECT_EQ (t.recordPosition.load(), kBlock - 300);

        f.run (kBlock, ramp);
        f.run (kBlock, ramp);
        // 3 x 512 - 300 = 1236 samples received over the three blocks.
        const auto received = 3 * kBlock - 300;
        EXPECT_EQ (t.recordPosition.load(), received);

        // Loop sample k holds input sample 300 + latency + k; with latency 64, loop sample 0 is
        // absolute sample 364.
        for (int k = 0; k < received - latency; ++k)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (t.loopBuffer.getSample (c, k), marker (300 + latency + k)) << "loop sample " << k;

        // With latency 700 only 536 samples were kept, so loop sample 536 must still be silent.
        EXPECT_EQ (t.loopBuffer.getSample (0, juce::jmax (0, received - latency)), 0.0f) << "nothing past what was kept";
    }
}

TEST (BlockRecording, WithoutAReferenceAnArmedTrackStartsOnAnOnsetOrANote)
{
    struct Case { const char* what; float level; int inputSource; bool startNow; int expectedStart; };
    // A level of at least 0.01 in magnitude starts a track; inputSource -1 lets either input start
    // it and 0 only the first, while the sound here is on the second. startNow starts the take at
    // block sample 0 whatever the input.
    const Case cases[] = {
        { "0.01 starts at its sample",        0.01f,   -1, false, 200 },
        { "-0.01 counts by magnitude",       -0.01f,   -1, false, 200 },
        { "0.0099 keeps it armed",            0.0099f, -1, false, -1 },
        { "sound on an input not selected",   0.5f,     0, false, -1 },   // the sound is on input 2
        { "a note starts at sample 0",        0.0f,    -1, true,   0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BlockEngine f;
        auto& t = f.track (0);
        t.state = LoopEngine::Armed;
        t.inputSource = c.inputSource;
        t.startNow = c.startNow;

        f.run (kBlock, [&] (int channel, juce::int64 sample) { return channel == 1 && sample == 200 ? c.level : 0.0f; });

        if (c.expectedStart < 0)
        {
            EXPECT_EQ (t.state.load(), (int) LoopEngine::Armed);
            EXPECT_EQ (t.recordPosition.load(), 0);
            continue;
        }

        EXPECT_EQ (t.state.load(), (int) LoopEngine::Recording);
        EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::RecordingStarted);
        EXPECT_EQ (t.recordLatencyOffset.load(), 0);
        // A start at sample 200 of a 512 block leaves 312 recorded.
        EXPECT_EQ (t.recordPosition.load(), kBlock - c.expectedStart);
        // The onset sample is loop sample 0; with startNow it sits at loop sample 200.
        EXPECT_EQ (t.loopBuffer.getSample (1, 200 - c.expectedStart), c.level);
        // startNow is consumed once the recording starts.
        EXPECT_FALSE (t.startNow.load());
    }
}

TEST (BlockRecording, AFullBufferStopsStoringAndCountingAndAsksToGrowEarlier)
{
    BlockEngine f;
    auto& t = f.track (0);
    const auto capacity = t.loopBuffer.getNumSamples();
    t.state = LoopEngine::Recording;

    // Four fifths of the capacity is where growth is asked for.
    t.recordPosition = (capacity / 5) * 4 - kBlock;
    f.run (kBlock, [] (int, juce::int64) { return 0.5f; });
    EXPECT_FALSE (t.growRequest.load());
    f.run (1, [] (int, juce::int64) { return 0.5f; });
    // exchange also clears the flag, as whoever grows the buffer would.
    EXPECT_TRUE (t.growRequest.exchange (false));

    // Only 100 of the next 512 samples fit; the rest are neither stored nor counted, so
    // recordPosition stops at the capacity.
    t.recordPosition = capacity - 100;
    f.run (kBlock, [] (int, juce::int64) { return 0.5f; });
    EXPECT_EQ (t.recordPosition.load(), capacity);
    EXPECT_EQ (t.loopBuffer.getSample (0, capacity - 1), 0.5f);
    EXPECT_EQ (t.state.load(), (int) LoopEngine::Recording) << "no close before the maximum length";
}

TEST (BlockRecording, AQueuedCloseHappensAtTheEndOfTheBlockThatReachesIt)
{
    BlockEngine f;
    auto& t = f.track (0);
    t.state = LoopEngine::Recording;
    t.recordPosition = 9000;
    t.closePending = true;
    // The target of 9100 is reached 100 samples into this block, but the close takes effect only
    // at the block's end.
    t.closeTargetLength = 9100;

    f.run (kBlock);
    EXPECT_EQ (t.state.load(), (int) LoopEngine::Playing);
    EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::PlaybackStarted);
    EXPECT_EQ (t.lengthSamples.load(), 9100);
    EXPECT_EQ (t.playhead.load(), 0) << "a take without a boundary start begins at its loop start";
    EXPECT_EQ (f.out.getMagnitude (0, kBlock), 0.0f) << "it plays from the next block";
}

//==============================================================================
TEST (BlockOverdub, LandsALatencyBehindThePlayheadAndSaturatesWhenWrittenTwice)
{
    BlockEngine f;
    f.engine.setLatencySamples (256);
    auto& t = f.track (0);
    // Loop of 1000 with its playhead at 100 and a latency of 256 samples.
    f.setLoop (t, LoopEngine::Overdub, 1000, 100);

    // Input at block sample 10 arrives while the playhead is at 110: it lands at 110 - 256 + 1000.
    const auto impulse = [] (int channel, juce::int64 sample) { return sample % 1000 == 10 ? (channel == 0 ? 0.8f : -0.8f) : 0.0f; };
    f.run (1000, impulse);

    // The first pass writes only 0.8 at sample 854 of the layer, which had nothing before.
    EXPECT_EQ (t.overdubLayer.getSample (0, 854), 0.8f);
    EXPECT_EQ (t.overdubLayer.getSample (1, 854), -0.8f);
    EXPECT_EQ (t.overdubLayer.getMagnitude (0, 0, 854), 0.0f);
    EXPECT_TRUE (t.layerHasContent.load());
    // 1000 samples on a 1000-sample loop bring the playhead back to 100.
    EXPECT_EQ (t.playhead.load(), 100);

    // Later in the same pass the playhead reaches 854 and plays what landed there.
    EXPECT_EQ (f.out.getSample (0, 754), 0.8f);
    EXPECT_EQ (f.out.getSample (1, 754), -0.8f);

    // The next pass adds to it: 0.8 + 0.8 x 0.95 clamps to full scale.
    f.run (1000, impulse);
    // 0.8 + 0.8 x 0.95 = 1.56, clamped to 1; the negative channel clamps to -1.
    EXPECT_EQ (t.overdubLayer.getSample (0, 854), 1.0f);
    EXPECT_EQ (t.overdubLayer.getSample (1, 854), -1.0f);

    // A quiet pass keeps 95 % of it.
    f.run (1000);
    // With no input the layer is multiplied by 0.95 on each overdub pass.
    EXPECT_EQ (t.overdubLayer.getSample (0, 854), 0.95f);
}

TEST (BlockOverdub, SpansGiveTheSameLayerAsTheSampleBySampleDefinition)
{
    // Short loops and latencies near the loop length make a write land where a later sample of
    // the same block reads; the block's result must still be the one of writeOverdub per sample.
    struct Case { int length, latency, blockSize; };
    // The cases include a loop shorter than the latency, a latency one less than the length, a
    // negative latency, a latency of 2.5 loops, a one-sample loop and block sizes that are not
    // multiples of the length.
    const Case cases[] = { { 1000, 256, 512 }, { 7, 3, 512 }, { 300, 299, 512 }, { 300, 1, 512 },
                           { 64, 0, 200 }, { 500, -40, 512 }, { 1, 0, 5 }, { 1000, 2500, 512 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " / " + juce::String (c.latency));
        BlockEngine block, reference;
        // Both engines get the same random input, generated once from a fixed seed.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> level (-0.7f, 0.7f);
        juce::AudioBuffer<float> input (2, c.blockSize * 3);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, level (random));

        for (auto* f : { &block, &reference })
        {
            f->engine.setLatencySamples (c.latency);
            f->setLoop (f->track (0), LoopEngine::Overdub, c.length, c.length / 3, [] (int i) { return i % 2 ? 0.25f : -0.125f; });
        }

        for (int b = 0; b < 3; ++b)
        {
            block.run (c.blockSize, [&] (int ch, juce::int64 s) { return input.getSample (ch, (int) s); });

            auto& t = reference.track (0);
            const auto* channels = input.getArrayOfReadPointers();
            // writeOverdub takes the sample index within the block, so the reference gets pointers
            // to this block's slice of the input.
            const float* shifted[] { channels[0] + b * c.blockSize, channels[1] + b * c.blockSize };

            for (int i = 0; i < c.blockSize; ++i)
            {
                reference.engine.writeOverdub (t, shifted, 2, i);
                // The reference engine is never processed, so it moves its playhead itself,
                // wrapping at the loop length.
                t.playhead = (t.playhead.load() + 1) % c.length;
            }
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.length; ++i)
                ASSERT_EQ (block.track (0).overdubLayer.getSample (ch, i), reference.track (0).overdubLayer.getSample (ch, i))
                    << "channel " << ch << ", sample " << i;

        EXPECT_EQ (block.track (0).playhead.load(), reference.track (0).playhead.load());
    }
}

TEST (BlockOverdub, StartingAnOverdubCommitsTheLayerAndClearsOnlyTheLoopsSpanOfIt)
{
    // A loop of 30 seconds' buffer plays 1000 samples; the commit on the audio thread must not
    // wipe the whole layer capacity. What lies past the loop is never heard, so it may stay.
    BlockEngine f;
    auto& t = f.track (0);
    // The layer capacity reaches far past sample 200000, while the loop uses only its first 1000
    // samples.
    f.setLoop (t, LoopEngine::Playing, 1000, 0, [] (int) { return 0.25f; });
    t.overdubLayer.setSample (0, 500, 0.5f);
    t.overdubLayer.setSample (0, 200000, 0.75f);
    t.layerHasContent = true;

    // A tap on a Playing track starts an overdub, and doing so first mixes the old layer into the
    // loop: 0.25 + 0.5 = 0.75 at sample 500.
    t.tapRequest = true;
    f.run (kBlock);

    EXPECT_EQ (t.state.load(), (int) LoopEngine::Overdub);
    EXPECT_EQ (t.loopBuffer.getSample (0, 500), 0.75f) << "the layer went into the loop";
    EXPECT_EQ (t.overdubLayer.getMagnitude (0, 0, 1000), 0.0f);
    EXPECT_EQ (t.overdubLayer.getSample (0, 200000), 0.75f) << "nothing beyond the loop was touched";
}

TEST (BlockOverdub, UndoSilencesTheLayerAtOnceWhileOverdubbingGoesOn)
{
    BlockEngine f;
    auto& t = f.track (0);
    f.setLoop (t, LoopEngine::Overdub, 1000, 0, [] (int) { return 0.25f; });

    for (int i = 0; i < 1000; ++i)
        t.overdubLayer.setSample (0, i, 0.5f);

    t.layerHasContent = true;

    f.run (100);
    // Loop 0.25 plus layer 0.5 is heard while the layer is not bypassed.
    EXPECT_EQ (f.out.getSample (0, 0), 0.75f);

    t.undoRequest = true;
    f.run (100, [] (int, juce::int64) { return 0.125f; });
    EXPECT_TRUE (t.layerBypassed.load());
    EXPECT_EQ (f.out.getSample (0, 0), 0.25f) << "the layer is silent from the block of the undo on";
    // The playhead is at 150 here: new input 0.125 plus the old 0.5 decayed by 0.95.
    EXPECT_EQ (t.overdubLayer.getSample (0, 150), 0.125f + 0.5f * 0.95f) << "and is still written";

    // A second undo request turns the bypass off again and the layer is heard at once.
    t.undoRequest = true;
    f.run (100);
    EXPECT_FALSE (t.layerBypassed.load());
    EXPECT_EQ (f.out.getSample (0, 0), 0.25f + 0.5f);
}

//==============================================================================
TEST (BlockPlayback, LoopsOfLengthLAndHalfLStayInPhaseOverRandomBlockSizes)
{
    BlockEngine f;
    // Each loop holds a single click at sample 0, so any drift shows as a click on the wrong
    // sample.
    f.setLoop (f.track (0), LoopEngine::Playing, 4800, 0, [] (int i) { return i == 0 ? 0.25f : 0.0f; });
    f.setLoop (f.track (1), LoopEngine::Playing, 2400, 0, [] (int i) { return i == 0 ? 0.5f : 0.0f; });

    std::mt19937 random (42);
    // Block sizes from 1 to 1024 cross both loop ends at arbitrary points over 20 passes of the
    // longer loop.
    std::uniform_int_distribution<int> blockSize (1, 2 * kBlock);

    while (f.now < 20 * 4800)
    {
        const auto start = f.now;
        const auto n = blockSize (random);
        f.run (n);

        for (int i = 0; i < n; ++i)
        {
            const auto t = start + i;
            // Every 4800 samples both clicks coincide and sum to 0.75.
            const auto expected = (t % 4800 == 0 ? 0.25f : 0.0f) + (t % 2400 == 0 ? 0.5f : 0.0f);
            ASSERT_EQ (f.out.getSample (0, i), expected) << "sample " << t;
            ASSERT_EQ (f.out.getSample (1, i), expected) << "sample " << t;
        }

        ASSERT_EQ (f.track (0).playhead.load(), f.now % 4800);
        ASSERT_EQ (f.track (1).playhead.load(), f.now % 2400);
    }
}

TEST (BlockPlayback, AQueuedStartPlaysItsAudioAndMidiFromTheReferenceWrap)
{
    BlockEngine f;
    // The reference is silent, so everything heard comes from track 1.
    f.setLoop (f.track (0), LoopEngine::Playing, 1000, 700);     // silent reference, wraps at sample 300
    auto& t = f.track (1);
    f.setLoop (t, LoopEngine::Stopped, 2000, 0, [] (int i) { return marker (i); });

    {
        const juce::ScopedLock ml (t.midiLock);
        t.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        t.midiEvents.addEvent (juce::MidiMessage::noteOff (1, 60), 5.0);
    }

    // A tap on a Stopped track queues its start for the reference wrap rather than starting it at
    // once.
    t.tapRequest = true;
    f.run (kBlock);

    EXPECT_EQ (t.state.load(), (int) LoopEngine::Playing);
    EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::PlaybackStarted);
    EXPECT_FALSE (t.playPending.load());
    EXPECT_EQ (f.out.getMagnitude (0, 0, 300), 0.0f);

    for (int i = 300; i < kBlock; ++i)
        ASSERT_EQ (f.out.getSample (1, i), marker (i - 300)) << i;

    // MIDI at loop times 0 and 5 comes out at block samples 300 and 305, with the audio.
    EXPECT_EQ (f.midiTimes(), (std::vector<int> { 300, 305 }));
    EXPECT_EQ (t.playhead.load(), kBlock - 300);
}

TEST (BlockPlayback, GainScalesTheLoopAndTheMeterFollowsThePeak)
{
    BlockEngine f;
    auto& t = f.track (0);
    // Sample 10 is the loudest: 1.5 x -0.5 = -0.75, and the meter takes its magnitude.
    f.setLoop (t, LoopEngine::Playing, 1000, 0, [] (int i) { return i == 10 ? -0.5f : 0.125f; });
    t.gain = 1.5f;

    f.run (100);
    EXPECT_EQ (f.out.getSample (0, 10), -0.75f);
    EXPECT_EQ (f.out.getSample (1, 11), 0.1875f);
    EXPECT_EQ (t.outputPeak.load(), 0.75f);

    // A quieter block lets the meter fall by 0.85 per block.
    f.run (100);
    // The second block peaks at 0.1875, below 0.75 x 0.85 = 0.6375, so the meter only falls.
    EXPECT_EQ (t.outputPeak.load(), 0.75f * 0.85f);
}

TEST (BlockPlayback, AMutedTrackIsSilentAndSendsNoMidiButRunsAndOverdubsOn)
{
    BlockEngine f;
    auto& t = f.track (0);
    f.setLoop (t, LoopEngine::Overdub, 1000, 0, [] (int) { return 0.5f; });
    t.muted = true;

    {
        const juce::ScopedLock ml (t.midiLock);
        t.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10.0);
    }

    f.run (kBlock, [] (int, juce::int64 sample) { return sample == 20 ? 0.25f : 0.0f; });

    EXPECT_EQ (f.out.getMagnitude (0, kBlock), 0.0f);
    EXPECT_TRUE (f.midi.isEmpty());
    EXPECT_EQ (t.outputPeak.load(), 0.0f);
    // The input meter still reads the 0.25 at sample 20 while the output meter stays at 0.
    EXPECT_EQ (t.inputPeak.load(), 0.25f);
    // The playhead moves on by the whole block, and the overdub layer is written as if unmuted.
    EXPECT_EQ (t.playhead.load(), kBlock);
    EXPECT_EQ (t.overdubLayer.getSample (0, 20), 0.25f);
}

TEST (BlockPlayback, AMonoLoopFeedsBothOutputsAndMissingChannelsAreSkipped)
{
    LoopEngine engine;
    // The engine is prepared with one channel, so the loop buffer is mono.
    engine.prepare (kRate, kBlock, 1);
    engine.setTrackCount (1);
    engine.prepareLoopBuffers (false);
    auto& t = engine.getTrack (0);
    ASSERT_EQ (t.loopBuffer.getNumChannels(), 1);
    t.loopBuffer.setSample (0, 3, 0.5f);
    t.state = LoopEngine::Playing;
    t.lengthSamples = 100;

    juce::AudioBuffer<float> out (2, 10);
    out.clear();
    // The middle output pointer is null; that channel is skipped and the mono loop reaches both
    // others.
    float* outputs[] { out.getWritePointer (0), nullptr, out.getWritePointer (1) };
    engine.process (nullptr, 0, outputs, 3, 10, nullptr);

    EXPECT_EQ (out.getSample (0, 3), 0.5f);
    EXPECT_EQ (out.getSample (1, 3), 0.5f);

    // No outputs at all: the loop still advances.
    engine.process (nullptr, 0, nullptr, 0, 10, nullptr);
    EXPECT_EQ (t.playhead.load(), 20);
}

//==============================================================================
TEST (BlockMeters, PeaksAreTakenAtOnceAndFallByAFactor)
{
    struct Case { float meter, level, expected; };
    // The meter becomes the larger of the new level and the old value times 0.85: 0.5 x 0.85 =
    // 0.425 beats 0.25.
    const Case cases[] = { { 0.0f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f }, { 0.5f, 0.25f, 0.425f }, { 1.0f, 0.0f, 0.85f } };

    for (const auto& c : cases)
    {
        std::atomic<float> meter { c.meter };
        LoopEngine::updatePeak (meter, c.level);
        EXPECT_FLOAT_EQ (meter.load(), c.expected) << c.meter << " with " << c.level;
    }
}

TEST (BlockMeters, TheInputMeterReadsOnlyTracksThatTakeInput)
{
    struct Case { int state; float expected; };
    const Case cases[] = { { LoopEngine::Armed, 0.5f }, { LoopEngine::Recording, 0.5f }, { LoopEngine::Overdub, 0.5f },
                           { LoopEngine::Playing, 0.0f }, { LoopEngine::Empty, 0.0f }, { LoopEngine::Stopped, 0.0f } };

    for (const auto& c : cases)
    {
        BlockEngine f;
        f.engine.syncRecord = true;
        // syncRecord and a reference 100000 long at playhead 10 mean no wrap in 64 samples, so an
        // Armed track stays armed throughout.
        f.setLoop (f.track (1), LoopEngine::Playing, 100000, 10);  // keeps the armed track waiting
        auto& t = f.track (0);
        f.setLoop (t, c.state, c.state == LoopEngine::Armed || c.state == LoopEngine::Recording ? 0 : 1000, 0);
        t.recordPosition = 0;
        // inputSource 1 selects the second input; the 0.9 on the first must not reach the meter,
        // and the -0.5 on the second reads as 0.5.
        t.inputSource = 1;

        f.run (64, [] (int channel, juce::int64 sample) { return channel == 1 && sample == 5 ? -0.5f : (channel == 0 ? 0.9f : 0.0f); });
        EXPECT_EQ (t.inputPeak.load(), c.expected) << LoopEngine::trackStateName (c.state);
    }
}

//==============================================================================
TEST (BlockDrums, TheDelayLineDelaysByTheEffectiveLatency)
{
    // Drums written straight into the live buffer, as if rendered, then delayed block by block;
    // near one second of latency a piece of the line is read just before it is overwritten.
    for (auto latency : { 0, 5, 700, 47999, 96000 })
    {
        SCOPED_TRACE (latency);
        BlockEngine f;
        f.engine.setLatencySamples (latency);
        // The delay is capped at 47999 samples, so the 96000 case is delayed by 47999.
        const auto delay = juce::jmin (latency, 47999);
        std::vector<float> history;

        for (int block = 0; block < 300; ++block)
        {
            // Block sizes alternate between 512 and 333, so the line's write position lands at
            // varying offsets.
            const auto n = block % 3 == 0 ? kBlock : 333;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    f.engine.drumBuffer.setSample (c, i, (c == 0 ? 1.0f : -1.0f) * marker ((juce::int64) history.size() + i));

            for (int i = 0; i < n; ++i)
                history.push_back (marker ((juce::int64) history.size()));

            f.engine.feedDrumDelay (n);

            for (int i = 0; i < n; ++i)
            {
                const auto t = (juce::int64) history.size() - n + i - delay;
                // Samples from before the first block read as silence.
                const auto expected = t >= 0 ? history[(size_t) t] : 0.0f;
                ASSERT_EQ (f.engine.delayedDrumSample (0, i), expected) << "block " << block << ", sample " << i;
                ASSERT_EQ (f.engine.delayedDrumSample (1, i), -expected);
            }
        }
    }
}

TEST (BlockDrums, ABlockTooLongForTheDrumBuffersRecordsNoOldDrumsAndStillPlaysLoops)
{
    BlockEngine f;
    f.setLoop (f.track (1), LoopEngine::Playing, 5000, 0, [] (int i) { return marker (i); });
    auto& recording = f.track (0);
    recording.state = LoopEngine::Recording;

    // What an earlier block left in the delayed drums must not reach this recording.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < f.engine.delayedDrumBuffer.getNumSamples(); ++i)
            f.engine.delayedDrumBuffer.setSample (c, i, 0.3f);

    // A block three times the prepared size is too long for the drum buffers.
    f.run (3 * kBlock);

    EXPECT_EQ (recording.recordPosition.load(), 3 * kBlock);
    // The 0.3 left in the delayed drums never reaches the recording; it holds only the silent
    // input.
    EXPECT_EQ (recording.loopBuffer.getMagnitude (0, 3 * kBlock), 0.0f);
    // The stale delayed drums are cleared as well.
    EXPECT_EQ (f.engine.delayedDrumBuffer.getMagnitude (0, f.engine.delayedDrumBuffer.getNumSamples()), 0.0f);

    // The loop on track 1 still plays in full through the oversized block.
    for (int i = 0; i < 3 * kBlock; ++i)
        ASSERT_EQ (f.out.getSample (0, i), marker (i));
}

//==============================================================================
TEST (BlockClosePhase, ALoopClosedBeforeItsReferenceTrackIsHeardWhereItWasPlayed)
{
    // The recording track comes before the reference in track order, so when its queued close
    // happens inside a block the reference has not advanced yet. The player plays marker (phase)
    // along with the reference; the input arrives a latency later.
    constexpr int referenceLength = 96000, latency = 100, blockSize = 448;
    BlockEngine f;
    f.engine.syncRecord = true;
    f.engine.setLatencySamples (latency);
    auto& t = f.track (0);
    auto& reference = f.track (1);
    // Reference of 96000 samples starting at 90000; the recording track 0 is processed before it.
    f.setLoop (reference, LoopEngine::Playing, referenceLength, 90000);

    const auto phaseAt = [&] (juce::int64 sample) { return (90000 + sample) % referenceLength; };
    // The input is what was heard latency samples earlier: the reference phase minus the latency.
    const auto played = [&] (int, juce::int64 sample) { return marker ((phaseAt (sample) - latency + referenceLength) % referenceLength); };

    t.tapRequest = true;
    f.run (blockSize, played);
    // With syncRecord on, the first tap only arms the track until the reference wraps.
    ASSERT_EQ (t.state.load(), (int) LoopEngine::Armed);

    // recordPosition includes the latency samples that were dropped, so they are subtracted.
    while (t.recordPosition.load() - latency < 40000)
        f.run (blockSize, played);

    t.tapRequest = true;
    f.run (blockSize, played);
    ASSERT_EQ (t.eventCode.load(), (int) LoopEngine::CloseQueued);
    // After more than 40000 kept samples the queued length is 48000, half of the 96000 reference.
    ASSERT_EQ (t.closeTargetLength.load(), 48000);

    while (t.state.load() == LoopEngine::Recording)
        f.run (blockSize, played);

    ASSERT_EQ (t.lengthSamples.load(), 48000);
    ASSERT_EQ (t.eventCode.load(), (int) LoopEngine::PlaybackStarted);

    for (int block = 0; block < 300; ++block)
    {
        const auto start = f.now;
        f.run (blockSize);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (f.out.getSample (0, i), marker (phaseAt (start + i) % 48000)) << "block " << block << ", sample " << i;
    }
}

//==============================================================================
namespace
{
    /** The first sample of a channel at or above 0.01 in magnitude, or -1. */
    int firstAudible (const juce::AudioBuffer<float>& buffer, int channel)
    {
        // 0.01 is the same onset level that starts an armed track.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (channel, i)) >= 0.01f)
                return i;

        return -1;
    }

    /** Runs blocks until the drums of a pad hit are heard (the hit lands in the block the drum
        engine's collector puts it in); returns the block's first audible sample, or -1.
    */
    int runUntilDrumsSound (BlockEngine& f, int maxBlocks = 20)
    {
        for (int block = 0; block < maxBlocks; ++block)
        {
            // Each block's output is checked after the run; the index returned is within that last
            // block.
            f.run (kBlock);

            const auto first = firstAudible (f.out, 0);
            if (first >= 0)
                return first;
        }

        return -1;
    }
}

TEST (BlockDrums, APadHitIsHeardAtOnceAndStartsAnArmedTrackAtItsOnset)
{
    BlockEngine f;
    // Without loaded drum sounds a hit would stay silent and the test would prove nothing.
    ASSERT_TRUE (f.engine.drums.hasSoundsLoaded());
    auto& t = f.track (0);
    t.state = LoopEngine::Armed;

    f.engine.drums.hitPad (0, 1.0f);
    const auto onset = runUntilDrumsSound (f);
    ASSERT_GE (onset, 0) << "the pad was never heard";

    // The inputs are silent: only the live drums can have started it, at their first 0.01.
    EXPECT_EQ (t.state.load(), (int) LoopEngine::Recording);
    EXPECT_EQ (t.eventCode.load(), (int) LoopEngine::RecordingStarted);
    // The start is at the first audible sample: 512 - onset samples recorded in that block.
    EXPECT_EQ (t.recordPosition.load(), kBlock - onset);

    // With no latency the delayed drums are the live ones, and they go into the loop.
    for (int i = onset; i < kBlock; ++i)
        ASSERT_EQ (t.loopBuffer.getSample (0, i - onset), f.out.getSample (0, i)) << i;
}

TEST (BlockDrums, TheRecordingTakesTheDrumsALatencyLateWhileTheyAreHeardAtOnce)
{
    constexpr int latency = 100;
    BlockEngine f;
    f.engine.setLatencySamples (latency);
    auto& t = f.track (0);
    t.state = LoopEngine::Recording;

    f.engine.drums.hitPad (2, 1.0f);
    juce::AudioBuffer<float> heard (2, 0);

    for (int block = 0; block < 20; ++block)
    {
        f.run (kBlock);
        // setSize keeps the existing samples and appends room for this block's output.
        heard.setSize (2, heard.getNumSamples() + kBlock, true);
        heard.copyFrom (0, heard.getNumSamples() - kBlock, f.out, 0, 0, kBlock);
    }

    ASSERT_GE (firstAudible (heard, 0), 0);

    // Loop sample k holds what was heard at sample k - latency of the take.
    for (int k = 0; k < heard.getNumSamples(); ++k)
        ASSERT_EQ (t.loopBuffer.getSample (0, k), k >= latency ? heard.getSample (0, k - latency) : 0.0f) << k;
}

TEST (BlockDrums, ABlockThreeTimesThePreparedSizePlaysLoopsButNoDrums)
{
    BlockEngine f;
    f.setLoop (f.track (1), LoopEngine::Playing, 5000, 0, [] (int i) { return i == 7 ? 0.5f : 0.0f; });

    f.engine.drums.hitPad (0, 1.0f);
    f.run (3 * kBlock);

    EXPECT_EQ (f.out.getSample (0, 7), 0.5f) << "the loop plays";
    // Beyond the loop's click at sample 7, nothing is heard, so the pad hit is not played in this
    // block.
    EXPECT_EQ (f.out.getMagnitude (0, 8, 3 * kBlock - 8), 0.0f) << "and nothing else";
    EXPECT_EQ (f.out.getSample (1, 7), 0.5f);

    // The hit was not lost: a block of the prepared size plays it.
    f.setLoop (f.track (1), LoopEngine::Stopped, 5000, 0);
    EXPECT_GE (runUntilDrumsSound (f), 0);
}
