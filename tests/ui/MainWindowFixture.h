#pragma once

#include "engine/LatencyCalibrator.h"
#include "engine/LoopEngine.h"
#include "services/AppSettings.h"
#include "support/FakeAudioBackend.h"
#include "support/TemporaryHome.h"
#include "ui/main/MainComponent.h"

#include <memory>

//==============================================================================
/** A main window on a real engine, with a backend the test controls, in a home of its own
    (fresh settings, log and loop library). The engine is prepared at the given rate (none
    when 0) with the given number of tracks before the window opens.
*/
struct MainWindowFixture
{
    explicit MainWindowFixture (int tracks = 0, double rate = 48000.0, int blockSize = 512)
    {
        if (tracks > 0)
            engine.setTrackCount (tracks);

        if (rate > 0.0)
        {
            engine.prepare (rate, blockSize, 2);
            engine.prepareLoopBuffers (false);
        }
    }

    ~MainWindowFixture()
    {
        window = nullptr;
    }

    /** Opens the window (and sizes it, so that it is laid out). */
    MainComponent& open (int width = 1280, int height = 800)
    {
        window = std::make_unique<MainComponent> (&engine, &backend, &calibrator);
        window->setSize (width, height);
        return *window;
    }

    /** One audio block: the requests, then the block itself, as the audio thread runs them. */
    void processBlock (int numSamples = 512)
    {
        juce::AudioBuffer<float> inputs (2, numSamples), outputs (2, numSamples);
        inputs.clear();
        outputs.clear();
        const juce::ScopedLock sl (engine.lock);
        engine.applyRequests();
        engine.process (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, numSamples, nullptr);
    }

    juce::PropertiesFile& settings()    { return *getAppSettings(); }

    TemporaryHome home;
    LoopEngine engine;
    FakeAudioBackend backend;
    LatencyCalibrator calibrator;
    std::unique_ptr<MainComponent> window;
};
