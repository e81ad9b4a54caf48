/*
 * Checks how LoopEngine takes its settings from an audio device when the device starts. A fake
 * device opened with known channels, rate and block size must give matching engine values, and a
 * null device must reset them all to zero.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"
#include "support/FakeAudioDevice.h"

//==============================================================================
TEST (LoopEngineDevice, AStartingDeviceGivesRateBlockOutputsAndRoundTripLatency)
{
    FakeAudioDeviceSpec spec;
    spec.name = "Out";
    spec.numOutputs = 4;
    spec.inputLatency = 100;
    spec.outputLatency = -1;

    FakeAudioDevice device ("Fake", &spec, &spec);
    juce::BigInteger inputs, outputs;
    inputs.setRange (0, 2, true);
    outputs.setRange (0, 3, true);
    ASSERT_EQ (device.open (inputs, outputs, 44100.0, 256), juce::String());

    LoopEngine engine;
    engine.deviceAboutToStart (&device);
    // 356 is the 100-sample input latency plus the 256-sample block; the -1 output latency adds
    // nothing to the sum.
    EXPECT_EQ (engine.getLatencySamples(), 356);
    EXPECT_EQ (engine.effectiveLatencySamples.load(), 356);
    EXPECT_EQ (engine.getSampleRate(), 44100.0);
    EXPECT_EQ (engine.getBlockSize(), 256);
    // Three, not the spec's four outputs or the two inputs, because bits 0 to 2 were enabled in
    // outputs.
    EXPECT_EQ (engine.getNumChannels(), 3);
    // 44100 samples is one second at the device rate.
    EXPECT_EQ (engine.drumDelayLine.getNumSamples(), 44100);
}

TEST (LoopEngineDevice, WithoutADeviceTheEngineIsPreparedWithZeros)
{
    LoopEngine engine;
    engine.prepare (48000.0, 256, 2);
    engine.setLatencySamples (300);

    // The values set by prepare and setLatencySamples above, including the 300, must not survive a
    // null device.
    engine.deviceAboutToStart (nullptr);
    EXPECT_EQ (engine.getLatencySamples(), 0);
    EXPECT_EQ (engine.effectiveLatencySamples.load(), 0);
    EXPECT_EQ (engine.getSampleRate(), 0.0);
    EXPECT_EQ (engine.getBlockSize(), 0);
    EXPECT_EQ (engine.getNumChannels(), 0);
}
