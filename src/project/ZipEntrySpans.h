#pragma once

#include <juce_core/juce_core.h>
#include <vector>

//==============================================================================
/** Where each entry of a zip lies in the archive, as juce::ZipFile finds it: the entries of its
    central directory, each from its local header offset to the end of its compressed data.
    An honest archive stores every entry once, so no two spans overlap; entries that share or
    overlap their data are the mark of a zip bomb, which declares gigabytes from a few bytes.
*/
namespace ZipEntrySpans
{
    /** One entry's bytes in the archive: [start, end). */
    struct Span
    {
        juce::int64 start = 0, end = 0;
    };

    /** The spans of the archive's entries in the order juce::ZipFile lists them, found the way
        it finds them (the end record searched from the end, the same directory offset repair,
        the same entry walk): start is the local header offset, end adds that header's size
        (30 bytes when it is no local header) and the compressed size. Empty when juce::ZipFile
        would see no entries. The stream is read from its start; any single thread.
    */
    std::vector<Span> read (juce::InputStream& zip);

    /** The 1-based numbers of two entries whose spans overlap, or {0, 0} when none do.
        Entries of no bytes at all cannot overlap anything.
    */
    std::pair<int, int> findOverlap (const std::vector<Span>& spans);
}
