#include "services/RegularFile.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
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
    return stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    return stream->openedOk() ? std::move (stream) : nullptr;
}

juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    if (! isRegularFile (file))
        return juce::Result::fail ("not a regular file");

    if (file.getSize() > maxBytes)
        return juce::Result::fail ("larger than " + juce::String (maxBytes) + " bytes");

    const auto stream = openRegularFile (file);

    if (stream == nullptr)
        return juce::Result::fail ("cannot be opened");

    // One byte more than allowed is asked for, so a file that grew since its size was taken
    // is seen rather than cut off.
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes, (ssize_t) (maxBytes + 1));

    if ((juce::int64) bytes.getSize() > maxBytes)
        return juce::Result::fail ("larger than " + juce::String (maxBytes) + " bytes");

    if (stream->getStatus().failed())
        return juce::Result::fail ("read failed");

    out.swapWith (bytes);
    return juce::Result::ok();
}
