/*
 * Checks MidiOutFifo, a byte ring that packs each block of MIDI events into one record and later
 * drains the records to a sink. A record holds the start time, sample rate and event count, then
 * each event's sample position, size and raw bytes, all little-endian and wrapping at the ring's
 * end. RingReader decodes the raw bytes on its own so the tests can check the layout.
 * blockOfRecordSize builds a block of any chosen record size, and drain collects whatever reaches
 * a RecordingMidiSink. The tests cover layout, wrapping, capacity and dropping, what draining
 * leaves out, and that pushing does not allocate.
 */
#include <gtest/gtest.h>
#include "engine/MidiOutFifo.h"
#include "support/AllocationCounter.h"
#include "support/RecordingMidiSink.h"

#include <cstring>

namespace
{
    /** Reads the ring independently of the queue: little-endian fields, wrapping at its end. */
    struct RingReader
    {
        // A reference to the fifo's bytes, so a reader must not outlive the fifo it reads.
        const std::vector<juce::uint8>& bytes;
        int position;

        // Builds the value with the first byte least significant, taking each index modulo the
        // ring size so a field split by the end continues at byte 0. It then advances position
        // past the field with the same wrap.
        juce::uint64 unsignedField (int size)
        {
            juce::uint64 value = 0;

            for (int i = 0; i < size; ++i)
                value |= (juce::uint64) bytes[(size_t) ((position + i) % (int) bytes.size())] << (8 * i);

            position = (position + size) % (int) bytes.size();
            return value;
        }

        double float64()
        {
            const auto bits = unsignedField (8);
            double d;
            // memcpy reinterprets the 64 stored bits as a double without breaking aliasing rules.
            std::memcpy (&d, &bits, 8);
            return d;
        }

        // Going through uint32 keeps the 32-bit pattern, so stored negatives read back negative.
        juce::int32 int32()     { return (juce::int32) (juce::uint32) unsignedField (4); }
        int uint16()            { return (int) unsignedField (2); }
        int byte()              { return (int) unsignedField (1); }
    };

    juce::MidiBuffer blockOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer buffer;

        for (auto& e : events)
            buffer.addEvent (e.first, e.second);

        return buffer;
    }

    /** A block holding one system-exclusive message whose record takes exactly recordBytes. */
    juce::MidiBuffer blockOfRecordSize (int recordBytes)
    {
        // Record = 20 header + 6 event header + the message (F0, payload, F7).
        const auto payload = recordBytes - MidiOutFifo::kHeaderBytes - MidiOutFifo::kEventHeaderBytes - 2;
        // Callers must ask for at least 28 bytes, or payload turns negative.
        std::vector<juce::uint8> data ((size_t) payload, 0x11);
        juce::MidiBuffer buffer;
        buffer.addEvent (juce::MidiMessage::createSysExMessage (data.data(), payload), 0);
        return buffer;
    }

    std::shared_ptr<RecordingMidiSink::Log> drain (MidiOutFifo& fifo)
    {
        auto log = std::make_shared<RecordingMidiSink::Log>();
        // The sink writes into the shared log, so the log outlives the sink, which is destroyed on
        // return.
        RecordingMidiSink sink (log);
        fifo.drainTo (&sink);
        return log;
    }
}

//==============================================================================
TEST (MidiOutFifoRecord, HeaderAndEventsAreLittleEndianAndPacked)
{
    MidiOutFifo fifo;
    const auto block = blockOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 7 },
                                  { juce::MidiMessage::midiClock(), 300 },
                                  { juce::MidiMessage::controllerEvent (16, 7, 90), 70000 } });

    ASSERT_TRUE (fifo.pushBlock (block, 12345.625, 48000.0));
    // The 20-byte header plus 6 bytes per event and 3, 1 and 3 message bytes comes to 45. Nothing
    // has been read yet, so the used count equals the write position.
    EXPECT_EQ (fifo.getWritePosition(), 20 + (6 + 3) + (6 + 1) + (6 + 3));
    EXPECT_EQ (fifo.getNumUsedBytes(), fifo.getWritePosition());

    RingReader r { fifo.getRawBytes(), 0 };
    EXPECT_EQ (r.float64(), 12345.625);
    EXPECT_EQ (r.float64(), 48000.0);
    EXPECT_EQ (r.int32(), 3);

    struct Expected { int position; std::vector<int> bytes; };
    for (const auto& e : { Expected { 7, { 0x90, 60, 100 } },
                           Expected { 300, { 0xf8 } },
                           Expected { 70000, { 0xbf, 7, 90 } } })
    {
        // Positions are 32-bit, so 70000, beyond 16 bits, comes back whole.
        EXPECT_EQ (r.int32(), e.position);
        ASSERT_EQ (r.uint16(), (int) e.bytes.size());

        for (auto b : e.bytes)
            EXPECT_EQ (r.byte(), b);
    }
}

