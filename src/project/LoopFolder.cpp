#include "project/LoopFolder.h"
#include "project/AudioSidecar.h"
#include "project/CommitRecord.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "services/DevLog.h"
#include "services/FolderCreation.h"
#include "services/FolderLock.h"
#include "services/Utf8Check.h"

/** finishInterruptedSave for a caller that holds the folder's lock (FolderLock). True when
    it found anything a stopped save left (and so may have changed the folder).
*/
static bool finishInterruptedSaveOfLockedFolder (const juce::File& folder);

#include <algorithm>

namespace
{
    const juce::String kProjectFileName ("project.xml");

    bool writeProjectXmlFile (const ProjectContent& content, const juce::File& target)
    {
        CheckedFileOutputStream stream (openFileForOverwrite (target));
        createProjectXml (content)->writeTo (stream);
        return stream.allWritesSucceeded();
    }

    std::vector<juce::File> findLoopSaveTemporaries (const juce::File& folder)
    {
        std::vector<juce::File> temporaries;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            if (isLoopSaveTemporaryName (file.getFileName()))
                temporaries.push_back (file);

        return temporaries;
    }

    /** The leftovers that stand for the file of that name. */
    std::vector<juce::File> findLeftoversOf (const juce::String& name, const std::vector<juce::File>& temporaries)
    {
        std::vector<juce::File> found;

        for (const auto& file : temporaries)
            if (file.existsAsFile() && getLoopSaveTemporaryTarget (file.getFileName()).equalsIgnoreCase (name))
                found.push_back (file);

        return found;
    }

    /** True when the file can be the track's sidecar of that name: a WAV of the length and
        channel count project.xml gives the track, or a readable MIDI file within its length.
    */
    bool fitsTrack (const juce::File& file, const juce::String& name, const TrackDescription& track, double sampleRate)
    {
        if (name.equalsIgnoreCase (track.file))
        {
            juce::int64 samples = 0;
            int channels = 0;
            return readAudioSidecarShape (file, samples, channels) && samples == track.lengthSamples
                && (track.channels == 0 || channels == track.channels);
        }

        juce::MidiMessageSequence midi;
        juce::String error;
        // A sample over: tempo-tagged files come back through ticks.
        return readMidiSidecar (file, sampleRate, midi, error) && midi.getEndTime() <= (double) track.lengthSamples + 1.0;
    }

    /** The newest of the files that pass, preferring those written no later than notAfter
        (when given): a leftover written after project.xml belongs to a save that never got as
        far as replacing it. An empty File when none passes.
    */
    juce::File chooseLeftover (const std::vector<juce::File>& candidates, const std::function<bool (const juce::File&)>& passes,
                               juce::Time notAfter = {})
    {
        juce::File chosen;
        auto chosenIsEarlier = false;

        for (const auto& file : candidates)
        {
            if (! passes (file))
                continue;

            const auto written = file.getLastModificationTime();
            const auto isEarlier = notAfter != juce::Time() && written <= notAfter;
            const auto isNewer = chosen == juce::File() || written > chosen.getLastModificationTime();

            if (chosen == juce::File() || (isEarlier && ! chosenIsEarlier) || (isEarlier == chosenIsEarlier && isNewer))
            {
                chosen = file;
                chosenIsEarlier = isEarlier;
            }
        }

        return chosen;
    }

    /** Calls visit with each sidecar name the description gives a track, and the track. */
    void forEachSidecar (const ProjectDescription& description,
                         const std::function<void (const juce::String&, const TrackDescription&)>& visit)
    {
        for (const auto& track : description.tracks)
            for (const auto& name : { track.file, track.midiFile })
                if (isSidecarFileName (name))
                    visit (name, track);
    }

    void restoreFrom (const juce::File& leftover, const juce::File& target)
    {
        if (leftover != juce::File() && renameReplacing (leftover, target))
            writeDevLog ("Restored " + target.getFullPathName() + " from " + leftover.getFileName()
                         + ", left by a save that was stopped part way");
    }

