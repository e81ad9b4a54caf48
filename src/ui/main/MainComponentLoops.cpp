#include "ui/main/MainComponent.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/ProjectXml.h"
#include "services/AppSettings.h"
#include "ui/style/WhirlyLookAndFeel.h"

namespace
{
    const juce::Colour kStatusText { 0xffc9d1d9 };
    const juce::Colour kUnsavedText { 0xffe3b341 };

    /** A loop name the user typed, made a legal file name and trimmed. */
    juce::String legalName (const juce::String& typed)
    {
        return juce::File::createLegalFileName (typed).trim();
    }
}

juce::String MainComponent::makeTimeStampName()
{
    return juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
}

juce::File MainComponent::findFreeLibraryFolder (const juce::String& name)
{
    const auto library = getLoopLibraryFolder();
    auto target = library.getChildFile (name);

    // The suffix is always added to the name asked for, never to an earlier candidate.
    for (int n = 2; target.exists(); ++n)
        target = library.getChildFile (name + "_" + juce::String (n));

    return target;
}

//==============================================================================
ProjectContent MainComponent::captureProjectSnapshot()
{
    auto content = engine->makeProjectSnapshot();

    for (auto& track : content.tracks)
        track.inputSourceName = getInputSourceName (track.inputSource);

    return content;
}

LoopEngine::ProjectOutline MainComponent::captureProjectOutline()
{
    auto outline = engine->makeProjectOutline();

    for (auto& track : outline.content.tracks)
        track.inputSourceName = getInputSourceName (track.inputSource);

    return outline;
}

bool MainComponent::hasRecordedContent() const
{
    const juce::ScopedLock structure (engine->structureLock);
    const juce::ScopedLock sl (engine->lock);

    for (int i = 0; i < engine->getNumTracks(); ++i)
    {
        const auto& track = engine->getTrack (i);

        if (track.lengthSamples.load() > 0 && track.loopBuffer.getNumSamples() > 0)
            return true;
    }

    return false;
}

void MainComponent::setCurrentProjectFile (const juce::File& projectFile)
{
    currentProjectFile = projectFile;

    // The stand-alone looper reopens its last loop at start; the plug-in's loop travels with
    // the host's project, so the plug-in leaves that setting to the stand-alone looper. A
    // scratch loop in a fresh folder leaves it too: the setting goes on naming the scratch
    // loop that did not fit at this start, which the next start opens.
    const auto inFreshScratchFolder = sessionScratchFolder != juce::File() && projectFile.getParentDirectory() == sessionScratchFolder;

    if (! audioBackend->isPlugin() && ! inFreshScratchFolder)
    {
        if (scratchLoopKeptForNextStart)
            keepTheScratchLoopInTheLibrary();

        getAppSettings()->setValue (SettingsKeys::lastProjectFile, projectFile.getFullPathName());
    }
}

//==============================================================================
void MainComponent::saveLoopTo (const juce::File& folder, std::function<void()> onDone, bool quiet)
{
    if (refuseWhileSaving ("Save"))
        return;

    // The loop goes on playing (and may be changed) while it is written: the mark goes only
    // when nothing changed since the save started.
    const auto changes = markedChanges;

    startLoopSave (folder, [this, folder, onDone, quiet, changes] (const ProjectFileResult& result)
    {
        if (! result.ok)
        {
            devLog ("Save failed: " + result.error);
            return;
        }

        setCurrentProjectFile (result.file);

        if (markedChanges == changes)
            projectDirty = false;

        updateProjectStatus();

        if (! quiet)
        {
            // A recovery copy still being written (it started before this save, since none
            // starts while one runs) belongs to the loop before this save: it ends, and records
            // itself, first. A recovery copy of another loop (the stand-alone's, while this is
            // the plug-in) stays.
            waitForAutosave();

            if (getAppSettings()->getValue (SettingsKeys::recoveryTargetLoop) == result.file.getFullPathName())
                clearRecoverySnapshot();

            devLog ("Saved " + juce::String (result.count) + " loop(s) to " + folder.getFullPathName());
        }

        if (onDone && ! loopSaveFollowUpsDropped)
            onDone();
    });
}

