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

    /** Message thread: queues a hit of pad 0 to 15 with a velocity of 0 to 1. */
    void hitPad (int pad, float velocity);

    /** Clears the first numSamples frames of every channel of out (at most its size) and adds
        the block's drums to them. Audio thread; allocates nothing.
    */
    void render (juce::AudioBuffer<float>& out, int numSamples);

    /** The MIDI note of pad 0 to 15 in the current kit; 0 for any other pad. */
    int padMidiNote (int pad) const;

private:
    double sampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumEngine)
};
