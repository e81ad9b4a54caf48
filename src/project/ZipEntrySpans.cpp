#include "project/ZipEntrySpans.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
    juce::uint16 readShort (const char* p)  { return juce::ByteOrder::littleEndianShort (p); }
    juce::uint32 readInt (const char* p)    { return juce::ByteOrder::littleEndianInt (p); }

    /** The central directory's offset and the number of entries its end record gives, found
        step for step as juce::ZipFile finds them, so that both read the same directory: the
        last 1 MiB is searched backwards in steps of 22 bytes for the end record's signature,
        and an offset pointing just past a directory header's signature is moved back onto it.
    */
    juce::int64 findCentralDirectory (juce::InputStream& input, int& numEntries)
    {
        juce::BufferedInputStream in (input, 8192);

        in.setPosition (in.getTotalLength());
        auto pos = in.getPosition();
        const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
        char buffer[32] = {};

        while (pos > lowestPos)
        {
            in.setPosition (pos - 22);
            pos = in.getPosition();
            std::memcpy (buffer + 22, buffer, 4);

            if (in.read (buffer, 22) != 22)
                return 0;

            for (int i = 0; i < 22; ++i)
            {
                if (readInt (buffer + i) != 0x06054b50)
                    continue;

                in.setPosition (pos + i);
                in.read (buffer, 22);
                numEntries = readShort (buffer + 10);
                auto offset = (juce::int64) readInt (buffer + 16);

                if (offset >= 4)
                {
                    in.setPosition (offset);

                    if (in.readInt() != 0x02014b50)
                    {
                        in.setPosition (offset - 4);

                        if (in.readInt() == 0x02014b50)
                            offset -= 4;
                    }
                }

                return offset;
            }
        }

        return 0;
    }

    /** The bytes of the local header at offset, as the framework's entry stream skips them;
        0 when there is no local header there (the stream then gives nothing).
    */
    juce::int64 readLocalHeaderSize (juce::InputStream& in, juce::int64 offset)
    {
        char header[30] = {};

        if (! in.setPosition (offset) || in.read (header, 30) != 30 || readInt (header) != 0x04034b50)
            return 0;

        return 30 + (juce::int64) readShort (header + 26) + (juce::int64) readShort (header + 28);
    }
}

namespace ZipEntrySpans
{

std::vector<Span> read (juce::InputStream& zip)
{
    std::vector<Span> spans;
    int numEntries = 0;
    const auto directory = findCentralDirectory (zip, numEntries);
    const auto total = zip.getTotalLength();

    if (directory < 0 || directory >= total)
        return spans;

    const auto size = (size_t) (total - directory);
    juce::MemoryBlock headers;
    zip.setPosition (directory);

    if ((size_t) zip.readIntoMemoryBlock (headers, (ssize_t) size) != size)
        return spans;

    size_t pos = 0;

    for (int i = 0; i < numEntries; ++i)
    {
        if (pos + 46 > size)
            break;

        const auto* entry = static_cast<const char*> (headers.getData()) + pos;
        const auto nameBytes = readShort (entry + 28);

        if (pos + 46 + nameBytes > size)
            break;

        const auto offset = (juce::int64) readInt (entry + 42);
        const auto headerSize = readLocalHeaderSize (zip, offset);

        // Without a local header the entry gives no bytes, so it lies nowhere.
        spans.push_back ({ offset, headerSize > 0 ? offset + headerSize + (juce::int64) readInt (entry + 20) : offset });

        pos += 46u + nameBytes + readShort (entry + 30) + readShort (entry + 32);
    }

    return spans;
}

std::pair<int, int> findOverlap (const std::vector<Span>& spans)
{
    std::vector<size_t> order (spans.size());
    std::iota (order.begin(), order.end(), (size_t) 0);
    std::stable_sort (order.begin(), order.end(), [&spans] (size_t a, size_t b) { return spans[a].start < spans[b].start; });

    // Walking by start, an entry overlaps an earlier one exactly when it starts before the
    // furthest end seen so far.
    juce::int64 furthestEnd = 0;
    size_t furthest = 0;
    bool any = false;

    for (const auto index : order)
    {
        const auto& span = spans[index];

        if (span.end <= span.start)
            continue;

        if (any && span.start < furthestEnd)
            return { (int) juce::jmin (index, furthest) + 1, (int) juce::jmax (index, furthest) + 1 };

        if (! any || span.end > furthestEnd)
            furthestEnd = span.end, furthest = index;

        any = true;
    }

    return { 0, 0 };
}

} // namespace ZipEntrySpans
