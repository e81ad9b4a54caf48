// The panels of the dialog windows as the windows show them: the controls window with a few
// bindings and one action listening, every page of the settings sheet (with the tests'
// stand-ins for the main window's lent controls), the feedback panel in each state, and the
// licence viewer.

#include "Snapshots.h"

#include "controls/ControlRegistry.h"
#include "ui/views/MidiMappingsPanel.h"
#include "ui/LentControlStandIns.h"
#include "ui/views/SettingsPanel.h"

namespace
{
    /** A dialog window's content area: its background, and the panel on it. */
    struct DialogBackdrop : juce::Component
    {
        explicit DialogBackdrop (juce::Component& panel)
        {
            setSize (panel.getWidth(), panel.getHeight());
            addAndMakeVisible (panel);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff181a20));
        }
    };

    bool writeControlsWindow (const juce::File& folder)
    {
        ControlRegistry registry;

        for (const auto* id : { "global.playAll", "global.stopAll", "global.toggleFullscreen", "global.toggleSyncRecord" })
            registry.addTriggerAction (id, [] {});

        for (int n = 1; n <= 16; ++n)
            registry.addTriggerAction ("pad." + juce::String (n) + ".hit", [] {});

        for (const auto* suffix : { ".tap", ".stop", ".clear", ".muteToggle", ".undo" })
            registry.addTriggerAction ("track.1" + juce::String (suffix), [] {});

        registry.addValueAction ("track.1.gain", [] (float) {});

        auto& keys = registry.getKeyBindings();
        setKeyBinding (keys, "global.playAll", { ' ', 0 });
        setKeyBinding (keys, "global.stopAll", { juce::KeyPress::backspaceKey, 0 });
        setKeyBinding (keys, "global.toggleFullscreen", { juce::KeyPress::F11Key, 0 });
        setKeyBinding (keys, "pad.1.hit", { 'Q', 0 });
        setKeyBinding (keys, "pad.2.hit", { 'W', 0 });

        MidiTrigger kick;
        kick.channel = 10;
        kick.dataByte = 36;
        registry.setMidiBinding ("global.playAll", kick);

        MidiTrigger fader;
        fader.kind = MidiTrigger::Cc;
        fader.dataByte = 7;
        fader.device = "hw:2,0";
        fader.deviceName = "nanoKONTROL2";
        registry.setMidiBinding ("track.1.gain", fader);

        registry.setLearnTarget ("pad.10.hit");

        MidiMappingsPanel panel (registry);
        panel.stopTimer();
        DialogBackdrop backdrop (panel);
        return writeSnapshot (backdrop, folder, "controls-window");
    }

    bool writeSettingsSheet (const juce::File& folder)
    {
        LentControlStandIns lent;
        SettingsPanel sheet (lent.lend(), true);
        auto& tabs = sheet.getTabs();
        bool ok = true;

        for (int i = 0; i < tabs.getNumTabs(); ++i)
        {
            tabs.setCurrentTabIndex (i);
            ok &= writeSnapshot (sheet, folder, "settings-" + tabs.getTabNames()[i].toLowerCase());
        }

        // The feedback panel's other states, on its tab.
        auto& feedback = sheet.getFeedbackPanel();
        tabs.setCurrentTabIndex (tabs.getNumTabs() - 2);
        feedback.getMessageEditor().setText ("The loop drifts by a few samples after an hour of playing.", true);
        feedback.getReplyToggle().setToggleState (true, juce::sendNotificationSync);
        feedback.getEmailEditor().setText ("me@example.org", true);
        feedback.setResult (FeedbackPanel::Idle, {});
        ok &= writeSnapshot (sheet, folder, "settings-feedback-typed");

        feedback.setResult (FeedbackPanel::Sending, {});
        ok &= writeSnapshot (sheet, folder, "settings-feedback-sending");

        feedback.setResult (FeedbackPanel::Failed, "Could not reach the server. Check your connection and try again.");
        ok &= writeSnapshot (sheet, folder, "settings-feedback-failed");

        feedback.setResult (FeedbackPanel::Sent, {});
        ok &= writeSnapshot (sheet, folder, "settings-feedback-sent");

        // The licences in place of the About card, and the sheet of the plug-in, without the
        // Audio page, shrunk for a small window.
        tabs.setCurrentTabIndex (tabs.getNumTabs() - 1);
        sheet.showLicences (true);
        ok &= writeSnapshot (sheet, folder, "settings-licences");

        LentControlStandIns pluginLent;
        SettingsPanel pluginSheet (pluginLent.lend(), false);
        pluginSheet.setSize (280, 360);
        pluginSheet.getTabs().setCurrentTabIndex (2);
        ok &= writeSnapshot (pluginSheet, folder, "settings-small-controls");

        return ok;
    }
}

bool writePanelSnapshots (const juce::File& folder)
{
    bool ok = writeControlsWindow (folder);
    ok &= writeSettingsSheet (folder);
    ok &= writeDialogSnapshots (folder);
    return ok;
}
