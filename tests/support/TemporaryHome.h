#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <vector>

//==============================================================================
/** Points HOME at a fresh, empty folder for the life of the object, so the settings file,
    the log and the loop library of a test start from nothing. Create it before the first call
    of getAppSettings() or writeDevLog() in the test's process: both remember their files.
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
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        removeAgainAtExit (folder);
    }

    ~TemporaryHome()
    {
        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Where the product keeps its settings and log under this home. */
    juce::File getProductFolder() const { return folder.getChildFile (".config/Whirligander"); }

private:
    /** The settings and the log keep the files they were first given for the life of the
        process, and write them again (the settings when changed, the log at its last flush
        when the process ends) after the home that held them has gone, when a test makes a
        second home: every home is removed once more at exit, after the log's last flush (the
        list is made before the log's writer, so it is destroyed after it).
    */
    static void removeAgainAtExit (const juce::File& home)
    {
        static struct Homes
        {
            ~Homes()
            {
                for (const auto& h : all)
                    h.deleteRecursively();
            }

            std::vector<juce::File> all;
        } homes;

        homes.all.push_back (home);
    }

    juce::File folder;
};