TEST (MidiOutFifoRecord, NegativePositionsAreStoredAsZero)
{
    MidiOutFifo fifo;
    ASSERT_TRUE (fifo.pushBlock (blockOf ({ { juce::MidiMessage::noteOff (1, 60), -25 } }), 0.0, 44100.0));

    // The first event's position starts right after the 20-byte header of a record written at byte
    // 0.
    RingReader r { fifo.getRawBytes(), 20 };
    EXPECT_EQ (r.int32(), 0);
}

TEST (MidiOutFifoRecord, ARecordCrossingTheEndContinuesAtByteZeroAndDrainsWhole)
{
    MidiOutFifo fifo;

    // Move both positions to 10 bytes before the end of the ring.
    ASSERT_TRUE (fifo.pushBlock (blockOfRecordSize (fifo.getCapacity() - 10), 1.0, 48000.0));
    // Draining the filler record brings the read position up to the write position, leaving the
    // ring empty with both positions 10 bytes from the end.
    drain (fifo);
    ASSERT_EQ (fifo.getReadPosition(), fifo.getCapacity() - 10);
    ASSERT_EQ (fifo.getNumUsedBytes(), 0);

    const auto block = blockOf ({ { juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 5 },
                                  { juce::MidiMessage::noteOff (3, 64), 400 } });
    ASSERT_TRUE (fifo.pushBlock (block, 777.5, 96000.0));
    // The new 38-byte record uses the last 10 bytes, then 28 from byte 0.
    EXPECT_EQ (fifo.getWritePosition(), 20 + 9 + 9 - 10);

    // The start time's first 8 bytes end before the wrap; the rate straddles it.
    RingReader r { fifo.getRawBytes(), fifo.getCapacity() - 10 };
    EXPECT_EQ (r.float64(), 777.5);
    EXPECT_EQ (r.float64(), 96000.0);
    EXPECT_EQ (r.position, 6);
    EXPECT_EQ (r.int32(), 2);

    // Draining must reassemble the wrapped header and events into one block with the original
    // time, rate and timestamps.
    const auto log = drain (fifo);
    const auto sent = log->getBlocks();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].startMs, 777.5);
    EXPECT_EQ (sent[0].sampleRate, 96000.0);
    ASSERT_EQ (sent[0].events.size(), 2u);
    EXPECT_TRUE (sent[0].events[0].isNoteOn());
    EXPECT_EQ (sent[0].events[0].getChannel(), 3);
    EXPECT_EQ (sent[0].events[0].getTimeStamp(), 5.0);
    EXPECT_TRUE (sent[0].events[1].isNoteOff());
    EXPECT_EQ (sent[0].events[1].getTimeStamp(), 400.0);
    EXPECT_EQ (fifo.getNumUsedBytes(), 0);
}

//==============================================================================
TEST (MidiOutFifoCapacity, AnEmptyQueueTakesARecordOfAtMostCapacityMinusOne)
{
    struct Case { int recordBytes; bool accepted; };
    // With the default ring an empty queue takes 65535 bytes and refuses 65536; a refused block
    // counts as dropped and writes nothing.
    for (auto c : { Case { 40000, true }, Case { 65535, true }, Case { 65536, false } })
    {
        MidiOutFifo fifo;
        const auto block = blockOfRecordSize (c.recordBytes);
        // recordSize must agree with the size blockOfRecordSize aimed for, or the case would test
        // the wrong boundary.
        ASSERT_EQ (MidiOutFifo::recordSize (block), c.recordBytes);

        EXPECT_EQ (fifo.pushBlock (block, 0.0, 48000.0), c.accepted) << c.recordBytes << " bytes";
        EXPECT_EQ (fifo.getNumDroppedBlocks(), c.accepted ? 0 : 1);
        EXPECT_EQ (fifo.getNumUsedBytes(), c.accepted ? c.recordBytes : 0);
    }
}

TEST (MidiOutFifoCapacity, AFullQueueDropsTheWholeBlockAndKeepsTheOthersIntact)
{
    MidiOutFifo fifo;
    const auto big = blockOfRecordSize (30000);
    ASSERT_TRUE (fifo.pushBlock (big, 1.0, 48000.0));
    ASSERT_TRUE (fifo.pushBlock (big, 2.0, 48000.0));

    const auto used = fifo.getNumUsedBytes();
    // After two 30000-byte records, a block one byte larger than the free space must be refused
    // whole rather than written in part.
    const auto tooBig = blockOfRecordSize (fifo.getNumFreeBytes() + 1);

    EXPECT_FALSE (fifo.pushBlock (tooBig, 3.0, 48000.0));
    EXPECT_EQ (fifo.getNumDroppedBlocks(), 1);
    EXPECT_EQ (fifo.getNumUsedBytes(), used) << "nothing of the dropped block may be written";

    // A block that just fits still goes in.
    const auto exact = blockOf ({ { juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0 } });
    // A lone note-on record is 20 + 6 + 3 = 29 bytes, within what remains.
    ASSERT_LE (MidiOutFifo::recordSize (exact), fifo.getNumFreeBytes());
    EXPECT_TRUE (fifo.pushBlock (exact, 4.0, 48000.0));

    // Blocks come out in push order without the dropped one, and draining does not reset the drop
    // count.
    const auto sent = drain (fifo)->getBlocks();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[0].startMs, 1.0);
    EXPECT_EQ (sent[1].startMs, 2.0);
    EXPECT_EQ (sent[2].startMs, 4.0);
    EXPECT_EQ (fifo.getNumDroppedBlocks(), 1);
}

