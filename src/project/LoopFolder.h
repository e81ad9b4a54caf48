#pragma once

#include "project/ProjectRecords.h"

#include <functional>

//==============================================================================
/** Saves the loop into folder: one 24-bit WAV per track, one MIDI file per track holding MIDI,
    then project.xml. Every file is first written beside its target and flushed to disk, and
    all of them are moved into place together, project.xml last, under a commit record
    (CommitRecord.h): a failure leaves the earlier saved loop whole, and a save stopped at any
    point (killed, crashed, the power gone) is finished or undone by finishInterruptedSave.
    After a successful save, sidecars of earlier saves that this save did not write nor keep
    (TrackAudioSaving) ("track-" + digits + ".wav" or ".mid") are deleted; other files are
    left alone. A WAV
    that this save replaces but that could not be read (the loop holds a silent stand-in for
    it) is kept beside the loop as "track-NN.unreadable.wav" (logged). A stopped save of the folder is finished first
    (finishInterruptedSave). A new folder is flushed into its parent's list before the save
    writes into it.

    From its look for a stopped save to the end of its commit the save holds the folder's lock
    (FolderLock), so readers in this process or any other leave its work alone; a save of a
    folder another save holds waits for it.

    count tells how many tracks were written. Message thread (any single thread works).
*/
ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder);

/** Finishes or undoes a save of the folder that was stopped part way, so that the folder
    holds the whole earlier loop or the whole new one; every reader of a loop folder calls it
    first. A commit record that cannot be trusted is set aside unread. Without a usable
    record, a missing project.xml is put back from a copy a save left of it (one whose tracks
    the folder's sidecars fit, when there is one), and a sidecar project.xml names but lacks
    from a temporary file that fits what project.xml says of its track (length, channels);
    every other temporary file is kept then, as it may be the only copy of something, unless
    it cannot be read as what it stands for. Logs what it did. Does nothing for a folder
    without such leftovers.
    While a save holds the folder (in this process or another), the record and temporary
    files are that save's own: nothing is done and nothing waited for, and the folder is read
    as it stands. Any thread.
*/
void finishInterruptedSave (const juce::File& folder);

/** Where a save gets each track's audio just before it writes the track's WAV: fills audio
    (the buffer the save hands it, reused from track to track) for entry entry of the
    content's tracks, and returns an empty text, or the reason it cannot, which fails the save
    with that text as its error.
*/
using TrackAudioSource = std::function<juce::String (size_t entry, juce::AudioBuffer<float>& audio)>;

/** saveProjectToFolder, with the tracks' audio taken from audioOf one track at a time instead
    of from the content (whose audio buffers are not read), so a save of a long loop holds one
    track's audio at a time. A null audioOf reads the content's audio.
*/
ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder,
                                       const TrackAudioSource& audioOf);

/** How a save that is repeated into one folder (an autosave) gets its tracks' audio, and which
    WAVs it may leave as they are.
*/
struct TrackAudioSaving
{
    /** See TrackAudioSource; null reads the content's audio. */
    TrackAudioSource audioOf;

    /** True when wav, the folder's WAV of entry entry of the content's tracks, already holds
        that track's audio as this save would write it: the file is left as it is (its audio
        is neither fetched nor written, and the commit does not replace it) and stays part of
        the loop. Not asked when the save first had to finish or undo a stopped one in the
        folder. Null: every WAV is written.
    */
    std::function<bool (size_t entry, const juce::File& wav)> isAlreadyWritten;

    /** Told, once the save is committed, of each WAV it wrote: the entry and the file's size. */
    std::function<void (size_t entry, juce::int64 bytes)> onWritten;
};

/** saveProjectToFolder, with the tracks' audio as saving says. */
ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder,
                                       const TrackAudioSaving& saving);

/** True for the name of a temporary file a save of a loop folder writes beside its target and
    leaves behind when it is interrupted: a hidden ".project_temp<n>.xml", or
    ".track-NN_temp<n>.wav" / ".mid". Such files are never part of a loop.
*/
bool isLoopSaveTemporaryName (const juce::String& fileName);

/** The name of the file such a temporary file stands in for ("track-01.wav" for
    ".track-01_temp1a2b.wav"); empty for any other name.
*/
juce::String getLoopSaveTemporaryTarget (const juce::String& fileName);

/** True for a file a save of a loop folder keeps for itself and that is never part of a loop
    that is shared: the commit record, its draft and the names it is set aside under
    (CommitRecord::isRecordFileName), and the save's temporary files; in any letter case.
*/
bool isLoopSaveWorkingFileName (const juce::String& fileName);
