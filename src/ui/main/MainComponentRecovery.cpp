#include "ui/main/MainComponent.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "services/AppSettings.h"
#include "ui/style/JuceCompat.h"

namespace
{
    constexpr int kAutosaveIntervalMs = 15000;

    juce::File getRecoverySnapshotProjectFile()
    {
        return getRecoverySnapshotFolder().getChildFile ("project.xml");
    }
}

//==============================================================================
void MainComponent::runAfterUnsavedCheck (std::function<void()> action)
{
    if (isScratchLoop())
    {
        if (hasRecordedContent())
            promptKeepScratchLoop (std::move (action));
        else
            action();

        return;
    }

    if (projectDirty)
        promptSaveChanges (std::move (action));
    else
        action();
}

void MainComponent::promptSaveChanges (std::function<void()> action)
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    juce::AlertWindow::showAsync (JuceCompat::makeOptionsYesNoCancel (juce::MessageBoxIconType::QuestionIcon,
                                                                      "Unsaved changes", "Save changes to this loop first?",
                                                                      "Save", "Don't save", "Cancel", this),
                                  [safeThis, action] (int result)
    {
        if (safeThis == nullptr)
            return;

        // The command follows a save only when the save succeeded.
        if (result == 1)
            safeThis->saveCurrentProject (action);
        else if (result == 2)
            action();
    });
}

void MainComponent::promptKeepScratchLoop (std::function<void()> action)
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    juce::AlertWindow::showAsync (JuceCompat::makeOptionsYesNoCancel (juce::MessageBoxIconType::QuestionIcon,
                                                                      "Keep this loop?",
                                                                      "Keep your current loop by saving it to the library, or discard it?",
                                                                      "Name and keep", "Discard", "Cancel", this),
                                  [safeThis, action] (int result)
    {
        if (safeThis == nullptr)
            return;

        if (result == 1)
            safeThis->promptSaveProjectAs (action);
        else if (result == 2)
            action();
    });
}

//==============================================================================
void MainComponent::autosaveTick()
{
    if (audioBackend->isPlugin())
        return;

    // One write at a time: a tick that finds the last one still running leaves this one out.
    if (autosaveWriter.isWriting())
        return;

    if (! isScratchLoop())
    {
        writeRecoverySnapshot();
        return;
    }

    if (! projectDirty || ! hasRecordedContent())
        return;

    // The scratch loop is saved in place, quietly, as a save of the user's would (but for the
    // log line): the mark goes unless the loop changed again while it was written.
    const auto projectFile = currentProjectFile;
    const auto changes = markedChanges;

    autosaveWriter.start (captureProjectOutline(), getScratchLoopFolder(), [this, projectFile, changes] (const ProjectFileResult& result)
    {
        if (! result.ok)
        {
            devLog ("Save failed: " + result.error);
            return;
        }

        if (currentProjectFile == projectFile && markedChanges == changes)
        {
            projectDirty = false;
            updateProjectStatus();
        }
    });
}

void MainComponent::writeRecoverySnapshot()
{
    if (isScratchLoop() || currentProjectFile == juce::File() || ! projectDirty || ! hasRecordedContent())
        return;

    const auto target = currentProjectFile;

    autosaveWriter.start (captureProjectOutline(), getRecoverySnapshotFolder(), [this, target] (const ProjectFileResult& result)
    {
        // The copy is the only one of the unsaved changes, so a failure is worth a line; the
        // next tick tries again.
        if (! result.ok)
        {
            devLog ("Recovery copy not written: " + result.error);
            return;
        }

        auto& settings = *getAppSettings();
        settings.setValue (SettingsKeys::recoveryTargetLoop, target.getFullPathName());
        settings.setValue (SettingsKeys::recoveryWrittenAtMs, juce::String (juce::Time::currentTimeMillis()));
    });
}

void MainComponent::autosaveBeforeQuit()
{
    if (audioBackend->isPlugin() || ! autosaveTimer.isTimerRunning())
        return;

    waitForAutosave();
    autosaveTick();
    waitForAutosave();
}

void MainComponent::waitForAutosave()
{
    autosaveWriter.waitUntilDone();
}

void MainComponent::clearRecoverySnapshot()
{
    // A recovery copy still being written is finished (and its keys set) before both go.
    waitForAutosave();
    getRecoveryFolder().deleteRecursively();

    auto& settings = *getAppSettings();
    settings.removeValue (SettingsKeys::recoveryTargetLoop);
    settings.removeValue (SettingsKeys::recoveryWrittenAtMs);
}

