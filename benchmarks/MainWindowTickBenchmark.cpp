// What the window's 33 ms timer costs the message thread: one tick (sixteen statuses pushed,
// the events logged, the labels set) plus the repaint it causes, painted with the software
// renderer into a 1280 x 800 window, with sixteen tracks playing and the pads shown. And a
// tick in which nothing changed, which should paint nothing at all.

#include <benchmark/benchmark.h>
#include "services/AppSettings.h"
#include "support/FakeAudioBackend.h"
#include "support/LoopFixtures.h"
#include "support/TemporaryHome.h"
#include "ui/RepaintRecorder.h"
#include "ui/main/MainComponent.h"

namespace
{
    constexpr int kTracks = 16;
    constexpr int kBlock = 512;

    /** The window reads and writes the settings file: a home of the run's own keeps the user's
        out of it. Made before the first settings file is opened, and kept for the whole run,
        since the process keeps that file.
    */
    void useTemporaryHome()
    {
        static TemporaryHome home;
    }

    struct PlayingWindow
    {
        explicit PlayingWindow (bool playing)
        {
            useTemporaryHome();
            engine.prepare (48000.0, kBlock, 2);
            engine.setTrackCount (kTracks);
            engine.prepareLoopBuffers (false);

            if (playing)
                for (int t = 0; t < kTracks; ++t)
                    LoopFixtures::giveLoop (engine, t, 48000 * (2 + t % 3), t + 1);

            getAppSettings()->setValue (SettingsKeys::padGridVisible, true);
            window = std::make_unique<MainComponent> (&engine, &backend, &calibrator);
            window->setSize (1280, 800);
            window->setVisible (true);       // repaints of hidden components are dropped
            window->stopTimer();

            recorder = &RepaintRecorder::attach (*window);
            canvas = juce::Image (juce::Image::ARGB, 1280, 800, true, juce::SoftwareImageType());
        }

        /** About one tick's worth of audio (three blocks), as the device plays between ticks. */
        void playAudio()
        {
            const juce::ScopedLock sl (engine.lock);
            engine.applyRequests();

            for (int b = 0; b < 3; ++b)
            {
                outputs.clear();
                engine.process (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, kBlock, nullptr);
            }
        }

        /** One tick and the painting of what it asked to repaint; returns the pixels painted. */
        juce::int64 tick()
        {
            recorder->clear();
            window->timerCallback();

            if (recorder->getAreas().isEmpty())
                return 0;

            juce::Graphics g (canvas);
            g.reduceClipRegion (recorder->getAreas());
            window->paintEntireComponent (g, true);
            return recorder->getPixelCount();
        }

        LoopEngine engine;
        FakeAudioBackend backend;
        LatencyCalibrator calibrator;
        std::unique_ptr<MainComponent> window;
        RepaintRecorder* recorder = nullptr;
        juce::Image canvas;
        juce::AudioBuffer<float> inputs { 2, kBlock }, outputs { 2, kBlock };
    };
}

//==============================================================================
static void BM_WindowTickWithSixteenTracksPlaying (benchmark::State& state)
{
    PlayingWindow w (true);
    w.inputs.clear();

    for (int warmUp = 0; warmUp < 10; ++warmUp)
    {
        w.playAudio();
        w.tick();
    }

    juce::int64 pixels = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        w.playAudio();
        state.ResumeTiming();

        pixels += w.tick();
    }

    state.counters["repaintedPixelsPerTick"] = (double) pixels / (double) state.iterations();
    state.counters["shareOfWindow"] = (double) pixels / (double) state.iterations() / (1280.0 * 800.0);
}

static void BM_WindowTickWhenNothingChanged (benchmark::State& state)
{
    PlayingWindow w (false);

    for (int warmUp = 0; warmUp < 3; ++warmUp)
        w.tick();

    juce::int64 pixels = 0;

    for (auto _ : state)
        pixels += w.tick();

    state.counters["repaintedPixelsPerTick"] = (double) pixels / (double) state.iterations();
}

BENCHMARK (BM_WindowTickWithSixteenTracksPlaying)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WindowTickWhenNothingChanged)->Unit (benchmark::kMicrosecond);
