#include "ui/main/MainComponent.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/ProjectXml.h"
#include "services/AppSettings.h"
#include "ui/style/JuceCompat.h"

namespace
{
    constexpr int kAutosaveIntervalMs = 15000;

    juce::File getRecoverySnapshotProjectFile()
    {
        return getRecoverySnapshotFolder().getChildFile ("project.xml");
    }

    /** True when the loop a recovery copy names (its project.xml's full path) was saved at or
        after the copy was written (writtenAtMs; 0 when unknown, which is never).
    */
    bool wasSavedAfter (const juce::String& loop, juce::int64 writtenAtMs)
    {
        if (writtenAtMs <= 0 || ! juce::File::isAbsolutePath (loop))
            return false;

        const juce::File project (loop);
        return project.existsAsFile() && project.getLastModificationTime().toMilliseconds() >= writtenAtMs;
    }

    /** The time a loop folder's project.xml was written, as a loop name's suffix. */
    juce::String writtenAt (const juce::File& loopFolder)
    {
        return loopFolder.getChildFile ("project.xml").getLastModificationTime().formatted ("%Y%m%d-%H%M%S");
    }

    bool moveFolder (const juce::File& folder, const juce::File& target)
    {
        return target.getParentDirectory().createDirectory().wasOk() && folder.moveFileTo (target);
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
        {
            safeThis->saveCurrentProject (action);
        }
        else if (result == 2)
        {
            // The changes are given up, and with them the recovery copy this session wrote of
            // them; a copy it did not write is kept as any other.
            if (safeThis->recoveryCopyIsThisSessions)
                safeThis->clearRecoverySnapshot();

            action();
        }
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
    // While "Restore autosave?" is open the copy it asks about is not written over: the
    // answer may be to load it.
    if (audioBackend->isPlugin() || restoreQuestionOpen)
        return;

    // One write at a time: a tick that finds the last one still running leaves this one out,
    // and so does one during a save of the user's, which writes the loop anyway.
    if (autosaveWriter.isWriting() || isSavingLoop())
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

    startAutosaveWrite (projectFile.getParentDirectory(), [this, projectFile, changes] (const ProjectFileResult& result)
    {
        if (! result.ok)
            devLog ("Save failed: " + result.error);
        else if (currentProjectFile == projectFile && markedChanges == changes)
            projectDirty = false;

        autosaveEnded (result.ok, projectFile, changes);
    });
}

void MainComponent::autosaveEnded (bool written, const juce::File& loop, int changes)
{
    autosaveFailed = ! written;

    if (written)
    {
        autosavedLoop = loop;
        autosavedChanges = changes;
    }

    updateProjectStatus();
}

void MainComponent::writeRecoverySnapshot()
{
    if (isScratchLoop() || currentProjectFile == juce::File() || ! projectDirty || ! hasRecordedContent())
        return;

    // The copy on disk may be written over when this session wrote or restored it: what it
    // holds is in memory still, or was saved, or was given up. Any other (one an earlier
    // session left, of this loop or another, or one the settings name no loop for) may be the
    // only one of someone's work: it goes to the library before this copy is written, or this
    // copy is not written.
    if (getRecoverySnapshotProjectFile().existsAsFile() && ! recoveryCopyIsThisSessions && ! keepRecoveryCopyInLibrary())
    {
        autosaveEnded (false, {}, 0);
        return;
    }

    const auto target = currentProjectFile;
    const auto changes = markedChanges;

    startAutosaveWrite (getRecoverySnapshotFolder(), [this, target, changes] (const ProjectFileResult& result)
    {
        // The copy is the only one of the unsaved changes, so a failure is worth a line; the
        // next tick tries again.
        if (result.ok)
        {
            auto& settings = *getAppSettings();
            settings.setValue (SettingsKeys::recoveryTargetLoop, target.getFullPathName());
            settings.setValue (SettingsKeys::recoveryWrittenAtMs, juce::String (juce::Time::currentTimeMillis()));
            recoveryCopyIsThisSessions = true;
        }
        else
        {
            devLog ("Recovery copy not written: " + result.error);
        }

        autosaveEnded (result.ok, target, changes);
    });
}

void MainComponent::startAutosaveWrite (const juce::File& folder, AutosaveWriter::Completion onDone)
{
    const auto started = autosaveWriter.start (captureProjectOutline(), folder, std::move (onDone));

    // The loop stays marked, so the next tick tries again.
    if (started.failed())
    {
        devLog ("Autosave not started: " + started.getErrorMessage() + "; trying again at the next tick");
        autosaveEnded (false, {}, 0);
    }
}

bool MainComponent::keepRecoveryCopyInLibrary()
{
    auto& settings = *getAppSettings();
    const auto target = settings.getValue (SettingsKeys::recoveryTargetLoop);
    const auto whose = target.isNotEmpty() ? target : juce::String ("an unknown loop");
    const auto snapshot = getRecoverySnapshotFolder();
    const auto kept = findFreeLibraryFolder ("Recovered autosave " + writtenAt (snapshot));
    autosaveWriter.forgetWrittenFiles();

    if (moveFolder (snapshot, kept))
    {
        // The keys named the copy that has gone.
        settings.removeValue (SettingsKeys::recoveryTargetLoop);
        settings.removeValue (SettingsKeys::recoveryWrittenAtMs);
        devLog ("An autosave of " + whose + " is kept in " + kept.getFullPathName());
        return true;
    }

    devLog ("An autosave of " + whose + " is kept in " + snapshot.getFullPathName() + "; it could not be moved to "
            + kept.getFullPathName() + ", so no recovery copy is written over it");
    return false;
}

//==============================================================================
bool MainComponent::holdsChangesNowhereOnDisk() const
{
    if (! projectDirty || ! hasRecordedContent())
        return false;

    // The last autosave that succeeded wrote this loop with every change marked so far.
    return currentProjectFile == juce::File() || autosavedLoop != currentProjectFile || autosavedChanges != markedChanges;
}

void MainComponent::quitAfterUnsavedCheck (std::function<void()> quit)
{
    // A second request while the question is open brings it to the front.
    if (quitQuestion != nullptr)
    {
        quitQuestion->toFront (true);
        return;
    }

    // The last autosave runs now: only what it could not write is asked about.
    autosaveBeforeQuit();

    if (audioBackend->isPlugin() || ! holdsChangesNowhereOnDisk())
    {
        quit();
        return;
    }

    devLog ("Quit: the loop's latest takes are not on disk; asking first");
    runAfterUnsavedCheck (std::move (quit));
    quitQuestion = juce::Component::getCurrentlyModalComponent();
}

void MainComponent::autosaveBeforeQuit()
{
    // A save of the user's that is still being written is never cut short by the quit.
    finishLoopSaveBeforeQuit();

    if (audioBackend->isPlugin() || ! autosaveTimer.isTimerRunning())
        return;

    waitForAutosave();

    // What the last autosave wrote is all there is to write (a quit that asked first wrote it).
    if (currentProjectFile != juce::File() && autosavedLoop == currentProjectFile && autosavedChanges == markedChanges)
        return;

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
    autosaveWriter.forgetWrittenFiles();
    getRecoveryFolder().deleteRecursively();
    recoveryCopyIsThisSessions = false;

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

    // Without a copy there is nothing to keep; a copy whose own loop was saved after it is
    // older than the loop on disk.
    if (! snapshot.existsAsFile() || wasSavedAfter (target, written))
    {
        clearRecoverySnapshot();
        return;
    }

    // Any copy but one of the loop open now (of a loop on a drive not mounted now, of one the
    // settings no longer name) may be the only one of unsaved work: it is kept under a name
    // of its own.
    if (target.isEmpty() || currentProjectFile == juce::File() || target != currentProjectFile.getFullPathName()
        || isScratchLoop())
    {
        keepRecoveryCopyInLibrary();
        return;
    }

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    const auto message = "Whirligander has a more recent autosave of \"" + currentProjectFile.getParentDirectory().getFileName()
                       + "\" than its last save (it may not have been saved before closing). Restore the autosaved version?";

    restoreQuestionOpen = true;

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
    // No autosave wrote the copy while the question was open (see autosaveTick).
    restoreQuestionOpen = false;

    if (result != 1)
    {
        clearRecoverySnapshot();
        return;
    }

    // A copy that cannot be loaded now (too large for the memory left, say) is offered again
    // at the next start.
    if (! loadProject (snapshot, false))
    {
        devLog ("Autosave not restored; it is kept and offered again at the next start");
        return;
    }

    // The copy stays the only one on disk of what was restored until the loop is saved (which
    // clears it) or the next autosave writes the restored loop over it.
    recoveryCopyIsThisSessions = true;
    markDirty();
    devLog ("Restored autosave; Save to write it back to the loop");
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

    keepEarlierSessionsScratchLoops();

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
    const auto project = scratch.getChildFile ("project.xml");

    if (! project.existsAsFile())
    {
        newScratchLoop();
        return;
    }

    // A loop that reads but did not fit (the load said why) is not damaged: it stays, and
    // the next start with room opens it.
    if (readProjectFile (project, 2).ok)
    {
        devLog ("Scratch loop " + scratch.getFullPathName() + " does not fit at this start; it is kept and opened at the next start");
        startScratchLoopBesideTheKeptOne();
        scratchLoopKeptForNextStart = sessionScratchFolder != juce::File();
        return;
    }

    // A scratch loop that could not be read is moved beside itself rather than deleted, so its
    // takes can still be recovered by hand.
    const auto aside = setLoopFolderAside (scratch);

    if (aside == juce::File())
    {
        devLog ("Scratch loop " + scratch.getFullPathName() + " could not be read nor moved aside; it is left as it is");
        startScratchLoopBesideTheKeptOne();
        return;
    }

    devLog ("Scratch loop " + scratch.getFullPathName() + " could not be read; moved to " + aside.getFullPathName());
    newScratchLoop();
}

void MainComponent::startScratchLoopBesideTheKeptOne()
{
    const auto scratch = getScratchLoopFolder();
    auto fresh = scratch.getSiblingFile (scratch.getFileName() + "-2");

    for (int n = 3; fresh.exists(); ++n)
        fresh = scratch.getSiblingFile (scratch.getFileName() + "-" + juce::String (n));

    if (scratch == juce::File() || ! createLoopFolder (fresh))
    {
        // Nothing is deleted that could not be kept: an unnamed loop starts in memory, to be
        // named when the user saves it.
        autosaveUnavailable = true;
        startEmptyLoop ({});
        devLog ("No folder to autosave into (could not create " + fresh.getFullPathName()
                + "); this loop is kept only when you save it");
        return;
    }

    sessionScratchFolder = fresh;
    startEmptyLoop (fresh.getChildFile ("project.xml"));
    devLog ("New scratch loop; it autosaves into " + fresh.getFullPathName());
}

void MainComponent::keepTheScratchLoopInTheLibrary()
{
    scratchLoopKeptForNextStart = false;
    const auto scratch = getScratchLoopFolder();
    const auto kept = findFreeLibraryFolder ("Autosaved loop " + writtenAt (scratch));

    if (moveFolder (scratch, kept))
        devLog ("The scratch loop that did not fit at this start is kept in " + kept.getFullPathName());
    else
        devLog ("The scratch loop that did not fit at this start stays in " + scratch.getFullPathName()
                + "; it could not be moved to " + kept.getFullPathName());
}

void MainComponent::keepEarlierSessionsScratchLoops()
{
    const auto scratch = getScratchLoopFolder();

    if (scratch == juce::File())
        return;

    for (const auto& folder : scratch.getParentDirectory().findChildFiles (juce::File::findDirectories, false, scratch.getFileName() + "-*"))
    {
        // A first autosave stopped before its project.xml moved in is finished (or undone)
        // before the folder is judged by its project.xml.
        finishInterruptedSave (folder);

        // A folder that was never written is dropped; one still without its project.xml (a
        // write that could not be finished) is left as it is, with whatever it holds.
        if (! folder.getChildFile ("project.xml").existsAsFile())
        {
            if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                folder.deleteFile();

            continue;
        }

        const auto kept = findFreeLibraryFolder ("Autosaved loop " + writtenAt (folder));

        if (moveFolder (folder, kept))
            devLog ("The autosaved loop of an earlier session is kept in " + kept.getFullPathName());
        else
            devLog ("The autosaved loop of an earlier session stays in " + folder.getFullPathName());
    }
}
