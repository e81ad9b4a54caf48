#pragma once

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
/**
    A group of files that replace their targets together.

    Each file is first written to a hidden temporary sibling of its target (getStagingFile);
    commit() then moves them into place in the order they were added, keeping every replaced
    target aside until all moves succeeded. When any move fails, the targets already replaced
    are put back, so the folder holds its earlier files. Temporaries and set-aside copies that
    remain are deleted when the object is destroyed.

    Message thread or any single thread; not shared between threads.
*/
class StagedFileSet final
{
public:
    StagedFileSet() = default;
    ~StagedFileSet();

    /** Adds a target and returns the temporary file to write its new contents into. */
    juce::File getStagingFile (const juce::File& target);

    /** Moves every staged file onto its target. On failure returns false with the target
        that could not be replaced in failedTarget, and leaves every target as it was.
    */
    bool commit (juce::File& failedTarget);

private:
    struct Entry
    {
        juce::File target;
        std::unique_ptr<juce::TemporaryFile> staged;
        std::unique_ptr<juce::TemporaryFile> setAside;
        bool placed = false;
    };

    void rollBack();

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (StagedFileSet)
};
