#pragma once

#include "engine/LoopEngine.h"

//==============================================================================
/** One opened MIDI output device of the engine. */
struct LoopEngine::MidiOutputChannel
{
    std::unique_ptr<juce::MidiOutput> output;
};
