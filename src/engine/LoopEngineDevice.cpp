#include "engine/LoopEngine.h"

//==============================================================================
void LoopEngine::deviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
    {
        latencySamples.exchange (0);
        prepare (0.0, 0, 0);
        return;
    }

    const auto rate = device->getCurrentSampleRate();
    const auto block = device->getCurrentBufferSizeSamples();
    const auto outputs = device->getActiveOutputChannels().countNumberOfSetBits();

    // Drivers report -1 for an unknown latency; that adds nothing.
    latencySamples.exchange (juce::jmax (0, block)
                             + juce::jmax (0, device->getInputLatencyInSamples())
                             + juce::jmax (0, device->getOutputLatencyInSamples()));

    // prepare() also re-limits the drum delay to the new delay line.
    prepare (rate, block, outputs);
}
