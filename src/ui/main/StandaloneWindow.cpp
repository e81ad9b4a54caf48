/*
 * Builds the stand-alone looper's window around a main component that owns the engine, the latency
 * calibrator and the device backend made for it. The window owns that component as its content and
 * keeps a plain pointer to it for the audio start, the focus and key handlers and the destructor.
 * The close button sends the application's quit request instead of closing the window.
 */
#include "ui/main/StandaloneWindow.h"
#include "ui/main/WhirliganderAudioProcessorEditor.h"

namespace
{
    // The three are made before the component that takes them as plain pointers; their ownership
    // then passes to it.
    std::unique_ptr<MainComponent> makeMainComponent()
    {
        auto engine = std::make_unique<LoopEngine>();
        auto calibrator = std::make_unique<LatencyCalibrator>();
        auto backend = StandaloneAudioBackend::create (*engine, calibrator.get());

        auto main = std::make_unique<MainComponent> (engine.get(), backend.get(), calibrator.get());
        main->adoptOwnership (std::move (engine), std::move (calibrator), std::move (backend));
        return main;
    }
}

//==============================================================================
StandaloneWindow::StandaloneWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff0d1119), juce::DocumentWindow::allButtons)
{
    using Editor = WhirliganderAudioProcessorEditor;

    auto main = makeMainComponent();
    mainComponent = main.get();
    // The pointer is taken before release() hands the component to the window. False means the
    // window does not follow the content's size, so the limits and size set below decide it.
    setContentOwned (main.release(), false);
    tooltipWindow = std::make_unique<WhirlyTooltipWindow> (mainComponent);

    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (Editor::kMinWidth, Editor::kMinHeight, Editor::kMaxWidth, Editor::kMaxHeight);
    centreWithSize (Editor::kStartWidth, Editor::kStartHeight);
}

StandaloneWindow::~StandaloneWindow()
{
    // The tips go with the main component they lie in, and both before the look-and-feel
    // scope they were drawn with.
    tooltipWindow = nullptr;
    clearContentComponent();
}

void StandaloneWindow::startAudio()
{
    // The answer may come after the main component is gone, so the callback holds a SafePointer,
    // which is null by then, and does nothing.
    juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio,
                                       [safeMain = juce::Component::SafePointer<MainComponent> (mainComponent)] (bool granted)
    {
        if (safeMain != nullptr)
            safeMain->startStandaloneAudio (granted);
    });
}

void StandaloneWindow::focusGained (FocusChangeType)
{
    if (mainComponent != nullptr && mainComponent->isShowing())
        mainComponent->grabKeyboardFocus();
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    // Keys from a component inside the main component have been offered to it already on
    // their way up here.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // Returning false passes the key on up. A key from inside the main component was already
    // offered to it on its way here, so handling it again would act on it twice.
    if (mainComponent == nullptr || (focused != nullptr && (focused == mainComponent || mainComponent->isParentOf (focused))))
        return false;

    return mainComponent->keyPressed (key);
}

void StandaloneWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
