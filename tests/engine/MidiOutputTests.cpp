/*
 * Exercises how LoopEngine opens, caches, closes and feeds MIDI outputs. Opening goes through the
 * engine's replaceable midiOutputOpener, and each identifier is opened at most once. A failed open
 * stays in midiOutputs as an entry with no channel, so it is neither retried nor logged again.
 * Each open channel owns a FIFO that blocks are pushed into; a sender drains it when midiSendEvent
 * is signalled or its poll interval passes, and reports blocks the FIFO refused.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"
#include "engine/MidiOutputChannel.h"
#include "services/DevLog.h"
#include "support/RecordingMidiSink.h"

#include <algorithm>

namespace
{
    // Matching by suffix ignores whatever the log puts before the message. The log lock stops
    // other threads appending while the lines are walked.
    int countLogLines (const juce::String& message)
    {
        const juce::ScopedLock sl (getRecentLogLock());
        int n = 0;

        for (auto& line : getRecentLogLines())
            if (line.endsWith (message))
                ++n;

        return n;
    }

    /** Waits until the log holds at least n lines ending with message; false after timeoutMs. */
    bool waitForLogLines (const juce::String& message, int n, int timeoutMs)
    {
        // Checked every 5 ms, so a 2000 ms timeout allows about 400 checks.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (countLogLines (message) < n)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    struct EngineWithRecordingOutputs
    {
        EngineWithRecordingOutputs()
        {
            engine.prepare (48000.0, 512, 2);
            // Every call counts as an open attempt, failed or not. Identifiers beginning with
            // "broken" get an empty pointer, like a device that cannot be opened; all others get a
            // sink writing into the shared log.
            engine.midiOutputOpener = [this] (const juce::String& id) -> std::unique_ptr<MidiOutputSink>
            {
                ++openCount;

                if (id.startsWith ("broken"))
                    return {};

                return std::make_unique<RecordingMidiSink> (log);
            };
        }

        // The output lock is held only while the channel is found, but the FIFO is used after
        // that. The channel must therefore stay open meanwhile. at() throws for an identifier
        // never asked for.
        MidiOutFifo& fifoOf (const juce::String& id)
        {
            const juce::ScopedLock ol (engine.midiOutputLock);
            return engine.midiOutputs.at (id)->fifo;
        }

        // The engine is declared last, so it is destroyed first, while the log its sinks write to
        // and the counter its opener touches still exist.
        std::shared_ptr<RecordingMidiSink::Log> log = std::make_shared<RecordingMidiSink::Log>();
        int openCount = 0;
        LoopEngine engine;
    };

    juce::MidiBuffer oneClock()
    {
        juce::MidiBuffer buffer;
        buffer.addEvent (juce::MidiMessage::midiClock(), 0);
        return buffer;
    }

    juce::MidiBuffer tooBigForAnyQueue()
    {
        // One sysex block large enough that the dropped-block test expects pushBlock to refuse it.
        std::vector<juce::uint8> payload (65520, 0x10);
        juce::MidiBuffer buffer;
        buffer.addEvent (juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size()), 0);
        return buffer;
    }
}

//==============================================================================
TEST (MidiOutputOpening, ADeviceThatCannotBeOpenedIsLoggedOnceAndNeverRetried)
{
    LoopEngine engine; // the system's own devices: there are none on this machine
    const juce::String id ("no-such-midi-output-device");
    const auto line = "Could not open MIDI output: " + id;
    // The log is shared by every test in the run, so counts are taken relative to what was already
    // there.
    const auto before = countLogLines (line);

    EXPECT_EQ (engine.getOrOpenMidiOutput (id), nullptr);
    EXPECT_EQ (engine.getOrOpenMidiOutput (id), nullptr);
    EXPECT_EQ (engine.getOrOpenMidiOutput (id), nullptr);

    // Three failed calls give one log line: the failure is remembered after the first.
    EXPECT_EQ (countLogLines (line), before + 1);

    const juce::ScopedLock ol (engine.midiOutputLock);
    ASSERT_EQ (engine.midiOutputs.count (id), 1u);
    EXPECT_EQ (engine.midiOutputs.at (id), nullptr) << "recorded without a channel";
}

TEST (MidiOutputOpening, OutputsOpenOncePerDeviceAndAnEmptyIdentifierOpensNothing)
{
    EngineWithRecordingOutputs f;

    // An empty identifier is turned away before the opener is called, so the open count stays 0.
    EXPECT_EQ (f.engine.getOrOpenMidiOutput ({}), nullptr);
    EXPECT_EQ (f.openCount, 0);

    auto* first = f.engine.getOrOpenMidiOutput ("synth");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (f.engine.getOrOpenMidiOutput ("synth"), first);
    EXPECT_NE (f.engine.getOrOpenMidiOutput ("drums"), nullptr);
    EXPECT_EQ (f.openCount, 2);

    EXPECT_EQ (f.engine.getOrOpenMidiOutput ("broken-1"), nullptr);
    EXPECT_EQ (f.engine.getOrOpenMidiOutput ("broken-1"), nullptr);
    // The broken device costs one opener call, taking the count from 2 to 3, however often it is
    // asked for.
    EXPECT_EQ (f.openCount, 3);
    EXPECT_EQ (f.fifoOf ("synth").getCapacity(), 65536);
    EXPECT_EQ (f.fifoOf ("synth").getNumDroppedBlocks(), 0);
}

