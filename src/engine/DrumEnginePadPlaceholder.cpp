/*
 * Gives DrumEngine a body that makes no sound: hits are ignored, render only clears frames, and
 * pad notes come from one fixed table.
 */
#include "engine/DrumEngine.h"

void DrumEngine::hitPad (int, float)
{
}

void DrumEngine::render (juce::AudioBuffer<float>& out, int numSamples)
{
    out.clear (0, juce::jlimit (0, out.getNumSamples(), numSamples));
}

int DrumEngine::padMidiNote (int pad) const
{
    static constexpr int notes[] { 42, 42, 46, 49, 51, 56, 37, 45, 39, 39, 38, 40, 36, 36, 35, 35 };
    return juce::isPositiveAndBelow (pad, 16) ? notes[pad] : 0;
}