    /** Without a usable commit record and without project.xml, one of the copies of it a save
        left is put back, so the loop is not lost: the newest whose every track's sidecar is in
        place, or can be put back, and fits the track; otherwise the newest readable one.
    */
    void restoreMissingProjectFile (const juce::File& folder, const std::vector<juce::File>& temporaries)
    {
        const auto target = folder.getChildFile (kProjectFileName);

        if (target.exists())
            return;

        const auto candidates = findLeftoversOf (kProjectFileName, temporaries);

        const auto isWhole = [&folder, &temporaries] (const juce::File& file)
        {
            const auto description = readProjectFile (file, 2);
            auto whole = description.ok;

            forEachSidecar (description, [&] (const juce::String& name, const TrackDescription& track)
            {
                const auto fits = [&] (const juce::File& f) { return fitsTrack (f, name, track, description.sampleRate); };
                const auto inPlace = folder.getChildFile (name);
                const auto leftovers = findLeftoversOf (name, temporaries);
                whole = whole && ((inPlace.existsAsFile() && fits (inPlace)) || std::any_of (leftovers.begin(), leftovers.end(), fits));
            });

            return whole;
        };

        const auto isReadable = [] (const juce::File& file) { return readProjectFile (file, 2).ok; };
        const auto whole = chooseLeftover (candidates, isWhole);
        restoreFrom (whole != juce::File() ? whole : chooseLeftover (candidates, isReadable), target);
    }

    /** Without a usable commit record, a sidecar that project.xml names but that is missing is
        put back from what a stopped save left of it, so that the only copy of a take is found
        where the loop looks for it: only a leftover that fits what project.xml says of the
        track, and of several, one written no later than project.xml, the newest.
    */
    void restoreMissingSidecars (const juce::File& folder, const std::vector<juce::File>& temporaries)
    {
        const auto projectFile = folder.getChildFile (kProjectFileName);
        const auto description = readProjectFile (projectFile, 2);

        forEachSidecar (description, [&] (const juce::String& name, const TrackDescription& track)
        {
            const auto target = folder.getChildFile (name);

            if (target.exists())
                return;

            const auto fits = [&] (const juce::File& f) { return fitsTrack (f, name, track, description.sampleRate); };
            restoreFrom (chooseLeftover (findLeftoversOf (name, temporaries), fits, projectFile.getLastModificationTime()), target);
        });
    }

    /** True for a leftover no reader takes as what it stands for: a save stopped while it
        wrote it. It is no copy of anything that could be put back. A copy of project.xml in a
        folder without one is kept whatever it holds.
    */
    bool holdsNothingToPutBack (const juce::File& file)
    {
        const auto target = getLoopSaveTemporaryTarget (file.getFileName());

        if (target.equalsIgnoreCase (kProjectFileName))
            return file.getSiblingFile (kProjectFileName).existsAsFile() && ! readProjectFile (file, 2).ok;

        if (target.endsWithIgnoreCase (".wav"))
        {
            juce::int64 samples = 0;
            int channels = 0;
            return ! readAudioSidecarShape (file, samples, channels) || samples < 1;
        }

        juce::MidiMessageSequence midi;
        juce::String error;
        return ! readMidiSidecar (file, 48000.0, midi, error);
    }

    /** Deletes what interrupted saves of the folder left behind once a commit record was acted
        on, except a file that may be the only copy of something the folder lacks (its target
        is missing).
    */
    void removeInterruptedSaves (const juce::File& folder, const std::vector<juce::File>& temporaries)
    {
        for (const auto& file : temporaries)
            if (file.existsAsFile() && folder.getChildFile (getLoopSaveTemporaryTarget (file.getFileName())).exists())
                file.deleteFile();
    }

    /** True for a WAV the loop could not read: there, not empty, and no reader takes it. */
    bool isUnreadableAudio (const juce::File& file)
    {
        juce::AudioBuffer<float> firstSample;
        juce::String error;
        return file.existsAsFile() && file.getSize() > 0 && ! readAudioSidecar (file, 1, 0, firstSample, error);
    }

