#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Where the file choosers for the user's own files (loop zips, the controls file) start:
    the user's Documents folder when it exists as a folder, otherwise the home folder.

    Neither folder is created: the chooser only starts there, and the user decides where to
    write. Any thread.
*/
juce::File getDocumentsOrHomeFolder();
