#include "project/LoopFolder.h"
#include "project/AudioSidecar.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "services/FolderCreation.h"

namespace
{
    bool writeProjectXmlFile (const ProjectContent& content, const juce::File& target)
    {
        CheckedFileOutputStream stream (openFileForOverwrite (target));
        createProjectXml (content)->writeTo (stream);
        return stream.allWritesSucceeded();
    }

    void removeInterruptedSaves (const juce::File& folder)
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*",
                                                       juce::File::FollowSymlinks::no))
            if (isLoopSaveTemporaryName (file.getFileName()))
                file.deleteFile();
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

ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder)
{
    return saveProjectToFolder (content, folder, nullptr);
}

ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder,
                                       const TrackAudioSource& audioOf)
{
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

    // What an interrupted save of this folder left behind goes now, before this save makes
    // temporary files of its own.
    removeInterruptedSaves (folder);

    StagedFileSet staged;
    juce::StringArray writtenNames;
    juce::AudioBuffer<float> fetched;

    for (size_t entry = 0; entry < content.tracks.size(); ++entry)
    {
        const auto& track = content.tracks[entry];
        const auto wavTarget = folder.getChildFile (audioSidecarName (track.index));
        const auto* audio = &track.audio;

        if (audioOf != nullptr)
        {
            result.error = audioOf (entry, fetched);

            if (result.error.isNotEmpty())
                return result;

            audio = &fetched;
        }

        if (! writeWavFile (staged.getStagingFile (wavTarget), *audio, content.sampleRate))
        {
            result.error = "could not write " + wavTarget.getFullPathName();
            return result;
        }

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

    if (! writeProjectXmlFile (content, staged.getStagingFile (projectFile)))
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

    result.file = projectFile;
    removeStaleSidecars (folder, writtenNames);
    removal.remove = false;
    result.ok = true;
    return result;
}

bool isLoopSaveTemporaryName (const juce::String& fileName)
{
    // "." + the target's name without its extension + "_temp" + a hexadecimal number (with a
    // count added when that name was taken) + the target's extension.
    if (! fileName.startsWithChar ('.') || ! fileName.containsIgnoreCase ("_temp"))
        return false;

    const auto extension = fileName.fromLastOccurrenceOf (".", true, false).toLowerCase();
    const auto stem = fileName.substring (1).upToLastOccurrenceOf ("_temp", false, true);
    const auto number = fileName.fromLastOccurrenceOf ("_temp", false, true).upToLastOccurrenceOf (".", false, false);

    const auto isTarget = (stem.equalsIgnoreCase ("project") && extension == ".xml")
                       || ((extension == ".wav" || extension == ".mid") && isSidecarFileName (stem + extension));

    return isTarget && number.isNotEmpty() && number.containsOnly ("0123456789abcdefABCDEF ()");
}
