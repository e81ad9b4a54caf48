/*
 * Opens the Controls and Settings dialogs, tracks them until they close, and handles feedback
 * sending, unsaved-change confirmation and the usage-stats consent prompt. Each dialog goes
 * through launchDialog, which hands content ownership to the window, counts it and raises the
 * modal scrim. Opening a dialog that is already up just brings its window forward. When a window
 * hides, componentVisibilityChanged routes it to dialogClosed. dialogClosed defers deletion to the
 * message loop, lowers the count and hides the scrim at zero.
 */
#include "ui/main/MainComponent.h"
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "services/WebService.h"
#include "ui/style/JuceCompat.h"
#include "ui/views/MidiMappingsPanel.h"

#include <algorithm>

void MainComponent::setDevLogVisible (bool visible)
{
    devLogLabel.setVisible (visible);
    devLogView.setVisible (visible);

    if (visible)
    {
        // The view is filled only when it is shown; while it is visible, devLog keeps it current.
        devLogView.setText (getRecentLogText(), false);
        devLogView.moveCaretToEnd();
    }
}

void MainComponent::openControlsWindow()
{
    // Only one Controls window exists at a time; a second request raises the one already open.
    if (auto* window = controlsWindow.getComponent())
    {
        window->toFront (true);
        return;
    }

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    auto panel = std::make_unique<MidiMappingsPanel> (controlRegistry);

    // Any edit in the panel saves both MIDI and key bindings, not only the kind that changed.
    panel->onBindingsChanged = [safeThis]
    {
        if (safeThis == nullptr)
            return;

        auto& settings = *getAppSettings();
        safeThis->controlRegistry.saveMidiBindings (settings, SettingsKeys::midiMappings);
        safeThis->controlRegistry.saveKeyBindings (settings, SettingsKeys::keyboardMappings);
        safeThis->devLog ("Controls updated");
    };

    // Closing only hides the window. Hiding fires componentVisibilityChanged, which starts the
    // deferred delete in dialogClosed.
    panel->onClose = [safeThis]
    {
        if (safeThis != nullptr)
            if (auto* window = safeThis->controlsWindow.getComponent())
                window->setVisible (false);
    };

    controlsWindow = launchDialog ("Controls", std::move (panel), false);
}

void MainComponent::openSettings()
{
    if (auto* window = settingsWindow.getComponent())
    {
        window->toFront (true);
        return;
    }

    // Refills the selectors first so the lent boxes show current devices when the sheet opens.
    refreshAudioSettingsSelectors();
    refreshOutputSelector();
    refreshInputSelector();

    // The sheet receives pointers to this component's own labels, boxes and buttons rather than
    // copies. This is why the window must not outlive this component.
    SettingsPanel::LentControls lent;
    lent.driverLabel = &driverLabel;
    lent.driverBox = &driverBox;
    lent.bufferLabel = &bufferLabel;
    lent.bufferBox = &bufferBox;
    lent.outputLabel = &outputLabel;
    lent.outputBox = &outputBox;
    lent.inputLabel = &inputLabel;
    lent.inputBox = &inputBox;
    lent.tracksPerRowLabel = &tracksPerRowLabel;
    lent.tracksPerRowSlider = &tracksPerRowSlider;
    lent.rowHeightLabel = &rowHeightLabel;
    lent.rowHeightSlider = &rowHeightSlider;
    lent.devLogButton = &devLogButton;
    lent.syncRecordToggle = &syncRecordToggle;
    lent.usageStatsToggle = &usageStatsToggle;
    lent.fpsToggle = &fpsToggle;
    lent.statusLabel = &statusLabel;
    lent.latencyLabel = &latencyLabel;
    lent.calibrateButton = &calibrateButton;
    lent.calibrateHintLabel = &calibrateHintLabel;
    lent.controlsButton = &controlsButton;

    // The audio tab appears if the backend either drives the device or asks for the page.
    const auto showAudioTab = audioBackend->controlsAudioDevice() || audioBackend->wantsAudioSettingsPage();
    auto sheet = std::make_unique<SettingsPanel> (lent, showAudioTab);
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    sheet->onClose = [safeThis]
    {
        if (safeThis != nullptr)
            if (auto* window = safeThis->settingsWindow.getComponent())
                window->setVisible (false);
    };

    // Both the component and the sheet are held through SafePointers, so a reply can find a sheet
    // that was closed already.
    sheet->onSendFeedback = [safeThis, safeSheet = juce::Component::SafePointer<SettingsPanel> (sheet.get())]
                            (const juce::String& message, const juce::String& email, bool wantsReply)
    {
        if (safeThis != nullptr)
            safeThis->sendFeedback (message, email, wantsReply, safeSheet);
    };

    // A narrow window (a small plug-in editor) gets a sheet that fits inside it.
    if (getWidth() < 780)
        sheet->setSize (juce::jmin (juce::jmax (getWidth() - 24, 280), sheet->getWidth()),
                        juce::jmin (juce::jmax (getHeight() - 80, 360), sheet->getHeight()));

    settingsWindow = launchDialog ("Settings", std::move (sheet), true);
}

