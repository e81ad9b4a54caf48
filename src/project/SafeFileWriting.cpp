#include "project/SafeFileWriting.h"
#include "project/CommitRecord.h"
#include "services/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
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
bool flushFileToDisk (const juce::File& file)
{
   #if JUCE_WINDOWS
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    const auto ok = FlushFileBuffers (handle) != 0;
    CloseHandle (handle);
    return ok;
   #else
    // Not blocking: whatever sits at the path now is never waited for (a FIFO, say).
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
   #endif
}

namespace
{
    std::atomic<FolderFlushObserver> folderFlushObserver { nullptr };

    bool flushFolder (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (folder);
        return true;
       #else
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd < 0)
            return false;

        // Some file systems cannot flush a folder (EINVAL): their names are as safe as they get.
        const auto ok = ::fsync (fd) == 0 || errno == EINVAL;
        ::close (fd);
        return ok;
       #endif
    }
}

bool flushFolderToDisk (const juce::File& folder)
{
    const auto ok = flushFolder (folder);
    const auto observer = folderFlushObserver.load();

    if (ok && observer != nullptr)
        observer (folder);

    return ok;
}

void setFolderFlushObserverForTesting (FolderFlushObserver observer)
{
    folderFlushObserver = observer;
}

//==============================================================================
namespace
{
    std::atomic<StagedFileSet::StepObserver> stepObserver { nullptr };
}

void StagedFileSet::setStepObserverForTesting (StepObserver observer)
{
    stepObserver = observer;
}

bool StagedFileSet::stopsAfterStep (int stepNumber)
{
    const auto observer = stepObserver.load();
    return observer != nullptr && observer (stepNumber);
}

StagedFileSet::~StagedFileSet()
{
    // A stopped commit leaves everything as a killed process would. Otherwise only staged
    // files go: set-aside files are deleted by the commit itself once nothing needs them.
    if (abandoned)
        return;

    for (const auto& entry : entries)
        entry.files.staged.deleteFile();
}

juce::File StagedFileSet::getStagingFile (const juce::File& target, const juce::File& keepReplacedAs, SetAside setAside)
{
    Entry entry;
    entry.files.target = target;
    entry.files.staged = juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile).getFile();
    entry.files.keepReplacedAs = keepReplacedAs;
    entry.howToSetAside = setAside;
    entries.push_back (entry);
    return entry.files.staged;
}

void StagedFileSet::recordCommitIn (const juce::File& folder)
{
    recordFolder = folder;
}

bool StagedFileSet::stepDone()
{
    abandoned = stopsAfterStep (++stepsDone);
    return abandoned;
}

bool StagedFileSet::prepare (juce::File& failedTarget)
{
    std::vector<CommittedFile> files;

    for (auto& entry : entries)
    {
        // The new contents are on the disk before anything they replace is touched.
        if (! flushFileToDisk (entry.files.staged))
        {
            failedTarget = entry.files.target;
            return false;
        }

        if (entry.files.target.existsAsFile())
            entry.files.setAside = juce::TemporaryFile (entry.files.target, juce::TemporaryFile::useHiddenFile).getFile();

        files.push_back (entry.files);
    }

    for (const auto& file : files)
        flushFolderToDisk (file.target.getParentDirectory());

    if (recordFolder == juce::File())
        return true;

    const auto inFolder = [this] (const juce::File& f) { return f == juce::File() || f.getParentDirectory() == recordFolder; };
    const auto nameOf = [] (const juce::File& f) { return f == juce::File() ? juce::String() : f.getFileName(); };
    record = {};

    for (const auto& file : files)
    {
        if (! inFolder (file.target) || ! inFolder (file.keepReplacedAs))
        {
            failedTarget = file.target;
            return false;
        }

        record.entries.push_back ({ nameOf (file.target), nameOf (file.staged), nameOf (file.setAside), nameOf (file.keepReplacedAs) });
    }

    if (! writeCommitRecord (record, recordFolder))
    {
        failedTarget = recordFolder.getChildFile (CommitRecord::kFileName);
        return false;
    }

    // The record as it reads once the commit is being undone, ready to be renamed over it:
    // a commit that fails on a full disk must still be able to say so.
    if (! stageCommitRecord (undoingRecord(), recordFolder))
    {
        removeCommitRecord (recordFolder);
        failedTarget = recordFolder.getChildFile (CommitRecord::kFileName);
        return false;
    }

    return ! stepDone();
}

bool StagedFileSet::commit (juce::File& failedTarget)
{
    if (! prepare (failedTarget))
        return false;

    const auto stop = [this] { return stepDone(); };
    std::vector<CommittedFile> placed;

    for (const auto& entry : entries)
    {
        const auto progress = placeCommittedFile (entry.files, entry.howToSetAside == SetAside::byCopying, stop);

        if (progress == CommitProgress::stopped)
            return false;

        placed.push_back (entry.files);

        if (progress == CommitProgress::failed)
        {
            failedTarget = entry.files.target;
            rollBack (placed);
            return false;
        }
    }

    std::function<bool()> removeRecord;

    if (recordFolder != juce::File())
        removeRecord = [this] { return removeCommitRecord (recordFolder); };

    if (finishCommittedFiles (placed, removeRecord, stop) == CommitProgress::done)
        return true;

    // Everything is in place, but what was replaced could not be kept or the record not
    // removed: the record (when there is one) stays, and the next look at the folder ends it.
    if (recordFolder != juce::File())
        failedTarget = recordFolder.getChildFile (CommitRecord::kFileName);
    else if (! placed.empty())
        failedTarget = placed.back().target;

    return false;
}

void StagedFileSet::rollBack (const std::vector<CommittedFile>& placed)
{
    if (recordFolder != juce::File())
    {
        // The record says the commit is being undone before the first file goes back:
        // stopped part way, it is undone again, never completed with the files put back so
        // far. When even that fails, the commit is left as it stands, staged files and all,
        // and the next look at the folder finishes or undoes it whole.
        if (! putStagedCommitRecordInPlace (recordFolder) && ! writeCommitRecord (undoingRecord(), recordFolder))
        {
            abandoned = true;
            return;
        }

        if (stepDone())
            return;
    }

    auto undone = true;

    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
    {
        const auto ok = undoCommittedFile (*it);
        undone = ok && undone;

        if (ok && stepDone())
            return;
    }

    // The renames back are on the disk before the record that would undo them again goes.
    juce::Array<juce::File> folders;

    for (const auto& file : placed)
        folders.addIfNotAlreadyThere (file.target.getParentDirectory());

    for (const auto& folder : folders)
        flushFolderToDisk (folder);

    // When a set-aside file could not go back, the record stays, so the next look at the
    // folder puts it back; without one, the set-aside file at least stays on the disk.
    if (undone && recordFolder != juce::File() && removeCommitRecord (recordFolder))
        stepDone();
}

CommitRecord StagedFileSet::undoingRecord() const
{
    auto undoing = record;
    undoing.undoing = true;
    return undoing;
}
