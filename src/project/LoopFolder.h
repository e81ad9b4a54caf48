#pragma once

#include "project/ProjectRecords.h"

#include <functional>

//==============================================================================
/** Saves the loop into folder: one 24-bit WAV per track, one MIDI file per track holding MIDI,
    then project.xml. Every file is first written beside its target and all of them are moved
    into place together, project.xml last, so a failure at any point leaves the earlier saved
    loop whole. After a successful save, sidecars of earlier saves that this save did not
    write ("track-" + digits + ".wav" or ".mid") are deleted; other files are left alone.
    Temporary files that an interrupted save of the folder left behind are deleted first.

    count tells how many tracks were written. Message thread (any single thread works).
*/
ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder);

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

/** True for the name of a temporary file a save of a loop folder writes beside its target and
    leaves behind when it is interrupted: a hidden ".project_temp<n>.xml", or
    ".track-NN_temp<n>.wav" / ".mid". Such files are never part of a loop.
*/
bool isLoopSaveTemporaryName (const juce::String& fileName);
