#pragma once

#include "ui/main/QuitSignals.h"
#include "ui/main/StandaloneWindow.h"
#include "ui/main/X11EventQueueDrain.h"

//==============================================================================
/** The stand-alone looper: one window holding the main component, with audio from the
    system's devices. Without a display to open it on, it says so and quits with an error.
    A kill (SIGTERM), a logout or a shutdown (SIGHUP) quits it as its close button does, but
    without asking: the close button asks first while the loop's takes are nowhere on disk.
*/
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication() = default;

    const juce::String getApplicationName() override       { return "Whirligander"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<X11EventQueueDrain> windowSystemEvents;
};
