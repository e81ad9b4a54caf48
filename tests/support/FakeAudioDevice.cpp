/*
 * Fakes JUCE's audio device stack for tests that run without hardware. FakeAudioDeviceManager
 * makes one FakeAudioDeviceType per described driver, and each type builds FakeAudioDevice objects
 * from its matching specs. The test then pushes blocks through the started device's callback with
 * processBlock. A device takes its name, sample rates and buffer sizes from the output spec when
 * one is given, otherwise from the input spec.
 */
#include "support/FakeAudioDevice.h"

namespace
{
    // Returns exactly count names; StringArray's operator[] gives an empty string past the end, so
    // a short list leaves the remaining channels unnamed.
    juce::StringArray channelNames (const juce::StringArray& given, int count)
    {
        juce::StringArray names;

        for (int i = 0; i < count; ++i)
            names.add (given[i]);

        return names;
    }

    juce::BigInteger limitToChannels (const juce::BigInteger& requested, int count)
    {
        auto mask = requested;
        // Clears the bits from count upward so only existing channels stay active. For example,
        // requesting bits 0-3 with count 2 clears 2 bits starting at bit 2, leaving bits 0-1; jmax
        // makes the length 0 when the request already fits.
        mask.setRange (count, juce::jmax (0, mask.getHighestBit() + 1 - count), false);
        return mask;
    }
}

//==============================================================================
FakeAudioDevice::FakeAudioDevice (const juce::String& deviceTypeName, const FakeAudioDeviceSpec* outputSpec,
                                  const FakeAudioDeviceSpec* inputSpec)
    : juce::AudioIODevice (outputSpec != nullptr ? outputSpec->name : inputSpec->name, deviceTypeName),
      primary (outputSpec != nullptr ? *outputSpec : *inputSpec)
{
    // The open error and xRuns come from the output spec; the input spec's openError is used only
    // when the output spec has none or is absent.
    if (outputSpec != nullptr)
    {
        numOutputs = outputSpec->numOutputs;
        outputNames = channelNames (outputSpec->outputChannelNames, numOutputs);
        outputLatency = outputSpec->outputLatency;
        xRuns = outputSpec->xRuns;
        openError = outputSpec->openError;
    }

    if (inputSpec != nullptr)
    {
        numInputs = inputSpec->numInputs;
        inputNames = channelNames (inputSpec->inputChannelNames, numInputs);
        inputLatency = inputSpec->inputLatency;

        if (openError.isEmpty())
            openError = inputSpec->openError;
    }
}

FakeAudioDevice::~FakeAudioDevice()
{
    close();
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()  { return outputNames; }
juce::StringArray FakeAudioDevice::getInputChannelNames()   { return inputNames; }

juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double sampleRate, int bufferSizeSamples)
{
    // Reopening first stops any running callback, so it never sees the settings change under it.
    close();

    if (openError.isNotEmpty())
    {
        lastError = openError;
        return lastError;
    }

    // Only the primary spec's rates are accepted: with the default specs, 44100 and 48000 open,
    // while 96000 fails and leaves the device closed.
    if (! primary.sampleRates.contains (sampleRate))
    {
        lastError = "Unsupported sample rate: " + juce::String (sampleRate);
        return lastError;
    }

    lastError = {};
    activeInputs = limitToChannels (inputChannels, numInputs);
    activeOutputs = limitToChannels (outputChannels, numOutputs);
    currentSampleRate = sampleRate;
    // A non-positive size picks the spec's default; for example, 0 gives 256 with a default spec.
    currentBufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : primary.defaultBufferSize;
    opened = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened = false;
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    // Starting the callback that is already running does nothing. A different callback first makes
    // the old one get audioDeviceStopped, and the new one is stored only after its
    // audioDeviceAboutToStart returns.
    if (! opened || callback == nullptr || callback == currentCallback)
        return;

    stop();
    callback->audioDeviceAboutToStart (this);
    currentCallback = callback;
}

void FakeAudioDevice::stop()
{
    // exchange clears the pointer before notifying, so repeated stops (close, then the destructor)
    // call audioDeviceStopped only once.
    if (auto* callback = std::exchange (currentCallback, nullptr))
        callback->audioDeviceStopped();
}

bool FakeAudioDevice::processBlock (const juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs)
{
    if (currentCallback == nullptr)
        return false;

    const auto numFrames = outputs.getNumSamples();
    const auto numIns = getNumActiveInputs();
    const auto numOuts = getNumActiveOutputs();
    jassert (outputs.getNumChannels() >= numOuts);

    // These buffers only grow, so a block no longer than an earlier one reuses their memory;
    // clearing every time keeps the fallback inputs at zero.
    if (silentInputs.getNumSamples() < numFrames)
        silentInputs.setSize (1, numFrames);

    silentInputs.clear();
    inputPointers.resize ((size_t) juce::jmax (1, numIns));
    outputPointers.resize ((size_t) juce::jmax (1, numOuts));

    // Channel c reads the shared silent channel when the test's buffer lacks that channel or is
    // shorter than the block.
    for (int c = 0; c < numIns; ++c)
        inputPointers[(size_t) c] = c < inputs.getNumChannels() && inputs.getNumSamples() >= numFrames
                                        ? inputs.getReadPointer (c)
                                        : silentInputs.getReadPointer (0);

    for (int c = 0; c < numOuts; ++c)
        outputPointers[(size_t) c] = outputs.getWritePointer (c);

    currentCallback->audioDeviceIOCallbackWithContext (inputPointers.data(), numIns, outputPointers.data(), numOuts,
                                                       numFrames, {});
    return true;
}

//==============================================================================
FakeAudioDeviceType::FakeAudioDeviceType (const juce::String& deviceTypeName, std::vector<FakeAudioDeviceSpec> deviceSpecs)
    : juce::AudioIODeviceType (deviceTypeName),
      specs (std::move (deviceSpecs))
{
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    // A spec is listed for each direction in which it has channels; a spec with neither is never
    // listed.
    for (const auto& spec : specs)
        if ((wantInputNames ? spec.numInputs : spec.numOutputs) > 0)
            names.add (spec.name);

    return names;
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
}

const FakeAudioDeviceSpec* FakeAudioDeviceType::findSpec (const juce::String& name, bool wantInput) const
{
    for (const auto& spec : specs)
        if (spec.name == name && (wantInput ? spec.numInputs : spec.numOutputs) > 0)
            return &spec;

    return nullptr;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    // An empty name skips that side, while an unmatched name, or asking for neither side, yields
    // null.
    const auto* output = outputDeviceName.isNotEmpty() ? findSpec (outputDeviceName, false) : nullptr;
    const auto* input = inputDeviceName.isNotEmpty() ? findSpec (inputDeviceName, true) : nullptr;

    if ((outputDeviceName.isNotEmpty() && output == nullptr) || (inputDeviceName.isNotEmpty() && input == nullptr)
         || (output == nullptr && input == nullptr))
        return nullptr;

    return new FakeAudioDevice (getTypeName(), output, input);
}

//==============================================================================
FakeAudioDeviceManager::FakeAudioDeviceManager (std::vector<Driver> driversToOffer)
    : drivers (std::move (driversToOffer))
{
}

void FakeAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (const auto& driver : drivers)
        types.add (new FakeAudioDeviceType (driver.name, driver.devices));
}

FakeAudioDevice* FakeAudioDeviceManager::getFakeDevice() const
{
    return dynamic_cast<FakeAudioDevice*> (getCurrentAudioDevice());
}
