#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

//==============================================================================
/** The file choosers for loop zips. The caller launches them asynchronously
    (juce::FileChooser::launchAsync) and keeps them alive until the result arrives.
    Message thread.
*/

/** "Export loop to zip...", starting at initialFile, pattern "*.zip", native dialog. */
std::unique_ptr<juce::FileChooser> makeExportZipChooser (const juce::File& initialFile);

/** "Import loop from zip...", starting at initialFolder, pattern "*.zip", native dialog. */
std::unique_ptr<juce::FileChooser> makeImportZipChooser (const juce::File& initialFolder);
