#include "project/CommitRecord.h"
#include "project/ProjectRecords.h"
#include "project/SafeFileWriting.h"
#include "services/RegularFile.h"

#include <algorithm>

namespace
{
    const juce::String kHeader ("whirligander commit record 1");
    const juce::String kEnd ("end");
    const juce::String kUndoing ("undoing");
    const juce::String kNone ("-");

    /** A record is a few lines a file; anything far larger is not one of ours. */
    constexpr juce::int64 kMaxRecordBytes = 1 << 20;

    juce::File recordFileIn (const juce::File& folder)   { return folder.getChildFile (CommitRecord::kFileName); }
    juce::File recordDraftIn (const juce::File& folder)  { return folder.getChildFile (juce::String (CommitRecord::kFileName) + ".new"); }

    bool flushFoldersOf (const std::vector<CommittedFile>& files)
    {
        juce::Array<juce::File> folders;

        for (const auto& file : files)
            folders.addIfNotAlreadyThere (file.target.getParentDirectory());

        bool ok = true;

        for (const auto& folder : folders)
            ok = flushFolderToDisk (folder) && ok;

        return ok;
    }

    bool setAsideTarget (const CommittedFile& file, bool copySetAside)
    {
        if (! copySetAside)
            return renameReplacing (file.target, file.setAside);

        // The copy gets the set-aside name only once it is whole: a set-aside file is always
        // one that can be put back.
        const auto draft = juce::TemporaryFile (file.target, juce::TemporaryFile::useHiddenFile).getFile();

        if (copyFileChecked (file.target, draft) && flushFileToDisk (draft) && renameReplacing (draft, file.setAside))
            return true;

        draft.deleteFile();
        return false;
    }
}

//==============================================================================
CommitProgress placeCommittedFile (const CommittedFile& file, bool copySetAside, const CommitStepDone& stepDone)
{
    // Without its staged file, the file was moved in already (the staged file is there from
    // before the record was written until it is renamed onto its target).
    if (! file.staged.existsAsFile())
        return file.target.existsAsFile() ? CommitProgress::done : CommitProgress::failed;

    if (file.target.isDirectory())
        return CommitProgress::failed;

    if (file.setAside != juce::File() && ! file.setAside.exists() && file.target.existsAsFile())
    {
        if (! setAsideTarget (file, copySetAside))
            return CommitProgress::failed;

        if (stepDone())
            return CommitProgress::stopped;
    }

    if (! renameReplacing (file.staged, file.target))
        return CommitProgress::failed;

    return stepDone() ? CommitProgress::stopped : CommitProgress::done;
}

bool undoCommittedFile (const CommittedFile& file)
{
    if (file.setAside != juce::File() && file.setAside.existsAsFile())
    {
        if (! renameReplacing (file.setAside, file.target))
            return false;
    }
    else if (file.setAside == juce::File() && ! file.staged.existsAsFile())
    {
        // Moved in where there was nothing before: the folder had no such file.
        file.target.deleteFile();
    }

    file.staged.deleteFile();
    return true;
}

CommitProgress finishCommittedFiles (const std::vector<CommittedFile>& files, const std::function<bool()>& removeRecord,
                                     const CommitStepDone& stepDone)
{
    for (const auto& file : files)
    {
        if (file.keepReplacedAs == juce::File() || file.setAside == juce::File() || ! file.setAside.existsAsFile())
            continue;

        // A kept file is never replaced by another one.
        const auto keep = file.keepReplacedAs.exists() ? file.keepReplacedAs.getNonexistentSibling (true) : file.keepReplacedAs;

        if (! renameReplacing (file.setAside, keep))
            return CommitProgress::failed;

        if (stepDone())
            return CommitProgress::stopped;
    }

    // Every rename is on the disk before the record that could undo them goes.
    flushFoldersOf (files);

    // What was replaced goes while the record is still there: without a record, nothing tells
    // a file set aside from the only copy of a take, so such files are kept then.
    for (const auto& file : files)
        if (file.setAside != juce::File())
            file.setAside.deleteFile();

    if (removeRecord != nullptr)
    {
        if (! removeRecord())
            return CommitProgress::failed;

        if (stepDone())
            return CommitProgress::stopped;
    }

    return CommitProgress::done;
}

