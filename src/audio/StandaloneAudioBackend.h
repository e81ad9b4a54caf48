#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include "audio/AudioBackend.h"

#include <atomic>
#include <memory>

class LoopEngine;
class LatencyCalibrator;

namespace juce { class PropertiesFile; }

//==============================================================================
/** The backend of the stand-alone application: owns an audio device manager, restores the
    driver and devices chosen last time, feeds every audio block to the engine (or to the
    latency calibrator while it measures), can replace the output with a 220 Hz test tone,
    derives the engine's round-trip latency from the device and connects every MIDI input to
    the engine. It reports what it does through onLog.

    The AudioBackend operations run on the message thread; the device callbacks on the
    device's audio thread (blocks) and on the thread that starts or stops it (about to start,
    stopped).
*/
class StandaloneAudioBackend final : public juce::AudioIODeviceCallback,
                                     public AudioBackend
{
public:
    /** The driver chosen on a first start when nothing was saved, where it exists. */
    static constexpr const char* kWindowsPreferredDriverName = "Windows Audio (Low Latency Mode)";

    /** What initialise() returns (and logs) when it opened no device without an error of
        the device manager.
    */
    static constexpr const char* kNoDeviceError = "No audio device found";

    //==============================================================================
    /** A backend on the given device manager (owned; production passes a plain
        juce::AudioDeviceManager, tests one with device types of their own). The engine, the
        calibrator (may be null) and the settings are not owned and must outlive the backend.
    */
    StandaloneAudioBackend (LoopEngine& engineToFeed, LatencyCalibrator* calibratorToFeed,
                            juce::PropertiesFile& settingsToRead,
                            std::unique_ptr<juce::AudioDeviceManager> manager);

    /** The production backend: the system's audio devices and the application settings. */
    static std::unique_ptr<StandaloneAudioBackend> create (LoopEngine& engineToFeed,
                                                           LatencyCalibrator* calibratorToFeed);

    /** Detaches from the device and the MIDI inputs and closes the device, without logging. */
    ~StandaloneAudioBackend() override;

    //==============================================================================
    bool controlsAudioDevice() const override       { return true; }
    bool wantsAudioSettingsPage() const override    { return true; }
    bool isPlugin() const override                  { return false; }

    /** Restores the saved driver, opens the saved devices (or the driver's defaults) and
        prepares the engine and its loop buffers. Returns the device manager's error text, or
        kNoDeviceError (also logged) when nothing could be opened; empty on success.
    */
    juce::String initialise (int numInputChannels) override;

    void startAudio() override;
    void stopAudio() override;
    void closeAudio() override;
    void enableMidiInputs() override;
    void disableMidiInputs() override;
    void logAvailableDrivers() override;
    void logDeviceSetup() override;

    juce::StringArray getDriverNames() override;
    juce::String getCurrentDriverName() override;
    void setDriver (const juce::String& name) override;
    juce::StringArray getOutputDeviceNames() override;
    juce::StringArray getInputDeviceNames() override;
    juce::String getCurrentOutputDeviceName() override;
    juce::String getCurrentInputDeviceName() override;
    juce::String setOutputDevice (const juce::String& name) override;
    juce::String setInputDevice (const juce::String& name) override;
    int getCurrentBufferSize() override;
    double getCurrentSampleRate() override;
    juce::String setBufferSize (int size) override;
    void setTestToneEnabled (bool on) override;
    juce::String getCurrentDeviceName() override;

    /** The names of the open device's active inputs, "Input " + number where unnamed. */
    juce::StringArray getInputChannelNames() override;

    /** When no device is open but the current setup names one, tries to open it again. */
    void reopenDeviceIfClosed();

    //==============================================================================
    /** The driver tried on a first start when no driver was saved: the Windows low-latency
        driver on Windows, none elsewhere. An empty name skips the preference.
    */
    void setPreferredDriverName (const juce::String& name)  { preferredDriverName = name; }
    const juce::String& getPreferredDriverName() const noexcept { return preferredDriverName; }

    juce::AudioDeviceManager& getDeviceManager() noexcept   { return *deviceManager; }

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numFrames,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    //==============================================================================
    /** Whether the first callback after each device start raises its thread to real-time
        priority (off until set: a test that runs blocks on its own thread keeps it as it is;
        create() turns it on).
    */
    void setRaisesCallbackPriority (bool shouldRaise) noexcept   { raisesCallbackPriority = shouldRaise; }

    /** The real-time priority asked for the audio callback's thread (SCHED_FIFO), or the
        highest the system allows this process when that is lower.
    */
    static constexpr int kCallbackRealTimePriority = 70;

    enum class CallbackPriority { notTried, realTime, ordinary };

    /** What became of the audio callback thread's priority at the last device start. */
    CallbackPriority getCallbackPriority() const noexcept  { return callbackPriority.load(); }

    /** Empty while the callback runs at real-time priority (or has not run); otherwise why not,
        as logged. Any thread.
    */
    juce::String getCallbackPriorityProblem() const override;

    /** Level of the test tone. */
    static constexpr double kToneLevel = 0.12;

    /** Frequency of the test tone in Hz. */
    static constexpr double kToneHz = 220.0;

private:
    //==============================================================================
    void restoreAudioDriver();
    void prepareLoopBuffersForDevice();
    void writeTone (float* const* outputs, int numOutputs, int numFrames) noexcept;
    void raiseCallbackThreadPriority();
    juce::StringArray getDeviceNamesOfCurrentType (bool wantInputNames);

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    LoopEngine& engine;
    LatencyCalibrator* calibrator;
    juce::PropertiesFile& settings;
    juce::String preferredDriverName;
    std::atomic<bool> toneEnabled { false };
    double tonePhase = 0.0;
    double tonePhaseStep = 0.0;

    bool raisesCallbackPriority = false;
    std::atomic<bool> callbackPriorityPending { false };
    std::atomic<CallbackPriority> callbackPriority { CallbackPriority::notTried };
    std::atomic<int> callbackPriorityError { 0 };
    std::atomic<bool> callbackPriorityProblemLogged { false };

    // The rate and channel count the loop buffers were last prepared for by this backend;
    // -1 before the first preparation.
    double loopBufferRate = -1.0;
    int loopBufferChannels = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioBackend)
};
