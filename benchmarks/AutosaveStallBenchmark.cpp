// How long an autosave stops the message thread, with sixteen stereo tracks of 60 s at 48 kHz
// on a named loop with unsaved changes (the recovery copy; the scratch loop's save is the same
// work into another folder). The tick only outlines the loop; the audio is copied and written
// on the autosave thread. For comparison, the same copy written on the message thread, as the
// tick used to do. While the write runs, the window's 33 ms ticks go on: the longest of them
// is counted too. Then the write of an autosave after a mute, which rewrites project.xml alone.

#include <benchmark/benchmark.h>
#include "BusyThreads.h"
#include "NoiseLoops.h"
#include "StandInAudioThread.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "services/AppSettings.h"
#include "support/FakeAudioBackend.h"
#include "support/TemporaryHome.h"
#include "ui/main/MainComponent.h"

#include <chrono>
#include <memory>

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
// the window's longest tick meanwhile. With the argument 1 the machine is oversubscribed
// meanwhile (BusyThreads): the copy can be preempted while it holds the lock, and only the
// stand-in's real-time priority (lent to the holder by the lock) keeps the wait short; with 2
// the stand-in stays at ordinary priority too, for comparison.
static void BM_BlockWaitsAndWindowTicksDuringAnAutosave (benchmark::State& state)
{
    DirtyNamedLoop loop;
    double longestWait = 0.0, longestTimerTick = 0.0;
    int blocks = 0, overHalfAMs = 0, waitedTwice = 0;
    bool realtime = false;

    for (auto _ : state)
    {
        const auto busy = state.range (0) != 0 ? std::make_unique<BusyThreads>() : nullptr;
        StandInAudioThread audio (loop.engine, state.range (0) != 2);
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
        realtime = audio.isRealtime();
    }

    state.counters["longestBlockWaitMs"] = longestWait;
    state.counters["blocks"] = blocks;
    state.counters["blocksWaitingOver0.5ms"] = overHalfAMs;
    state.counters["blocksWaitingTwice"] = waitedTwice;
    state.counters["longestTimerTickDuringWriteMs"] = longestTimerTick;
    state.counters["realtimeAudioThread"] = realtime ? 1.0 : 0.0;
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

// An autosave after a mute, from the tick to the end of its write: the recovery copy holds
// every take from the autosave before, so the write leaves the WAVs as they are and writes
// project.xml. For comparison, the same write with the writer made to forget what it wrote,
// so that it writes every take, as each autosave did before.
static void BM_AutosaveWriteAfterAMute (benchmark::State& state, bool keepWrittenTakes)
{
    DirtyNamedLoop loop;
    auto& window = *loop.window;
    auto& track = loop.engine.getTrack (0);
    double longest = 0.0;

    window.autosaveTick();
    window.waitForAutosave();

    for (auto _ : state)
    {
        track.muted.exchange (! track.muted.load());
        window.markDirty();

        if (! keepWrittenTakes)
            window.autosaveWriter.forgetWrittenFiles();

        const auto start = std::chrono::steady_clock::now();
        window.autosaveTick();
        window.waitForAutosave();
        const auto write = millisecondsSince (start);
        longest = std::max (longest, write);
        state.SetIterationTime (write / 1000.0);
    }

    state.counters["longestWriteMs"] = longest;
}

BENCHMARK_CAPTURE (BM_AutosaveWriteAfterAMute, changedFilesOnly, true)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK_CAPTURE (BM_AutosaveWriteAfterAMute, everyTake, false)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_AutosaveTickStall)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_BlockWaitsAndWindowTicksDuringAnAutosave)->ArgName ("oversubscribed")->Arg (0)->Arg (1)->Arg (2)
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_RecoveryCopyWrittenOnTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
