/*
 * Exercises a loop engine's track list, loop buffers, buffer growth, track reset, latency and host
 * transport. The order is prepare(rate, block, outputs), then setTrackCount, then
 * prepareLoopBuffers. The tests expect loop buffers to start at 30 s of audio, with a maximum of
 * 600 s. With preserving, prepareLoopBuffers keeps recorded loops; without it, it clears them.
 * Growth is split between a requester and growTrackBuffers, both guarded by engine.lock. Most
 * tests use a 1000 Hz rate so buffers stay small: 30000 samples initially and 600000 at most.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"

#include <thread>

namespace
{
    /** Writes a recognisable value for every sample index, so a lost or moved sample shows. */
    float sampleValueAt (int index, int channel)
    {
        // For index 999 on channel 1 the value is -0.1. Values run from 0.0001 to 0.1 and are
        // never zero, so a lost sample shows as zero. Channel 1 is negated, so swapped channels
        // show as a change of sign.
        return (float) ((index % 1000) + 1) * 0.0001f * (channel == 0 ? 1.0f : -1.0f);
    }

    // fillLoop writes the first numSamples of every channel, so the buffer must already hold that
    // many.
    void fillLoop (LoopEngine::Track& track, int numSamples)
    {
        for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
                track.loopBuffer.setSample (c, i, sampleValueAt (i, c));
    }

    struct PreparedEngine
    {
        // The defaults are 1000 Hz, blocks of 64, two tracks and two outputs. Tracks must exist
        // before prepareLoopBuffers can size their buffers.
        explicit PreparedEngine (double rate = 1000.0, int tracks = 2, int channels = 2)
        {
            engine.prepare (rate, 64, channels);
            engine.setTrackCount (tracks);
            engine.prepareLoopBuffers (false);
        }

        LoopEngine engine;
    };
}

//==============================================================================
TEST (LoopEngineTrackList, FreshEngineHasNoTracksAndCountsNeverGoBelowOne)
{
    LoopEngine engine;
    EXPECT_EQ (engine.getNumTracks(), 0);

    struct Case { int requested, expected; };
    // setTrackCount clamps 0 and -3 up to one, and both shrinks and grows the list.
    // removeLastTrack on the last track must leave one.
    for (auto c : { Case { 0, 1 }, Case { -3, 1 }, Case { 5, 5 }, Case { 2, 2 }, Case { 1, 1 } })
    {
        engine.setTrackCount (c.requested);
        EXPECT_EQ (engine.getNumTracks(), c.expected) << "setTrackCount (" << c.requested << ")";
    }

    engine.removeLastTrack();
    EXPECT_EQ (engine.getNumTracks(), 1);
}

TEST (LoopEngineTrackList, TracksAddedBeforePreparationHaveNoBuffersAndGetThemLater)
{
    LoopEngine engine;
    engine.setTrackCount (2);
    EXPECT_EQ (engine.getTrack (0).loopBuffer.getNumSamples(), 0);
    // A new track starts with selector -1, which maps inputs in order, and unity gain.
    EXPECT_EQ (engine.getTrack (0).inputSource.load(), -1);
    EXPECT_FLOAT_EQ (engine.getTrack (0).gain.load(), 1.0f);

    engine.prepare (48000.0, 512, 2);
    engine.prepareLoopBuffers (false);
    // At 48000 Hz the maximum is 600 s, or 28,800,000 samples, and each track is first given 30 s,
    // or 1,440,000 samples.
    EXPECT_EQ (engine.getMaxLoopSamples(), 48000 * 600);
    EXPECT_EQ (engine.getInitialLoopSamples(), 48000 * 30);
    EXPECT_EQ (engine.getTrack (1).loopBuffer.getNumSamples(), 48000 * 30);
    EXPECT_EQ (engine.getTrack (1).loopBuffer.getNumChannels(), 2);

    engine.addTrack();
    // A track added after preparation gets its buffers at once; its overdub layer is also 30 s.
    EXPECT_EQ (engine.getTrack (2).overdubLayer.getNumSamples(), 48000 * 30);
}

