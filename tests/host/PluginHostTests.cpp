#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST (PluginHost, Placeholder) { SUCCEED(); }

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
