/*
 * Derives the loop library folder and its "scratch" and "recovery" siblings from the
 * application-data folder, each giving an empty File when the system gives no such folder. It also
 * makes private work folders for plug-in states, drops folders that lack project.xml, and moves
 * unreadable folders aside.
 */
#include "project/LoopLibrary.h"
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "services/PrivateTemporaryFolder.h"

juce::File getLoopLibraryFolder()
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // The system's folder is checked here, so an empty one gives an empty library and, through it,
    // empty siblings too.
    if (appData.getFullPathName().isEmpty())
        return {};

    return getProductDataFolder().getChildFile ("Loops");
}

static juce::File getLibrarySibling (const char* name)
{
    const auto library = getLoopLibraryFolder();
    return library.getFullPathName().isEmpty() ? juce::File() : library.getSiblingFile (name);
}

juce::File getScratchLoopFolder()       { return getLibrarySibling ("scratch"); }
juce::File getRecoveryFolder()          { return getLibrarySibling ("recovery"); }

juce::File getRecoverySnapshotFolder()
{
    const auto recovery = getRecoveryFolder();
    return recovery.getFullPathName().isEmpty() ? juce::File() : recovery.getChildFile ("snapshot");
}

juce::File makeStateLoadWorkFolder()
{
    juce::String error;
    const auto folder = createPrivateTemporaryFolder ("Whirligander-load-", error);

    if (folder == juce::File())
        writeDevLog ("No work folder for a plug-in state: " + error);

    return folder;
}

int removeFoldersWithoutProjectFile (juce::Array<juce::File>& folders)
{
    int removed = 0;

    // Counting down means removing index i leaves the entries still to visit where they are.
    for (int i = folders.size(); --i >= 0;)
    {
        if (! folders.getReference (i).getChildFile ("project.xml").existsAsFile())
        {
            folders.remove (i);
            ++removed;
        }
    }

    return removed;
}

juce::File setFolderAside (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    const auto aside = folder.getSiblingFile (folder.getFileName() + ".damaged").getNonexistentSibling (false);
    // An empty File tells the caller the folder stayed where it was.
    return folder.moveFileTo (aside) ? aside : juce::File();
}