    /** Where an unreadable WAV is kept: "track-NN.unreadable.wav" beside it, or a free
        variant of that name.
    */
    juce::File getUnreadableKeepFile (const juce::File& wav)
    {
        return wav.getSiblingFile (wav.getFileNameWithoutExtension() + ".unreadable" + wav.getFileExtension())
                  .getNonexistentSibling (true);
    }

    bool isKeepNameFor (const juce::String& name, const juce::String& target)
    {
        const auto extension = target.fromLastOccurrenceOf (".", true, false);
        const auto stem = target.upToLastOccurrenceOf (".", false, false) + ".unreadable";

        if (! extension.equalsIgnoreCase (".wav") || ! name.startsWith (stem) || ! name.endsWith (extension))
            return false;

        // A free name is made with a number in brackets: "track-01.unreadable(2).wav".
        const auto number = name.substring (stem.length(), name.length() - extension.length()).trimStart();
        return number.isEmpty()
            || (number.startsWithChar ('(') && number.endsWithChar (')') && number.length() > 2
                && number.substring (1, number.length() - 1).containsOnly ("0123456789"));
    }

    /** A commit record entry of a loop folder's own save: project.xml or a sidecar, with
        temporary files named after that target, and a keep name made for it.
    */
    bool isOwnCommitEntry (const CommitRecord::Entry& entry)
    {
        const auto namedFor = [&entry] (const juce::String& name)
        {
            return getLoopSaveTemporaryTarget (name) == entry.target;
        };

        return (entry.target == kProjectFileName || isSidecarFileName (entry.target))
            && namedFor (entry.staged)
            && (entry.setAside.isEmpty() || namedFor (entry.setAside))
            && (entry.keepReplacedAs.isEmpty() || isKeepNameFor (entry.keepReplacedAs, entry.target));
    }

    void removeStaleSidecars (const juce::File& folder, const juce::StringArray& writtenNames)
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*",
                                                       juce::File::FollowSymlinks::no))
        {
            const auto name = file.getFileName();

            if (isSidecarFileName (name) && ! writtenNames.contains (name, true))
                file.deleteFile();
        }
    }
}

