#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/** What the main window needs of the audio world, whether it runs inside a plug-in host or
    as a stand-alone application: which drivers, devices, buffer sizes and input channels
    exist, how to open, start, stop and close audio, the MIDI inputs and a test tone.

    Every operation is called on the message thread. Setters return an error text, empty on
    success.
*/
class AudioBackend
{
public:
    AudioBackend() = default;

    /** Destroys latencyLookup, then onLog. */
    virtual ~AudioBackend()
    {
        latencyLookup = nullptr;
        onLog = nullptr;
    }

    //==============================================================================
    /** The log sink: every log line goes to it when set. An implementation may call it from
        the thread that starts or stops the audio device, or once from the audio thread (the
        stand-alone backend, when its callback could not get real-time priority), so the
        function must cope with any thread.
    */
    std::function<void (const juce::String&)> onLog;

    /** The stored calibrated round-trip latency, in samples, of a device (by name) at a rate
        in Hz; 0 when none is stored.
    */
    std::function<int (const juce::String& deviceName, double sampleRate)> latencyLookup;

    //==============================================================================
    /** True when this backend opens and closes the audio device itself. */
    virtual bool controlsAudioDevice() const = 0;

    /** True when the settings should offer an "Audio" page even without device control. */
    virtual bool wantsAudioSettingsPage() const = 0;

    /** True inside a plug-in host. */
    virtual bool isPlugin() const = 0;

    /** Opens the audio device, asking for up to numInputChannels inputs and 2 outputs.
        Returns an error text, empty on success.
    */
    virtual juce::String initialise (int numInputChannels) = 0;

    /** Audio starts flowing into the engine. */
    virtual void startAudio() = 0;

    /** Audio stops flowing. */
    virtual void stopAudio() = 0;

    /** Closes the audio device. */
    virtual void closeAudio() = 0;

    /** Every MIDI input device feeds the engine. */
    virtual void enableMidiInputs() = 0;

    /** The engine is detached from every MIDI input device. */
    virtual void disableMidiInputs() = 0;

    /** Logs the available drivers and their devices. */
    virtual void logAvailableDrivers() = 0;

    /** Logs the selected driver, devices, rate, buffer size and channels. */
    virtual void logDeviceSetup() = 0;

    //==============================================================================
    virtual juce::StringArray getDriverNames() = 0;
    virtual juce::String getCurrentDriverName() = 0;
    virtual void setDriver (const juce::String& name) = 0;

    virtual juce::StringArray getOutputDeviceNames() = 0;
    virtual juce::StringArray getInputDeviceNames() = 0;
    virtual juce::String getCurrentOutputDeviceName() = 0;
    virtual juce::String getCurrentInputDeviceName() = 0;
    virtual juce::String setOutputDevice (const juce::String& name) = 0;
    virtual juce::String setInputDevice (const juce::String& name) = 0;

    /** The buffer size in frames; 0 when there is none. */
    virtual int getCurrentBufferSize() = 0;

    /** The device rate in Hz; 0 when there is none. */
    virtual double getCurrentSampleRate() = 0;

    virtual juce::String setBufferSize (int size) = 0;

    /** Turns the 220 Hz test tone on or off. */
    virtual void setTestToneEnabled (bool on) = 0;

    /** The name of the open audio device, empty without one. Calibration results are stored
        under "latencyCalMs_" followed by this name.
    */
    virtual juce::String getCurrentDeviceName() = 0;

    /** One entry per selectable input channel, in channel order. */
    virtual juce::StringArray getInputChannelNames() = 0;

    /** Empty while the audio callback runs at real-time priority, or where the backend does not
        run it; otherwise why it runs at ordinary priority, as logged. Message thread.
    */
    virtual juce::String getCallbackPriorityProblem() const     { return {}; }

protected:
    /** Hands a line to onLog when it is set; dropped otherwise. */
    void log (const juce::String& line) const
    {
        if (onLog)
            onLog (line);
    }

private:
    JUCE_DECLARE_NON_COPYABLE (AudioBackend)
};
