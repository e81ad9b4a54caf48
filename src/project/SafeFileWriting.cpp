#include "project/SafeFileWriting.h"
#include "services/RegularFile.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

std::unique_ptr<juce::FileOutputStream> openFileForOverwrite (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

    if (stream->failedToOpen())
        return nullptr;

    stream->setPosition (0);

    if (stream->truncate().failed())
        return nullptr;

    return stream;
}

bool finishFileStream (juce::FileOutputStream& stream)
{
    // A short write while the buffer is emptied leaves no error status behind, so the file's
    // size is compared with what was written as well (a WAV writer may leave one pad byte
    // beyond its position).
    stream.flush();
    return stream.getStatus().wasOk() && stream.getFile().getSize() >= stream.getPosition();
}

//==============================================================================
CheckedFileOutputStream::CheckedFileOutputStream (std::unique_ptr<juce::FileOutputStream> t)
    : target (std::move (t)),
      failed (target == nullptr || target->failedToOpen())
{
}

bool CheckedFileOutputStream::allWritesSucceeded()
{
    return ! failed && finishFileStream (*target);
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    const bool ok = ! failed && target->write (data, numBytes);
    failed = ! ok;
    return ok;
}

bool CheckedFileOutputStream::writeRepeatedByte (juce::uint8 byte, size_t numBytes)
{
    const bool ok = ! failed && target->writeRepeatedByte (byte, numBytes);
    failed = ! ok;
    return ok;
}

void CheckedFileOutputStream::flush()
{
    if (target != nullptr)
        target->flush();
}

juce::int64 CheckedFileOutputStream::getPosition()
{
    return target != nullptr ? target->getPosition() : 0;
}

bool CheckedFileOutputStream::setPosition (juce::int64 newPosition)
{
    return target != nullptr && target->setPosition (newPosition);
}

//==============================================================================
bool renameReplacing (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile() || target.isDirectory())
        return false;

   #if JUCE_WINDOWS
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING) != 0;
   #else
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}

bool copyFileChecked (const juce::File& source, const juce::File& target)
{
    const auto in = openRegularFile (source);

    if (in == nullptr)
        return false;

    CheckedFileOutputStream out (openFileForOverwrite (target));
    constexpr int kChunkBytes = 65536;
    juce::HeapBlock<char> buffer (kChunkBytes);
    juce::int64 copied = 0;

    for (;;)
    {
        const auto numRead = in->read (buffer, kChunkBytes);

        if (numRead <= 0)
            break;

        if (! out.write (buffer, (size_t) numRead))
            return false;

        copied += numRead;
    }

    return out.allWritesSucceeded() && ! in->failed() && copied == in->getTotalLength()
           && target.getSize() == copied;
}

bool moveFileReplacing (const juce::File& source, const juce::File& target)
{
    if (renameReplacing (source, target))
        return true;

    if (! isRegularFile (source) || target.isDirectory())
        return false;

    // Another file system: the copy goes beside the target first, so a full disk or a
    // failing write never leaves the target half-written or gone.
    juce::TemporaryFile copy (target, juce::TemporaryFile::useHiddenFile);
    return copyFileChecked (source, copy.getFile()) && renameReplacing (copy.getFile(), target);
}

//==============================================================================
StagedFileSet::~StagedFileSet() = default;

juce::File StagedFileSet::getStagingFile (const juce::File& target)
{
    Entry entry;
    entry.target = target;
    entry.staged = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    const auto file = entry.staged->getFile();
    entries.push_back (std::move (entry));
    return file;
}

bool StagedFileSet::commit (juce::File& failedTarget)
{
    for (auto& entry : entries)
    {
        bool ok = ! entry.target.isDirectory();

        if (ok && entry.target.existsAsFile())
        {
            entry.setAside = std::make_unique<juce::TemporaryFile> (entry.target, juce::TemporaryFile::useHiddenFile);
            ok = entry.target.moveFileTo (entry.setAside->getFile());

            if (! ok)
                entry.setAside.reset();
        }

        if (ok)
            ok = entry.staged->getFile().moveFileTo (entry.target);

        if (! ok)
        {
            if (entry.setAside != nullptr)
                entry.setAside->getFile().moveFileTo (entry.target);

            entry.setAside.reset();
            failedTarget = entry.target;
            rollBack();
            return false;
        }

        entry.placed = true;
    }

    return true;
}

void StagedFileSet::rollBack()
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (! it->placed)
            continue;

        if (it->setAside != nullptr)
            it->setAside->getFile().moveFileTo (it->target);
        else
            it->target.deleteFile();

        it->placed = false;
    }
}
