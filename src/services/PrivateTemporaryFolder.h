#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Creates a new folder of this account's own in the system temporary folder, for work files:
    named namePrefix + a random dashed UUID, made for its owner alone (mode 0700), and never a
    folder that was there already (a name found taken, by anything, is given up for another).
    Nothing is created above it, so no folder shared with other accounts has to be writable.

    Returns the folder, which the caller deletes when done; or an empty File, with error saying
    why. Any thread.
*/
juce::File createPrivateTemporaryFolder (const juce::String& namePrefix, juce::String& error);

//==============================================================================
/**
    A folder made by createPrivateTemporaryFolder that is deleted, with all it holds, when the
    object goes. Any thread; not shared between threads.
*/
class PrivateTemporaryFolder final
{
public:
    explicit PrivateTemporaryFolder (const juce::String& namePrefix)
        : folder (createPrivateTemporaryFolder (namePrefix, error)) {}

    ~PrivateTemporaryFolder();

    /** The folder, or an empty File when none could be made (getError says why). */
    const juce::File& getFolder() const noexcept    { return folder; }
    bool wasCreated() const noexcept                { return folder != juce::File(); }
    const juce::String& getError() const noexcept   { return error; }

private:
    juce::String error;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (PrivateTemporaryFolder)
};
