// How long an autosave stops the message thread, with sixteen stereo tracks of 60 s at 48 kHz
// on a named loop with unsaved changes (the recovery copy; the scratch loop's save is the same
// work into another folder). The tick only outlines the loop; the audio is copied and written
// on the autosave thread. For comparison, the same copy written on the message thread, as the
// tick used to do. While the write runs, the window's 33 ms ticks go on: the longest of them
// is counted too.

#include <benchmark/benchmark.h>
#include "NoiseLoops.h"
#include "StandInAudioThread.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "services/AppSettings.h"
#include "support/FakeAudioBackend.h"
#include "support/TemporaryHome.h"
#include "ui/main/MainComponent.h"

#include <chrono>

namespace
{
    constexpr int kTracks = 16;
    constexpr int kLoopSamples = 48000 * 60;

    struct DirtyNamedLoop
    {
        DirtyNamedLoop()
        {
            static TemporaryHome home;   // kept for the run: the process keeps its settings file
            engine.prepare (48000.0, 512, 2);
            engine.setTrackCount (kTracks);
            engine.prepareLoopBuffers (false);
            fillWithNoiseLoops (engine, kTracks, kLoopSamples, 7, true);
            backend.plugin = false;   // the stand-alone looper autosaves

            window = std::make_unique<MainComponent> (&engine, &backend, &calibrator);
            window->setSize (1280, 800);
            window->stopTimer();
            window->saveProjectAs ("Benchmark", {});
            window->waitForLoopSave();
            window->markDirty();
        }

        ~DirtyNamedLoop()
        {
            window = nullptr;
            getLoopLibraryFolder().getChildFile ("Benchmark").deleteRecursively();
            getRecoveryFolder().deleteRecursively();
        }

        LoopEngine engine;
        FakeAudioBackend backend;
        LatencyCalibrator calibrator;
        std::unique_ptr<MainComponent> window;
    };

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

//==============================================================================
static void BM_AutosaveTickStall (benchmark::State& state)
{
    DirtyNamedLoop loop;
    double longestTick = 0.0, longestTimerTickDuringWrite = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        loop.window->autosaveTick();
        const auto tick = millisecondsSince (start);
        longestTick = std::max (longestTick, tick);
        state.SetIterationTime (tick / 1000.0);

        // The window's own ticks while the copy is written (no wait between them: as many as
        // fit, each one's stall measured).
        while (loop.window->autosaveWriter.isWriting() && ! loop.window->autosaveWriter.hasWriteEnded())
        {
            const auto timerStart = std::chrono::steady_clock::now();
            loop.window->timerCallback();
            longestTimerTickDuringWrite = std::max (longestTimerTickDuringWrite, millisecondsSince (timerStart));
        }

        loop.window->waitForAutosave();
    }

    state.counters["longestTickMs"] = longestTick;
    state.counters["longestTimerTickDuringWriteMs"] = longestTimerTickDuringWrite;
}

// The same write with a stand-in audio thread taking the engine lock every 2.67 ms: the
// longest wait of a block, the blocks that waited over 0.5 ms or through two chunk copies, and
// the window's longest tick meanwhile.
static void BM_BlockWaitsAndWindowTicksDuringAnAutosave (benchmark::State& state)
{
    DirtyNamedLoop loop;
    double longestWait = 0.0, longestTimerTick = 0.0;
    int blocks = 0, overHalfAMs = 0, waitedTwice = 0;

    for (auto _ : state)
    {
        StandInAudioThread audio (loop.engine);
        const auto start = std::chrono::steady_clock::now();
        loop.window->autosaveTick();

        while (loop.window->autosaveWriter.isWriting() && ! loop.window->autosaveWriter.hasWriteEnded())
        {
            const auto timerStart = std::chrono::steady_clock::now();
            loop.window->timerCallback();
            longestTimerTick = std::max (longestTimerTick, millisecondsSince (timerStart));
        }

        loop.window->waitForAutosave();
        state.SetIterationTime (millisecondsSince (start) / 1000.0);
        audio.stop();

        longestWait = std::max (longestWait, audio.getLongestWaitMs());
        blocks += audio.getBlocks();
        overHalfAMs += audio.getBlocksOverHalfAMillisecond();
        waitedTwice += audio.getBlocksThatWaitedTwice();
    }

    state.counters["longestBlockWaitMs"] = longestWait;
    state.counters["blocks"] = blocks;
    state.counters["blocksWaitingOver0.5ms"] = overHalfAMs;
    state.counters["blocksWaitingTwice"] = waitedTwice;
    state.counters["longestTimerTickDuringWriteMs"] = longestTimerTick;
}

static void BM_RecoveryCopyWrittenOnTheMessageThread (benchmark::State& state)
{
    DirtyNamedLoop loop;
    double longest = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (saveProjectToFolder (loop.window->captureProjectSnapshot(), getRecoverySnapshotFolder()));
        const auto stall = millisecondsSince (start);
        longest = std::max (longest, stall);
        state.SetIterationTime (stall / 1000.0);
    }

    state.counters["longestStallMs"] = longest;
}

BENCHMARK (BM_AutosaveTickStall)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_BlockWaitsAndWindowTicksDuringAnAutosave)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_RecoveryCopyWrittenOnTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
