#pragma once

#include "audio/AudioBackend.h"

class WhirliganderAudioProcessor;

//==============================================================================
/** The backend of the plug-in: the host owns the audio device, so this controls no device,
    has no drivers or device lists, and offers one input per host input channel.
*/
class PluginAudioBackend final : public AudioBackend
{
public:
    /** The processor is not owned and must outlive this backend. */
    explicit PluginAudioBackend (WhirliganderAudioProcessor& processorToUse);

    bool controlsAudioDevice() const override       { return false; }
    bool wantsAudioSettingsPage() const override    { return false; }
    bool isPlugin() const override                  { return true; }

    juce::String initialise (int) override          { return {}; }
    void startAudio() override                      {}
    void stopAudio() override                       {}
    void closeAudio() override                      {}
    void enableMidiInputs() override                {}
    void disableMidiInputs() override               {}
    void logAvailableDrivers() override             {}
    void logDeviceSetup() override                  {}

    juce::StringArray getDriverNames() override                 { return {}; }
    juce::String getCurrentDriverName() override                { return {}; }
    void setDriver (const juce::String&) override               {}
    juce::StringArray getOutputDeviceNames() override           { return {}; }
    juce::StringArray getInputDeviceNames() override            { return {}; }
    juce::String getCurrentOutputDeviceName() override          { return {}; }
    juce::String getCurrentInputDeviceName() override           { return {}; }
    juce::String setOutputDevice (const juce::String&) override { return {}; }
    juce::String setInputDevice (const juce::String&) override  { return {}; }
    int getCurrentBufferSize() override                         { return 0; }
    double getCurrentSampleRate() override                      { return 0.0; }
    juce::String setBufferSize (int) override                   { return {}; }
    void setTestToneEnabled (bool) override                     {}
    juce::String getCurrentDeviceName() override                { return {}; }

    /** "Host in 1" ... "Host in N" for the processor's current total input channel count. */
    juce::StringArray getInputChannelNames() override;

private:
    WhirliganderAudioProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioBackend)
};