TEST (MidiOutputOpening, ClosingStopsEveryOutputAndDestroysIt)
{
    EngineWithRecordingOutputs f;
    f.engine.getOrOpenMidiOutput ("synth");
    f.engine.getOrOpenMidiOutput ("drums");
    f.engine.getOrOpenMidiOutput ("broken");

    // A weak pointer watches the channel without keeping it alive, so its expiry shows the engine
    // let go of it.
    std::weak_ptr<LoopEngine::MidiOutputChannel> channel;
    {
        const juce::ScopedLock ol (f.engine.midiOutputLock);
        channel = f.engine.midiOutputs.at ("synth");
    }

    f.engine.closeMidiOutputs();

    // Only the two sinks that opened are stopped; the broken entry had none to stop.
    EXPECT_EQ (f.log->stopCount.load(), 2);
    EXPECT_TRUE (channel.expired());
    EXPECT_TRUE (f.engine.midiOutputs.empty());
}

TEST (MidiOutputOpening, TheEngineClosesItsOutputsWhenDestroyed)
{
    auto log = std::make_shared<RecordingMidiSink::Log>();

    {
        LoopEngine engine;
        // The opener captures the log by value, so the log outlives the engine and can be read
        // after the engine is gone.
        engine.midiOutputOpener = [log] (const juce::String&) { return std::make_unique<RecordingMidiSink> (log); };
        engine.getOrOpenMidiOutput ("synth");
        EXPECT_EQ (log->stopCount.load(), 0);
    }

    EXPECT_EQ (log->stopCount.load(), 1);
}

//==============================================================================
TEST (MidiSender, DrainsWhenSignalledWithoutWaitingForItsPoll)
{
    EngineWithRecordingOutputs f;
    f.engine.getOrOpenMidiOutput ("synth");
    auto& fifo = f.fifoOf ("synth");

    // With a poll of an hour, only the signal can wake the sender. The first round may still
    // meet the sender in a wait begun before the change; every later one cannot.
    f.engine.midiSenderPollMs = 60 * 60 * 1000;

    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (fifo.pushBlock (oneClock(), 0.0, 48000.0));
        f.engine.midiSendEvent.signal();
        ASSERT_TRUE (f.log->waitForBlocks (i + 1, 20000)) << "round " << i;
    }
}

TEST (MidiSender, DrainsWithoutASignalAtEachPoll)
{
    EngineWithRecordingOutputs f;
    EXPECT_EQ (f.engine.midiSenderPollMs.load(), 100) << "at least every 100 ms";

    f.engine.getOrOpenMidiOutput ("synth");
    auto& fifo = f.fifoOf ("synth");

    for (int i = 0; i < 3; ++i)
    {
        // The start time is passed through untouched and no signal is sent, so the sink must see
        // exactly this value after a poll.
        const auto queuedAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (fifo.pushBlock (oneClock(), queuedAt, 48000.0));

        ASSERT_TRUE (f.log->waitForBlocks (i + 1, 20000)) << "round " << i;
        const auto block = f.log->getBlocks().back();
        EXPECT_EQ (block.startMs, queuedAt);
        EXPECT_EQ (block.sampleRate, 48000.0);
    }
}

TEST (MidiSender, DroppedBlocksAreLoggedOnceWithTheNewCount)
{
    EngineWithRecordingOutputs f;
    f.engine.getOrOpenMidiOutput ("synth");
    auto& fifo = f.fifoOf ("synth");

    // Each of the two drops below is reported as one new dropped block.
    const juce::String line ("MIDI out: dropped 1 block(s) (sender FIFO full)");
    const auto before = countLogLines (line);

    // pushBlock returns false for the oversized block. The signal makes the sender notice the drop
    // at once rather than at its next poll.
    EXPECT_FALSE (fifo.pushBlock (tooBigForAnyQueue(), 0.0, 48000.0));
    f.engine.midiSendEvent.signal();
    ASSERT_TRUE (waitForLogLines (line, before + 1, 2000));

    // Later flushes stay quiet until another block is dropped.
    juce::Thread::sleep (250);
    // 250 ms spans more than two polls at the default 100 ms, yet no further line may appear.
    EXPECT_EQ (countLogLines (line), before + 1);

    EXPECT_FALSE (fifo.pushBlock (tooBigForAnyQueue(), 0.0, 48000.0));
    f.engine.midiSendEvent.signal();
    EXPECT_TRUE (waitForLogLines (line, before + 2, 2000));
    // The running total of drops already logged: 1 + 1.
    EXPECT_EQ (f.engine.reportedDroppedBlocks.load(), 2);
}