TEST (LoopEngineTrackList, LoopChannelCountFollowsOutputsBetweenOneAndTwo)
{
    struct Case { int outputs, expected; };
    // The test expects one loop channel for a single output and two in every other case, including
    // zero outputs.
    for (auto c : { Case { 0, 2 }, Case { 1, 1 }, Case { 2, 2 }, Case { 6, 2 } })
    {
        LoopEngine engine;
        engine.prepare (1000.0, 64, c.outputs);
        EXPECT_EQ (engine.getLoopChannelCount(), c.expected) << c.outputs << " outputs";
    }
}

//==============================================================================
TEST (LoopEngineLoopBuffers, PreservingKeepsEveryLoopAcrossARateChange)
{
    PreparedEngine p (1000.0, 3);
    auto& engine = p.engine;

    auto& playing = engine.getTrack (0);
    fillLoop (playing, 700);
    playing.lengthSamples = 700;
    playing.recordPosition = 700;
    playing.playhead = 650;
    playing.state = LoopEngine::Playing;
    playing.gain = 0.5f;
    playing.muted = true;
    playing.midiInChannel = 3;
    playing.midiOutChannel = 10;
    playing.midiInDeviceId = "in-device";
    playing.overdubLayer.setSample (1, 10, 0.25f);
    playing.layerHasContent = true;
    playing.layerBypassed = true;

    auto& armed = engine.getTrack (1);
    armed.state = LoopEngine::Armed;
    armed.gain = 0.3f;
    armed.muted = true;
    armed.inputSource = 4;

    // A new rate with a shorter maximum: 500 Hz gives 300000 samples, more than the loop.
    engine.prepare (500.0, 64, 2);
    engine.prepareLoopBuffers (true);

    EXPECT_EQ (playing.lengthSamples.load(), 700);
    EXPECT_EQ (playing.playhead.load(), 650);
    EXPECT_EQ (playing.state.load(), (int) LoopEngine::Playing);
    EXPECT_FLOAT_EQ (playing.gain.load(), 0.5f);
    EXPECT_TRUE (playing.muted.load());
    EXPECT_EQ (playing.midiInChannel.load(), 3);
    EXPECT_EQ (playing.midiOutChannel.load(), 10);
    EXPECT_EQ (playing.midiInDeviceId, "in-device");
    EXPECT_TRUE (playing.layerHasContent.load());
    EXPECT_TRUE (playing.layerBypassed.load());
    EXPECT_FLOAT_EQ (playing.overdubLayer.getSample (1, 10), 0.25f);
    EXPECT_EQ (playing.loopBuffer.getNumSamples(), 500 * 30);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 700; ++i)
            ASSERT_FLOAT_EQ (playing.loopBuffer.getSample (c, i), sampleValueAt (i, c)) << "channel " << c << " sample " << i;

    // Only the recorded 700 samples are copied; the rest of the new buffer is zero.
    EXPECT_FLOAT_EQ (playing.loopBuffer.getSample (0, 700), 0.0f);

    // A track without recorded samples is reset: its gain and mute go back, armed becomes empty.
    EXPECT_EQ (armed.state.load(), (int) LoopEngine::Empty);
    EXPECT_FLOAT_EQ (armed.gain.load(), 1.0f);
    EXPECT_FALSE (armed.muted.load());
    EXPECT_EQ (armed.inputSource.load(), 4);
}

TEST (LoopEngineLoopBuffers, PreservingCapsALoopAtTheNewMaximumAndWrapsThePlayhead)
{
    PreparedEngine p (1000.0, 1);
    auto& engine = p.engine;
    auto& track = engine.getTrack (0);

    // At 1000 Hz the maximum is 600000 samples; a loop of 400000 needs a grown buffer.
    track.loopBuffer.setSize (2, 600000);
    track.overdubLayer.setSize (2, 600000);
    fillLoop (track, 400000);
    track.lengthSamples = 400000;
    track.recordPosition = 400000;
    track.playhead = 399000;
    track.state = LoopEngine::Playing;

    // 500 Hz: the maximum becomes 300000 samples.
    engine.prepare (500.0, 64, 2);
    engine.prepareLoopBuffers (true);

    EXPECT_EQ (track.lengthSamples.load(), 300000);
    // The length is capped at 300000 and the playhead wraps: 399000 % 300000 = 99000. Samples up
    // to index 299999 must be kept.
    EXPECT_EQ (track.playhead.load(), 399000 % 300000);
    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 299999), sampleValueAt (299999, 0));
}

