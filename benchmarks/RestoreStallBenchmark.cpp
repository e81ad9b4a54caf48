// A host may restore the plug-in's state while it keeps processing blocks (loading a project
// while the transport runs, or undoing in some hosts). This measures what the audio thread
// feels while 16 stereo tracks of 60 seconds are restored over 16 playing ones: the longest
// single block, against the longest of the same run of blocks with no restore, and the longest
// wait for the engine lock, which is what the restore itself can make a block wait for. Block
// times include whatever the machine does meanwhile (other processes, a virtual machine's
// host); the lock wait is the engine's own share.

#include <benchmark/benchmark.h>
#include "BusyThreads.h"
#include "NoiseLoops.h"
#include "StandInAudioThread.h"
#include "audio/WhirliganderAudioProcessor.h"

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double kRate = 48000.0;
    constexpr int kBlock = 128;
    constexpr int kTracks = 16;
    constexpr int kLoopSamples = 60 * 48000;

    void fillWithLoops (WhirliganderAudioProcessor& processor, int seed)
    {
        fillWithNoiseLoops (processor.getEngine(), kTracks, kLoopSamples, seed, true);
    }

    void prepare (WhirliganderAudioProcessor& processor)
    {
        processor.getEngine().setTrackCount (kTracks);
        processor.prepareToPlay (kRate, kBlock);
    }

    juce::MemoryBlock makeFullState()
    {
        WhirliganderAudioProcessor source;
        prepare (source);
        fillWithLoops (source, 1);

        juce::MemoryBlock blob;
        source.getStateInformation (blob);
        return blob;
    }

    /** Gives the calling thread the real-time priority hosts give their audio threads, when
        the system allows it; without it the figures include the scheduler's delays.
    */
    bool makeRealtime()
    {
        sched_param param {};
        param.sched_priority = 80;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    }

    std::atomic<bool> realtimeGranted { false };

    /** Runs work while a probe, with no audio thread, tries the engine lock without waiting,
        over and over; returns the longest stretch in which the lock stayed taken: the longest
        hold of the lock by the work, which is what a block could have waited for.
    */
    template <typename Work>
    double longestEngineLockHold (LoopEngine& engine, Work&& work)
    {
        std::atomic<bool> stop { false };
        double longest = 0.0;

        std::thread probe ([&]
        {
            makeRealtime();
            auto heldSince = Clock::time_point();

            while (! stop.load())
            {
                const auto now = Clock::now();
                const juce::ScopedTryLock sl (engine.lock);

                if (sl.isLocked())
                {
                    if (heldSince != Clock::time_point())
                        longest = juce::jmax (longest, std::chrono::duration<double, std::milli> (now - heldSince).count());

                    heldSince = Clock::time_point();
                }
                else if (heldSince == Clock::time_point())
                {
                    heldSince = now;
                }
            }
        });

        work();
        stop = true;
        probe.join();
        return longest;
    }

    /** Takes and releases the engine lock over and over, as a block would, and returns the
        longest wait for it.
    */
    double probeLockWaits (LoopEngine& engine, const std::atomic<bool>& stop)
    {
        makeRealtime();
        double longest = 0.0;

        while (! stop.load())
        {
            const auto start = Clock::now();
            {
                const juce::ScopedLock sl (engine.lock);
                longest = juce::jmax (longest, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
            }
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        return longest;
    }

    /** Processes blocks at the pace of a real device until asked to stop, timing every one. */
    std::vector<double> runBlocks (WhirliganderAudioProcessor& processor, const std::atomic<bool>& stop)
    {
        realtimeGranted = makeRealtime();

        juce::AudioBuffer<float> buffer (16, kBlock);
        juce::MidiBuffer midi;
        // Filled in place: growing into fresh pages here would make this thread page-fault, and
        // wait for the restoring thread's work on the address space, which no audio thread does.
        std::vector<double> millis (100000, 0.0);
        size_t numBlocks = 0;

        const auto period = std::chrono::microseconds ((int) (1.0e6 * kBlock / kRate));
        auto next = Clock::now();

        while (! stop.load() && numBlocks < millis.size())
        {
            buffer.clear();
            const auto start = Clock::now();
            processor.processBlock (buffer, midi);
            millis[numBlocks++] = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

            next += period;
            std::this_thread::sleep_until (next);
        }

        millis.resize (numBlocks);
        return millis;
    }
}

//==============================================================================
static void BM_LongestBlockDuringARestore (benchmark::State& state)
{
    const auto blob = makeFullState();
    double longestDuring = 0.0, longestWithout = 0.0, longestLockWait = 0.0, longestLockWaitWithout = 0.0;
    double restoreMs = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        WhirliganderAudioProcessor processor;
        prepare (processor);
        fillWithLoops (processor, 2);
        state.ResumeTiming();

        // The same length of playing before the restore tells what an ordinary block costs.
        std::atomic<bool> stop { false };
        std::vector<double> before, during;
        {
            std::thread audio ([&] { before = runBlocks (processor, stop); });
            std::thread probe ([&] { longestLockWaitWithout = juce::jmax (longestLockWaitWithout, probeLockWaits (processor.getEngine(), stop)); });
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
            stop = true;
            audio.join();
            probe.join();
        }

        stop = false;
        double lockWait = 0.0;
        std::thread audio ([&] { during = runBlocks (processor, stop); });
        std::thread probe ([&] { lockWait = probeLockWaits (processor.getEngine(), stop); });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        const auto start = Clock::now();
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        restoreMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        stop = true;
        audio.join();
        probe.join();

        longestLockWait = juce::jmax (longestLockWait, lockWait);
        longestDuring = juce::jmax (longestDuring, *std::max_element (during.begin(), during.end()));
        longestWithout = juce::jmax (longestWithout, *std::max_element (before.begin(), before.end()));

        if (processor.getEngine().getTrack (kTracks - 1).state.load() != LoopEngine::Stopped)
            state.SkipWithError ("the state was not restored");
    }

    state.counters["longestBlockDuringRestoreMs"] = longestDuring;
    state.counters["longestBlockWithoutRestoreMs"] = longestWithout;
    state.counters["longestEngineLockWaitDuringRestoreMs"] = longestLockWait;
    state.counters["longestEngineLockWaitWithoutRestoreMs"] = longestLockWaitWithout;
    state.counters["restoreMs"] = restoreMs;
    state.counters["blobMB"] = (double) blob.getSize() / (1024.0 * 1024.0);
    state.counters["realtimeAudioThread"] = realtimeGranted.load() ? 1.0 : 0.0;
}

