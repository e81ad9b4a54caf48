#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Creates a folder and any missing parents, like juce::File::createDirectory, but succeeds when
    another thread or process creates the same folders at the same moment.

    juce::File::createDirectory fails when it finds a parent missing and then loses the race to
    create it (two plug-in instances restoring their state at once do exactly this). Any thread.
*/
juce::Result createFolder (const juce::File& folder);
