#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

class MidiOutputSink;

//==============================================================================
/** A lock-free ring of MIDI blocks from the audio thread (the one producer) to the MIDI sender
    thread (the one consumer).

    Each block is one record, little-endian and packed, wrapping at the end of the ring:
    float64 start time (ms), float64 sample rate, int32 event count N, then per event an int32
    sample position (negative stored as 0), a uint16 byte count n and the n message bytes.
    A record is published only when complete, and a block that does not fit is dropped whole.
*/
class MidiOutFifo
{
public:
    static constexpr int kDefaultCapacity = 65536;
    static constexpr int kHeaderBytes = 20;
    static constexpr int kEventHeaderBytes = 6;

    /** Messages longer than this are skipped by the consumer. */
    static constexpr int kMaxSentMessageBytes = 256;

    /** A ring of capacityBytes bytes, zeroed; one byte always stays free. */
    explicit MidiOutFifo (int capacityBytes = kDefaultCapacity);

    //==============================================================================
    /** Producer: queues one block. An empty block succeeds without writing anything. Returns
        false, counting a dropped block, when the record does not fit in the free bytes; false
        also when the ring has no storage. Never allocates.
    */
    bool pushBlock (const juce::MidiBuffer& events, double startMs, double sampleRate);

    /** Consumer: hands every queued block to the sink (when there is one and the block's rate
        is above 0), oldest first, releasing each record's bytes before it is sent.
    */
    void drainTo (MidiOutputSink* sink);

    //==============================================================================
    /** The bytes one block takes in the ring. */
    static juce::int64 recordSize (const juce::MidiBuffer& events) noexcept;

    int getCapacity() const noexcept             { return capacity; }
    int getNumUsedBytes() const noexcept;
    int getNumFreeBytes() const noexcept         { return capacity - getNumUsedBytes() - 1; }
    int getNumDroppedBlocks() const noexcept     { return droppedBlocks.load(); }
    int getReadPosition() const noexcept         { return readPos.load(); }
    int getWritePosition() const noexcept        { return writePos.load(); }

    /** The raw ring, for inspection. */
    const std::vector<juce::uint8>& getRawBytes() const noexcept { return data; }

private:
    void writeBytes (int& position, const void* source, int numBytes) noexcept;
    void readBytes (int& position, void* dest, int numBytes) const noexcept;

    template <typename IntType>
    void writeLittleEndian (int& position, IntType value) noexcept;

    template <typename IntType>
    IntType readLittleEndian (int& position) const noexcept;

    void writeDouble (int& position, double value) noexcept;
    double readDouble (int& position) const noexcept;

    const int capacity;
    std::atomic<int> readPos { 0 };
    std::atomic<int> writePos { 0 };
    std::vector<juce::uint8> data;
    juce::MidiBuffer drainBuffer;
    std::atomic<int> droppedBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOutFifo)
};