void MainComponent::checkRecoverySnapshot()
{
    if (audioBackend->isPlugin())
        return;

    // A copy still being written is judged once it is whole.
    waitForAutosave();

    auto& settings = *getAppSettings();
    const auto target = settings.getValue (SettingsKeys::recoveryTargetLoop);
    const auto written = settings.getValue (SettingsKeys::recoveryWrittenAtMs).getLargeIntValue();
    const auto snapshot = getRecoverySnapshotProjectFile();

    // A copy whose loop the settings no longer name (they were lost or set aside) cannot be
    // judged; it may be the only one of unsaved work, so it stays where it is.
    if (target.isEmpty() && snapshot.existsAsFile())
    {
        devLog ("An autosave of an unknown loop is kept in " + getRecoverySnapshotFolder().getFullPathName());
        return;
    }

    const auto belongsHere = target.isNotEmpty() && snapshot.existsAsFile() && currentProjectFile != juce::File()
                          && target == currentProjectFile.getFullPathName() && ! isScratchLoop()
                          && currentProjectFile.getLastModificationTime().toMilliseconds() < written;

    if (! belongsHere)
    {
        clearRecoverySnapshot();
        return;
    }

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    const auto message = "Whirligander has a more recent autosave of \"" + currentProjectFile.getParentDirectory().getFileName()
                       + "\" than its last save (it may not have been saved before closing). Restore the autosaved version?";

    juce::AlertWindow::showAsync (JuceCompat::makeOptionsOkCancel (juce::MessageBoxIconType::QuestionIcon, "Restore autosave?",
                                                                   message, "Restore", "Discard", this),
                                  [safeThis, snapshot] (int result)
    {
        if (safeThis != nullptr)
            safeThis->restoreRecoverySnapshot (result, snapshot);
    });
}

void MainComponent::restoreRecoverySnapshot (int result, const juce::File& snapshot)
{
    // The copy may be being written again while the question was open.
    waitForAutosave();

    if (result == 1)
    {
        // The copy goes only once its tracks are in memory: a copy that cannot be loaded now
        // (too large for the memory left, say) is offered again at the next start.
        if (! loadProject (snapshot, false))
        {
            devLog ("Autosave not restored; it is kept and offered again at the next start");
            return;
        }

        markDirty();
        devLog ("Restored autosave; Save to write it back to the loop");
    }

    clearRecoverySnapshot();
}

void MainComponent::restoreLastProject()
{
    const auto last = getAppSettings()->getValue (SettingsKeys::lastProjectFile);
    const auto scratchProject = getScratchLoopFolder().getChildFile ("project.xml");

    // Saves of these folders that were stopped part way are finished or undone before any of
    // them is looked at.
    for (const auto& folder : { getScratchLoopFolder(), getRecoverySnapshotFolder(), juce::File (last).getParentDirectory() })
        finishInterruptedSave (folder);
    auto reopened = false;

    if (last.isEmpty())
    {
        // Without a last loop (a first start, or settings that were lost) a scratch loop left
        // on disk is the user's autosaved work: it is reopened, never started afresh over.
        if (scratchProject.existsAsFile())
        {
            devLog ("Restoring scratch loop: " + scratchProject.getFullPathName());
            reopened = loadProject (scratchProject, true);
        }

        if (! reopened)
            startScratchLoopKeepingTheOldOne();
    }
    else if (! juce::File (last).existsAsFile())
    {
        devLog ("Last loop no longer at " + last + "; starting a fresh scratch loop");
        newScratchLoop();
    }
    else
    {
        const juce::File file (last);
        devLog ("Restoring last loop: " + file.getFullPathName());
        reopened = loadProject (file, true);

        if (! reopened)
        {
            if (file == scratchProject)
                startScratchLoopKeepingTheOldOne();
            else
                newScratchLoop();
        }
    }

    // A recovery copy is judged against the loop it belongs to. When the last loop could not
    // be reopened, the copy may be the only one of unsaved work: it is kept, not judged.
    if (reopened || last.isEmpty())
        checkRecoverySnapshot();

    if (! audioBackend->isPlugin())
    {
        autosaveTimer.callback = [this] { autosaveTick(); };
        autosaveTimer.startTimer (kAutosaveIntervalMs);
    }
}

void MainComponent::startScratchLoopKeepingTheOldOne()
{
    const auto scratch = getScratchLoopFolder();

    // A scratch loop that could not be read is moved beside itself rather than deleted, so its
    // takes can still be recovered by hand.
    if (scratch.getChildFile ("project.xml").existsAsFile())
    {
        const auto aside = setFolderAside (scratch);

        if (aside == juce::File())
        {
            // Nothing is deleted that could not be kept: the scratch loop stays on disk, and
            // an unnamed loop starts in memory, to be named when the user saves it.
            devLog ("Scratch loop " + scratch.getFullPathName() + " could not be read nor moved aside; it is left as it is");
            startEmptyLoop ({});
            return;
        }

        devLog ("Scratch loop " + scratch.getFullPathName() + " could not be read; moved to " + aside.getFullPathName());
    }

    newScratchLoop();
}
