/*
 * Makes the export and import loop-zip choosers, each filtered to "*.zip" with the native dialog;
 * the caller owns and launches them.
 */
#include "project/LoopZipChoosers.h"

std::unique_ptr<juce::FileChooser> makeExportZipChooser (const juce::File& initialFile)
{
    return std::make_unique<juce::FileChooser> ("Export loop to zip...", initialFile, "*.zip", true);
}

std::unique_ptr<juce::FileChooser> makeImportZipChooser (const juce::File& initialFolder)
{
    return std::make_unique<juce::FileChooser> ("Import loop from zip...", initialFolder, "*.zip", true);
}
