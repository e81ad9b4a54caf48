#include "ui/main/MainComponent.h"
#include "services/DevLog.h"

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
