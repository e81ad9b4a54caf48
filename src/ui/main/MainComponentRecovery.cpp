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

    if (! isScratchLoop())
    {
        writeRecoverySnapshot();
        return;
    }

    if (projectDirty && hasRecordedContent())
        saveLoopTo (getScratchLoopFolder(), {}, true);
}

void MainComponent::writeRecoverySnapshot()
{
    if (isScratchLoop() || currentProjectFile == juce::File() || ! projectDirty || ! hasRecordedContent())
        return;

    ProjectFileResult result;

    try
    {
        result = saveProjectToFolder (captureProjectSnapshot(), getRecoverySnapshotFolder());
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    if (! result.ok)
        return;

    auto& settings = *getAppSettings();
    settings.setValue (SettingsKeys::recoveryTargetLoop, currentProjectFile.getFullPathName());
    settings.setValue (SettingsKeys::recoveryWrittenAtMs, juce::String (juce::Time::currentTimeMillis()));
}

void MainComponent::clearRecoverySnapshot()
{
    getRecoveryFolder().deleteRecursively();

    auto& settings = *getAppSettings();
    settings.removeValue (SettingsKeys::recoveryTargetLoop);
    settings.removeValue (SettingsKeys::recoveryWrittenAtMs);
}

void MainComponent::checkRecoverySnapshot()
{
    if (audioBackend->isPlugin())
        return;

    auto& settings = *getAppSettings();
    const auto target = settings.getValue (SettingsKeys::recoveryTargetLoop);
    const auto written = settings.getValue (SettingsKeys::recoveryWrittenAtMs).getLargeIntValue();
    const auto snapshot = getRecoverySnapshotProjectFile();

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
    if (result == 1 && loadProject (snapshot, false))
    {
        markDirty();
        devLog ("Restored autosave; Save to write it back to the loop");
    }

    clearRecoverySnapshot();
}

void MainComponent::restoreLastProject()
{
    const auto last = getAppSettings()->getValue (SettingsKeys::lastProjectFile);
    auto reopened = false;

    if (last.isEmpty())
    {
        newScratchLoop();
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
            newScratchLoop();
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

//==============================================================================
void MainComponent::usageStatsConsentAnswered (int result)
{
    const auto yes = result == 1;
    usageStats.setEnabled (yes);
    usageStatsToggle.setToggleState (yes, juce::dontSendNotification);

    if (yes)
        usageStats.track ("app_open");
}

juce::MessageBoxOptions MainComponent::makeUsageStatsConsentOptions()
{
    return JuceCompat::makeOptionsOkCancel (juce::MessageBoxIconType::QuestionIcon, "Help improve Whirligander?",
                                           "Send anonymous usage stats: which features get used, plus your platform and app "
                                           "version. No account, no audio, nothing that identifies you, and it works offline "
                                           "either way.\n\n"
                                           "It stays off unless you say yes, and you can change your mind any time in Settings.",
                                           "Yes, send stats", "No thanks", this);
}

std::function<void (int)> MainComponent::makeUsageStatsConsentHandler()
{
    return [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->usageStatsConsentAnswered (result);
    };
}
