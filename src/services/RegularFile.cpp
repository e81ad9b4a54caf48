/*
 * Decides whether a path names a regular file and reads such files without hanging on a FIFO or an
 * endless device. isRegularFile judges a path; RegularFileInputStream judges the handle it
 * actually opened (on Windows it wraps a juce::FileInputStream behind the path check), keeping its
 * own position and a failure flag that stays set once raised. openRegularFile hands out only
 * streams that opened, and readRegularFile reads a whole file through one, up to a byte limit.
 */
#include "services/RegularFile.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

   #if JUCE_WINDOWS
    // Devices and pipes have no place in the paths the looper reads from.
    return file.existsAsFile();
   #else
    struct stat info {};
    // stat follows links, so a link to a regular file passes and a link to a device does not.
    return stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

//==============================================================================
#if JUCE_WINDOWS

RegularFileInputStream::RegularFileInputStream (const juce::File& file)
{
    if (isRegularFile (file))
        stream = std::make_unique<juce::FileInputStream> (file);
}

RegularFileInputStream::~RegularFileInputStream() = default;

bool RegularFileInputStream::openedOk() const noexcept
{
    return stream != nullptr && stream->openedOk();
}

juce::int64 RegularFileInputStream::getTotalLength()
{
    return openedOk() ? stream->getTotalLength() : 0;
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (! openedOk())
        return 0;

    const auto numRead = stream->read (destBuffer, maxBytesToRead);
    // Once a read fails the flag stays set, even if later reads succeed.
    readFailed = readFailed || stream->getStatus().failed();
    position = stream->getPosition();
    return numRead;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    if (! openedOk() || ! stream->setPosition (newPosition))
    {
        readFailed = true;
        return false;
    }

    position = newPosition;
    return true;
}

#else

RegularFileInputStream::RegularFileInputStream (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return;

    // Without O_NONBLOCK, opening a FIFO waits until something opens it for writing.
    handle = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (handle < 0)
        return;

    struct stat info {};
    const auto flags = fcntl (handle, F_GETFL);

    // The test is made on the opened descriptor, so a file swapped in after any path check is
    // still judged; clearing O_NONBLOCK afterwards makes later reads block normally. Any failure
    // closes the handle and leaves it at -1, so openedOk() is false.
    if (fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode) || flags == -1
        || fcntl (handle, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close (handle);
        handle = -1;
    }
}

RegularFileInputStream::~RegularFileInputStream()
{
    if (handle >= 0)
        ::close (handle);
}

bool RegularFileInputStream::openedOk() const noexcept
{
    return handle >= 0;
}

juce::int64 RegularFileInputStream::getTotalLength()
{
    struct stat info {};
    // The size is taken anew on each call, so a file that grows while it is read shows its new
    // length.
    return handle >= 0 && fstat (handle, &info) == 0 ? (juce::int64) info.st_size : 0;
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (handle < 0 || maxBytesToRead <= 0)
        return 0;

    // A read interrupted by a signal is retried; any other error returns 0, which looks like end
    // of file, so callers tell the two apart with failed().
    for (;;)
    {
        const auto numRead = ::read (handle, destBuffer, (size_t) maxBytesToRead);

        if (numRead >= 0)
        {
            position += numRead;
            return (int) numRead;
        }

        if (errno != EINTR)
        {
            readFailed = true;
            return 0;
        }
    }
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    if (handle < 0 || newPosition < 0 || lseek (handle, (off_t) newPosition, SEEK_SET) < 0)
    {
        readFailed = true;
        return false;
    }

    position = newPosition;
    return true;
}

#endif

bool RegularFileInputStream::isExhausted()
{
    // An unopened stream has length 0, so it counts as exhausted at once.
    return position >= getTotalLength();
}

//==============================================================================
std::unique_ptr<RegularFileInputStream> openRegularFile (const juce::File& file)
{
    auto stream = std::make_unique<RegularFileInputStream> (file);
    return stream->openedOk() ? std::move (stream) : nullptr;
}

juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    const auto stream = openRegularFile (file);

    if (stream == nullptr)
        return juce::Result::fail (isRegularFile (file) ? "cannot be opened" : "not a regular file");

    if (stream->getTotalLength() > maxBytes)
        return juce::Result::fail ("larger than " + juce::String (maxBytes) + " bytes");

    // One byte more than allowed is asked for, so a file that grew since its size was taken
    // is seen rather than cut off.
    juce::MemoryBlock bytes;
    // With maxBytes 100 and a file grown to 150 bytes, 101 bytes are read and the check below
    // fails it.
    stream->readIntoMemoryBlock (bytes, (ssize_t) (maxBytes + 1));

    if ((juce::int64) bytes.getSize() > maxBytes)
        return juce::Result::fail ("larger than " + juce::String (maxBytes) + " bytes");

    // The size check comes first, so a file both too long and badly read reports its size.
    if (stream->failed())
        return juce::Result::fail ("read failed");

    // The swap replaces out only here, on success; its old contents are freed with bytes.
    out.swapWith (bytes);
    return juce::Result::ok();
}
