/*
 * Binds named actions to the engine and the window, runs or learns them, and keeps the learn
 * banner and the sync-record and other toggles in step with settings. The register functions
 * attach closures to controlRegistry under id strings such as "pad.3.hit". seedDefaultKeyBindings
 * attaches keys to some of those ids, once per settings store. triggerOrLearn is the shared gate:
 * outside learn mode it runs the action, and inside learn mode it arms the id. The learned
 * callbacks then save the bindings and recolour the banner.
 */
#include "ui/main/MainComponent.h"
#include "services/AppSettings.h"

namespace
{
    // Banner colours for the three learn states: a control armed and waiting, a binding just made,
    // and learn mode newly switched on.
    const juce::Colour kLearnArmed { 0xffb9822f };
    const juce::Colour kLearnBound { 0xff2f9e63 };
    const juce::Colour kLearnOn { 0xff4a8cff };

    /** The keys a first start binds: the transport, fullscreen, the first nine tracks and the
        first twelve pads.
    */
    std::vector<std::pair<juce::String, int>> defaultKeyBindings()
    {
        // Each pair is an action id and a JUCE key code. The ids must match those registered in
        // registerGlobalActions and registerPadActions for a key to do anything.
        std::vector<std::pair<juce::String, int>> bindings {
            { "global.playAll", ' ' },
            { "global.stopAll", juce::KeyPress::backspaceKey },
            { "global.toggleFullscreen", juce::KeyPress::F11Key },
        };

        // '0' + n gives the characters '1' to '9', so tracks 1 to 9 sit on the number row and no
        // track gets the 0 key.
        for (int n = 1; n <= 9; ++n)
            bindings.emplace_back ("track." + juce::String (n) + ".tap", '0' + n);

        // Uppercase letters, because keyPressed folds lowercase codes to uppercase before lookup.
        // The twelve letters cover pads 1 to 12; pads 13 to 16 are registered but get no default
        // key.
        const juce::String padKeys ("QWERASDFZXCV");

        for (int n = 1; n <= padKeys.length(); ++n)
            bindings.emplace_back ("pad." + juce::String (n) + ".hit", (int) padKeys[n - 1]);

        return bindings;
    }

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }
}

//==============================================================================
void MainComponent::registerGlobalActions()
{
    // Sets a request flag for the engine to act on and drops the previous value that exchange
    // returns. Nothing is stopped on this thread.
    controlRegistry.addTriggerAction ("global.stopAll", [this] { engine->stopAllRequest.exchange (true); });
    controlRegistry.addTriggerAction ("global.playAll", [this] { engine->playAllRequest.exchange (true); });
    controlRegistry.addTriggerAction ("global.toggleFullscreen", [this] { setFullscreen (! immersiveMode); });
    controlRegistry.addTriggerAction ("global.toggleSyncRecord", [this] { toggleSyncRecord(); });
}

void MainComponent::registerPadActions()
{
    // Ids are 1-based ("pad.1.hit" to "pad.16.hit") while the engine's pad index stays 0-based.
    // Every pad fires at a fixed velocity of 0.9.
    for (int pad = 0; pad < 16; ++pad)
        controlRegistry.addTriggerAction ("pad." + juce::String (pad + 1) + ".hit",
                                          [this, pad] { engine->triggerPad (pad, 0.9f); });
}

void MainComponent::seedDefaultKeyBindings()
{
    auto& settings = *getAppSettings();

    // The flag is set after the first seeding, so bindings the user later removes or changes are
    // not seeded again.
    if (settings.getBoolValue (SettingsKeys::keyboardDefaultsSeeded, false))
        return;

    for (const auto& [id, keyCode] : defaultKeyBindings())
        setKeyBinding (controlRegistry.getKeyBindings(), id, KeyTrigger { keyCode, 0 });

    // The seeded bindings are written before the flag is set.
    controlRegistry.saveKeyBindings (settings, SettingsKeys::keyboardMappings);
    settings.setValue (SettingsKeys::keyboardDefaultsSeeded, true);

    // Holds the settings lock so the dirty check and the save happen together.
    const juce::ScopedLock sl (settings.getLock());

    if (settings.needsToBeSaved())
        settings.saveIfNeeded();
}

//==============================================================================
void MainComponent::triggerOrLearn (const juce::String& actionId, std::function<void()> action)
{
    // Outside learn mode this is a plain call; an empty action is skipped.
    if (! learnMode)
    {
        if (action)
            action();

        return;
    }

    // Inside learn mode the action does not run. Only the id is armed, and the binding comes later
    // through keyBindingLearned or midiBindingLearned.
    controlRegistry.setLearnTarget (actionId);
    learnBanner.setColour (juce::TextButton::buttonColourId, kLearnArmed);
    learnBanner.setButtonText ("Listening for " + quoted (actionId) + ": press a key or send MIDI. Tap here to cancel.");
    devLog ("Learn: armed " + actionId + ", press a key or send a MIDI message");
}

