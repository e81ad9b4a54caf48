#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>

//==============================================================================
/** Points HOME at a fresh, empty folder for the life of the object, so the settings file,
    the log and the loop library of a test start from nothing. Create it before the first call
    of getAppSettings() or writeDevLog() in the test's process: both remember their files.

    The log writer and the settings file outlive the test: they write into the home again when
    they flush, after the object is gone, up to the end of the process. Every home made in the
    process is therefore removed once more when the process exits (see removeHomesAtExit).
*/
class TemporaryHome
{
public:
    TemporaryHome()
        // Tests run as parallel processes: a name probed for absence could be taken by two of
        // them at once, so every home gets a name of its own.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("whirligander-home-" + juce::Uuid().toString()))
    {
        homesMadeInThisProcess().add (folder.getFullPathName());
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~TemporaryHome()
    {
        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Where the product keeps its settings and log under this home. */
    juce::File getProductFolder() const { return folder.getChildFile (".config/Whirligander"); }

    /** Removes every home made in this process. The test program registers it with atexit()
        before anything else, so it runs after the log writer and the settings have been
        destroyed and have written for the last time.
    */
    static void removeHomesAtExit()
    {
        for (const auto& path : homesMadeInThisProcess())
            juce::File (path).deleteRecursively();
    }

private:
    static juce::StringArray& homesMadeInThisProcess()
    {
        // Never destroyed: the exit handler reads it after the other statics are gone.
        static auto* paths = new juce::StringArray();
        return *paths;
    }

    juce::File folder;
};
