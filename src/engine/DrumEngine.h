#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Plays the pad samples of the built-in drum kits. */
class DrumEngine
{
public:
    DrumEngine() = default;

    /** Prepares the voices for a sample rate. Message or device thread. */
    void prepare (double newSampleRate);

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumEngine)
};
