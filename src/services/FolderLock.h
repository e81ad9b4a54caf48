#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    An advisory lock on a folder, held for the life of the object and shared with every other
    process of the machine (and every other FolderLock in this one): flock on the folder's own
    descriptor, so no file is added to the folder for it. The system lets go of it when the
    holder ends, however it ends, so a killed process never leaves a folder locked.

    Advisory: it keeps out only code that asks for it too. A folder the system cannot lock
    (it cannot be opened, or its file system has no locks) counts as locked by this object,
    so callers go on as they would without a lock. On Windows nothing is locked and every
    lock counts as held.

    Any thread; one object is not shared between threads. Never ask for a lock with
    Wait::untilFree on a folder the same thread holds already: it would wait for itself.
*/
class FolderLock final
{
public:
    enum class Wait
    {
        no,          ///< give up at once when someone else holds the folder
        untilFree    ///< wait as long as someone else holds it
    };

    FolderLock (const juce::File& folder, Wait wait);
    ~FolderLock();

    /** False only when someone else held the folder and this object did not wait for it. */
    bool isHeld() const noexcept  { return held; }

private:
    int descriptor = -1;
    bool held = true;

    JUCE_DECLARE_NON_COPYABLE (FolderLock)
};
