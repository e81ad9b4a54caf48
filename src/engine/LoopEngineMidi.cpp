#include "engine/LoopEngine.h"
#include "engine/MidiOutputChannel.h"

void LoopEngine::recordMidiMessage (const juce::MidiMessage&, bool, const juce::String&, int)
{
}

void LoopEngine::startArmedTracksOnNote (const juce::MidiMessage&, const juce::String&)
{
}

void LoopEngine::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&)
{
}

void LoopEngine::flushMidiOutputs()
{
}
