#pragma once

#include "ui/main/MainComponent.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/style/WhirlyTooltipWindow.h"

//==============================================================================
/** The stand-alone looper's window: it makes the engine, the latency calibrator and the audio
    backend for the system's devices, hands their ownership to a main component, and asks for
    the microphone before the audio device opens. Resizable within the same limits as the
    plug-in's editor, and starting at the same size.
*/
class StandaloneWindow final : public juce::DocumentWindow
{
public:
    explicit StandaloneWindow (const juce::String& title);
    ~StandaloneWindow() override;

    /** Opens the audio device (asking for the microphone where the system wants that). */
    void startAudio();

    void closeButtonPressed() override;

    /** The window takes the keyboard focus when it is activated; it hands it to the main
        component, whose keys (the bound ones, Escape, Ctrl+S) would otherwise do nothing
        until the user clicked into it.
    */
    void focusGained (FocusChangeType cause) override;

    /** A key that reaches the window itself (pressed before the main component took the
        keyboard focus, or while nothing inside it has the focus) is the looper's too.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    MainComponent& getMainComponent() noexcept      { return *mainComponent; }

    /** The one tooltip window of the main window, drawn by the shared look-and-feel. */
    juce::TooltipWindow& getTooltipWindow() noexcept { return *tooltipWindow; }

private:
    // The look-and-feel is declared first, so it outlives the main component.
    juce::SharedResourcePointer<LookAndFeelScope> lookAndFeelScope;
    MainComponent* mainComponent = nullptr;

    // Shows the tips of the main component's buttons; it lies inside the main component, as
    // a window does not take children besides its content.
    std::unique_ptr<WhirlyTooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
