#pragma once

#include "engine/MidiOutputSink.h"

#include <memory>
#include <vector>

//==============================================================================
/** A MIDI output that keeps what it is given: every block with its start time and rate, as a
    device would have been asked to send it. Thread-safe; tests wait for blocks to arrive.
*/
class RecordingMidiSink final : public MidiOutputSink
{
public:
    struct SentBlock
    {
        std::vector<juce::MidiMessage> events; // time stamps are the sample positions
        double startMs = 0.0;
        double sampleRate = 0.0;
        double receivedMs = 0.0;
    };

    /** Shared state that outlives the sink (the engine owns and destroys the sink). */
    struct Log
    {
        juce::CriticalSection lock;
        std::vector<SentBlock> blocks;
        juce::WaitableEvent blockArrived;
        std::atomic<int> stopCount { 0 };

        std::vector<SentBlock> getBlocks()
        {
            const juce::ScopedLock sl (lock);
            return blocks;
        }

        int getNumBlocks()
        {
            const juce::ScopedLock sl (lock);
            return (int) blocks.size();
        }

        /** Waits until at least n blocks arrived; false after timeoutMs. */
        bool waitForBlocks (int n, int timeoutMs)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

            while (getNumBlocks() < n)
            {
                const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

                if (left <= 0)
                    return false;

                blockArrived.wait ((int) left + 1);
            }

            return true;
        }
    };

    explicit RecordingMidiSink (std::shared_ptr<Log> sharedLog) : log (std::move (sharedLog)) {}

    void sendBlockOfMessages (const juce::MidiBuffer& block, double startMs, double sampleRate) override
    {
        SentBlock sent;
        sent.startMs = startMs;
        sent.sampleRate = sampleRate;
        sent.receivedMs = juce::Time::getMillisecondCounterHiRes();

        for (const auto metadata : block)
            sent.events.push_back (metadata.getMessage());

        {
            const juce::ScopedLock sl (log->lock);
            log->blocks.push_back (std::move (sent));
        }

        log->blockArrived.signal();
    }

    void stopBackgroundThread() override    { ++log->stopCount; }

private:
    std::shared_ptr<Log> log;
};
