#pragma once

#include "services/DevLog.h"
#include "support/LoopFixtures.h"
#include "support/MessageLoopPump.h"
#include "ui/MainWindowFixture.h"
#include "ui/views/MidiMappingsPanel.h"

#include <functional>
#include <vector>

//==============================================================================
/** Every dialog of the looper with a text field or a long message, each raised as the user
    raises it: through a main window on a real engine (or its Controls window), in a home of
    its own. The dialog layout tests and the view snapshots share them; they need a display.
*/
namespace DialogCases
{
    /** A home for the settings file and the log, which stay with the first home they see:
        made first, it keeps them out of the cases' own homes, which go with each case.
    */
    struct Session
    {
        Session()
        {
            getAppSettings();
            writeDevLog ("Dialog cases");
        }

        TemporaryHome home;
    };

    struct Case
    {
        const char* name;       ///< the snapshot's file name
        bool plugin;            ///< raised in the plug-in's window rather than the stand-alone one
        std::function<void (MainWindowFixture&)> raise;     ///< leaves the dialog open
    };

    /** The Controls window's panel, opened first when it is not open. */
    inline MidiMappingsPanel& controlsPanel (MainWindowFixture& f)
    {
        if (f.window->controlsWindow == nullptr)
            f.window->openControlsWindow();

        return *dynamic_cast<MidiMappingsPanel*> (f.window->controlsWindow->getContentComponent());
    }

    /** A loop recorded on the first track, and saved as "Groove One" when named. */
    inline void recordLoop (MainWindowFixture& f, bool named)
    {
        LoopFixtures::giveLoop (f.engine, 0, 4800, 1);
        f.window->markDirty();

        if (named)
        {
            f.window->saveProjectAs ("Groove One", {});
            f.window->waitForLoopSave();
        }
    }

    inline std::vector<Case> all()
    {
        return {
            { "dialog-save-as", false, [] (MainWindowFixture& f)
              {
                  recordLoop (f, false);
                  f.window->promptSaveProjectAs ({});
              } },
            { "dialog-rename", false, [] (MainWindowFixture& f)
              {
                  recordLoop (f, true);
                  f.window->promptRenameProject();
              } },
            { "dialog-keep-loop", false, [] (MainWindowFixture& f)
              {
                  f.window->newScratchLoop();
                  recordLoop (f, false);
                  f.window->runAfterUnsavedCheck ([] {});
              } },
            { "dialog-unsaved-changes", false, [] (MainWindowFixture& f)
              {
                  recordLoop (f, true);
                  f.window->markDirty();
                  f.window->runAfterUnsavedCheck ([] {});
              } },
            { "dialog-export-to-library", false, [] (MainWindowFixture& f)
              {
                  recordLoop (f, false);
                  f.window->promptExportToLibrary();
              } },
            { "dialog-restore-autosave", false, [] (MainWindowFixture& f)
              {
                  // A named loop saved a while ago, changed and autosaved since.
                  recordLoop (f, true);
                  f.window->currentProjectFile.setLastModificationTime (juce::Time::getCurrentTime()
                                                                        - juce::RelativeTime::minutes (5));
                  f.window->markDirty();
                  f.window->autosaveTick();
                  f.window->checkRecoverySnapshot();
              } },
            { "dialog-replace-loop", true, [] (MainWindowFixture& f)
              {
                  recordLoop (f, true);
                  f.window->replaceFromLibrary (f.window->currentProjectFile);
              } },
            { "dialog-usage-stats", false, [] (MainWindowFixture& f)
              {
                  juce::AlertWindow::showAsync (f.window->makeUsageStatsConsentOptions(),
                                                f.window->makeUsageStatsConsentHandler());
              } },
            { "dialog-controls-clear-all", false, [] (MainWindowFixture& f)
              {
                  controlsPanel (f).confirmClearAll();
              } },
            { "dialog-controls-export-failed", false, [] (MainWindowFixture& f)
              {
                  // Where the file would go, a folder stands in the way.
                  const auto target = f.home.getFolder().getChildFile ("Exported Controls/whirligander-controls.json");
                  target.createDirectory();
                  controlsPanel (f).exportControls (target);
              } },
            { "dialog-controls-import-failed", false, [] (MainWindowFixture& f)
              {
                  const auto file = f.home.getFolder().getChildFile ("Downloaded Controls/whirligander-controls.json");
                  file.getParentDirectory().createDirectory();
                  file.replaceWithText ("these are not the controls you are looking for");
                  controlsPanel (f).importControls (file);
              } },
        };
    }

    /** Raises the case's dialog on a fresh window of the fixture and returns it once it is
        up, or null when it did not come.
    */
    inline juce::AlertWindow* raise (const Case& c, MainWindowFixture& f)
    {
        f.backend.plugin = c.plugin;
        f.open();
        c.raise (f);
        dispatchPendingMessages();
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }
}
