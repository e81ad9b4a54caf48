#include "services/FolderCreation.h"

juce::Result createFolder (const juce::File& folder)
{
    // Each attempt creates at least one more level or finds the folder made by someone else,
    // so a race lost at any depth is won by trying again.
    constexpr int kAttempts = 8;
    auto result = juce::Result::ok();

    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        result = folder.createDirectory();

        if (result.wasOk() || folder.isDirectory())
            return juce::Result::ok();

        if (folder.existsAsFile())
            break;
    }

    return result;
}
