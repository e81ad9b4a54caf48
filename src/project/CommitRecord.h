#pragma once

#include "project/ProjectRecords.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

//==============================================================================
/** One file of a commit (StagedFileSet): the target it replaces, the staged file holding the
    new contents, the file the target's earlier contents are set aside in (an empty File when
    the target did not exist), and where those are kept once the commit is done (an empty File:
    they are deleted then).
*/
struct CommittedFile
{
    juce::File target, staged, setAside, keepReplacedAs;
};

/** Called after each step of a commit that changed the disk; returning true stops the commit
    there, as a killed process would stop.
*/
using CommitStepDone = std::function<bool()>;

enum class CommitProgress { done, failed, stopped };

/** Puts one file's new contents in place, from whatever point an earlier attempt reached:
    the target is set aside first (renamed, or copied when copySetAside is true) unless that
    was done already or nothing is to be set aside, then the staged file is renamed onto it.
    done when the new contents are at the target (also when they were before). Any single thread.
*/
CommitProgress placeCommittedFile (const CommittedFile& file, bool copySetAside, const CommitStepDone& stepDone);

/** Whose commit an undo takes back: this process's own, whose new files it put in place
    itself, or one found in a record on disk, whose files may be anyone's.
*/
enum class UndoOf { ownCommit, foundRecord };

/** Puts one file's earlier contents back: the set-aside file onto the target, or, when the
    target did not exist before and the staged file was moved onto it, the target goes. While
    the staged file is there, the target was never replaced and stays. Undoing a found
    record never deletes or replaces a target that may hold the new contents (its staged file
    is gone): it is first renamed to a kept name beside it ("name.undone.ext", or a free
    variant of that). The staged file is deleted. False when a file could not be moved.
*/
bool undoCommittedFile (const CommittedFile& file, UndoOf undoOf = UndoOf::ownCommit);

/** The end of a commit whose files are all in place: every set-aside file that is to be kept
    is moved to its keep name (a free name beside it when that is taken), the folders are
    flushed, the other set-aside files are deleted, and then removeRecord runs (may be empty).
*/
CommitProgress finishCommittedFiles (const std::vector<CommittedFile>& files, const std::function<bool()>& removeRecord,
                                     const CommitStepDone& stepDone);

//==============================================================================
/**
    What a commit of staged files into one folder is about to do, written in that folder
    before its first rename and removed after its last. Each entry names, by plain file names
    in the record's folder (never paths), a target, its staged file, its set-aside file (empty
    when the target did not exist) and its keep name (empty when none).

    The text is a header line, one tab-separated line per entry ("-" for an empty name) and a
    closing line; the record file is written through a sibling and flushed, so it is there
    whole or not at all. A commit that is being undone says so in a line of its own
    ("undoing") before the closing line: from then on it is only ever undone.
*/
struct CommitRecord
{
    struct Entry
    {
        juce::String target, staged, setAside, keepReplacedAs;
    };

    std::vector<Entry> entries;

    /** True once the commit is being undone: its earlier files go back, whatever is left. */
    bool undoing = false;

    /** The record's file name in its folder. */
    static constexpr const char* kFileName = ".whirligander-commit";

    /** Most entries a record may have: the most files one save of a loop folder replaces
        (each track's WAV and MIDI file, and project.xml).
    */
    static constexpr int kMaxEntries = 2 * kMaxTrackSlots + 1;

    /** True for the record's file name, its draft's and those it is set aside under
        (every name that begins with kFileName), in any letter case.
    */
    static bool isRecordFileName (const juce::String& fileName);

    juce::String toText() const;

    /** Reads a record's bytes. False, with the reason, unless they are well-formed UTF-8 in
        the writer's line structure (the header, at most kMaxEntries lines of four
        tab-separated names without control characters, the closing line, each ended by a
        newline) and every name is a plain file name (no folder part), each used only once
        (in any letter case). Takes time in proportion to numBytes.
    */
    static bool parse (const void* data, size_t numBytes, CommitRecord& record, juce::String& reason);

    /** The entry's files in folder. */
    static CommittedFile resolve (const Entry& entry, const juce::File& folder);
};

/** Writes the record into folder / CommitRecord::kFileName, flushed to disk with the folder.
    False when it could not be written whole. Any single thread.
*/
bool writeCommitRecord (const CommitRecord& record, const juce::File& folder);

/** Writes the record, flushed, into the sibling the record file is written through, without
    putting it in place: a commit writes its record marked as undoing there ahead of time, so
    that it can be marked so by a rename even on a full disk. The sibling is deleted by the
    next finishInterruptedCommit, unused. False when it could not be written whole.
*/
bool stageCommitRecord (const CommitRecord& record, const juce::File& folder);

/** Renames the record stageCommitRecord wrote onto the folder's record and flushes the
    folder. False when there is none or it could not be renamed.
*/
bool putStagedCommitRecordInPlace (const juce::File& folder);

/** Removes the folder's commit record (and a staged one) and flushes the folder. False when
    the record stays.
*/
bool removeCommitRecord (const juce::File& folder);

//==============================================================================
/** What finishInterruptedCommit found and did. */
struct InterruptedCommitOutcome
{
    enum class Kind
    {
        none,        ///< no commit record in the folder
        completed,   ///< every new file is now in place
        undone,      ///< the earlier files are back
        failed,      ///< neither could be done; the record stays for the next attempt
        unusable,    ///< the record could not be trusted and was moved aside, unread
        stopped      ///< stopped part way by StagedFileSet's step observer (tests only)
    };

    Kind kind = Kind::none;
    juce::String detail;   ///< why, for failed and unusable
};

/** Acts on a commit record left in folder by a commit that was stopped part way: completes
    the commit when every file's new contents are still there (staged, or at their target) and
    the record does not say it was being undone, otherwise puts the set-aside files back,
    after marking the record as undoing (so a stop during the undo is undone again, never
    completed). A target is set aside by copying where setAsideByCopying says so (null: every
    target is renamed aside). The record is treated as hostile input: unless it is a regular
    file (not a folder, not a link), parses and isOwnEntry accepts every entry, nothing it
    names is touched and the record is renamed beside itself (".unusable"). A draft of a
    record that is a folder or a link is set aside the same way, any other draft is deleted.
    Each step of an undo is reported to StagedFileSet's step observer, which can stop it
    there. Not while a commit into the same folder runs.
    Any single thread.
*/
InterruptedCommitOutcome finishInterruptedCommit (const juce::File& folder,
                                                  const std::function<bool (const CommitRecord::Entry&)>& isOwnEntry,
                                                  const std::function<bool (const CommitRecord::Entry&)>& setAsideByCopying = {});
