#include "services/UserFolders.h"

juce::File getDocumentsOrHomeFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Without a Documents folder a chooser given a file there would fall back to the
    // program's start folder and drop the suggested name.
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
