#include "ui/main/StandaloneApplication.h"
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "services/FolderCreation.h"
#include "services/Version.h"

#include <iostream>

const juce::String StandaloneApplication::getApplicationVersion()
{
    return kAppVersion;
}

void StandaloneApplication::initialise (const juce::String&)
{
    // The framework turns an interrupt (SIGINT) into a quit; a kill, a logout or a shutdown
    // goes the same way, so the loop gets its last autosave. None of them can wait for an
    // answer, so they quit without the question a close asks.
    quitSignals = std::make_unique<QuitSignals> ([] { quit(); });

    if (! takeSettingsFolder())
    {
        quit();
        return;
    }

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "Whirligander needs a display to open its window, and none was found"
                     " (is DISPLAY set?). On a machine without a screen, run it under a virtual"
                     " one, for example: xvfb-run -a scripts/run.sh" << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    writeDevLog ("Stand-alone application started, version " + juce::String (kAppVersion));
    window = std::make_unique<StandaloneWindow> (getApplicationName());
    window->setVisible (true);
    windowSystemEvents = std::make_unique<X11EventQueueDrain>();
    window->startAudio();
}

void StandaloneApplication::shutdown()
{
    // However the quit came (the window's close button, the system, an interrupt), the loop
    // is autosaved once more before the window goes.
    if (window != nullptr)
        window->getMainComponent().autosaveBeforeQuit();

    window = nullptr;
    windowSystemEvents = nullptr;
    quitSignals = nullptr;
    settingsFolderLock = nullptr;
}

void StandaloneApplication::systemRequestedQuit()
{
    // The close button or the quit command: a loop whose takes are nowhere on disk is asked
    // about first.
    if (window == nullptr)
    {
        quit();
        return;
    }

    window->getMainComponent().quitAfterUnsavedCheck ([] { quit(); });
}

bool StandaloneApplication::takeSettingsFolder()
{
    // Two loopers on one settings folder would share one scratch loop, and each would save
    // its own takes over the other's. Another user, or another HOME, has a folder of its own.
    const auto folder = getProductDataFolder();
    createFolder (folder);
    settingsFolderLock = std::make_unique<FolderLock> (folder, FolderLock::Wait::no);

    if (settingsFolderLock->isHeld())
        return true;

    const auto message = "Whirligander is already running with the settings in " + folder.getFullPathName()
                       + "; this start ends";
    writeDevLog (message);
    std::cerr << message << std::endl;
    return false;
}
