/*
 * Wraps the main component in the plug-in's editor, which it fills completely. The editor follows
 * the processor's change broadcasts from construction until the destructor removes the listener.
 */
#include "ui/main/WhirliganderAudioProcessorEditor.h"

WhirliganderAudioProcessorEditor::WhirliganderAudioProcessorEditor (WhirliganderAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      ownerProcessor (owner),
      audioBackend (owner),
      mainComponent (&owner.getEngine(), &audioBackend, &latencyCalibrator)
{
    ownerProcessor.addChangeListener (this);
    // Refreshed once at the start, because a broadcast sent before this listener was added never
    // reaches it.
    mainComponent.refreshAfterEngineChange();
    addAndMakeVisible (mainComponent);

    setResizable (true, true);
    setResizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize (kStartWidth, kStartHeight);
}

WhirliganderAudioProcessorEditor::~WhirliganderAudioProcessorEditor()
{
    ownerProcessor.removeChangeListener (this);
}

void WhirliganderAudioProcessorEditor::resized()
{
    mainComponent.setBounds (0, 0, getWidth(), getHeight());
}

void WhirliganderAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The processor loaded a state (or its inputs changed): the tracks may be other ones now.
    mainComponent.refreshAfterEngineChange();
}