/** finishInterruptedSave; true when it found anything of a stopped save to finish, undo or
    remove.
*/

ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder)
{
    return saveProjectToFolder (content, folder, nullptr);
}

ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder,
                                       const TrackAudioSource& audioOf)
{
    return saveProjectToFolder (content, folder, TrackAudioSaving { audioOf, nullptr, nullptr });
}

ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder,
                                       const TrackAudioSaving& saving)
{
    const auto& audioOf = saving.audioOf;
    ProjectFileResult result;

    if (! (content.sampleRate > 0.0))
    {
        result.error = "audio device is not running";
        return result;
    }

    const auto folderIsNew = ! folder.exists();
    juce::Array<juce::File> newFolders;

    for (auto f = folder; ! f.exists() && f != f.getParentDirectory(); f = f.getParentDirectory())
        newFolders.insert (0, f);

    if (folder.getFullPathName().isEmpty() || createFolder (folder).failed())
    {
        result.error = "could not create " + folder.getFullPathName();
        return result;
    }

    // A new folder's name is on the disk in its parent's list before anything is saved into
    // it, so a power cut after the save cannot lose the loop with the folder.
    for (const auto& created : newFolders)
        flushFolderToDisk (created.getParentDirectory());

    // A save into a new folder that fails leaves no empty loop behind (in the library, say).
    // Nothing of this save is in place before the commit, so nothing else is lost with it.
    struct NewFolderRemoval
    {
        ~NewFolderRemoval()
        {
            if (remove)
                folder.deleteRecursively();
        }

        const juce::File& folder;
        bool remove;
    } removal { folder, folderIsNew };

    // From here to the end of the commit the folder is this save's: a reader (in this process
    // or another) leaves its record and temporary files alone, and another save waits.
    const FolderLock lock (folder, FolderLock::Wait::untilFree);

    // A save of this folder that was stopped part way is finished or undone, and what it
    // left behind goes, before this save makes temporary files of its own. Files it put back
    // or set aside are not what the caller knows of the folder: every WAV is written then.
    const auto mayKeepWrittenAudio = ! finishInterruptedSaveOfLockedFolder (folder) && saving.isAlreadyWritten != nullptr;

    StagedFileSet staged;
    staged.recordCommitIn (folder);
    juce::StringArray writtenNames;
    juce::StringArray keptNotes;
    juce::AudioBuffer<float> fetched;
    std::vector<std::pair<size_t, juce::int64>> writtenSizes;

    // Writes the WAV of entry beside its target; false with the reason in result.error.
    const auto stageWav = [&] (size_t entry, const juce::File& wavTarget)
    {
        const auto* audio = &content.tracks[entry].audio;

        // A WAV that could not be read stays beside the loop rather than being replaced by
        // the silence the loop holds in its place.
        juce::File keep;

        if (isUnreadableAudio (wavTarget))
        {
            keep = getUnreadableKeepFile (wavTarget);
            keptNotes.add ("Could not read " + wavTarget.getFullPathName() + "; kept it as " + keep.getFileName());
        }

        if (audioOf != nullptr)
        {
            result.error = audioOf (entry, fetched);

            if (result.error.isNotEmpty())
                return false;

            audio = &fetched;
        }

        const auto wavStaged = staged.getStagingFile (wavTarget, keep);

        if (! writeWavFile (wavStaged, *audio, content.sampleRate))
        {
            result.error = "could not write " + wavTarget.getFullPathName();
            return false;
        }

        writtenSizes.emplace_back (entry, wavStaged.getSize());
        return true;
    };

    for (size_t entry = 0; entry < content.tracks.size(); ++entry)
    {
        const auto& track = content.tracks[entry];
        const auto wavTarget = folder.getChildFile (audioSidecarName (track.index));
        const auto keepsWav = mayKeepWrittenAudio && saving.isAlreadyWritten (entry, wavTarget);

        if (! keepsWav && ! stageWav (entry, wavTarget))
            return result;

        writtenNames.add (wavTarget.getFileName());

        if (track.midi.getNumEvents() > 0)
        {
            const auto midiTarget = folder.getChildFile (midiSidecarName (track.index));
            const bool tagged = track.beats >= 1;

            if (! writeMidiSidecar (staged.getStagingFile (midiTarget), track.midi, content.sampleRate,
                                    tagged ? content.bpm : 0.0, tagged ? content.beatsPerBar : 0))
            {
                result.error = "could not write " + midiTarget.getFullPathName();
                return result;
            }

            writtenNames.add (midiTarget.getFileName());
        }

        ++result.count;
    }

    const auto projectFile = folder.getChildFile ("project.xml");

    // project.xml is copied aside, not moved: the loop's folder never lacks one once it had it.
    if (! writeProjectXmlFile (content, staged.getStagingFile (projectFile, {}, StagedFileSet::SetAside::byCopying)))
    {
        result.error = "could not write " + projectFile.getFullPathName();
        return result;
    }

    juce::File failedTarget;

    if (! staged.commit (failedTarget))
    {
        result.error = "could not write " + failedTarget.getFullPathName();
        return result;
    }

    for (const auto& note : keptNotes)
        writeDevLog (note);

    result.file = projectFile;
    removeStaleSidecars (folder, writtenNames);
    removal.remove = false;

    if (saving.onWritten != nullptr)
        for (const auto& [entry, bytes] : writtenSizes)
            saving.onWritten (entry, bytes);

    result.ok = true;
    return result;
}

