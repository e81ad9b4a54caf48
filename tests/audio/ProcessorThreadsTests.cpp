#include <gtest/gtest.h>
#include "audio/WhirliganderAudioProcessor.h"
#include "support/LoopFixtures.h"
#include "support/MessageLoopPump.h"

#include <atomic>
#include <random>
#include <thread>

namespace
{
    constexpr double kRate = 2000.0;    // low, so recordings reach their growth point quickly
    constexpr int kBlock = 128;

    /** A state of a processor at kRate holding loops on the given tracks of trackCount. */
    juce::MemoryBlock makeState (int trackCount, std::initializer_list<int> loopTracks, int seed)
    {
        WhirliganderAudioProcessor source;
        source.getEngine().setTrackCount (trackCount);
        source.prepareToPlay (kRate, kBlock);

        for (auto index : loopTracks)
            LoopFixtures::giveLoop (source.getEngine(), index, 1500 + 700 * index, seed + index);

        juce::MemoryBlock blob;
        source.getStateInformation (blob);
        return blob;
    }

    /** The host's audio thread: blocks of a steady input, and now and then a press, stop or clear
        on some track, set between blocks under the engine lock as the window's requests would be.
    */
    void runAudioThread (WhirliganderAudioProcessor& processor, const std::atomic<bool>& done)
    {
        auto& engine = processor.getEngine();
        juce::AudioBuffer<float> buffer (16, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        std::mt19937 random (7);

        for (int block = 0; ! done.load(); ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample (c, i, 0.25f * std::sin ((float) (block * kBlock + i) * 0.01f));

            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 90), block % kBlock);
            processor.processBlock (buffer, midi);

            if (block % 40 == 0)
            {
                const juce::ScopedLock sl (engine.lock);
                auto& track = engine.getTrack ((int) (random() % (unsigned) engine.getNumTracks()));

                switch (random() % 5)
                {
                    case 0:  track.clearRequest.exchange (true); break;
                    case 1:  track.stopRequest.exchange (true); break;
                    default: track.tapRequest.exchange (true); break;
                }
            }
        }
    }
}

//==============================================================================
// A host on Linux runs the plug-in's timer on a thread of its own while it restores states and
// processes blocks on others. Recordings that grow, clears that overtake a growth, restores
// that change the track list, and housekeeping all run at once; nothing may crash, corrupt a
// track or (under ThreadSanitizer) race.
TEST (ProcessorThreads, BlocksHousekeepingRestoresAndTrackCountsRunTogether)
{
    const juce::MemoryBlock states[] = { makeState (1, { 0 }, 1), makeState (3, { 0, 2 }, 2),
                                         makeState (6, { 1, 4, 5 }, 3), makeState (2, {}, 4) };

    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (4);
    engine.syncRecord.exchange (false);
    processor.prepareToPlay (kRate, kBlock);

    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread audio ([&] { runAudioThread (processor, done); });

    // The host's control thread: restores, saves and track counts.
    std::thread control ([&]
    {
        std::mt19937 random (11);

        for (int round = 0; round < 60; ++round)
        {
            const auto& state = states[random() % std::size (states)];
            processor.setStateInformation (state.getData(), (int) state.getSize());
            engine.setTrackCount (1 + (int) (random() % 7));

            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            std::this_thread::sleep_for (std::chrono::milliseconds (random() % 4));
            ++restores;
        }
    });

    // This thread is the message thread: the processor's own timer runs here, and the
    // housekeeping is also called directly, far more often than a timer would.
    while (restores.load() < 60)
    {
        dispatchPendingMessages();
        engine.growTrackBuffers();
        engine.freeRetiredMidiEvents();
        std::this_thread::yield();
    }

    control.join();
    done = true;
    audio.join();

    const juce::ScopedLock sl (engine.lock);
    ASSERT_GE (engine.getNumTracks(), 1);

    for (int i = 0; i < engine.getNumTracks(); ++i)
    {
        auto& track = engine.getTrack (i);
        EXPECT_LE (track.lengthSamples.load(), track.loopBuffer.getNumSamples()) << "track " << i + 1;
        EXPECT_GE (track.overdubLayer.getNumSamples(), track.lengthSamples.load()) << "track " << i + 1;
        EXPECT_EQ (track.loopBuffer.getNumChannels(), engine.getLoopChannelCount()) << "track " << i + 1;
    }
}
