#include "project/CommitRecord.h"
#include "project/ProjectRecords.h"
#include "project/SafeFileWriting.h"
#include "services/RegularFile.h"
#include "services/Utf8Check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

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

    /** True when there is anything at the file's name, a link that leads nowhere included. */
    bool isPresent (const juce::File& file)
    {
        return file.exists() || file.isSymbolicLink();
    }

    /** Renames whatever is at from (a file, a folder or a link itself) to to. */
    bool renameAnything (const juce::File& from, const juce::File& to)
    {
       #if JUCE_WINDOWS
        return from.moveFileTo (to);
       #else
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
       #endif
    }

    /** Where undoing an entry keeps a target it would otherwise delete or replace:
        "name.undone.ext" beside it, or a free variant of that name.
    */
    juce::File getUndoneKeepFile (const juce::File& target)
    {
        return target.getSiblingFile (target.getFileNameWithoutExtension() + ".undone" + target.getFileExtension())
                     .getNonexistentSibling (true);
    }

    /** Renames a record (or its draft) that is not to be read beside itself (".unusable"),
        kept for whoever looks into it.
    */
    void setAsideUnread (const juce::File& file)
    {
        renameAnything (file, file.getSiblingFile (file.getFileName() + ".unusable").getNonexistentSibling (true));
    }

    /** The lines of a record's bytes, without their newlines (a last line without one is
        given as it is).
    */
    std::vector<std::pair<const char*, size_t>> splitLines (const char* text, size_t numBytes)
    {
        std::vector<std::pair<const char*, size_t>> lines;
        const auto* end = text + numBytes;

        for (auto* start = text; start < end;)
        {
            const auto* newline = static_cast<const char*> (std::memchr (start, '\n', (size_t) (end - start)));

            if (newline == nullptr)
            {
                lines.emplace_back (start, (size_t) (end - start));
                break;
            }

            lines.emplace_back (start, (size_t) (newline - start));
            start = newline + 1;
        }

        return lines;
    }

    bool lineIs (const std::pair<const char*, size_t>& line, const juce::String& text)
    {
        return line.second == text.getNumBytesAsUTF8() && std::memcmp (line.first, text.toRawUTF8(), line.second) == 0;
    }

    /** True when the line holds a control character other than a tab (names hold none). */
    bool holdsControlCharacter (const std::pair<const char*, size_t>& line)
    {
        for (size_t i = 0; i < line.second; ++i)
        {
            const auto c = (unsigned char) line.first[i];

            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return true;
        }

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

bool undoCommittedFile (const CommittedFile& file, UndoOf undoOf)
{
    const auto setAsideThere = file.setAside != juce::File() && file.setAside.existsAsFile();

    // Never moved in: the target holds its earlier contents, and a set-aside file beside it
    // is a copy of them. A set-aside file that is not such a copy is the earlier contents
    // themselves (what is at the target then is not): that goes back below.
    const auto neverMovedIn = file.staged.existsAsFile() && isPresent (file.target)
                                && (! setAsideThere || (file.target.existsAsFile() && file.target.hasIdenticalContentTo (file.setAside)));

    if (neverMovedIn)
    {
        if (setAsideThere)
            file.setAside.deleteFile();

        file.staged.deleteFile();
        return true;
    }

    // What is at the target may be the new contents, or, in a record found on disk, a file
    // the record only claims was not there before: that is kept, never deleted or replaced.
    const auto replacesTarget = isPresent (file.target) && (setAsideThere || file.setAside == juce::File());

    if (replacesTarget && undoOf == UndoOf::foundRecord && ! renameAnything (file.target, getUndoneKeepFile (file.target)))
        return false;

    if (setAsideThere)
    {
        if (! renameReplacing (file.setAside, file.target))
            return false;
    }
    else if (replacesTarget && undoOf == UndoOf::ownCommit)
    {
        // This commit moved it in where there was nothing before.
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

bool CommitRecord::isRecordFileName (const juce::String& fileName)
{
    return fileName.startsWithIgnoreCase (kFileName);
}

bool CommitRecord::parse (const void* data, size_t numBytes, CommitRecord& record, juce::String& reason)
{
    record.entries.clear();
    record.undoing = false;
    const auto* text = static_cast<const char*> (data);

    // The bytes are checked before any text is made of them: the framework's text functions
    // step past the end of a malformed sequence.
    if (numBytes == 0)
    {
        reason = "not a whole commit record";
        return false;
    }

    if (! isWellFormedUtf8 (text, numBytes) || std::memchr (text, 0, numBytes) != nullptr)
    {
        reason = "not text";
        return false;
    }

    const auto lines = splitLines (text, numBytes);

    if (lines.size() < 2 || text[numBytes - 1] != '\n' || ! lineIs (lines.front(), kHeader) || ! lineIs (lines.back(), kEnd))
    {
        reason = "not a whole commit record";
        return false;
    }

    // A commit being undone says so on the line before the end.
    record.undoing = lines.size() >= 3 && lineIs (lines[lines.size() - 2], kUndoing);
    const auto entriesEnd = lines.size() - (record.undoing ? 2 : 1);

    if (entriesEnd - 1 > (size_t) kMaxEntries)
    {
        reason = "more entries than a loop folder has files";
        return false;
    }

    // Names in lower case, so that each is compared with the earlier ones in one look-up.
    std::unordered_set<juce::String> namesSeen;

    for (size_t i = 1; i < entriesEnd; ++i)
    {
        const auto lineName = "line " + juce::String ((int) i + 1);

        if (holdsControlCharacter (lines[i]))
        {
            reason = lineName + " holds a control character";
            return false;
        }

        const auto fields = juce::StringArray::fromTokens (juce::String::fromUTF8 (lines[i].first, (int) lines[i].second), "\t", {});

        if (fields.size() != 4)
        {
            reason = lineName + " has not four names";
            return false;
        }

        Entry entry;
        juce::String* const slots[] = { &entry.target, &entry.staged, &entry.setAside, &entry.keepReplacedAs };

        for (int f = 0; f < 4; ++f)
        {
            if (fields[f] == kNone && f >= 2)
                continue;

            if (! isPlainFileName (fields[f]) || ! namesSeen.insert (fields[f].toLowerCase()).second)
            {
                reason = lineName + " names \"" + fields[f] + "\", which is no plain file name used once";
                return false;
            }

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
    // writes ahead for its undo (never put in place): unused either way. A folder or a link
    // in its place is no draft of ours, and would stop every record being written.
    const auto draft = recordDraftIn (folder);

    if (draft.isDirectory() || draft.isSymbolicLink())
        setAsideUnread (draft);
    else
        draft.deleteFile();

    const auto recordFile = recordFileIn (folder);

    if (! isPresent (recordFile))
        return outcome;

    // Read as any file of a loop folder is: a FIFO or a device in its place is refused, not
    // waited for. A link is not followed, and a folder is not a record.
    CommitRecord record;
    juce::MemoryBlock bytes;
    const juce::String notAFile = recordFile.isSymbolicLink() ? "the record is a symbolic link"
                                : recordFile.isDirectory()    ? "the record is a folder"
                                                              : "";
    const auto read = notAFile.isNotEmpty() ? juce::Result::fail (notAFile)
                                            : readRegularFile (recordFile, kMaxRecordBytes, bytes);

    const auto parsed = read.wasOk() && CommitRecord::parse (bytes.getData(), bytes.getSize(), record, outcome.detail);

    if (! parsed || ! std::all_of (record.entries.begin(), record.entries.end(), isOwnEntry))
    {
        if (notAFile.isNotEmpty())
            outcome.detail = notAFile;
        else if (read.failed())
            outcome.detail = "the record could not be read (" + read.getErrorMessage() + ")";
        else if (parsed)
            outcome.detail = "the record names files that are not the folder's own";

        // Kept for whoever looks into it, but never read again.
        setAsideUnread (recordFile);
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
        const auto ok = undoCommittedFile (*it, UndoOf::foundRecord);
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