juce::DialogWindow* MainComponent::launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                                 bool resizable)
{
    // The content size is read before ownership moves into the options, which empties the
    // unique_ptr.
    const auto contentSize = content->getBounds().getBottomRight();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (0xff181a20);
    options.content.setOwned (content.release());
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;

    // The launched window owns the content from here; this component only keeps SafePointers to
    // it.
    auto* window = options.launchAsync();

    if (window != nullptr)
    {
        // The window was sized for a frame of its own before it went on the desktop with the
        // system's frame; this gives the content back the size it asked for.
        window->setContentComponentSize (contentSize.x, contentSize.y);
        // Listening to the window is what lets componentVisibilityChanged see it hide.
        window->addComponentListener (this);
    }

    // The count and scrim go up even if launchAsync returned null; dialogClosed is the only place
    // they come down.
    ++openDialogCount;
    modalScrim.setVisible (true);
    modalScrim.toFront (false);
    return window;
}

void MainComponent::componentVisibilityChanged (juce::Component& component)
{
    // Only hiding matters here; showing and other visibility changes are ignored.
    if (component.isVisible())
        return;

    if (&component == settingsWindow.getComponent())
        dialogClosed (settingsWindow);
    else if (&component == controlsWindow.getComponent())
        dialogClosed (controlsWindow);
}

void MainComponent::dialogClosed (juce::Component::SafePointer<juce::DialogWindow>& window)
{
    if (auto* dialog = window.getComponent())
        dialog->removeComponentListener (this);

    // The window is deleted later: this runs inside its own setVisible, from its close button
    // or its Escape key. Until then it is kept among the closing ones, which the destructor
    // deletes, since their panels use this component's members.
    juce::Component::SafePointer<juce::DialogWindow> closing (window);
    // Clearing the member first lets openSettings or openControlsWindow launch a fresh window
    // while the old one waits to be deleted.
    window = nullptr;
    closingWindows.push_back (closing);

    juce::MessageManager::callAsync ([closing, safeThis = juce::Component::SafePointer<MainComponent> (this)]() mutable
    {
        // Deletes the window if it still exists. A window already deleted, for example by the
        // destructor, leaves a null SafePointer and nothing happens.
        closing.deleteAndZero();

        if (safeThis == nullptr)
            return;

        auto& pending = safeThis->closingWindows;
        // Drops every entry whose window is gone, not only this one.
        pending.erase (std::remove (pending.begin(), pending.end(), nullptr), pending.end());

        // The count is never lowered below zero.
        if (safeThis->openDialogCount > 0)
            --safeThis->openDialogCount;

        if (safeThis->openDialogCount == 0)
            safeThis->modalScrim.setVisible (false);
    });
}

void MainComponent::sendFeedback (const juce::String& message, const juce::String& email, bool wantsReply,
                                  juce::Component::SafePointer<SettingsPanel> sheet)
{
    if (sheet != nullptr)
        sheet->setFeedbackResult (FeedbackPanel::Sending, {});

    // The payload bundles the message, the platform name, the optional email and whether a reply
    // is wanted.
    const auto body = buildFeedbackJson (message, getServicePlatformName(), email, wantsReply);

    feedbackClient->send (body, [sheet] (bool ok, const juce::String& text)
    {
        // A sheet closed in the meantime drops the result.
        if (sheet != nullptr)
            sheet->setFeedbackResult (ok ? FeedbackPanel::Sent : FeedbackPanel::Failed, text);
    });
}

void MainComponent::confirmAction (const juce::String& title, const juce::String& message, std::function<void()> action)
{
    // Recorded loops count as well as marked changes: an editor reopened in a host starts with
    // nothing marked, and its loops must still not be replaced without asking.
    if (! projectDirty && ! hasRecordedContent())
    {
        action();
        return;
    }

    const juce::Component::SafePointer<MainComponent> safeThis (this);

    // The alert is asynchronous; the action runs only if the answer is 1 (Continue), the component
    // still exists and the action is not empty.
    juce::AlertWindow::showAsync (JuceCompat::makeOptionsOkCancel (juce::MessageBoxIconType::QuestionIcon, title, message,
                                                                   "Continue", "Cancel", this),
                                  [safeThis, action] (int result)
    {
        if (result == 1 && safeThis != nullptr && action)
            action();
    });
}

//==============================================================================
void MainComponent::usageStatsConsentAnswered (int result)
{
    // Any answer other than 1, including a dismissed box, counts as no, and stats stay off.
    const auto yes = result == 1;
    usageStats.setEnabled (yes);
    // dontSendNotification keeps the toggle from calling usageStatsClicked a second time.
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
    // The handler holds only a SafePointer, so an answer that arrives after this component is
    // destroyed is ignored.
    return [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->usageStatsConsentAnswered (result);
    };
}
