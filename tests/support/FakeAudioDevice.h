#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

//==============================================================================
/** What one fake audio device offers, chosen by the test. A device with output channels is
    listed among its type's outputs, one with input channels among its inputs.
*/
struct FakeAudioDeviceSpec
{
    juce::String name;
    int numInputs = 2;
    int numOutputs = 2;

    /** Channel names; channels without an entry (or with an empty one) are unnamed. */
    juce::StringArray inputChannelNames, outputChannelNames;

    juce::Array<double> sampleRates { 44100.0, 48000.0 };
    juce::Array<int> bufferSizes { 64, 128, 256, 512 };
    int defaultBufferSize = 256;
    int inputLatency = 0;
    int outputLatency = 0;
    int xRuns = 0;

    /** When not empty, open() fails with this text (a busy device, say). */
    juce::String openError;
};

//==============================================================================
/** An audio device that runs no thread: the test drives its callback block by block with
    processBlock(). start() and stop() call the callback's about-to-start and stopped as a
    real device does.
*/
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    /** A device made of an output spec and an input spec (either may be absent: null). */
    FakeAudioDevice (const juce::String& deviceTypeName, const FakeAudioDeviceSpec* outputSpec,
                     const FakeAudioDeviceSpec* inputSpec);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override      { return primary.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override         { return primary.bufferSizes; }
    int getDefaultBufferSize() override                         { return primary.defaultBufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                      { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override                                   { return currentCallback != nullptr; }
    juce::String getLastError() override                        { return lastError; }

    int getCurrentBufferSizeSamples() override                  { return currentBufferSize; }
    double getCurrentSampleRate() override                      { return currentSampleRate; }
    int getCurrentBitDepth() override                           { return 32; }
    juce::BigInteger getActiveOutputChannels() const override   { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override    { return activeInputs; }
    int getOutputLatencyInSamples() override                    { return outputLatency; }
    int getInputLatencyInSamples() override                     { return inputLatency; }
    int getXRunCount() const noexcept override                  { return xRuns; }

    //==============================================================================
    /** Runs one block through the started callback, synchronously on the calling thread. The
        active inputs read channels 0, 1, ... of inputs (missing channels read silence); the
        active outputs are channels 0, 1, ... of outputs, which must have at least as many
        channels and samples. Returns false when the device is not started.
    */
    bool processBlock (const juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs);

    int getNumActiveInputs() const      { return activeInputs.countNumberOfSetBits(); }
    int getNumActiveOutputs() const     { return activeOutputs.countNumberOfSetBits(); }

private:
    FakeAudioDeviceSpec primary;
    int numInputs = 0, numOutputs = 0;
    juce::StringArray inputNames, outputNames;
    int inputLatency = 0, outputLatency = 0, xRuns = 0;
    juce::String openError, lastError;

    bool opened = false;
    juce::AudioIODeviceCallback* currentCallback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double currentSampleRate = 0.0;
    int currentBufferSize = 0;

    juce::AudioBuffer<float> silentInputs;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeAudioDevice)
};

//==============================================================================
/** A driver (device type) with the fake devices a test chose. */
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType (const juce::String& deviceTypeName, std::vector<FakeAudioDeviceSpec> deviceSpecs);

    void scanForDevices() override                              { ++numScans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override             { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override           { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    int getNumScans() const noexcept                            { return numScans; }

private:
    const FakeAudioDeviceSpec* findSpec (const juce::String& name, bool wantInput) const;

    std::vector<FakeAudioDeviceSpec> specs;
    int numScans = 0;
};

//==============================================================================
/** A device manager whose only drivers are the fake ones a test describes, in order. */
class FakeAudioDeviceManager final : public juce::AudioDeviceManager
{
public:
    struct Driver
    {
        juce::String name;
        std::vector<FakeAudioDeviceSpec> devices;
    };

    explicit FakeAudioDeviceManager (std::vector<Driver> driversToOffer);

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    /** The open device, or null. */
    FakeAudioDevice* getFakeDevice() const;

private:
    std::vector<Driver> drivers;
};
