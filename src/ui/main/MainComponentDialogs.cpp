#include "ui/main/MainComponent.h"
#include "services/DevLog.h"
#include "ui/style/JuceCompat.h"

void MainComponent::setDevLogVisible (bool visible)
{
    devLogLabel.setVisible (visible);
    devLogView.setVisible (visible);

    if (visible)
    {
        devLogView.setText (getRecentLogText(), false);
        devLogView.moveCaretToEnd();
    }
}

void MainComponent::openControlsWindow()
{
}

void MainComponent::openSettings()
{
}

void MainComponent::componentVisibilityChanged (juce::Component&)
{
}

void MainComponent::confirmAction (const juce::String& title, const juce::String& message, std::function<void()> action)
{
    if (! projectDirty)
    {
        action();
        return;
    }

    askToContinue (title, message, std::move (action));
}

void MainComponent::askToContinue (const juce::String& title, const juce::String& message, std::function<void()> action)
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    juce::AlertWindow::showAsync (JuceCompat::makeOptionsOkCancel (juce::MessageBoxIconType::QuestionIcon, title, message,
                                                                   "Continue", "Cancel", this),
                                  [safeThis, action] (int result)
    {
        if (result == 1 && safeThis != nullptr && action)
            action();
    });
}