TEST (MidiOutFifoCapacity, EmptyBlocksAreAcceptedWithoutWritingAndNoStorageRefusesAll)
{
    MidiOutFifo fifo;
    // An empty block is accepted but writes no record.
    EXPECT_TRUE (fifo.pushBlock (juce::MidiBuffer(), 1.0, 48000.0));
    EXPECT_EQ (fifo.getNumUsedBytes(), 0);

    // With capacity 0 nothing fits, and draining the zero-sized ring must still return normally.
    MidiOutFifo noStorage (0);
    EXPECT_FALSE (noStorage.pushBlock (blockOf ({ { juce::MidiMessage::midiClock(), 0 } }), 1.0, 48000.0));
    drain (noStorage);
}

//==============================================================================
TEST (MidiOutFifoDrain, LongMessagesAreSkippedAndRateZeroBlocksAreNotSent)
{
    MidiOutFifo fifo;
    std::vector<juce::uint8> payload (300, 0x22);
    std::vector<juce::uint8> shortPayload (254, 0x33); // 256 bytes with F0 and F7

    auto block = blockOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 } });
    // At 302 bytes with F0 and F7 this message is longer than the 256-byte one that passes.
    // Draining leaves it out but keeps the rest of its block.
    block.addEvent (juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size()), 10);
    block.addEvent (juce::MidiMessage::createSysExMessage (shortPayload.data(), (int) shortPayload.size()), 20);
    block.addEvent (juce::MidiMessage::noteOff (1, 60), 30);

    ASSERT_TRUE (fifo.pushBlock (block, 5.0, 48000.0));
    // A block pushed with rate 0 is consumed by draining but not sent.
    ASSERT_TRUE (fifo.pushBlock (blockOf ({ { juce::MidiMessage::midiClock(), 0 } }), 6.0, 0.0));
    ASSERT_TRUE (fifo.pushBlock (blockOf ({ { juce::MidiMessage::midiStop(), 0 } }), 7.0, 48000.0));

    const auto sent = drain (fifo)->getBlocks();
    ASSERT_EQ (sent.size(), 2u) << "the block with rate 0 is consumed but not sent";
    ASSERT_EQ (sent[0].events.size(), 3u);
    EXPECT_TRUE (sent[0].events[0].isNoteOn());
    EXPECT_EQ (sent[0].events[1].getRawDataSize(), 256);
    EXPECT_EQ (sent[0].events[1].getTimeStamp(), 20.0);
    EXPECT_TRUE (sent[0].events[2].isNoteOff());
    EXPECT_EQ (sent[1].startMs, 7.0);
    EXPECT_EQ (fifo.getNumUsedBytes(), 0);

    // Without a sink the queue still empties.
    ASSERT_TRUE (fifo.pushBlock (blockOf ({ { juce::MidiMessage::midiClock(), 0 } }), 8.0, 48000.0));
    fifo.drainTo (nullptr);
    EXPECT_EQ (fifo.getNumUsedBytes(), 0);
}

//==============================================================================
TEST (MidiOutFifoRealTime, PushingBlocksAllocatesNothing)
{
    MidiOutFifo fifo;
    // Each push writes a 47-byte record, 20 + 3 * 9, so 100 pushes use 4700 bytes. That fits
    // before the drain at the end of each round, and nothing is dropped.
    auto block = blockOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 },
                            { juce::MidiMessage::controllerEvent (1, 1, 64), 100 },
                            { juce::MidiMessage::noteOff (1, 60), 200 } });

    for (int round = 0; round < 50; ++round)
    {
        {
            // Counts only allocations made inside this scope; the block was built before it, so
            // only pushBlock is measured.
            ScopedAllocationCount count;

            for (int i = 0; i < 100; ++i)
                fifo.pushBlock (block, (double) i, 48000.0);

            EXPECT_EQ (count.getNumAllocations(), 0u);
            EXPECT_EQ (count.getNumFrees(), 0u);
        }

        // The drain runs outside the counted scope, so only pushing is held to zero allocations.
        fifo.drainTo (nullptr);
    }

    EXPECT_EQ (fifo.getNumDroppedBlocks(), 0);
}
