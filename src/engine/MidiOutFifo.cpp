/*
 * Carries MIDI blocks from one producer thread to one consumer thread through a byte ring, without
 * locks. pushBlock writes a whole record through helpers that advance a caller-held position
 * modulo capacity, and only then stores writePos. drainTo reads records from readPos the same way,
 * rebuilds each in drainBuffer, stores readPos, and then calls the sink. Each side stores only its
 * own position, and equal positions mean empty.
 */
#include "engine/MidiOutFifo.h"
#include "engine/MidiOutputSink.h"

#include <cstring>

namespace
{
    /** Room in the consumer's buffer for a record full of the longest messages it sends. */
    constexpr size_t kDrainBufferBytes = 8192;
}

MidiOutFifo::MidiOutFifo (int capacityBytes)
    : capacity (juce::jmax (0, capacityBytes)),
      data ((size_t) capacity, 0)
{
    // Storage is reserved here, on the constructing thread, so that filling drainBuffer while
    // draining starts from this room rather than from none.
    drainBuffer.ensureSize (kDrainBufferBytes);
}

int MidiOutFifo::getNumUsedBytes() const noexcept
{
    if (capacity <= 0)
        return 0;

    // The doubled modulo keeps the result non-negative after the write position wraps: with
    // capacity 16, write 3 and read 14, (3 - 14) % 16 is -11, and (-11 + 16) % 16 gives 5 used
    // bytes.
    return ((writePos.load() - readPos.load()) % capacity + capacity) % capacity;
}

juce::int64 MidiOutFifo::recordSize (const juce::MidiBuffer& events) noexcept
{
    // The header is two 8-byte doubles and a 4-byte count; each event adds 4 bytes of position and
    // 2 of length, so two 3-byte messages take 20 + 2 × 9 = 38 bytes.
    juce::int64 size = kHeaderBytes;

    for (const auto metadata : events)
        size += kEventHeaderBytes + metadata.numBytes;

    return size;
}

//==============================================================================
void MidiOutFifo::writeBytes (int& position, const void* source, int numBytes) noexcept
{
    // At most two copies: up to the end of the ring, then on from byte 0.
    const auto first = juce::jmin (numBytes, capacity - position);
    std::memcpy (data.data() + position, source, (size_t) first);
    // This copies no bytes when the span does not wrap. With capacity 16, position 14 and 5 bytes,
    // 2 go to 14 and 15, 3 go to 0 to 2, and position becomes 3.
    std::memcpy (data.data(), static_cast<const juce::uint8*> (source) + first, (size_t) (numBytes - first));
    position = (position + numBytes) % capacity;
}

void MidiOutFifo::readBytes (int& position, void* dest, int numBytes) const noexcept
{
    const auto first = juce::jmin (numBytes, capacity - position);
    std::memcpy (dest, data.data() + position, (size_t) first);
    std::memcpy (static_cast<juce::uint8*> (dest) + first, data.data(), (size_t) (numBytes - first));
    position = (position + numBytes) % capacity;
}

template <typename IntType>
void MidiOutFifo::writeLittleEndian (int& position, IntType value) noexcept
{
    using Unsigned = std::make_unsigned_t<IntType>;
    juce::uint8 bytes[sizeof (IntType)];
    // Shifting an unsigned copy moves the bits of a negative value down without sign extension;
    // the lowest byte is stored first.
    auto bits = (Unsigned) value;

    for (auto& b : bytes)
    {
        b = (juce::uint8) (bits & 0xff);
        bits = (Unsigned) (bits >> 8);
    }

    writeBytes (position, bytes, (int) sizeof (bytes));
}

template <typename IntType>
IntType MidiOutFifo::readLittleEndian (int& position) const noexcept
{
    using Unsigned = std::make_unsigned_t<IntType>;
    juce::uint8 bytes[sizeof (IntType)];
    readBytes (position, bytes, (int) sizeof (bytes));

    Unsigned bits = 0;

    for (int i = (int) sizeof (IntType); --i >= 0;)
        bits = (Unsigned) ((bits << 8) | bytes[i]);

    return (IntType) bits;
}

void MidiOutFifo::writeDouble (int& position, double value) noexcept
{
    juce::uint64 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    writeLittleEndian (position, bits);
}

double MidiOutFifo::readDouble (int& position) const noexcept
{
    const auto bits = readLittleEndian<juce::uint64> (position);
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

//==============================================================================
bool MidiOutFifo::pushBlock (const juce::MidiBuffer& events, double startMs, double sampleRate)
{
    if (data.empty())
        return false;

    const auto numEvents = events.getNumEvents();

    if (numEvents == 0)
        return true;

    // Sized in 64 bits: a block of huge messages must be refused, not wrap round to "fits".
    const auto size = recordSize (events);

    // The free count holds one byte back, so a full ring never brings writePos round to readPos,
    // which would read as empty.
    if (size > getNumFreeBytes())
    {
        ++droppedBlocks;
        return false;
    }

    auto position = writePos.load();
    writeDouble (position, startMs);
    writeDouble (position, sampleRate);
    writeLittleEndian (position, (juce::int32) numEvents);

    for (const auto metadata : events)
    {
        writeLittleEndian (position, (juce::int32) juce::jmax (0, metadata.samplePosition));
        writeLittleEndian (position, (juce::uint16) metadata.numBytes);
        writeBytes (position, metadata.data, metadata.numBytes);
    }

    // Published after every byte of the record: the consumer never sees half a block.
    writePos.store (position);
    return true;
}

void MidiOutFifo::drainTo (MidiOutputSink* sink)
{
    if (data.empty())
        return;

    while (getNumUsedBytes() >= kHeaderBytes)
    {
        const auto available = getNumUsedBytes();
        auto position = readPos.load();

        const auto startMs = readDouble (position);
        const auto sampleRate = readDouble (position);
        const auto numEvents = readLittleEndian<juce::int32> (position);

        drainBuffer.clear();
        int consumed = kHeaderBytes;
        bool intact = numEvents >= 0;

        for (int i = 0; intact && i < numEvents; ++i)
        {
            // Each length is checked against the bytes published when this record started, before
            // it is read, so every read stays behind writePos.
            if (consumed + kEventHeaderBytes > available)
            {
                intact = false;
                break;
            }

            const auto samplePosition = readLittleEndian<juce::int32> (position);
            const auto numBytes = (int) readLittleEndian<juce::uint16> (position);
            consumed += kEventHeaderBytes + numBytes;

            if (consumed > available)
            {
                intact = false;
                break;
            }

            // Messages of no bytes, or longer than the stack buffer, are stepped over without
            // being copied.
            if (numBytes >= 1 && numBytes <= kMaxSentMessageBytes)
            {
                juce::uint8 bytes[kMaxSentMessageBytes];
                readBytes (position, bytes, numBytes);
                drainBuffer.addEvent (bytes, numBytes, samplePosition);
            }
            else
            {
                position = (position + numBytes) % capacity;
            }
        }

        if (! intact)
        {
            // Only the producer writes records, so this means the ring was overwritten: what it
            // holds cannot be trusted, and sending it could play arbitrary bytes.
            readPos.store (writePos.load());
            return;
        }

        // The record's bytes are released before sending: drainBuffer holds the copy, so the
        // producer may reuse the space while the sink runs.
        readPos.store (position);

        // Without a sink, or with a rate of 0 or less, the block is still consumed, just not sent.
        if (sink != nullptr && sampleRate > 0.0)
            sink->sendBlockOfMessages (drainBuffer, startMs, sampleRate);
    }
}
