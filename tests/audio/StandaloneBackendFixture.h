#pragma once

#include "audio/StandaloneAudioBackend.h"
#include "engine/LatencyCalibrator.h"
#include "engine/LoopEngine.h"
#include "services/AppSettings.h"
#include "support/FakeAudioDevice.h"

#include <memory>
#include <vector>

//==============================================================================
/** A stand-alone backend on fake drivers, with its own settings file in a temporary file, an
    engine with two tracks, a calibrator and the log lines it wrote.
*/
struct StandaloneBackendFixture
{
    explicit StandaloneBackendFixture (std::vector<FakeAudioDeviceManager::Driver> drivers)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = 0;
        settings = std::make_unique<juce::PropertiesFile> (settingsFile.getFile(), options);

        engine.setTrackCount (2);

        auto manager = std::make_unique<FakeAudioDeviceManager> (std::move (drivers));
        fakeManager = manager.get();
        backend = std::make_unique<StandaloneAudioBackend> (engine, &calibrator, *settings, std::move (manager));
        backend->onLog = [this] (const juce::String& line) { lines.add (line); };
    }

    /** The open fake device; fails the test when none is open. */
    FakeAudioDevice& device()
    {
        auto* fake = fakeManager->getFakeDevice();
        EXPECT_NE (fake, nullptr) << "no device is open";
        return *fake;
    }

    /** Runs one block of numFrames through the open device with the given inputs (or silence);
        the outputs are left in `outputs`, sized to the device's active outputs.
    */
    bool runBlock (int numFrames, const juce::AudioBuffer<float>* inputs = nullptr)
    {
        outputs.setSize (juce::jmax (1, device().getNumActiveOutputs()), numFrames, false, false, true);
        silence.setSize (1, numFrames, false, false, true);
        silence.clear();
        return device().processBlock (inputs != nullptr ? *inputs : silence, outputs);
    }

    /** Lines starting with the given text. */
    juce::StringArray linesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray found;

        for (const auto& line : lines)
            if (line.startsWith (prefix))
                found.add (line);

        return found;
    }

    juce::TemporaryFile settingsFile;
    std::unique_ptr<juce::PropertiesFile> settings;
    LoopEngine engine;
    LatencyCalibrator calibrator;
    juce::StringArray lines;
    juce::AudioBuffer<float> outputs, silence;
    FakeAudioDeviceManager* fakeManager = nullptr;
    std::unique_ptr<StandaloneAudioBackend> backend;
};

//==============================================================================
/** A device with both directions, 2 in and 2 out, at 48000 Hz, unless changed. */
inline FakeAudioDeviceSpec makeDevice (const juce::String& name, int numInputs = 2, int numOutputs = 2)
{
    FakeAudioDeviceSpec spec;
    spec.name = name;
    spec.numInputs = numInputs;
    spec.numOutputs = numOutputs;
    spec.sampleRates = { 48000.0 };
    return spec;
}
