#pragma once

#include "project/ProjectRecords.h"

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

/** True for the name of a temporary file a save of a loop folder writes beside its target and
    leaves behind when it is interrupted: a hidden ".project_temp<n>.xml", or
    ".track-NN_temp<n>.wav" / ".mid". Such files are never part of a loop.
*/
bool isLoopSaveTemporaryName (const juce::String& fileName);
