#include "ui/main/MainComponent.h"

//==============================================================================
void MainComponent::startLoopSave (const juce::File& folder, AutosaveWriter::Completion onResult,
                                   AutosaveWriter::Finish finish)
{
    // The outline is quick to take however long the loops are; the audio is copied one take
    // at a time on the save's thread, just before its file is written.
    const auto started = loopSaveWriter.start (captureProjectOutline(), folder, [this, onResult] (const ProjectFileResult& result)
    {
        updateProjectStatus();

        if (onResult != nullptr)
            onResult (result);
    }, std::move (finish));

    if (started.failed())
    {
        ProjectFileResult result;
        result.error = started.getErrorMessage();

        if (onResult != nullptr)
            onResult (result);

        return;
    }

    updateProjectStatus();
}

bool MainComponent::refuseWhileSaving (const juce::String& what)
{
    if (! isSavingLoop())
        return false;

    devLog (what + ": a save is still running; try again when it ends");
    return true;
}

void MainComponent::waitForLoopSave()
{
    loopSaveWriter.waitUntilDone();
}

void MainComponent::finishLoopSaveBeforeQuit()
{
    loopSaveFollowUpsDropped = true;
    waitForLoopSave();
    loopSaveFollowUpsDropped = false;
}
