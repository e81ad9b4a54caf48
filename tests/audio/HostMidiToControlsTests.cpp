/*
 * Checks that MIDI arriving in host blocks reaches a control registry attached to the engine,
 * first to learn a binding and then to drive a value action, and that it reaches no action when no
 * registry is attached. The fixture prepares the processor at 48 kHz with 256-sample blocks,
 * runBlock feeds one silent block carrying the given messages, and the destructor detaches the
 * registry before the fixture is torn down.
 */
#include <gtest/gtest.h>
#include "audio/WhirliganderAudioProcessor.h"
#include "controls/ControlRegistry.h"
#include "support/MessageLoopPump.h"

#include <vector>

namespace
{
    /** A prepared processor and a way to run one host block with some MIDI in it. */
    class HostMidiToControlsTest : public ::testing::Test
    {
    protected:
        HostMidiToControlsTest()
        {
            processor.prepareToPlay (48000.0, kBlockSize);
        }

        ~HostMidiToControlsTest() override
        {
            // registry is declared after processor and so is destroyed before it; detaching first
            // leaves the engine no pointer to it.
            processor.getEngine().setControlRegistry (nullptr);
            registry.removeAllActions();
            dispatchPendingMessages();
            processor.releaseResources();
        }

        void runBlock (std::initializer_list<juce::MidiMessage> messages)
        {
            // The buffer has at least one channel, even if the processor reports none.
            const auto channels = juce::jmax (1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, kBlockSize);
            buffer.clear();

            juce::MidiBuffer midi;
            int position = 0;

            for (const auto& m : messages)
                midi.addEvent (m, position++);

            processor.processBlock (buffer, midi);
        }

        static constexpr int kBlockSize = 256;
        WhirliganderAudioProcessor processor;
        ControlRegistry registry;
        std::vector<float> gains;
    };
}

//==============================================================================
TEST_F (HostMidiToControlsTest, HostMidiReachesTheRegistryWithoutADevice)
{
    registry.addValueAction ("track.1.gain", [this] (float v) { gains.push_back (v); });
    processor.getEngine().setControlRegistry (&registry);

    registry.setLearnTarget ("track.1.gain");
    // The learning message only makes the binding: gains later holds just the two values sent
    // after it.
    runBlock ({ juce::MidiMessage::controllerEvent (3, 11, 100) });

    const auto bindings = registry.getMidiBindings();
    ASSERT_EQ (bindings.count ("track.1.gain"), 1u);
    EXPECT_EQ (bindings.at ("track.1.gain").describe(), "CC 11 ch 3 (any device)");

    runBlock ({ juce::MidiMessage::controllerEvent (3, 11, 64), juce::MidiMessage::controllerEvent (3, 11, 127) });
    dispatchPendingMessages();

    ASSERT_EQ (gains.size(), 2u);
    // A CC value maps to value / 127, so 64 gives about 0.504 and 127 gives 1.
    EXPECT_FLOAT_EQ (gains[0], 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (gains[1], 1.0f);
}

TEST_F (HostMidiToControlsTest, WithoutARegistryHostMidiOnlyReachesTheEngine)
{
    registry.addValueAction ("track.1.gain", [this] (float v) { gains.push_back (v); });
    registry.setMidiBinding ("track.1.gain", MidiTrigger::fromMessage (juce::MidiMessage::controllerEvent (1, 7, 0), {}, {}));

    runBlock ({ juce::MidiMessage::controllerEvent (1, 7, 10) });

    // The registry is attached and detached again before the second block, so neither block runs
    // with a registry.
    processor.getEngine().setControlRegistry (&registry);
    processor.getEngine().setControlRegistry (nullptr);
    runBlock ({ juce::MidiMessage::controllerEvent (1, 7, 20) });
    dispatchPendingMessages();

    EXPECT_TRUE (gains.empty());
}