void MainComponent::saveCurrentProject (std::function<void()> onDone)
{
    if (refuseWhileSaving ("Save"))
        return;

    if (currentProjectFile != juce::File())
    {
        saveLoopTo (currentProjectFile.getParentDirectory(), std::move (onDone), false);
        return;
    }

    devLog ("No current project; saving as new project");
    promptSaveProjectAs (std::move (onDone));
}

void MainComponent::promptSaveProjectAs (std::function<void()> onDone)
{
    if (refuseWhileSaving ("Save"))
        return;

    askForName ("Save loop as...", "Choose a name for this loop:", makeTimeStampName(),
                [this, onDone] (const juce::String& text) { saveProjectAs (text, onDone); });
}

void MainComponent::saveProjectAs (const juce::String& text, std::function<void()> onDone)
{
    const auto name = legalName (text);

    if (name.isEmpty())
    {
        devLog ("Save: name is empty or has no legal characters");
        return;
    }

    const auto target = findFreeLibraryFolder (name);

    if (target.getFileName() != name)
        devLog ("Save: '" + name + "' already exists, saving as '" + target.getFileName() + "'");

    saveLoopTo (target, std::move (onDone), false);
}

void MainComponent::promptRenameProject()
{
    if (currentProjectFile == juce::File())
    {
        devLog ("Rename: no current project");
        return;
    }

    const auto folder = currentProjectFile.getParentDirectory();
    const auto oldName = folder.getFileName();

    askForName ("Rename loop", "New name for this loop:", oldName,
                [this, folder, oldName] (const juce::String& text) { renameProject (text, folder, oldName); });
}

void MainComponent::renameProject (const juce::String& text, const juce::File& folder, const juce::String& oldName)
{
    const auto name = legalName (text);

    if (name.isEmpty() || name == oldName)
        return;

    const auto target = folder.getParentDirectory().getChildFile (name);

    if (target.exists())
    {
        devLog ("Rename: a project named '" + name + "' already exists");
        return;
    }

    if (! folder.moveFileTo (target))
    {
        devLog ("Rename: could not move folder to " + target.getFullPathName());
        return;
    }

    setCurrentProjectFile (target.getChildFile (currentProjectFile.getFileName()));
    updateProjectStatus();
    devLog ("Renamed project to '" + name + "'");
}

void MainComponent::askForName (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                                std::function<void (const juce::String&)> onName)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon, nullptr);
    WhirlyLookAndFeel::keepAlertMessage (*window, message);
    window->addTextEditor ("name", defaultText, {}, false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    const juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);

    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, safeWindow, onName] (int result)
    {
        if (result != 1 || safeThis == nullptr || safeWindow == nullptr || ! onName)
            return;

        const auto text = safeWindow->getTextEditorContents ("name").trim();

        if (text.isNotEmpty())
            onName (text);
    }), true);
}

//==============================================================================
void MainComponent::updateProjectStatus()
{
    juce::String text;
    auto unsaved = false;

    if (isSavingLoop())
    {
        text = "Saving...";
    }
    else if (audioBackend->isPlugin())
    {
        text = "Saved with host project";
    }
    else if (isScratchLoop())
    {
        // Once changed, the loop is kept by the autosave alone: the card says when that failed.
        unsaved = projectDirty && autosaveFailed;
        text = unsaved ? "scratch (not autosaved)" : "scratch (autosaves)";
    }
    else if (currentProjectFile == juce::File() && autosaveUnavailable)
    {
        // Nothing keeps this loop but a save of the user's.
        unsaved = true;
        text = "Unsaved loop (no autosave)";
    }
    else
    {
        unsaved = projectDirty;
        text = currentProjectFile != juce::File() ? currentProjectFile.getParentDirectory().getFileName()
                                                  : juce::String ("Unsaved loop");

        if (unsaved)
            text << " *";

        // The changes have no recovery copy either.
        if (unsaved && autosaveFailed)
            text << " (not autosaved)";
    }

    projectLabel.setText (text, juce::dontSendNotification);
    projectLabel.setColour (juce::Label::textColourId, unsaved ? kUnsavedText : kStatusText);
    projectPanel.setHighlighted (unsaved);
}

