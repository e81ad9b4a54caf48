#pragma once

#include "project/ProjectRecords.h"

//==============================================================================
/** Saves the loop into folder: one 24-bit WAV per track, one MIDI file per track holding MIDI,
    then project.xml. Every file is first written beside its target and all of them are moved
    into place together, project.xml last, so a failure at any point leaves the earlier saved
    loop whole. After a successful save, sidecars of earlier saves that this save did not
    write ("track-" + digits + ".wav" or ".mid") are deleted; other files are left alone.

    count tells how many tracks were written. Message thread (any single thread works).
*/
ProjectFileResult saveProjectToFolder (const ProjectContent& content, const juce::File& folder);
