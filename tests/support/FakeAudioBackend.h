/*
 * Stands in for the real audio backend so the main window can be driven in tests. Each query
 * returns a public field that the test sets beforehand. Most commands either store their argument
 * in such a field or append their own name to calls, so a test can check both the resulting state
 * and the order of operations. The driver and device setters always succeed by storing the name.
 * Only initialise and setBufferSize can return an error, and that error is the text the test put
 * in initialiseError or bufferSizeError.
 */
#pragma once

#include "audio/AudioBackend.h"

//==============================================================================
/** An audio backend whose answers the test chooses, and which records what it was asked to
    do: for driving the main window without an audio device.
*/
class FakeAudioBackend final : public AudioBackend
{
public:
    FakeAudioBackend() = default;

    bool controlsAudioDevice() const override       { return controlsDevice; }
    // Tied to controlsDevice, so a test that gives the backend the device also gets the settings
    // page.
    bool wantsAudioSettingsPage() const override    { return controlsDevice; }
    bool isPlugin() const override                  { return plugin; }

    juce::String initialise (int numInputChannels) override
    {
        // Records the channel count asked for and returns whatever initialiseError holds.
        requestedInputs = numInputChannels;
        calls.add ("initialise");
        return initialiseError;
    }

    void startAudio() override          { calls.add ("startAudio"); }
    void stopAudio() override           { calls.add ("stopAudio"); }
    void closeAudio() override          { calls.add ("closeAudio"); }
    void enableMidiInputs() override    { calls.add ("enableMidiInputs"); }
    void disableMidiInputs() override   { calls.add ("disableMidiInputs"); }
    // The logging hooks record nothing, so they never appear in calls.
    void logAvailableDrivers() override {}
    void logDeviceSetup() override      {}

    juce::StringArray getDriverNames() override                 { return drivers; }
    juce::String getCurrentDriverName() override                { return currentDriver; }
    void setDriver (const juce::String& name) override          { currentDriver = name; }

    juce::StringArray getOutputDeviceNames() override           { return outputs; }
    juce::StringArray getInputDeviceNames() override            { return inputs; }
    juce::String getCurrentOutputDeviceName() override          { return currentOutput; }
    juce::String getCurrentInputDeviceName() override           { return currentInput; }
    juce::String setOutputDevice (const juce::String& name) override { currentOutput = name; return {}; }
    juce::String setInputDevice (const juce::String& name) override  { currentInput = name; return {}; }

    int getCurrentBufferSize() override                         { return bufferSize; }
    double getCurrentSampleRate() override                      { return sampleRate; }
    juce::String setBufferSize (int size) override
    {
        // A non-empty bufferSizeError makes the call fail and leaves bufferSize unchanged.
        if (bufferSizeError.isNotEmpty())
            return bufferSizeError;

        bufferSize = size;
        return {};
    }


    void setTestToneEnabled (bool on) override                  { toneOn = on; }
    juce::String getCurrentDeviceName() override                { return deviceName; }
    juce::StringArray getInputChannelNames() override           { return inputChannels; }
    juce::String getCallbackPriorityProblem() const override    { return callbackPriorityProblem; }

    /** Hands a line to the log sink, as a backend does from its own threads. */
    void logLine (const juce::String& line) const               { log (line); }

    //==============================================================================
    bool controlsDevice = false, plugin = true, toneOn = false;
    juce::String initialiseError, bufferSizeError, currentDriver, currentOutput, currentInput, deviceName;
    juce::String callbackPriorityProblem;
    // calls lists command names in arrival order, one entry per call, so repeated calls show up as
    // duplicates.
    juce::StringArray drivers, outputs, inputs, inputChannels, calls;
    // requestedInputs stays -1 until initialise runs, which tells a call with zero inputs apart
    // from no call at all.
    int bufferSize = 0, requestedInputs = -1;
    double sampleRate = 0.0;
};
