// What the host is told about the plug-in's state: a change of the persistent state marks the
// host's project as modified once; playing, meters, the host's own calls and the editor do not.

#include <gtest/gtest.h>
#include "audio/SavedProcessorState.h"
#include "audio/WhirliganderAudioProcessor.h"
#include "support/LoopFixtures.h"
#include "support/MessageLoopPump.h"
#include "support/TemporaryHome.h"
#include "ui/main/WhirliganderAudioProcessorEditor.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    /** Counts the state changes the processor reports, as a host's wrapper sees them. */
    struct HostNotices final : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++stateChanges;
        }

        int stateChanges = 0;
    };

    /** Host blocks with a steady input on every channel, so the meters move. */
    void processBlocksWithInput (WhirliganderAudioProcessor& processor, int numBlocks)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                     processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, buffer.getNumSamples());

            processor.processBlock (buffer, midi);
        }
    }
}

//==============================================================================
TEST (ProcessorHostNotice, EachPersistentChangeIsToldOnceAndNothingElseIs)
{
    const auto saved = makeTwoLoopState();
    ASSERT_FALSE (saved.isEmpty());

    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    HostNotices notices;
    processor.addListener (&notices);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int notices;
    };

    const std::vector<Step> steps {
        { "a state handed in before preparation and applied by it",
          [&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); processor.prepareToPlay (48000.0, 512); }, 0 },
        { "a take on the empty track", [&]
          {
              engine.syncRecord.exchange (false);
              LoopFixtures::recordTake (engine, 1, 9600, 0.5f);
              ASSERT_EQ (engine.getTrack (1).state.load(), (int) LoopEngine::Playing) << "the take is closed";
          }, 1 },
        { "the loops playing, with input for the meters",
          [&] { engine.playAllRequest.exchange (true); processBlocksWithInput (processor, 40); }, 0 },
        { "the host asking for the state", [&] { juce::MemoryBlock blob; processor.getStateInformation (blob); }, 0 },
        { "a release and a preparation", [&] { processor.releaseResources(); processor.prepareToPlay (48000.0, 512); }, 0 },
        { "a preparation at another rate", [&] { processor.prepareToPlay (44100.0, 256); }, 0 },
        { "a mute", [&] { engine.getTrack (0).muted.exchange (true); }, 1 },
        { "a gain", [&] { engine.getTrack (2).gain.exchange (0.25f); }, 1 },
        { "a mute while released", [&] { processor.releaseResources(); engine.getTrack (0).muted.exchange (false); }, 1 },
        { "the preparation after it", [&] { processor.prepareToPlay (44100.0, 256); }, 0 },
        { "a state handed in while prepared", [&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); }, 0 },
    };

    for (const auto& step : steps)
    {
        const auto before = notices.stateChanges;
        step.action();

        // Every tick looks; a change is told at the first tick after it, and only then.
        for (int tick = 0; tick < 3; ++tick)
            processor.reportStateChangeToHost();

        EXPECT_EQ (notices.stateChanges - before, step.notices) << step.what;
    }

    processor.removeListener (&notices);
}

TEST (ProcessorHostNotice, TheLookForAChangeNeverWaitsForTheEngineLock)
{
    // The look runs on the message thread every tick: while another thread holds the engine
    // lock (as an audio block, or a copy of a chunk, does) it must return at once, not wait
    // for it, and tell the change at the first tick after the lock is free.
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (2);
    processor.prepareToPlay (48000.0, 512);
    processor.reportStateChangeToHost();
    HostNotices notices;
    processor.addListener (&notices);

    std::atomic<bool> held { false }, done { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (engine.lock);
        engine.getTrack (0).muted.exchange (true);
        held = true;

        while (! done.load())
            std::this_thread::yield();
    });

    while (! held.load())
        std::this_thread::yield();

    processor.reportStateChangeToHost();
    EXPECT_EQ (notices.stateChanges, 0) << "nothing told while the lock was held";
    done = true;
    holder.join();

    processor.reportStateChangeToHost();
    EXPECT_EQ (notices.stateChanges, 1);
    processor.removeListener (&notices);
}

//==============================================================================
TEST (ProcessorEditorState, OpeningClosingAndReopeningTheEditorLeavesTheStateByteForByte)
{
    TemporaryHome home;
    WhirliganderAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setTrackCount (2);
    processor.prepareToPlay (48000.0, 512);
    LoopFixtures::giveLoop (engine, 0, 4800, 1);
    ASSERT_EQ (engine.getTrack (0).inputSource.load(), -1) << "the premise: the first stereo pair, as a new track has it";

    juce::MemoryBlock before;
    processor.getStateInformation (before);
    ASSERT_FALSE (before.isEmpty());
    processor.reportStateChangeToHost();

    HostNotices notices;
    processor.addListener (&notices);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        dispatchPendingMessages();

        // The selector still shows the first stereo pair.
        auto& window = dynamic_cast<WhirliganderAudioProcessorEditor&> (*editor).getMainComponent();
        ASSERT_FALSE (window.trackControls.empty());
        EXPECT_EQ (window.trackControls[0]->sourceBox.getText(), "Stereo 1/2");

        processor.reportStateChangeToHost();
        editor = nullptr;
        dispatchPendingMessages();
    }

    processor.reportStateChangeToHost();
    processor.removeListener (&notices);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (engine.getTrack (0).inputSource.load(), -1);
    EXPECT_EQ (notices.stateChanges, 0);
}