//==============================================================================
juce::String CommitRecord::toText() const
{
    juce::String text;
    text << kHeader << "\n";

    const auto field = [] (const juce::String& name) { return name.isEmpty() ? kNone : name; };

    for (const auto& e : entries)
        text << field (e.target) << "\t" << field (e.staged) << "\t" << field (e.setAside) << "\t" << field (e.keepReplacedAs) << "\n";

    if (undoing)
        text << kUndoing << "\n";

    text << kEnd << "\n";
    return text;
}

bool CommitRecord::parse (const juce::String& text, CommitRecord& record, juce::String& reason)
{
    record.entries.clear();
    auto lines = juce::StringArray::fromLines (text);

    while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    record.undoing = lines.size() >= 3 && lines[lines.size() - 2] == kUndoing;

    if (record.undoing)
        lines.remove (lines.size() - 2);

    if (lines.size() < 2 || lines[0] != kHeader || lines[lines.size() - 1] != kEnd)
    {
        reason = "not a whole commit record";
        return false;
    }

    juce::StringArray namesSeen;

    for (int i = 1; i < lines.size() - 1; ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", {});

        if (fields.size() != 4)
        {
            reason = "line " + juce::String (i + 1) + " has not four names";
            return false;
        }

        Entry entry;
        juce::String* const slots[] = { &entry.target, &entry.staged, &entry.setAside, &entry.keepReplacedAs };

        for (int f = 0; f < 4; ++f)
        {
            if (fields[f] == kNone && f >= 2)
                continue;

            if (! isPlainFileName (fields[f]) || namesSeen.contains (fields[f], true))
            {
                reason = "line " + juce::String (i + 1) + " names \"" + fields[f] + "\", which is no plain file name used once";
                return false;
            }

            namesSeen.add (fields[f]);
            *slots[f] = fields[f];
        }

        record.entries.push_back (entry);
    }

    return true;
}

CommittedFile CommitRecord::resolve (const Entry& entry, const juce::File& folder)
{
    const auto in = [&folder] (const juce::String& name) { return name.isEmpty() ? juce::File() : folder.getChildFile (name); };
    return { in (entry.target), in (entry.staged), in (entry.setAside), in (entry.keepReplacedAs) };
}

//==============================================================================
bool writeCommitRecord (const CommitRecord& record, const juce::File& folder)
{
    if (stageCommitRecord (record, folder) && putStagedCommitRecordInPlace (folder))
        return true;

    recordDraftIn (folder).deleteFile();
    return false;
}

bool stageCommitRecord (const CommitRecord& record, const juce::File& folder)
{
    const auto draft = recordDraftIn (folder);

    {
        CheckedFileOutputStream out (openFileForOverwrite (draft));
        const auto text = record.toText();
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());

        if (! out.allWritesSucceeded())
        {
            draft.deleteFile();
            return false;
        }
    }

    if (flushFileToDisk (draft))
        return true;

    draft.deleteFile();
    return false;
}

bool putStagedCommitRecordInPlace (const juce::File& folder)
{
    return renameReplacing (recordDraftIn (folder), recordFileIn (folder)) && flushFolderToDisk (folder);
}

bool removeCommitRecord (const juce::File& folder)
{
    recordDraftIn (folder).deleteFile();
    const auto ok = recordFileIn (folder).deleteFile();
    flushFolderToDisk (folder);
    return ok;
}