// The restore's own share, apart from the machine: with no audio thread, a probe tries the
// engine lock without waiting, over and over; the longest stretch in which it stays taken is
// the longest hold of the lock by the restore, which is what a block could have waited for.
static void BM_LongestEngineLockHoldOfARestore (benchmark::State& state)
{
    const auto blob = makeFullState();
    double longestHold = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        WhirliganderAudioProcessor processor;
        prepare (processor);
        fillWithLoops (processor, 2);
        state.ResumeTiming();

        longestHold = juce::jmax (longestHold, longestEngineLockHold (processor.getEngine(), [&]
        {
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
        }));
    }

    state.counters["longestEngineLockHoldMs"] = longestHold;
}

// The longest hold of the engine lock by one chunk of a copy of the loops into memory that
// was written before (as an autosave's copies are after its first track): what the chunk
// size costs a waiting block.
static void BM_LongestEngineLockHoldOfACopyChunk (benchmark::State& state)
{
    WhirliganderAudioProcessor processor;
    prepare (processor);
    fillWithLoops (processor, 4);
    auto& engine = processor.getEngine();
    juce::AudioBuffer<float> copy;
    double longestHold = 0.0;

    for (auto _ : state)
    {
        longestHold = juce::jmax (longestHold, longestEngineLockHold (engine, [&]
        {
            for (int i = 0; i < kTracks; ++i)
                engine.copyTrackAudio (engine.getTrack (i), kLoopSamples, copy);
        }));
    }

    state.counters["longestEngineLockHoldMs"] = longestHold;
    state.counters["chunkSamples"] = LoopEngine::kAudioCopyChunkSamples;
}

// The other way round: a host saving its project asks for the state while the loops play. The
// stand-in audio thread takes the engine lock every 2.67 ms meanwhile; the longest wait of a
// block, the blocks that waited over 0.5 ms and those that waited through two chunk copies are
// counted. With the argument 1 the machine is oversubscribed meanwhile (BusyThreads); with 2
// as well, and the stand-in stays at ordinary priority, for comparison.
static void BM_BlockWaitsDuringAHostStateSave (benchmark::State& state)
{
    WhirliganderAudioProcessor processor;
    prepare (processor);
    fillWithLoops (processor, 3);
    double longestWait = 0.0;
    int blocks = 0, overHalfAMs = 0, waitedTwice = 0;
    bool realtime = false;

    for (auto _ : state)
    {
        // A change, so that the state is built anew rather than taken from the cache.
        ++processor.getEngine().changeCounter;
        const auto busy = state.range (0) != 0 ? std::make_unique<BusyThreads>() : nullptr;
        StandInAudioThread audio (processor.getEngine(), state.range (0) != 2);

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        audio.stop();

        if (blob.isEmpty())
            state.SkipWithError ("no state was saved");

        longestWait = juce::jmax (longestWait, audio.getLongestWaitMs());
        blocks += audio.getBlocks();
        overHalfAMs += audio.getBlocksOverHalfAMillisecond();
        waitedTwice += audio.getBlocksThatWaitedTwice();
        realtime = audio.isRealtime();
    }

    state.counters["longestBlockWaitMs"] = longestWait;
    state.counters["blocks"] = blocks;
    state.counters["blocksWaitingOver0.5ms"] = overHalfAMs;
    state.counters["blocksWaitingTwice"] = waitedTwice;
    state.counters["realtimeAudioThread"] = realtime ? 1.0 : 0.0;
}

BENCHMARK (BM_LongestBlockDuringARestore)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_LongestEngineLockHoldOfARestore)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_LongestEngineLockHoldOfACopyChunk)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_BlockWaitsDuringAHostStateSave)->ArgName ("oversubscribed")->Arg (0)->Arg (1)->Arg (2)
    ->Unit (benchmark::kMillisecond)->Iterations (3);
