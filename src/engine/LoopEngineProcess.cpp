#include "engine/LoopEngine.h"

void LoopEngine::process (const float* const*, int, float* const*, int, int, juce::MidiBuffer*)
{
}