TEST (LoopEngineLoopBuffers, PreservingAMonoLoopIntoStereoRepeatsItsChannel)
{
    // A single output gives a mono loop buffer.
    PreparedEngine p (1000.0, 1, 1);
    auto& track = p.engine.getTrack (0);
    ASSERT_EQ (track.loopBuffer.getNumChannels(), 1);
    fillLoop (track, 100);
    track.lengthSamples = 100;
    track.state = LoopEngine::Stopped;

    p.engine.prepare (1000.0, 64, 2);
    p.engine.prepareLoopBuffers (true);

    ASSERT_EQ (track.loopBuffer.getNumChannels(), 2);
    // Channel 1 must equal channel 0's positive value; a fill of channel 1 would have been
    // negative.
    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (1, 42), sampleValueAt (42, 0));
}

TEST (LoopEngineLoopBuffers, NotPreservingClearsEveryLoop)
{
    PreparedEngine p (1000.0, 2);
    auto& track = p.engine.getTrack (1);
    fillLoop (track, 300);
    track.lengthSamples = 300;
    track.state = LoopEngine::Playing;
    track.beats = 4;
    // Setting beats per bar with the track tagged as four beats makes this the last tagged loop,
    // so clearing it must also clear beats per bar.
    p.engine.setBeatsPerBar (4);

    p.engine.prepareLoopBuffers (false);

    EXPECT_EQ (track.lengthSamples.load(), 0);
    EXPECT_EQ (track.state.load(), (int) LoopEngine::Empty);
    EXPECT_EQ (track.beats.load(), 0);
    EXPECT_EQ (p.engine.getBeatsPerBar(), 0) << "clearing the last tagged loop clears beats per bar";
    // The magnitude over the whole buffer proves every sample is zero, not only the first 300.
    EXPECT_FLOAT_EQ (track.loopBuffer.getMagnitude (0, track.loopBuffer.getNumSamples()), 0.0f);
}

//==============================================================================
TEST (LoopEngineGrowth, BuffersDoubleUpToTheMaximumWithoutLosingSamplesRecordedDuringTheCopy)
{
    constexpr double rate = 1000.0;
    PreparedEngine p (rate, 1);
    auto& engine = p.engine;
    auto& track = engine.getTrack (0);
    track.state = LoopEngine::Recording;

    const auto maxSamples = engine.getMaxLoopSamples();
    std::atomic<bool> done { false };

    // Stands in for the audio thread: records blocks under the engine lock and asks for growth
    // at four fifths of the capacity, as block processing does. On a loaded machine the growth
    // thread may be kept off the processor long enough for the recording to reach the end of
    // the buffer; the stand-in then waits for the growth instead of failing, since what is
    // tested here is that nothing recorded during a copy is lost, not the scheduler.
    std::thread audio ([&]
    {
        int position = 0;
        bool waitingForGrowth = false;

        while (position < maxSamples)
        {
            {
                const juce::ScopedLock sl (engine.lock);
                const auto capacity = track.loopBuffer.getNumSamples();
                // Blocks are 37 samples and 600000 is not a multiple of 37, so the final block is
                // shorter.
                const auto n = juce::jmin (37, maxSamples - position);

                if (position + n > capacity)
                {
                    track.growRequest = true;
                    waitingForGrowth = true;
                }
                else
                {
                    waitingForGrowth = false;

                    for (int i = 0; i < n; ++i)
                        for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
                            track.loopBuffer.setSample (c, position + i, sampleValueAt (position + i, c));

                    position += n;
                    track.recordPosition = position;

                    // The request comes at four fifths of the capacity: with 30000 samples, once
                    // position passes 24000. No request is made once the maximum is reached.
                    if (capacity < maxSamples && position > (capacity / 5) * 4)
                        track.growRequest = true;
                }
            }

            std::this_thread::sleep_for (std::chrono::microseconds (waitingForGrowth ? 200 : 20));
        }

        done = true;
    });

    std::vector<int> capacities { track.loopBuffer.getNumSamples() };

    while (! done)
    {
        // This is the growth thread, polling about every millisecond while recording goes on. The
        // growth copies outside the lock, so blocks recorded during the copy must still reach the
        // new buffer.
        engine.growTrackBuffers();

        if (capacities.back() != track.loopBuffer.getNumSamples())
            capacities.push_back (track.loopBuffer.getNumSamples());

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    audio.join();

    // Each growth doubles the capacity, 30000 up to 480000, and the last is capped at 600000. The
    // overdub layer must grow with the loop.
    EXPECT_EQ (capacities, (std::vector<int> { 30000, 60000, 120000, 240000, 480000, 600000 }));
    EXPECT_EQ (track.overdubLayer.getNumSamples(), 600000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < maxSamples; ++i)
            ASSERT_FLOAT_EQ (track.loopBuffer.getSample (c, i), sampleValueAt (i, c)) << "channel " << c << " sample " << i;
}

TEST (LoopEngineGrowth, LatencyOffsetSamplesAreNotCountedAsRecorded)
{
    PreparedEngine p (1000.0, 1);
    auto& track = p.engine.getTrack (0);
    fillLoop (track, 30000);
    track.state = LoopEngine::Recording;
    // With an offset of 100 and recordPosition 25000, only 24900 samples count as recorded.
    track.recordLatencyOffset = 100;
    track.recordPosition = 25000;
    track.growRequest = true;

    p.engine.growTrackBuffers();

    ASSERT_EQ (track.loopBuffer.getNumSamples(), 60000);
    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 24899), sampleValueAt (24899, 0));
    // Index 24900 was filled before the growth but is zero afterwards, so the growth copies only
    // recordPosition minus recordLatencyOffset samples.
    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 24900), 0.0f);
}

