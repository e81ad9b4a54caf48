#pragma once

#include <juce_core/juce_core.h>
#include <memory>

//==============================================================================
/** Reading files that a user's disk or a hostile loop may put in place of the expected ones.

    Only regular files are read: a FIFO would block the reader forever (opening one waits for a
    writer), and a link to a device such as /dev/zero never ends. Links are followed, so a link
    to a regular file reads as that file. Any thread.
*/

/** True when the file is a regular file, following links: not missing, not a folder, a FIFO,
    a socket or a device. Only an answer for this moment: readers open with openRegularFile,
    which checks the file it opened, so that nothing swapped in meanwhile can block them.
*/
bool isRegularFile (const juce::File& file);

//==============================================================================
/**
    A stream that reads one regular file from its start.

    The file is opened without waiting (a FIFO in its place would otherwise wait for a writer)
    and what was opened is checked to be a regular file before a byte is read, so a FIFO or a
    device put in place of the file after any earlier check is refused too. Any single thread.
*/
class RegularFileInputStream final : public juce::InputStream
{
public:
    /** Opens the file; check openedOk(). */
    explicit RegularFileInputStream (const juce::File& file);
    ~RegularFileInputStream() override;

    /** True when a regular file was opened. */
    bool openedOk() const noexcept;

    /** True when a read or a seek failed since the file was opened. */
    bool failed() const noexcept { return readFailed; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
   #if JUCE_WINDOWS
    std::unique_ptr<juce::FileInputStream> stream;
   #else
    int handle = -1;
   #endif
    juce::int64 position = 0;
    bool readFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegularFileInputStream)
};

/** Opens a regular file for reading from its start; null when it is anything else or cannot
    be opened.
*/
std::unique_ptr<RegularFileInputStream> openRegularFile (const juce::File& file);

/** Reads a whole regular file of at most maxBytes into out (replaced only on success). Fails
    for anything else, for a larger file (also one that grows past maxBytes while it is read)
    and when reading fails. The result's message names the reason, without the path.
*/
juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out);
