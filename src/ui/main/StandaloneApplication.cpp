#include "ui/main/StandaloneApplication.h"
#include "services/DevLog.h"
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