TEST (LoopEngineGrowth, AGrowthThatRacesAClearInstallsNothing)
{
    PreparedEngine p (1000.0, 1);
    auto& engine = p.engine;
    auto& track = engine.getTrack (0);
    fillLoop (track, 25000);
    track.state = LoopEngine::Recording;
    track.recordPosition = 25000;
    track.growRequest = true;

    std::thread grower;

    {
        // Holding the lock as the audio thread does: the grower copies the old take outside the
        // lock and then waits here, while this "block" clears the track and starts a new take.
        const juce::ScopedLock sl (engine.lock);
        // The grower starts while this thread holds the lock. The 200 ms sleep gives it time to
        // copy the old take and then wait for the lock.
        grower = std::thread ([&] { engine.growTrackBuffers(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        engine.resetTrack (track);
        track.state = LoopEngine::Recording;
        track.loopBuffer.setSample (0, 0, 0.5f);
        track.recordPosition = 1;
    }

    grower.join();

    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 0), 0.5f);
    // The old take had 0.0101 at index 100. A zero there, with the new 0.5 at index 0, shows the
    // grower installed nothing after the reset.
    EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 100), 0.0f) << "the old take was installed over the new one";
}

TEST (LoopEngineGrowth, NothingGrowsPastTheMaximumOrWithoutARequest)
{
    PreparedEngine p (1000.0, 1);
    auto& track = p.engine.getTrack (0);

    // Without a request, nothing grows.
    p.engine.growTrackBuffers();
    EXPECT_EQ (track.loopBuffer.getNumSamples(), 30000);

    track.loopBuffer.setSize (2, 600000);
    track.growRequest = true;
    // At the maximum, a request is consumed and cleared but the buffer stays at 600000.
    p.engine.growTrackBuffers();
    EXPECT_EQ (track.loopBuffer.getNumSamples(), 600000);
    EXPECT_FALSE (track.growRequest.load());
}

//==============================================================================
TEST (LoopEngineMidiRetirement, TwoClearsInOneTickRetireTheFirstAndDeleteTheSecond)
{
    PreparedEngine p (1000.0, 1);
    auto& track = p.engine.getTrack (0);

    track.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    track.midiEvents.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
    // A reset moves both events from midiEvents into retiredMidiEvents rather than deleting them.
    p.engine.resetTrack (track);

    EXPECT_EQ (track.midiEvents.getNumEvents(), 0);
    EXPECT_EQ (track.retiredMidiEvents.getNumEvents(), 2);

    track.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 30);
    // The retired list is still waiting to be freed, so this second reset's single event is
    // dropped and the first reset's two are kept.
    p.engine.resetTrack (track);

    EXPECT_EQ (track.midiEvents.getNumEvents(), 0);
    EXPECT_EQ (track.retiredMidiEvents.getNumEvents(), 2) << "the list still waiting keeps the first clear's events";
    EXPECT_EQ (track.retiredMidiEvents.getEventPointer (0)->message.getNoteNumber(), 60);

    // freeRetiredMidiEvents empties the retired list, making room for the next reset to retire
    // events again.
    p.engine.freeRetiredMidiEvents();
    EXPECT_EQ (track.retiredMidiEvents.getNumEvents(), 0);
}

