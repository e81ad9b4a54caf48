/*
 * Adapts a juce::MidiOutput to the MidiOutputSink interface: open starts the device's background
 * thread, so sendBlockOfMessages hands blocks to that thread's schedule, and stopBackgroundThread
 * ends it.
 */
#include "engine/MidiOutputSink.h"

std::unique_ptr<MidiOutputSink> MidiDeviceOutputSink::open (const juce::String& deviceId)
{
    auto device = juce::MidiOutput::openDevice (deviceId);

    if (device == nullptr)
        return {};

    device->startBackgroundThread();
    return std::unique_ptr<MidiOutputSink> (new MidiDeviceOutputSink (std::move (device)));
}

MidiDeviceOutputSink::MidiDeviceOutputSink (std::unique_ptr<juce::MidiOutput> openedDevice)
    : device (std::move (openedDevice))
{
}

void MidiDeviceOutputSink::sendBlockOfMessages (const juce::MidiBuffer& block, double startMs, double sampleRate)
{
    // Only open, which rejects a null device, constructs this sink.
    device->sendBlockOfMessages (block, startMs, sampleRate);
}

void MidiDeviceOutputSink::stopBackgroundThread()
{
    device->stopBackgroundThread();
}
