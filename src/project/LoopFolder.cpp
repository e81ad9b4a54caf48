#include "project/LoopFolder.h"
#include "project/AudioSidecar.h"
#include "project/CommitRecord.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "services/DevLog.h"
#include "services/FolderCreation.h"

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

    /** The sidecar names the folder's project.xml gives its tracks (none when it cannot be read). */
    juce::StringArray getNamedSidecars (const juce::File& folder)
    {
        juce::StringArray names;
        const auto description = readProjectFile (folder.getChildFile (kProjectFileName), 2);

        for (const auto& track : description.tracks)
            for (const auto& name : { track.file, track.midiFile })
                if (isSidecarFileName (name))
                    names.addIfNotAlreadyThere (name, true);

        return names;
    }

    /** Without a usable commit record, a sidecar that project.xml names but that is missing is
        put back from what a stopped save left of it (the newest such file), so that the only
        copy of a take is found where the loop looks for it.
    */
    void restoreMissingSidecars (const juce::File& folder, const std::vector<juce::File>& temporaries)
    {
        for (const auto& name : getNamedSidecars (folder))
        {
            const auto target = folder.getChildFile (name);
            juce::File newest;

            if (target.exists())
                continue;

            for (const auto& file : temporaries)
                if (file.existsAsFile() && getLoopSaveTemporaryTarget (file.getFileName()).equalsIgnoreCase (name)
                    && (newest == juce::File() || file.getLastModificationTime() > newest.getLastModificationTime()))
                    newest = file;

            if (newest != juce::File() && renameReplacing (newest, target))
                writeDevLog ("Restored " + target.getFullPathName() + " from " + newest.getFileName()
                             + ", left by a save that was stopped part way");
        }
    }

    /** Deletes what interrupted saves of the folder left behind, except a file that may be the
        only copy of a sidecar project.xml names (its target is missing).
    */
    void removeInterruptedSaves (const juce::File& folder, const std::vector<juce::File>& temporaries)
    {
        const auto named = getNamedSidecars (folder);

        for (const auto& file : temporaries)
        {
            const auto target = getLoopSaveTemporaryTarget (file.getFileName());

            if (file.existsAsFile() && (folder.getChildFile (target).exists() || ! named.contains (target, true)))
                file.deleteFile();
        }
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
static bool finishStoppedSave (const juce::File& folder);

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

    if (folder.getFullPathName().isEmpty() || createFolder (folder).failed())
    {
        result.error = "could not create " + folder.getFullPathName();
        return result;
    }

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

    // A save of this folder that was stopped part way is finished or undone, and what it
    // left behind goes, before this save makes temporary files of its own. Files it put back
    // or set aside are not what the caller knows of the folder: every WAV is written then.
    const auto mayKeepWrittenAudio = ! finishStoppedSave (folder) && saving.isAlreadyWritten != nullptr;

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
    // count added when that name was taken) + the target's extension.
    if (! fileName.startsWithChar ('.') || ! fileName.containsIgnoreCase ("_temp"))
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

void finishInterruptedSave (const juce::File& folder)
{
    finishStoppedSave (folder);
}

static bool finishStoppedSave (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    const auto outcome = finishInterruptedCommit (folder, isOwnCommitEntry);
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
    }

    // With a record acted on, nothing of its commit is left. Without one (or with one that
    // could not be trusted), a missing sidecar may still be among the leftovers; the rest of
    // them go. A record that could not be acted on keeps its files for the next attempt.
    if (outcome.kind == InterruptedCommitOutcome::Kind::failed)
        return true;

    const auto temporaries = findLoopSaveTemporaries (folder);

    if (temporaries.empty())
        return outcome.kind != InterruptedCommitOutcome::Kind::none;

    if (outcome.kind == InterruptedCommitOutcome::Kind::none || outcome.kind == InterruptedCommitOutcome::Kind::unusable)
        restoreMissingSidecars (folder, temporaries);

    removeInterruptedSaves (folder, temporaries);
    return true;
}
