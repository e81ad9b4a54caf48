#pragma once

#include "engine/LoopEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>

//==============================================================================
/**
    A stand-in for the audio callback while loop audio is copied on another thread: a thread
    that takes the engine lock once per 128-sample block at 48 kHz (every 2.67 ms), as the
    callback does, holds it for no work, and records how long each block waited for it.

    A block "waited twice" when two or more chunk copies ended while it waited: it arrived
    during one chunk and the copy took the lock again before it (the counter is read just
    before the block asks for the lock, so a block that is held up between that read and its
    request for longer than a chunk is counted too; at 2.67 ms a block that is that late is
    a dropout in any case).

    Runs from construction to stop() (or destruction). Gets the real-time priority hosts give
    their audio threads when the system allows it, unless asked to stay at ordinary priority
    (as the stand-alone app's device thread used to run).
*/
class StandInAudioThread
{
public:
    explicit StandInAudioThread (LoopEngine& engineToLock, bool askForRealtime = true)
        : engine (engineToLock), wantsRealtime (askForRealtime), thread ([this] { run(); })
    {
    }

    ~StandInAudioThread()   { stop(); }

    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    double getLongestWaitMs() const noexcept    { return longestWaitMs; }
    int getBlocks() const noexcept              { return blocks; }
    int getBlocksOverHalfAMillisecond() const   { return blocksOverHalfAMs; }
    int getBlocksThatWaitedTwice() const        { return blocksThatWaitedTwice; }
    bool isRealtime() const noexcept            { return realtime; }

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        sched_param param {};
        param.sched_priority = 80;
        realtime = wantsRealtime && pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        const auto period = std::chrono::microseconds (2667);
        auto next = Clock::now();

        while (! stopping.load())
        {
            const auto chunksBefore = engine.audioCopyChunks.load();
            const auto start = Clock::now();
            double waitMs = 0.0;
            juce::uint64 chunksWaited = 0;

            {
                const LoopEngine::AudioBlockLock block (engine);
                waitMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
                chunksWaited = engine.audioCopyChunks.load() - chunksBefore;
            }

            ++blocks;
            longestWaitMs = std::max (longestWaitMs, waitMs);
            blocksOverHalfAMs += waitMs > 0.5 ? 1 : 0;
            blocksThatWaitedTwice += chunksWaited >= 2 ? 1 : 0;

            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    LoopEngine& engine;
    const bool wantsRealtime;
    std::atomic<bool> stopping { false };
    double longestWaitMs = 0.0;
    int blocks = 0, blocksOverHalfAMs = 0, blocksThatWaitedTwice = 0;
    bool realtime = false;
    std::thread thread;
};
