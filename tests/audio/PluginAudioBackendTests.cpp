/*
 * Checks that the plug-in backend owns no audio device: every device call succeeds with an empty
 * error, every query is empty or zero, nothing is logged and the engine's sample rate stays 0. Its
 * input channel names follow the processor's current bus layout, one "Host in n" per channel.
 */
#include <gtest/gtest.h>
#include "audio/PluginAudioBackend.h"
#include "audio/WhirliganderAudioProcessor.h"

namespace
{
    // Eight input buses, the main one and then seven alike, plus one stereo output; all stereo
    // gives 8 × 2 = 16 inputs.
    juce::AudioProcessor::BusesLayout makeLayout (juce::AudioChannelSet mainInput, juce::AudioChannelSet otherInputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mainInput);

        for (int i = 1; i < 8; ++i)
            layout.inputBuses.add (otherInputs);

        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        return layout;
    }
}

//==============================================================================
TEST (PluginAudioBackend, ControlsNoDeviceAndEveryDeviceOperationIsAHarmlessSuccess)
{
    WhirliganderAudioProcessor processor;
    PluginAudioBackend backend (processor);
    juce::StringArray lines;
    // The collected log lines must stay empty.
    backend.onLog = [&lines] (const juce::String& line) { lines.add (line); };

    EXPECT_FALSE (backend.controlsAudioDevice());
    EXPECT_FALSE (backend.wantsAudioSettingsPage());
    EXPECT_TRUE (backend.isPlugin());

    // An empty string is the success result of these calls.
    EXPECT_EQ (backend.initialise (32), juce::String());
    EXPECT_EQ (backend.setOutputDevice ("Anything"), juce::String());
    EXPECT_EQ (backend.setInputDevice ("Anything"), juce::String());
    EXPECT_EQ (backend.setBufferSize (256), juce::String());
    backend.setDriver ("Anything");
    backend.setTestToneEnabled (true);
    backend.startAudio();
    backend.enableMidiInputs();
    backend.logAvailableDrivers();
    backend.logDeviceSetup();
    backend.stopAudio();
    backend.disableMidiInputs();
    backend.closeAudio();

    // Even after the calls above, every query still reports nothing.
    EXPECT_TRUE (backend.getDriverNames().isEmpty());
    EXPECT_TRUE (backend.getOutputDeviceNames().isEmpty());
    EXPECT_TRUE (backend.getInputDeviceNames().isEmpty());
    EXPECT_TRUE (backend.getCurrentDriverName().isEmpty());
    EXPECT_TRUE (backend.getCurrentOutputDeviceName().isEmpty());
    EXPECT_TRUE (backend.getCurrentInputDeviceName().isEmpty());
    EXPECT_TRUE (backend.getCurrentDeviceName().isEmpty());
    EXPECT_EQ (backend.getCurrentBufferSize(), 0);
    EXPECT_EQ (backend.getCurrentSampleRate(), 0.0);
    EXPECT_TRUE (lines.isEmpty());

    // Nothing above touched the engine.
    EXPECT_EQ (processor.getEngine().getSampleRate(), 0.0);
}

TEST (PluginAudioBackend, InputChannelNamesFollowTheHostsCurrentLayout)
{
    WhirliganderAudioProcessor processor;
    PluginAudioBackend backend (processor);

    juce::StringArray sixteen;
    for (int n = 1; n <= 16; ++n)
        sixteen.add ("Host in " + juce::String (n));

    // A new processor's layout gives sixteen input channel names.
    EXPECT_EQ (backend.getInputChannelNames(), sixteen);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();

    struct Case { const char* name; juce::AudioProcessor::BusesLayout layout; juce::StringArray expected; };
    // A mono main input alone gives 1 name and a stereo main with seven mono buses 2 + 7 = 9; the
    // last case returns to 16, so the names follow the layout both ways.
    const Case cases[] = {
        { "mono main input alone", makeLayout (mono, off), { "Host in 1" } },
        { "no inputs", makeLayout (off, off), {} },
        { "stereo main, mono others", makeLayout (stereo, mono),
          { "Host in 1", "Host in 2", "Host in 3", "Host in 4", "Host in 5",
            "Host in 6", "Host in 7", "Host in 8", "Host in 9" } },
        { "all stereo again", makeLayout (stereo, stereo), sixteen },
    };

    for (const auto& c : cases)
    {
        // ASSERT stops at a layout the processor rejects, since the names would then not reflect
        // it.
        ASSERT_TRUE (processor.setBusesLayout (c.layout)) << c.name;
        EXPECT_EQ (backend.getInputChannelNames(), c.expected) << c.name;
    }
}
