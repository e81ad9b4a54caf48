#pragma once

#include "services/FolderLock.h"
#include "ui/main/QuitSignals.h"
#include "ui/main/StandaloneWindow.h"
#include "ui/main/X11EventQueueDrain.h"

//==============================================================================
/** The stand-alone looper: one window holding the main component, with audio from the
    system's devices. Without a display to open it on, it says so and quits with an error.
    A kill (SIGTERM), a logout or a shutdown (SIGHUP) quits it as its close button does, but
    without asking: the close button asks first while the loop's takes are nowhere on disk.
    It runs once per settings folder: a second start on the same folder says that the looper
    is already running (in the log and on stderr) and ends at once.
*/
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication() = default;

    const juce::String getApplicationName() override       { return "Whirligander"; }
    const juce::String getApplicationVersion() override;
    /** The framework's own check is one lock for the whole machine; this application locks its
        settings folder instead (see initialise).
    */
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    /** Locks the settings folder for this run; false, having said so, when another run holds it. */
    bool takeSettingsFolder();

    std::unique_ptr<FolderLock> settingsFolderLock;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<X11EventQueueDrain> windowSystemEvents;
};
