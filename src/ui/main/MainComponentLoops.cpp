#include "ui/main/MainComponent.h"
#include "project/LoopLibrary.h"

namespace
{
    const juce::Colour kStatusText { 0xffc9d1d9 };
    const juce::Colour kUnsavedText { 0xffe3b341 };
}

void MainComponent::updateProjectStatus()
{
    juce::String text;
    auto unsaved = false;

    if (audioBackend->isPlugin())
    {
        text = "Saved with host project";
    }
    else if (isScratchLoop())
    {
        text = "scratch (autosaves)";
    }
    else
    {
        unsaved = projectDirty;
        text = currentProjectFile != juce::File() ? currentProjectFile.getParentDirectory().getFileName()
                                                  : juce::String ("Unsaved loop");

        if (unsaved)
            text << " *";
    }

    projectLabel.setText (text, juce::dontSendNotification);
    projectLabel.setColour (juce::Label::textColourId, unsaved ? kUnsavedText : kStatusText);
    projectPanel.setHighlighted (unsaved);
}

bool MainComponent::isScratchLoop() const
{
    return currentProjectFile != juce::File() && currentProjectFile.getParentDirectory() == getScratchLoopFolder();
}

void MainComponent::revealProjectFolder()
{
    if (audioBackend->isPlugin())
        return;

    auto folder = isScratchLoop() || currentProjectFile == juce::File() ? getLoopLibraryFolder()
                                                                       : currentProjectFile.getParentDirectory();
    folder.createDirectory();
    folder.revealToUser();
}

void MainComponent::saveCurrentProject (std::function<void()>)
{
}

void MainComponent::showLibraryMenu()
{
}

void MainComponent::showLoopsMenu()
{
}