TEST (LoopEngineMidiRetirement, ResetLeavesRoutingRequestsAndMailboxAlone)
{
    PreparedEngine p (1000.0, 1);
    auto& track = p.engine.getTrack (0);
    track.inputSource = 3;
    track.midiInChannel = 2;
    track.midiOutDeviceId = "out";
    track.eventCode = LoopEngine::PlaybackStarted;
    track.tapRequest = true;
    track.gain = 1.5f;
    const auto changes = p.engine.changeCounter.load();

    // A reset must keep input routing, MIDI channels and device ids, the pending event code and
    // the tap request. It must return gain to 1 and bump changeCounter exactly once.
    p.engine.resetTrack (track);

    EXPECT_EQ (track.inputSource.load(), 3);
    EXPECT_EQ (track.midiInChannel.load(), 2);
    EXPECT_EQ (track.midiOutDeviceId, "out");
    EXPECT_EQ (track.eventCode.load(), (int) LoopEngine::PlaybackStarted);
    EXPECT_TRUE (track.tapRequest.load());
    EXPECT_FLOAT_EQ (track.gain.load(), 1.0f);
    EXPECT_EQ (p.engine.changeCounter.load(), changes + 1);
}

//==============================================================================
TEST (LoopEngineLatency, ClampsToTheDrumDelayLine)
{
    struct Case { double rate; int latency, expectedEffective; };

    // The requested latency is stored as given, but the effective value is clamped to the range 0
    // to rate - 1. Both 96000 at 48000 Hz and 44100 at 44100 Hz end one sample short of a second.
    for (auto c : { Case { 48000.0, -5, 0 }, Case { 48000.0, 0, 0 }, Case { 48000.0, 256, 256 },
                    Case { 48000.0, 96000, 47999 }, Case { 44100.0, 44100, 44099 } })
    {
        LoopEngine engine;
        engine.prepare (c.rate, 512, 2);
        engine.setLatencySamples (c.latency);
        EXPECT_EQ (engine.getLatencySamples(), c.latency);
        EXPECT_EQ (engine.effectiveLatencySamples.load(), c.expectedEffective) << c.latency << " at " << c.rate;
    }
}

TEST (LoopEngineLatency, PreparingAgainReclampsAStoredLatency)
{
    LoopEngine engine;
    engine.prepare (48000.0, 512, 2);
    engine.setLatencySamples (30000);
    // Preparing at a lower rate clamps the stored 30000 again, to 22049, without changing the
    // stored request.
    engine.prepare (22050.0, 512, 2);
    EXPECT_EQ (engine.effectiveLatencySamples.load(), 22049);
    EXPECT_EQ (engine.getLatencySamples(), 30000);
}

TEST (LoopEngineLatency, BeforePreparationTheDelayLineHasNoRoom)
{
    LoopEngine engine;
    engine.setLatencySamples (100);
    // Before prepare there is no rate, so any latency clamps to zero.
    EXPECT_EQ (engine.effectiveLatencySamples.load(), 0);
}

//==============================================================================
TEST (LoopEngineTransport, PublishedOnlyWithHostSync)
{
    LoopEngine engine;
    // Host sync is off, so nothing is published: the position stays invalid and the tempo stays
    // zero.
    engine.setHostTransport (true, true, 120.0, 8.0, 3, 4);
    EXPECT_FALSE (engine.hostPositionValid.load());
    EXPECT_DOUBLE_EQ (engine.hostBpm.load(), 0.0);

    engine.hostSyncEnabled = true;
    // With sync on, the playing flag, the position in quarter notes and the time signature are all
    // published.
    engine.setHostTransport (true, true, 120.0, 8.0, 6, 8);
    EXPECT_TRUE (engine.hostPlaying.load());
    EXPECT_DOUBLE_EQ (engine.hostPpqPosition.load(), 8.0);
    EXPECT_EQ (engine.hostTimeSigNumerator.load(), 6);
    EXPECT_EQ (engine.hostTimeSigDenominator.load(), 8);
}
