#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Where loops live: the "Loops" folder in the product's application-data folder
    ("Whirligander"). Not created here. An empty File when the system gives no
    application-data folder, so that file operations on it fail with their own texts.
*/
juce::File getLoopLibraryFolder();

/** The stand-alone application's unnamed current loop: "scratch" beside "Loops". */
juce::File getScratchLoopFolder();

/** The recovery copy of a named loop with unsaved changes: "recovery" beside "Loops". */
juce::File getRecoveryFolder();

/** The "snapshot" subfolder of the recovery folder. */
juce::File getRecoverySnapshotFolder();

/** A fresh work folder for unpacking a plug-in state, made here for this account alone: the
    temporary folder / "Whirligander-load-" + a random dashed UUID (createPrivateTemporaryFolder).
    The caller deletes it afterwards. An empty File when none could be made (logged).
*/
juce::File makeStateLoadWorkFolder();

/** Drops every folder whose "project.xml" does not exist as a file, keeping the order of the
    rest. Returns how many were dropped.
*/
int removeFoldersWithoutProjectFile (juce::Array<juce::File>& folders);

/** Moves a folder beside itself, under its name with ".damaged" added (and a number when that
    is taken), so that what could not be read is kept rather than replaced. Returns the new
    place, or an empty File when the folder could not be moved. Any single thread.
*/
juce::File setFolderAside (const juce::File& folder);
