#pragma once

#include "controls/MidiTrigger.h"

//==============================================================================
/** A MIDI binding with the given fields, for tests that build bindings by the dozen. */
inline MidiTrigger makeMidiTrigger (int kind, int channel, int dataByte, juce::String device = {}, juce::String name = {})
{
    MidiTrigger t;
    t.kind = kind;
    t.channel = channel;
    t.dataByte = dataByte;
    t.device = std::move (device);
    t.deviceName = std::move (name);
    return t;
}
