// Loads the built VST3 bundle through JUCE's VST3 hosting, the way a DAW does, and drives it:
// identity, buses, blocks and the state handed from one instance to another.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    const juce::File bundle { WHIRLIGANDER_VST3_BUNDLE };

    struct LoadedPlugin
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String error;
    };

    std::unique_ptr<juce::PluginDescription> describeBundle()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
            return {};

        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    LoadedPlugin loadPlugin (double rate = 48000.0, int blockSize = 512)
    {
        LoadedPlugin loaded;
        auto description = describeBundle();

        if (description == nullptr)
        {
            loaded.error = "no plug-in found in " + bundle.getFullPathName();
            return loaded;
        }

        juce::VST3PluginFormat format;
        loaded.instance = format.createInstanceFromDescription (*description, rate, blockSize, loaded.error);
        return loaded;
    }

    void processBlocks (juce::AudioPluginInstance& plugin, int numSamples, int numBlocks)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(),
                                                     plugin.getTotalNumOutputChannels()), numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < numSamples; ++s)
                    buffer.setSample (c, s, 0.25f * std::sin ((float) s * 0.05f));

            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
            plugin.processBlock (buffer, midi);

            for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
                ASSERT_TRUE (buffer.getMagnitude (c, 0, numSamples) <= 1.0f);
        }
    }
}

TEST (PluginHost, TheBundleDescribesWhirligander)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    auto description = describeBundle();
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->name, "Whirligander");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->version, "0.1.0");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_TRUE (description->category.contains ("Fx")) << description->category;
}

TEST (PluginHost, LoadsWithEightNamedInputBusesAndOneOutput)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    EXPECT_EQ (plugin.getName(), "Whirligander");
    ASSERT_EQ (plugin.getBusCount (true), 8);
    ASSERT_EQ (plugin.getBusCount (false), 1);

    const juce::StringArray expected { "Input", "Input 3-4", "Input 5-6", "Input 7-8",
                                       "Input 9-10", "Input 11-12", "Input 13-14", "Input 15-16" };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (plugin.getBus (true, i)->getName(), expected[i]);

    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());
}

TEST (PluginHost, ProcessesBlocksOfChangingSizes)
{
    auto loaded = loadPlugin (44100.0, 256);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    plugin.prepareToPlay (44100.0, 256);
    processBlocks (plugin, 256, 50);
    processBlocks (plugin, 100, 10);
    processBlocks (plugin, 1, 5);
    plugin.releaseResources();

    plugin.prepareToPlay (96000.0, 1024);
    processBlocks (plugin, 1024, 20);
    plugin.releaseResources();
}

TEST (PluginHost, StateHandedFromOneInstanceToAnother)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE (first.instance, nullptr) << first.error;
    ASSERT_NE (second.instance, nullptr) << second.error;

    first.instance->prepareToPlay (48000.0, 512);
    processBlocks (*first.instance, 512, 10);

    juce::MemoryBlock state;
    first.instance->getStateInformation (state);

    second.instance->prepareToPlay (48000.0, 512);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());
    processBlocks (*second.instance, 512, 10);

    juce::MemoryBlock restored;
    second.instance->getStateInformation (restored);
    EXPECT_EQ (restored, state);

    first.instance->releaseResources();
    second.instance->releaseResources();
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
