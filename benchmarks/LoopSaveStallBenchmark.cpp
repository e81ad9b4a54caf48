// How long Save and Share stop the message thread, with sixteen stereo tracks of 60 s at
// 48 kHz. The window outlines the loop; the audio is copied, written (and for a share zipped)
// on the save's thread, while the window's 33 ms ticks go on. Every slice of message-thread
// work is timed: the call that starts the save, each tick while it is written, and the
// delivery of its result. For comparison, the same work done on the message thread, as Save
// and Share used to do it.

#include <benchmark/benchmark.h>
#include "NoiseLoops.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/LoopZip.h"
#include "services/AppSettings.h"
#include "support/FakeAudioBackend.h"
#include "support/TemporaryHome.h"
#include "ui/main/MainComponent.h"

#include <chrono>

namespace
{
    constexpr int kSaveTracks = 16;
    constexpr int kSaveLoopSamples = 48000 * 60;

    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** A stand-alone window on a named loop of sixteen long takes, with unsaved changes. */
    struct LongNamedLoop
    {
        LongNamedLoop()
        {
            backend.plugin = false;
            static TemporaryHome home;   // kept for the run: the process keeps its settings file
            engine.setTrackCount (kSaveTracks);
            engine.prepare (48000.0, 512, 2);
            engine.prepareLoopBuffers (false);
            fillWithNoiseLoops (engine, kSaveTracks, kSaveLoopSamples, 11, true);

            window = std::make_unique<MainComponent> (&engine, &backend, &calibrator);
            window->setSize (1280, 800);
            window->stopTimer();
            window->saveProjectAs ("Save benchmark", {});
            window->waitForLoopSave();
        }

        ~LongNamedLoop()
        {
            window = nullptr;
            getLoopLibraryFolder().getChildFile ("Save benchmark").deleteRecursively();
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Save benchmark.zip").deleteFile();
        }

        /** Runs a save started by start as the window would, timing every slice of message
            thread work; returns the longest, and the delivery's time in deliveryMs.
        */
        double timeSlices (const std::function<void()>& start, double& deliveryMs)
        {
            window->markDirty();
            auto longest = 0.0;

            const auto started = Clock::now();
            start();
            longest = millisecondsSince (started);

            while (window->isSavingLoop() && ! window->loopSaveWriter.hasWriteEnded())
            {
                const auto tickStart = Clock::now();
                window->timerCallback();
                longest = std::max (longest, millisecondsSince (tickStart));
            }

            const auto deliveryStart = Clock::now();
            window->waitForLoopSave();
            deliveryMs = millisecondsSince (deliveryStart);
            return longest;
        }

        LoopEngine engine;
        FakeAudioBackend backend;
        LatencyCalibrator calibrator;
        std::unique_ptr<MainComponent> window;
    };

    /** How long work takes, in ms. */
    double timed (const std::function<void()>& work)
    {
        const auto start = Clock::now();
        work();
        return millisecondsSince (start);
    }

    /** Runs work on the message thread once per iteration: each run is one stall. */
    void timeEachRun (benchmark::State& state, const std::function<void()>& work)
    {
        double longest = 0.0;

        for (auto _ : state)
        {
            const auto ms = timed (work);
            state.SetIterationTime (ms / 1000.0);
            longest = std::max (longest, ms);
        }

        state.counters["longestStallMs"] = longest;
    }

}

//==============================================================================
static void BM_SaveStallsTheMessageThread (benchmark::State& state)
{
    LongNamedLoop loop;
    double longest = 0.0, longestDelivery = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        double delivery = 0.0;
        longest = std::max (longest, loop.timeSlices ([&loop] { loop.window->saveCurrentProject ({}); }, delivery));
        longestDelivery = std::max (longestDelivery, delivery);
        state.SetIterationTime (millisecondsSince (start) / 1000.0);
    }

    state.counters["longestStallWhileWrittenMs"] = longest;
    state.counters["longestResultDeliveryMs"] = longestDelivery;
}

static void BM_SaveWrittenOnTheMessageThread (benchmark::State& state)
{
    LongNamedLoop loop;
    const auto folder = loop.window->currentProjectFile.getParentDirectory();

    timeEachRun (state, [&loop, folder]
    {
        benchmark::DoNotOptimize (saveProjectToFolder (loop.window->captureProjectSnapshot(), folder));
    });
}

static void BM_ShareStallsTheMessageThread (benchmark::State& state)
{
    LongNamedLoop loop;
    double longest = 0.0, longestDelivery = 0.0;

    // The result is taken as a closing window takes it: the staged zip is dropped instead of
    // opening the file dialog, whose opening is the dialog's cost, not the share's.
    loop.window->loopSaveFollowUpsDropped = true;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        double delivery = 0.0;
        longest = std::max (longest, loop.timeSlices ([&loop] { loop.window->shareAsZip(); }, delivery));
        longestDelivery = std::max (longestDelivery, delivery);
        state.SetIterationTime (millisecondsSince (start) / 1000.0);
    }

    // Dropping the staged zip deletes a file of some 280 MB on the message thread, which a
    // share that goes on to its dialog does not do: the delivery is counted apart.
    loop.window->loopSaveFollowUpsDropped = false;
    state.counters["longestStallWhileWrittenMs"] = longest;
    state.counters["longestResultDeliveryMs"] = longestDelivery;
}

static void BM_ShareWrittenOnTheMessageThread (benchmark::State& state)
{
    LongNamedLoop loop;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto staging = temp.getChildFile ("whirly_save_benchmark_stage");
    const auto zip = temp.getChildFile ("Save benchmark.zip");

    timeEachRun (state, [&loop, staging, zip]
    {
        staging.deleteRecursively();
        staging.createDirectory();
        const auto folder = staging.getChildFile ("Save benchmark");
        benchmark::DoNotOptimize (saveProjectToFolder (loop.window->captureProjectSnapshot(), folder));
        benchmark::DoNotOptimize (exportProjectZip (folder, zip));
        staging.deleteRecursively();
    });
}

BENCHMARK (BM_SaveStallsTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_SaveWrittenOnTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_ShareStallsTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_ShareWrittenOnTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);