void MainComponent::keyBindingLearned (const juce::String& actionId, const KeyTrigger& trigger)
{
    // Bindings are saved whether or not learn mode is on; only the banner depends on it.
    controlRegistry.saveKeyBindings (*getAppSettings(), SettingsKeys::keyboardMappings);

    // A key code of 0 stands for an unbound key and is shown as "(unbound)" rather than passed to
    // KeyPress.
    const auto keyText = trigger.keyCode != 0 ? juce::KeyPress (trigger.keyCode, trigger.modifiers, 0).getTextDescription()
                                              : juce::String ("(unbound)");
    devLog ("Key bound: " + actionId + " -> " + keyText);

    if (learnMode)
    {
        learnBanner.setColour (juce::TextButton::buttonColourId, kLearnBound);
        learnBanner.setButtonText ("Bound " + quoted (actionId) + " to key " + keyText
                                   + ". Tap another control, or tap here to finish.");
    }
}

void MainComponent::midiBindingLearned (const juce::String& actionId, const MidiTrigger& trigger)
{
    controlRegistry.saveMidiBindings (*getAppSettings(), SettingsKeys::midiMappings);

    const auto text = trigger.describe();
    devLog ("MIDI bound: " + actionId + " -> " + text);

    if (learnMode)
    {
        learnBanner.setColour (juce::TextButton::buttonColourId, kLearnBound);
        learnBanner.setButtonText ("Bound " + quoted (actionId) + " to " + text
                                   + ". Tap another control, or tap here to finish.");
    }
}

void MainComponent::setLearnMode (bool on)
{
    // Repeated calls with the same state return here, so there is no duplicate logging and no
    // extra layout pass.
    if (on == learnMode)
        return;

    learnMode = on;

    if (on)
    {
        learnBanner.setColour (juce::TextButton::buttonColourId, kLearnOn);
        learnBanner.setButtonText ("Learn mode: tap a control, then press a key or send MIDI. Tap here to finish.");
        devLog ("Learn: tap a control to arm it, then press a key or send a MIDI message");
    }
    else
    {
        // An armed control that was never bound is forgotten.
        controlRegistry.setLearnTarget ({});
        devLog ("Learn off");
    }

    // layoutHeader shows or hides learnBanner from learnMode, so the layout must run again after
    // each change.
    resized();
}

void MainComponent::showControlsMenu()
{
    juce::PopupMenu menu;
    // The menu is shown asynchronously, so its callbacks may run after this component is gone;
    // each one checks the SafePointer first.
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    menu.addItem ("Controls (keyboard + MIDI)...", [safeThis] { if (safeThis != nullptr) safeThis->openControlsWindow(); });
    // The tick reflects learnMode as it was when the menu opened.
    menu.addItem ("Learn mode (tap a control to bind)", true, learnMode,
                  [safeThis] { if (safeThis != nullptr) safeThis->setLearnMode (! safeThis->learnMode); });
    menu.addSeparator();
    menu.addItem ("Settings...", [safeThis] { if (safeThis != nullptr) safeThis->openSettings(); });

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton));
}

//==============================================================================
void MainComponent::toggleSyncRecord()
{
    const auto wasOn = syncRecordToggle.getToggleState();
    // dontSendNotification keeps the toggle's click handler (syncRecordClicked) from running as
    // well. Because of that, this method updates the engine flag and the setting itself.
    syncRecordToggle.setToggleState (! wasOn, juce::dontSendNotification);
    engine->syncRecord.exchange (! wasOn);
    getAppSettings()->setValue (SettingsKeys::syncRecord, ! wasOn);
    devLog (wasOn ? "Sync record off" : "Sync record on");
}

void MainComponent::syncRecordClicked()
{
    // Reads the state the button already switched to, so the engine and the setting follow the
    // click.
    const auto on = syncRecordToggle.getToggleState();
    engine->syncRecord.exchange (on);
    getAppSettings()->setValue (SettingsKeys::syncRecord, on);
    devLog (on ? "Sync record on" : "Sync record off");
}

void MainComponent::usageStatsClicked()
{
    const auto on = usageStatsToggle.getToggleState();
    usageStats.setEnabled (on);
    devLog (on ? "Analytics on" : "Analytics off");
}

void MainComponent::fpsToggleClicked()
{
    auto& settings = *getAppSettings();
    // The FPS setting is saved to disk at once, unlike the sync-record value, which is only set.
    settings.setValue (SettingsKeys::showFpsOverlay, fpsToggle.getToggleState());

    if (settings.needsToBeSaved())
        settings.saveIfNeeded();

    fpsOverlay.setVisible (fpsToggle.getToggleState());
}

void MainComponent::clearAllTracks()
{
    engine->clearAllRequest.exchange (true);
    // The clear runs in the engine later; the project is marked dirty now so that later prompts
    // will ask first.
    markDirty();
}

void MainComponent::toggleTestTone()
{
    const auto on = toneButton.getToggleState();
    audioBackend->setTestToneEnabled (on);
    devLog (on ? "Tone enabled" : "Tone disabled");
}
