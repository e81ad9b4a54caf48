/*
 * Builds the plug-in backend's only non-trivial answer: one channel name per host input, counted
 * from the processor each time it is asked.
 */
#include "audio/PluginAudioBackend.h"
#include "audio/WhirliganderAudioProcessor.h"

PluginAudioBackend::PluginAudioBackend (WhirliganderAudioProcessor& processorToUse)
    : processor (&processorToUse)
{
}

juce::StringArray PluginAudioBackend::getInputChannelNames()
{
    juce::StringArray names;
    const auto numInputs = processor->getTotalNumInputChannels();

    for (int n = 1; n <= numInputs; ++n)
        names.add ("Host in " + juce::String (n));

    return names;
}
