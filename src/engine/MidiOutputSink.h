#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/** Where an engine MIDI output sends its blocks: an opened device in the application, or a
    recorder in a test.

    A sink schedules every event of a block at startMs + samplePosition / sampleRate × 1000 on
    the high-resolution millisecond clock (juce::Time::getMillisecondCounterHiRes).
*/
class MidiOutputSink
{
public:
    virtual ~MidiOutputSink() = default;

    /** Sender thread: schedules one block. The sink copies what it needs before returning. */
    virtual void sendBlockOfMessages (const juce::MidiBuffer& block, double startMs, double sampleRate) = 0;

    /** Stops any background sending; called once before the sink is destroyed. */
    virtual void stopBackgroundThread() {}
};

//==============================================================================
/** A MIDI output device with its background sending thread. */
class MidiDeviceOutputSink final : public MidiOutputSink
{
public:
    /** Message thread: opens the device with the given identifier and starts its background
        sending thread. Null when the device cannot be opened.
    */
    static std::unique_ptr<MidiOutputSink> open (const juce::String& deviceId);

    void sendBlockOfMessages (const juce::MidiBuffer& block, double startMs, double sampleRate) override;
    void stopBackgroundThread() override;

private:
    explicit MidiDeviceOutputSink (std::unique_ptr<juce::MidiOutput> openedDevice);

    std::unique_ptr<juce::MidiOutput> device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceOutputSink)
};
