#pragma once

#include "engine/LoopEngine.h"
#include "engine/MidiOutFifo.h"
#include "engine/MidiOutputSink.h"

//==============================================================================
/** One opened MIDI output of the engine: the device (or any other sink) and the queue that
    carries blocks to it from the audio thread. Destroying the channel frees the queue and
    closes the device.
*/
struct LoopEngine::MidiOutputChannel
{
    explicit MidiOutputChannel (std::unique_ptr<MidiOutputSink> openedOutput)
        : output (std::move (openedOutput))
    {
    }

    /** Sender thread: sends one block straight to the output, when there is one and the rate
        is above 0.
    */
    void sendBlock (const juce::MidiBuffer& buffer, double startMs, double rate)
    {
        if (output != nullptr && rate > 0.0)
            output->sendBlockOfMessages (buffer, startMs, rate);
    }

    std::unique_ptr<MidiOutputSink> output;
    MidiOutFifo fifo;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputChannel)
};