bool MainComponent::isScratchLoop() const
{
    return currentProjectFile != juce::File() && currentProjectFile.getParentDirectory() == getSessionScratchFolder();
}

juce::File MainComponent::getSessionScratchFolder() const
{
    return sessionScratchFolder != juce::File() ? sessionScratchFolder : getScratchLoopFolder();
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

//==============================================================================
bool MainComponent::loadProject (const juce::File& projectFile, bool makeCurrent)
{
    // A loop being saved is copied from the engine take by take: it stays until it is written.
    if (refuseWhileSaving ("Open"))
        return false;

    devLog ("Loading project: " + projectFile.getFullPathName());

    // A save of the folder that was stopped part way is finished or undone first, so the loop
    // read is the whole earlier one or the whole new one.
    finishInterruptedSave (projectFile.getParentDirectory());

    const auto description = readProjectFile (projectFile, 2);

    if (! description.ok)
    {
        devLog ("Load failed: " + description.error);
        return false;
    }

    // The engine reads and allocates everything while the loop plays on, then swaps the loaded
    // tracks in; MIDI stays on the samples it was recorded with, at the loop's own rate. A loop
    // that would not fit in memory is refused and the current one kept.
    juce::String error;
    ProjectLoadReport report;
    const auto tracksBefore = engine->getNumTracks();

    if (! engine->applyProject (description, projectFile.getParentDirectory(), &error, &report))
    {
        devLog ("Load failed: " + error);
        return false;
    }

    syncTrackControls();

    // The engine swapped in the loop's tracks at once; the tracks it dropped are logged as
    // removing them one by one logs them, the last first.
    for (auto number = tracksBefore; number > engine->getNumTracks(); --number)
        devLog ("Removed loop track " + juce::String (number));

    for (const auto& track : report.tracks)
    {
        if (track.audioError.isNotEmpty())
            devLog ("Load skipped: " + track.audioError);

        if (track.audioError.isNotEmpty() && track.loaded)
            devLog ("Track " + juce::String (track.index + 1) + ": audio missing, restored as silent loop of "
                    + juce::String (track.silentSamples) + " samples");

        if (track.midiError.isNotEmpty())
            devLog ("MIDI sidecar skipped: " + track.midiError);
    }

    if (makeCurrent)
        setCurrentProjectFile (projectFile);

    refreshTrackSourceSelectors (false);
    refreshTrackMidiSelectors (false);
    projectDirty = false;
    updateProjectStatus();
    resized();
    repaint();

    devLog ("Loaded project " + projectFile.getFullPathName() + " with " + juce::String (engine->getNumTracks())
            + " track(s), " + juce::String (report.getNumLoaded()) + " loop(s)");
    return true;
}

void MainComponent::newScratchLoop()
{
    if (refuseWhileSaving ("New"))
        return;

    // An autosave still writing the scratch folder ends before the folder goes.
    waitForAutosave();

    // A session without a folder of its own keeps the scratch folder's loop: its new loop is
    // unnamed, as its first one was.
    if (autosaveUnavailable)
    {
        startEmptyLoop ({});
    }
    else
    {
        getSessionScratchFolder().deleteRecursively();
        startEmptyLoop (getSessionScratchFolder().getChildFile ("project.xml"));
    }

    devLog ("New scratch loop");
}

void MainComponent::startEmptyLoop (const juce::File& projectFile)
{
    engine->stopAll();
    setTrackCount (2);
    engine->clearAll();
    ++engine->changeCounter;

    setCurrentProjectFile (projectFile);

    refreshTrackSourceSelectors (true);
    refreshTrackMidiSelectors (true);
    projectDirty = false;
    updateProjectStatus();
    resized();
    repaint();
}