InterruptedCommitOutcome finishInterruptedCommit (const juce::File& folder,
                                                  const std::function<bool (const CommitRecord::Entry&)>& isOwnEntry,
                                                  const std::function<bool (const CommitRecord::Entry&)>& setAsideByCopying)
{
    InterruptedCommitOutcome outcome;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return outcome;

    // A record that was still being written (its commit had not begun), or the one a commit
    // writes ahead for its undo (never put in place): unused either way.
    recordDraftIn (folder).deleteFile();

    const auto recordFile = recordFileIn (folder);

    if (! recordFile.existsAsFile())
        return outcome;

    // Read as any file of a loop folder is: a FIFO or a device in its place is refused, not
    // waited for.
    CommitRecord record;
    juce::MemoryBlock bytes;
    const auto read = readRegularFile (recordFile, kMaxRecordBytes, bytes);

    const auto parsed = read.wasOk() && CommitRecord::parse (bytes.toString(), record, outcome.detail);

    if (! parsed || ! std::all_of (record.entries.begin(), record.entries.end(), isOwnEntry))
    {
        if (read.failed())
            outcome.detail = "the record could not be read (" + read.getErrorMessage() + ")";
        else if (parsed)
            outcome.detail = "the record names files that are not the folder's own";

        // Kept for whoever looks into it, but never read again.
        const auto aside = recordFile.getSiblingFile (recordFile.getFileName() + ".unusable").getNonexistentSibling (true);
        recordFile.moveFileTo (aside);
        outcome.kind = InterruptedCommitOutcome::Kind::unusable;
        return outcome;
    }

    std::vector<CommittedFile> files;

    for (const auto& entry : record.entries)
        files.push_back (CommitRecord::resolve (entry, folder));

    // Each step that changes the disk may be stopped there, as a kill would stop it (tests).
    int stepsDone = 0;
    const auto stopped = [&outcome, &stepsDone]
    {
        if (! StagedFileSet::stopsAfterStep (++stepsDone))
            return false;

        outcome.kind = InterruptedCommitOutcome::Kind::stopped;
        return true;
    };

    const auto newContentsThere = std::all_of (files.begin(), files.end(), [] (const CommittedFile& f)
    {
        return f.staged.existsAsFile() || f.target.existsAsFile();
    });

    // A commit that was being undone is undone: its files put back so far look like new
    // contents in place.
    if (newContentsThere && ! record.undoing)
    {
        auto progress = CommitProgress::done;

        for (size_t i = 0; i < files.size() && progress == CommitProgress::done; ++i)
        {
            const auto copy = setAsideByCopying != nullptr && setAsideByCopying (record.entries[i]);
            progress = placeCommittedFile (files[i], copy, stopped);
        }

        if (progress == CommitProgress::stopped)
            return outcome;

        if (progress == CommitProgress::done)
        {
            // Once everything is in place only the end is left; when that fails, the record
            // stays and the next attempt finds every file in place and ends it again.
            progress = finishCommittedFiles (files, [&folder] { return removeCommitRecord (folder); }, stopped);

            if (progress == CommitProgress::stopped)
                return outcome;

            if (progress == CommitProgress::done)
            {
                outcome.kind = InterruptedCommitOutcome::Kind::completed;
                return outcome;
            }

            outcome.kind = InterruptedCommitOutcome::Kind::failed;
            outcome.detail = "the record could not be removed";
            return outcome;
        }
    }

    // Some new contents are gone (or could not be moved in): the earlier files go back. The
    // record says so first, so that an undo stopped part way is undone again by the next
    // look at the folder, never completed with the files put back so far.
    if (! record.undoing)
    {
        record.undoing = true;

        if (! writeCommitRecord (record, folder))
        {
            outcome.kind = InterruptedCommitOutcome::Kind::failed;
            outcome.detail = "the record could not be marked as being undone";
            return outcome;
        }

        if (stopped())
            return outcome;
    }

    auto undone = true;

    for (auto it = files.rbegin(); it != files.rend(); ++it)
    {
        const auto ok = undoCommittedFile (*it);
        undone = ok && undone;

        if (ok && stopped())
            return outcome;
    }

    flushFolderToDisk (folder);

    if (undone && removeCommitRecord (folder))
    {
        if (stopped())
            return outcome;

        outcome.kind = InterruptedCommitOutcome::Kind::undone;
        return outcome;
    }

    outcome.kind = InterruptedCommitOutcome::Kind::failed;
    outcome.detail = "files could not be moved back";
    return outcome;
}
