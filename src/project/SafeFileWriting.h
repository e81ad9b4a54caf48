#pragma once

#include "project/CommitRecord.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

//==============================================================================
/** Opens the file for writing from its start, dropping its old contents, with a 32768-byte
    buffer. Null when it cannot be opened or truncated. The existing file is overwritten in place.
*/
std::unique_ptr<juce::FileOutputStream> openFileForOverwrite (const juce::File& file);

/** Flushes the stream and tells whether every byte written so far reached the file
    (false when the disk filled or the file could not be written). For streams that wrote
    the file from its start and end at its end.
*/
bool finishFileStream (juce::FileOutputStream& stream);

//==============================================================================
/**
    An output stream onto a file that remembers whether any write fell short.

    Writers that ignore the results of their own writes (the MIDI and zip writers do) are
    given this stream, so a full disk is still seen: allWritesSucceeded() checks every write,
    the final flush, and that the file is as long as what was written.
*/
class CheckedFileOutputStream final : public juce::OutputStream
{
public:
    /** Takes over an open stream; null or unopened streams fail every check. */
    explicit CheckedFileOutputStream (std::unique_ptr<juce::FileOutputStream> target);

    /** Flushes and tells whether every byte written reached the file. */
    bool allWritesSucceeded();

    bool write (const void* data, size_t numBytes) override;
    bool writeRepeatedByte (juce::uint8 byte, size_t numBytes) override;
    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::FileOutputStream> target;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutputStream)
};

//==============================================================================
/** Renames source onto target, replacing it in one step, without the copy the framework falls
    back to (whose writes it does not check). False, with nothing changed, when the two do not
    lie on one file system or the rename fails otherwise. Any thread.
*/
bool renameReplacing (const juce::File& source, const juce::File& target);

/** Copies a regular file into target (created, or truncated) with every write checked and
    the copy's length compared with the source's. False when anything fell short; target may
    then hold part of the copy. Any thread.
*/
bool copyFileChecked (const juce::File& source, const juce::File& target);

/** Puts source in place of target, target being replaced only once its new contents are
    whole: a rename when both lie on one file system, otherwise a checked copy into a hidden
    temporary file beside target that is then renamed over it. On failure target is as it
    was and no temporary file remains. source is gone after a rename and kept after a copy.
    Any single thread.
*/
bool moveFileReplacing (const juce::File& source, const juce::File& target);

//==============================================================================
/** Asks the system to put the file's contents on the disk itself (fsync; FlushFileBuffers on
    Windows) before this returns, so that a power loss after it cannot leave the file shorter
    or emptier than it is now. False when the file cannot be opened or flushed. Any thread.
*/
bool flushFileToDisk (const juce::File& file);

/** The same for a folder's list of names: files created, renamed or removed in it so far are
    on the disk once this returns. A file system that cannot flush folders counts as done;
    on Windows the file system keeps its own names safe and nothing is done. Any thread.
*/
bool flushFolderToDisk (const juce::File& folder);

/** Called with each folder flushFolderToDisk has flushed. For tests only; null (the default)
    in the product. Set it while no file is written.
*/
using FolderFlushObserver = void (*) (const juce::File& folder);
void setFolderFlushObserverForTesting (FolderFlushObserver observer);

//==============================================================================
/**
    A group of files that replace their targets together.

    Each file is first written to a hidden temporary sibling of its target (getStagingFile).
    commit() flushes them to disk, then moves them into place in the order they were added,
    setting every replaced target aside until all moves succeeded. When any move fails, the
    targets already replaced are put back, so the folder holds its earlier files.

    With a commit record (recordCommitIn), the commit is written down, whole and flushed to
    disk, before anything is replaced, and removed once everything is in place: a commit that
    is stopped part way (killed, crashed, the power gone) leaves the record, and
    finishInterruptedCommit (CommitRecord.h) then completes it or undoes it. A commit that
    fails marks its record as being undone before it puts anything back (the marked record
    is written ahead, so a full disk cannot prevent it), so that one stopped while it puts
    files back is always undone, never completed.

    Staged files that remain are deleted when the object is destroyed; a set-aside file is
    deleted only once nothing needs it any more.

    Message thread or any single thread; not shared between threads.
*/
class StagedFileSet final
{
public:
    StagedFileSet() = default;
    ~StagedFileSet();

    /** How a replaced target is set aside: renamed (the target is missing until its new
        contents are moved in), or copied, so the target's name is never without a file.
    */
    enum class SetAside { byRenaming, byCopying };

    /** Adds a target and returns the temporary file to write its new contents into. When
        keepReplacedAs is given (a file beside the target), the target's earlier contents are
        moved there once the commit is done, rather than deleted.
    */
    juce::File getStagingFile (const juce::File& target, const juce::File& keepReplacedAs = {},
                               SetAside setAside = SetAside::byRenaming);

    /** Makes commit() keep a commit record (CommitRecord::kFileName) in folder while it
        replaces the targets, which must then all lie in that folder.
    */
    void recordCommitIn (const juce::File& folder);

    /** Moves every staged file onto its target. On failure returns false with the target
        that could not be replaced in failedTarget, and leaves every target as it was (when
        even that fails, the commit record stays for the next finishInterruptedCommit).
    */
    bool commit (juce::File& failedTarget);

    //==============================================================================
    /** Called after each step of a commit that changes the disk (the record written, a
        target set aside or replaced, a replaced file kept, the record marked as being undone,
        a file put back, the record removed), numbered from 1, and likewise after each step
        of an undo by finishInterruptedCommit (numbered from 1 in each call). Returning true
        stops the commit there as a killed process would stop: commit() returns false and no
        file is touched afterwards, not even by the destructor. For tests only; null (the
        default) in the product. Set it while no commit runs.
    */
    using StepObserver = bool (*) (int stepNumber);
    static void setStepObserverForTesting (StepObserver observer);

    /** Reports a step to the step observer: true when it stops there. */
    static bool stopsAfterStep (int stepNumber);

private:
    struct Entry
    {
        CommittedFile files;
        SetAside howToSetAside = SetAside::byRenaming;
    };

    bool prepare (juce::File& failedTarget);
    bool stepDone();
    void rollBack (const std::vector<CommittedFile>& placed);
    CommitRecord undoingRecord() const;

    std::vector<Entry> entries;
    juce::File recordFolder;
    CommitRecord record;
    int stepsDone = 0;
    bool abandoned = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFileSet)
};