juce::String getLoopSaveTemporaryTarget (const juce::String& fileName)
{
    // "." + the target's name without its extension + "_temp" + a hexadecimal number (with a
    // count added when that name was taken) + the target's extension. A name from the disk
    // may be any bytes: the text functions below would read past the end of a malformed one.
    if (! isWellFormedUtf8 (fileName) || ! fileName.startsWithChar ('.') || ! fileName.containsIgnoreCase ("_temp"))
        return {};

    const auto extension = fileName.fromLastOccurrenceOf (".", true, false);
    const auto lowerExtension = extension.toLowerCase();
    const auto stem = fileName.substring (1).upToLastOccurrenceOf ("_temp", false, true);
    const auto number = fileName.fromLastOccurrenceOf ("_temp", false, true).upToLastOccurrenceOf (".", false, false);

    const auto isTarget = (stem.equalsIgnoreCase ("project") && lowerExtension == ".xml")
                       || ((lowerExtension == ".wav" || lowerExtension == ".mid") && isSidecarFileName (stem + extension));

    if (! isTarget || number.isEmpty() || ! number.containsOnly ("0123456789abcdefABCDEF ()"))
        return {};

    return stem + extension;
}

bool isLoopSaveTemporaryName (const juce::String& fileName)
{
    return getLoopSaveTemporaryTarget (fileName).isNotEmpty();
}

bool isLoopSaveWorkingFileName (const juce::String& fileName)
{
    return CommitRecord::isRecordFileName (fileName) || isLoopSaveTemporaryName (fileName);
}

void finishInterruptedSave (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    // A record and temporary files in a folder some save holds are that save's work in
    // progress, not what a stopped one left: the folder is read as it stands.
    const FolderLock lock (folder, FolderLock::Wait::no);

    if (lock.isHeld())
        finishInterruptedSaveOfLockedFolder (folder);
    else
        writeDevLog ("A save of " + folder.getFullPathName() + " is running; the folder is read as it stands");
}

static bool finishInterruptedSaveOfLockedFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    // project.xml is copied aside, as the save does: the folder never lacks one.
    const auto copiedAside = [] (const CommitRecord::Entry& entry) { return entry.target == kProjectFileName; };
    const auto outcome = finishInterruptedCommit (folder, isOwnCommitEntry, copiedAside);
    const auto path = folder.getFullPathName();

    switch (outcome.kind)
    {
        case InterruptedCommitOutcome::Kind::none:       break;
        case InterruptedCommitOutcome::Kind::completed:  writeDevLog ("Finished a save of " + path + " that was stopped part way"); break;
        case InterruptedCommitOutcome::Kind::undone:     writeDevLog ("Undid a save of " + path + " that was stopped part way"); break;
        case InterruptedCommitOutcome::Kind::failed:
            writeDevLog ("A save of " + path + " that was stopped part way could not be finished: " + outcome.detail);
            break;
        case InterruptedCommitOutcome::Kind::unusable:
            writeDevLog ("The commit record in " + path + " was set aside unused: " + outcome.detail);
            break;
        case InterruptedCommitOutcome::Kind::stopped:
            break;
    }

    // With a record acted on, nothing of its commit is left but what it did not name. Without
    // one (or with one that could not be trusted), nothing tells which leftover is which: a
    // missing project.xml or sidecar is put back from one that fits, and every other one is
    // kept, unless nothing can be read from it. A record that could not be acted on keeps its
    // files for the next attempt.
    if (outcome.kind == InterruptedCommitOutcome::Kind::failed || outcome.kind == InterruptedCommitOutcome::Kind::stopped)
        return true;

    const auto temporaries = findLoopSaveTemporaries (folder);

    if (temporaries.empty())
        return outcome.kind != InterruptedCommitOutcome::Kind::none;

    if (outcome.kind == InterruptedCommitOutcome::Kind::none || outcome.kind == InterruptedCommitOutcome::Kind::unusable)
    {
        restoreMissingProjectFile (folder, temporaries);
        restoreMissingSidecars (folder, temporaries);

        for (const auto& file : temporaries)
            if (file.existsAsFile() && holdsNothingToPutBack (file))
                file.deleteFile();

        return true;
    }

    removeInterruptedSaves (folder, temporaries);
    return true;
}
