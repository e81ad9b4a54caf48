/*
 * Tests for the panel that lists each registered control action with its keyboard and MIDI
 * bindings. The panel lets the user learn, clear, import and export those bindings. The fixture
 * builds a ControlRegistry with five actions and opens a panel on it with its timer stopped, so
 * bindings only reach the rows when a test calls timerCallback itself. File choosers and message
 * boxes are replaced by recorders that keep the request and the latest callback, which the test
 * then answers by hand. Several tests also check that a callback which deletes the panel, or an
 * answer that arrives after the panel is gone, does no harm.
 */
#include <gtest/gtest.h>

#include "controls/ControlsFile.h"
#include "project/ProjectTestSupport.h"
#include "support/MessageLoopPump.h"
#include "support/MidiTriggers.h"
#include "support/TemporaryHome.h"
#include "ui/UiTestHarness.h"
#include "ui/views/MidiMappingsPanel.h"

#include <thread>
#include <vector>

using ProjectTestSupport::ScopedFileSizeLimit;
using ProjectTestSupport::TempFolder;

namespace
{
    // Builds a note trigger; channel 0 shows in the panel as "ch any", as the binding text of
    // pad.1.hit shows.
    MidiTrigger note (int channel, int number)     { return makeMidiTrigger (MidiTrigger::Note, channel, number); }

    /** A panel on a real registry with five actions, whose desktop (file choosers and message
        boxes) is the test's: requests are recorded and answered by hand. The poll is run by
        hand too.
    */
    class MidiMappingsPanelTest : public ::testing::Test
    {
    protected:
        // The ids are registered out of order, so the row order checked later shows the panel
        // sorting them itself.
        MidiMappingsPanelTest()
        {
            // The actions do nothing when triggered; these tests only use their ids.
            for (auto* id : { "track.2.tap", "pad.2.hit", "global.playAll", "pad.10.hit", "pad.1.hit" })
                registry.addTriggerAction (id, [] {});

            // Every test starts with an open panel, so the helpers can use panel without checking
            // it.
            open();
        }

        // May be called again after the panel is deleted: it builds a new panel and installs fresh
        // hooks, and assigning to panel destroys any old one.
        void open()
        {
            panel = std::make_unique<MidiMappingsPanel> (registry);
            // With the timer stopped, only explicit timerCallback calls poll the registry; the
            // "not yet polled" check in the MIDI test depends on this.
            panel->stopTimer();
            // Counts change notifications; the tests check exact counts, so a repeated or missing
            // notification fails them.
            panel->onBindingsChanged = [this] { ++changes; };
            // Only the last callback is kept, so each test answers a request before the next one
            // is made.
            panel->chooseFile = [this] (const MidiMappingsPanel::FileRequest& request, MidiMappingsPanel::FileCallback callback)
            {
                fileRequests.push_back (request);
                answerFile = std::move (callback);
            };
            panel->showMessageBox = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
            {
                boxes.push_back (options);
                // The callback is moved in even when it is empty, so answerBox is null after a box
                // shown without one; the import-failure test relies on this.
                answerBox = std::move (callback);
            };
        }

        /** A click as the button delivers it: from the message loop, through its click path. */
        static void click (juce::Button& button)
        {
            // In JUCE, triggerClick posts the click as a message, so the click handler has not run
            // yet when this returns.
            button.triggerClick();
            // Running the pending messages delivers the click, so its effects are visible once
            // click returns.
            dispatchPendingMessages();
        }

        // A linear search over the panel's rows; it returns null for an id that has no row, such
        // as an unregistered action.
        MidiMappingsPanel::Row* row (const juce::String& id) const
        {
            for (const auto& r : panel->getRows())
                if (r->actionId == id)
                    return r.get();

            return nullptr;
        }

        // These helpers dereference row() unchecked, so they are only for ids the registry has
        // registered.
        juce::String bindingText (const juce::String& id) const  { return row (id)->bindingLabel.getText(); }
        juce::String bindText (const juce::String& id) const     { return row (id)->bindButton.getButtonText(); }

        // The ids in the panel's row order.
        juce::StringArray rowIds() const
        {
            juce::StringArray ids;

            for (const auto& r : panel->getRows())
                ids.add (r->actionId);

            return ids;
        }

        /** Gives the registry one binding of each kind on two actions, and one for an action
            that is not registered.
        */
        void bindSome()
        {
            registry.setMidiBinding ("global.playAll", note (10, 36));
            registry.setMidiBinding ("pad.1.hit", note (0, 40));
            // This action was never registered, so its binding tests a map entry that has no row.
            registry.setMidiBinding ("gone.action", note (1, 1));
            // Key bindings are set on the registry's key map directly; modifiers 0 means a plain
            // key.
            setKeyBinding (registry.getKeyBindings(), "global.playAll", { ' ', 0 });
            setKeyBinding (registry.getKeyBindings(), "pad.2.hit", { 'W', 0 });
            // Rebuilds the rows so their labels show the new maps at once, without waiting on a
            // poll.
            panel->rebuildRows();
        }

        // Declared first, so the temporary home is made before the registry and panel and outlives
        // both.
        TemporaryHome home;
        ControlRegistry registry;
        // Declared after the registry, so it is destroyed first; the panel touches the registry
        // when it goes, since closing it clears the learn target.
        std::unique_ptr<MidiMappingsPanel> panel;
        int changes = 0;
        std::vector<MidiMappingsPanel::FileRequest> fileRequests;
        MidiMappingsPanel::FileCallback answerFile;
        std::vector<juce::MessageBoxOptions> boxes;
        std::function<void (int)> answerBox;
    };
}

//==============================================================================
TEST (MidiMappingsPanelText, TheBindingTextNamesTheKeyThenTheMidiBinding)
{
    // Modifiers 2 is the ctrl flag, as in the learn test. A key code of 0 counts as no key at all,
    // so noKey describes as if it were null.
    const KeyTrigger key { 'A', 2 }, noKey { 0, 0 };
    const auto midi = note (10, 36);
    const auto keyText = "Key " + juce::KeyPress ('A', 2, 0).getTextDescription();

    // The key text comes first, then three spaces, then the MIDI text.
    EXPECT_EQ (MidiMappingsPanel::describeBindings (&key, &midi), keyText + "   MIDI Note 36 ch 10 (any device)");
    EXPECT_EQ (MidiMappingsPanel::describeBindings (&key, nullptr), keyText);
    EXPECT_EQ (MidiMappingsPanel::describeBindings (nullptr, &midi), "MIDI Note 36 ch 10 (any device)");
    EXPECT_EQ (MidiMappingsPanel::describeBindings (&noKey, &midi), "MIDI Note 36 ch 10 (any device)");
    EXPECT_EQ (MidiMappingsPanel::describeBindings (&noKey, nullptr), "(unbound)");
    EXPECT_EQ (MidiMappingsPanel::describeBindings (nullptr, nullptr), "(unbound)");
}

TEST_F (MidiMappingsPanelTest, OneRowPerRegisteredActionInIdOrderWithItsBindings)
{
    bindSome();

    // The ids are sorted as strings, so "pad.10.hit" comes before "pad.2.hit" because '1' is less
    // than '2'.
    EXPECT_EQ (rowIds(), (juce::StringArray { "global.playAll", "pad.1.hit", "pad.10.hit", "pad.2.hit", "track.2.tap" }));
    EXPECT_EQ (bindingText ("global.playAll"), "Key " + juce::KeyPress (' ', 0, 0).getTextDescription()
                                                   + "   MIDI Note 36 ch 10 (any device)");
    EXPECT_EQ (bindingText ("pad.1.hit"), "MIDI Note 40 ch any (any device)");
    EXPECT_EQ (bindingText ("pad.2.hit"), "Key W");
    EXPECT_EQ (bindingText ("track.2.tap"), "(unbound)");

    for (const auto& r : panel->getRows())
    {
        EXPECT_EQ (r->nameLabel.getText(), r->actionId);
        EXPECT_EQ (r->bindButton.getButtonText(), "Bind...");
        EXPECT_EQ (r->clearButton.getButtonText(), "Clear");
        // Each row's controls sit directly in the rows content, not in a per-row component; the
        // clear test counts four children per row.
        EXPECT_EQ (r->clearButton.getParentComponent(), &panel->getRowsContent());
        EXPECT_TRUE (r->bindingLabel.isVisible());
    }

    // The binding of the unregistered action has no row but stays in the map.
    EXPECT_EQ (row ("gone.action"), nullptr);
    // The panel shows no row for the unregistered action, yet its binding stays in the map.
    EXPECT_NE (findMidiBinding (registry.getMidiBindings(), "gone.action"), nullptr);
}

TEST_F (MidiMappingsPanelTest, LayoutOfTheTitleButtonsListAndRows)
{
    // A 16 px margin gives 528 px of width. The four 96 px buttons sit flush right, 8 px apart,
    // with their bottom edge at 420 - 16. Example: close at 560 - 16 - 96 = 448, and clear all at
    // 448 - 8 - 96 = 344. The list runs from 16 + 28 + 8 = 52 down to 8 px above the buttons: 364
    // - 8 - 52 = 304.
    panel->setSize (560, 420);

    struct Case { const char* what; juce::Component& component; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { "title",      panel->getTitleLabel(),     { 16, 16, 528, 28 } },
        { "export",     panel->getExportButton(),   { 136, 364, 96, 40 } },
        { "import",     panel->getImportButton(),   { 240, 364, 96, 40 } },
        { "clear all",  panel->getClearAllButton(), { 344, 364, 96, 40 } },
        { "close",      panel->getCloseButton(),    { 448, 364, 96, 40 } },
        { "list",       panel->getViewport(),       { 16, 52, 528, 304 } },
        { "content",    panel->getRowsContent(),    { 0, 0, 528, 5 * 36 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;

    // A row of a 528 px list: "Clear" flush right, "Bind..." before it, the binding text
    // taking 5/9 of what is left and the name the rest.
    const auto& second = *panel->getRows()[1];
    // Row index 1 starts at 36 px and is 32 px tall. Clear is 72 px wide at 528 - 72 = 456, and
    // Bind is 100 px wide, 6 px to its left, at 350.
    EXPECT_EQ (second.clearButton.getBounds(), juce::Rectangle<int> (456, 36, 72, 32));
    EXPECT_EQ (second.bindButton.getBounds(), juce::Rectangle<int> (350, 36, 100, 32));
    // That leaves 350 - 8 = 342 px for the two labels. 5/9 of 342 is 190 px for the binding,
    // placed at 152; the name gets the remaining 152 px.
    EXPECT_EQ (second.bindingLabel.getBounds(), juce::Rectangle<int> (342 - 190, 36, 190, 32));
    EXPECT_EQ (second.nameLabel.getBounds(), juce::Rectangle<int> (0, 36, 152, 32));

    // The list is as tall as its rows: 36 px each, and 1 px with none.
    for (int i = 1; i <= 30; ++i)
        registry.addTriggerAction ("extra." + juce::String (i), [] {});

    registry.removeAction ("track.2.tap");
    registry.removeAction ("pad.2.hit");
    registry.removeAction ("pad.10.hit");
    registry.removeAction ("pad.1.hit");
    registry.removeAction ("global.playAll");
    panel->rebuildRows();
    // With the five starting actions removed, 30 extra rows of 36 px each make 1080 px.
    EXPECT_EQ (panel->getRowsContent().getHeight(), 1080);

    registry.removeAllActions();
    panel->rebuildRows();
    // An empty list is 1 px tall, not zero.
    EXPECT_EQ (panel->getRowsContent().getHeight(), 1);

    // Too small for anything: nothing gets a negative size.
    panel->setSize (20, 20);

    // At 20 by 20 the margins alone are wider than the panel, so this only checks that no size
    // goes negative.
    for (auto* component : panel->getChildren())
        EXPECT_TRUE (component->getWidth() >= 0 && component->getHeight() >= 0);
}

//==============================================================================
TEST_F (MidiMappingsPanelTest, BindListensForTheNextKeyAndASecondClickStopsListening)
{
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));     // not listening: the key travels on

    // The learn target is set by the click itself; the button text only follows at the next poll.
    click (row ("pad.1.hit")->bindButton);
    EXPECT_EQ (registry.getLearnTarget(), "pad.1.hit");
    panel->timerCallback();
    EXPECT_EQ (bindText ("pad.1.hit"), "Listening...");

    // Another row's "Bind..." moves the listening there.
    click (row ("track.2.tap")->bindButton);
    EXPECT_EQ (registry.getLearnTarget(), "track.2.tap");
    panel->timerCallback();
    EXPECT_EQ (bindText ("pad.1.hit"), "Bind...");
    EXPECT_EQ (bindText ("track.2.tap"), "Listening...");

    // The same row again stops it.
    click (row ("track.2.tap")->bindButton);
    EXPECT_TRUE (registry.getLearnTarget().isEmpty());
    panel->timerCallback();
    EXPECT_EQ (bindText ("track.2.tap"), "Bind...");
    EXPECT_EQ (changes, 0);

    // Listening, ctrl + a binds the upper-case letter with the ctrl flag.
    click (row ("pad.1.hit")->bindButton);
    panel->timerCallback();
    // Returns true to consume the key. It stores the upper-case letter with the ctrl flag and ends
    // listening.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));
    EXPECT_TRUE (registry.getLearnTarget().isEmpty());
    ASSERT_NE (findKeyBinding (registry.getKeyBindings(), "pad.1.hit"), nullptr);
    EXPECT_EQ (*findKeyBinding (registry.getKeyBindings(), "pad.1.hit"), (KeyTrigger { 'A', 2 }));

    panel->timerCallback();
    EXPECT_EQ (bindText ("pad.1.hit"), "Bind...");
    EXPECT_EQ (bindingText ("pad.1.hit"), "Key " + juce::KeyPress ('A', 2, 0).getTextDescription());
    // The learned key added a binding, so the owner is told once.
    EXPECT_EQ (changes, 1);

    // While listening every key is bound, Escape included; a key that replaces the action's
    // own key keeps the number of bindings, so the owner hears nothing (the registry's
    // learned callback saves it).
    click (row ("pad.1.hit")->bindButton);
    panel->timerCallback();
    // Escape does not cancel listening; it is bound like any other key.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (*findKeyBinding (registry.getKeyBindings(), "pad.1.hit"), (KeyTrigger { juce::KeyPress::escapeKey, 0 }));
    panel->timerCallback();
    // This key replaced pad.1.hit's own key, so the count stayed the same and no change was
    // reported.
    EXPECT_EQ (changes, 1);
    // Listening ended with the last learned key, so further keys travel on.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('b')));
}

TEST_F (MidiMappingsPanelTest, AMidiBindingLearnedOnTheMidiThreadShowsAtTheNextPoll)
{
    click (row ("global.playAll")->bindButton);
    panel->timerCallback();
    EXPECT_EQ (bindText ("global.playAll"), "Listening...");

    // The MIDI message arrives on another thread, as from a device. Joining it first makes sure
    // the registry has learned the binding before the checks run.
    std::thread midiThread ([this] { registry.handleIncomingMidi (juce::MidiMessage::noteOn (10, 36, 0.8f), {}, {}); });
    midiThread.join();

    EXPECT_EQ (bindText ("global.playAll"), "Listening...");     // not yet polled
    // The poll picks up the learned binding, refreshes the row and notifies the owner once.
    panel->timerCallback();
    EXPECT_EQ (bindingText ("global.playAll"), "MIDI Note 36 ch 10 (any device)");
    EXPECT_EQ (bindText ("global.playAll"), "Bind...");
    EXPECT_EQ (changes, 1);

    // A second poll with nothing new learned does not notify again.
    panel->timerCallback();
    EXPECT_EQ (changes, 1);
}

TEST_F (MidiMappingsPanelTest, ClosingThePanelWhileListeningStopsListening)
{
    click (row ("pad.2.hit")->bindButton);
    ASSERT_EQ (registry.getLearnTarget(), "pad.2.hit");

    // Destroying the panel while it is listening clears the registry's learn target.
    panel = nullptr;
    EXPECT_TRUE (registry.getLearnTarget().isEmpty());
}

//==============================================================================
TEST_F (MidiMappingsPanelTest, ARowsClearRemovesBothItsBindingsAndRebuildsTheRowsUnderItsOwnClick)
{
    bindSome();
    const auto midiBefore = registry.getMidiBindings();

    // The click rebuilds every row, the clicked button's own row included, while the button is
    // still handling it; the old rows leave the list at once and are deleted afterwards.
    auto& oldRow = *row ("global.playAll");
    // The SafePointer turns null when the button is deleted, which shows whether the old row was
    // really freed.
    juce::Component::SafePointer<juce::Button> oldButton (&oldRow.clearButton);
    oldRow.clearButton.triggerClick();
    dispatchPendingMessages();

    // By the time the dispatch has finished, the old row's button has been deleted.
    EXPECT_EQ (oldButton, nullptr);
    EXPECT_EQ (findMidiBinding (registry.getMidiBindings(), "global.playAll"), nullptr);
    EXPECT_EQ (findKeyBinding (registry.getKeyBindings(), "global.playAll"), nullptr);
    EXPECT_EQ (bindingText ("global.playAll"), "(unbound)");
    EXPECT_EQ (changes, 1);

    // Nothing else changed.
    auto midiAfter = midiBefore;
    // The unregistered action's binding and pad.1.hit's binding must survive.
    midiAfter.erase ("global.playAll");
    EXPECT_EQ (registry.getMidiBindings(), midiAfter);
    // Only pad.2.hit's key is left, since global.playAll lost both of its bindings.
    EXPECT_EQ (registry.getKeyBindings(), (KeyBindingMap { { "pad.2.hit", { 'W', 0 } } }));
    // Five rows of four controls each, all rebuilt, with none of the old ones left behind.
    EXPECT_EQ (panel->getRowsContent().getNumChildComponents(), 5 * 4);

    // An owner that closes the panel when it hears of the change: the click ends quietly.
    panel->onBindingsChanged = [this] { panel = nullptr; };
    click (row ("pad.2.hit")->clearButton);
    EXPECT_EQ (panel, nullptr);
    EXPECT_TRUE (registry.getKeyBindings().empty());
}

TEST_F (MidiMappingsPanelTest, ClearAllAsksFirstAndOnlyClearWipesBothMaps)
{
    bindSome();
    const auto midiBefore = registry.getMidiBindings();
    const auto keysBefore = registry.getKeyBindings();

    click (panel->getClearAllButton());
    ASSERT_EQ (boxes.size(), 1u);
    // Clear All only asks at first and changes nothing until the box is answered.
    EXPECT_EQ (boxes[0].getIconType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (boxes[0].getTitle(), "Clear all control bindings?");
    EXPECT_EQ (boxes[0].getMessage(), "This removes every keyboard and MIDI binding. Cannot be undone.");
    ASSERT_EQ (boxes[0].getNumButtons(), 2);
    EXPECT_EQ (boxes[0].getButtonText (0), "Clear");
    EXPECT_EQ (boxes[0].getButtonText (1), "Cancel");

    // Result 0 is Cancel or Escape and leaves both maps as they were; result 1 clears them.
    answerBox (0);      // "Cancel" or Escape
    EXPECT_EQ (registry.getMidiBindings(), midiBefore);
    EXPECT_EQ (registry.getKeyBindings(), keysBefore);
    EXPECT_EQ (changes, 0);

    click (panel->getClearAllButton());
    answerBox (1);
    EXPECT_TRUE (registry.getMidiBindings().empty());
    EXPECT_TRUE (registry.getKeyBindings().empty());
    EXPECT_EQ (changes, 1);

    for (const auto& r : panel->getRows())
        EXPECT_EQ (r->bindingLabel.getText(), "(unbound)");

    // An answer that comes after the window closed does nothing.
    bindSome();
    click (panel->getClearAllButton());
    // The panel is deleted while its question is still open.
    panel = nullptr;
    answerBox (1);
    // The late answer leaves the three MIDI bindings from bindSome in place, the unregistered one
    // included.
    EXPECT_EQ (registry.getNumMidiBindings(), 3);
}

//==============================================================================
TEST_F (MidiMappingsPanelTest, ImportingReplacesTheMapsAsTheFileSays)
{
    TempFolder temp;

    struct Case
    {
        const char* what;
        const char* json;
        MidiBindingMap midi;
        KeyBindingMap keys;
        juce::StringArray unboundRows;
    };

    const KeyBindingMap keysBefore { { "global.playAll", { ' ', 0 } }, { "pad.2.hit", { 'W', 0 } } };

    const Case cases[] = {
        // An object without "midi" and "keyboard" is a bare MIDI map: here an empty one.
        { "{}", "{}", {}, keysBefore, { "pad.1.hit", "pad.10.hit", "track.2.tap" } },
        // With "keyboard" both maps come from the file, the missing "midi" as none.
        { "{\"keyboard\": {}}", "{\"keyboard\": {}}", {}, {}, { "global.playAll", "pad.1.hit", "pad.10.hit", "pad.2.hit", "track.2.tap" } },
        { "both maps",
          "{\"midi\": {\"pad.10.hit\": {\"device\": \"\", \"channel\": 10, \"kind\": \"note\", \"dataByte\": 38}},"
          " \"keyboard\": {\"track.2.tap\": {\"keyCode\": 50, \"modifiers\": 0}}}",
          { { "pad.10.hit", note (10, 38) } }, { { "track.2.tap", { '2', 0 } } },
          { "global.playAll", "pad.1.hit", "pad.2.hit" } },
        { "a bare MIDI map with an unknown action",
          "{\"pad.1.hit\": {\"channel\": 0, \"dataByte\": 40}, \"no.such.action\": {\"kind\": \"CC\", \"dataByte\": 3}}",
          { { "no.such.action", note (0, 3) }, { "pad.1.hit", note (0, 40) } }, keysBefore,
          { "pad.10.hit", "track.2.tap" } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the same state as bindSome, with the change count reset, so the
        // cases do not depend on one another.
        registry.clearMidiBindings();
        clearKeyBindings (registry.getKeyBindings());
        bindSome();
        changes = 0;
        const auto file = temp / "import.json";
        file.replaceWithText (c.json);

        // The import button only asks for a file; nothing is read until the chooser's callback is
        // answered.
        click (panel->getImportButton());
        ASSERT_EQ (fileRequests.size(), 1u);
        EXPECT_EQ (fileRequests[0].title, "Import controls");
        // The temporary home has no Documents folder, so the chooser opens in the home folder
        // itself.
        EXPECT_EQ (fileRequests[0].initialFileOrFolder, home.getFolder()) << "a home without a Documents folder";
        EXPECT_EQ (fileRequests[0].patterns, "*.json");
        EXPECT_FALSE (fileRequests[0].saving);
        fileRequests.clear();

        // Answering the chooser with a file imports it at once.
        answerFile (file);
        EXPECT_EQ (registry.getMidiBindings(), c.midi) << c.what;
        EXPECT_EQ (registry.getKeyBindings(), c.keys) << c.what;
        // Each successful import notifies the owner exactly once, even when the maps end up empty.
        EXPECT_EQ (changes, 1) << c.what;
        EXPECT_TRUE (boxes.empty()) << c.what;

        juce::StringArray unbound;

        for (const auto& r : panel->getRows())
            if (r->bindingLabel.getText() == "(unbound)")
                unbound.add (r->actionId);

        EXPECT_EQ (unbound, c.unboundRows) << c.what;
        // An unknown action from the file is kept in the MIDI map but never gets a row.
        EXPECT_EQ (row ("no.such.action"), nullptr);
    }
}

TEST_F (MidiMappingsPanelTest, AFileThatCannotBeImportedSaysSoAndChangesNothing)
{
    TempFolder temp;
    bindSome();
    const auto midiBefore = registry.getMidiBindings();
    const auto keysBefore = registry.getKeyBindings();

    const auto write = [&] (const char* name, const juce::String& text)
    {
        const auto file = temp / name;
        file.replaceWithText (text);
        return file;
    };

    struct Case { const char* what; juce::File file; juce::String message; };
    const Case cases[] = {
        { "not JSON", write ("a.json", "{\"midi\": "), "Could not parse " },
        { "an array", write ("b.json", "[]"), "Could not parse " },
        { "nested too deep", write ("c.json", juce::String::repeatedString ("[", 5000)), "Could not parse " },
        { "too large", write ("d.json", juce::String::repeatedString (" ", (int) ControlsFile::kMaxFileBytes + 1) + "{}"),
          "Could not read " },
        { "bindings that would slow every start",
          write ("e.json", "{\"midi\": {\"global.playAll\": {\"device\": \"hw:1,0\", \"deviceName\": \""
                               + juce::String::repeatedString ("<a", 200000) + "\", \"channel\": 1, \"kind\": \"cc\", \"dataByte\": 7}}}"),
          "Too many bindings to import (more than 65536 bytes in the settings file): " },
    };

    for (const auto& c : cases)
    {
        boxes.clear();
        // Called directly here, with no chooser involved, as the chooser's callback would call it.
        panel->importControls (c.file);

        ASSERT_EQ (boxes.size(), 1u) << c.what;
        EXPECT_EQ (boxes[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (boxes[0].getTitle(), "Import failed");
        EXPECT_EQ (boxes[0].getMessage(), c.message + c.file.getFullPathName()) << c.what;
        ASSERT_EQ (boxes[0].getNumButtons(), 1);
        EXPECT_EQ (boxes[0].getButtonText (0), "OK");
        EXPECT_EQ (answerBox, nullptr);     // nothing to do once it is read
    }

    // A cancelled chooser, a folder or a file that is gone: nothing at all.
    boxes.clear();
    // An empty file from a cancelled chooser, a folder, or a missing file is ignored without
    // showing any box.
    panel->importControls ({});
    panel->importControls (temp.folder);
    panel->importControls (temp / "gone.json");
    EXPECT_TRUE (boxes.empty());

    EXPECT_EQ (registry.getMidiBindings(), midiBefore);
    EXPECT_EQ (registry.getKeyBindings(), keysBefore);
    EXPECT_EQ (changes, 0);
}

//==============================================================================
TEST_F (MidiMappingsPanelTest, ExportThenImportGivesBackTheSameMaps)
{
    bindSome();
    const auto midiBefore = registry.getMidiBindings();
    const auto keysBefore = registry.getKeyBindings();

    // The chooser is asked to save, and it offers whirligander-controls.json in the home folder.
    click (panel->getExportButton());
    ASSERT_EQ (fileRequests.size(), 1u);
    EXPECT_EQ (fileRequests[0].title, "Export controls");
    EXPECT_EQ (fileRequests[0].initialFileOrFolder, home.getFolder().getChildFile ("whirligander-controls.json"))
        << "a home without a Documents folder";
    EXPECT_EQ (fileRequests[0].patterns, "*.json");
    EXPECT_TRUE (fileRequests[0].saving);

    // Into the home folder, as offered.
    answerFile (fileRequests[0].initialFileOrFolder);
    EXPECT_TRUE (boxes.empty());
    // Saving at the offered path writes the file that ControlsFile::getDefaultFile names.
    EXPECT_TRUE (ControlsFile::getDefaultFile().existsAsFile());
    // Exporting reads the maps without changing them, so the owner hears nothing.
    EXPECT_EQ (changes, 0);

    registry.clearMidiBindings();
    clearKeyBindings (registry.getKeyBindings());
    // Reading the exported file back restores both maps, including the binding for the
    // unregistered action.
    panel->importControls (ControlsFile::getDefaultFile());

    EXPECT_EQ (registry.getMidiBindings(), midiBefore);
    EXPECT_EQ (registry.getKeyBindings(), keysBefore);

    // A cancelled chooser writes nothing.
    ControlsFile::getDefaultFile().deleteFile();
    click (panel->getExportButton());
    // An empty file, as from a cancelled chooser, writes nothing and shows no box.
    answerFile ({});
    EXPECT_FALSE (ControlsFile::getDefaultFile().exists());
    EXPECT_TRUE (boxes.empty());
}

TEST_F (MidiMappingsPanelTest, AnExportThatCannotBeWrittenSaysExportFailedAndKeepsTheOldFile)
{
    TempFolder temp;
    bindSome();
    const auto target = temp / "controls.json";
    target.replaceWithText ("{\"midi\": {}, \"keyboard\": {}}");

    {
        // The file size limit holds only inside this scope, so the checks that follow can read
        // files freely.
        const ScopedFileSizeLimit limit (16);
        panel->exportControls (target);
    }

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxes[0].getTitle(), "Export failed");
    EXPECT_EQ (boxes[0].getMessage(), "Could not write " + target.getFullPathName());
    EXPECT_EQ (boxes[0].getButtonText (0), "OK");
    // The failed write keeps the old contents of the target file.
    EXPECT_EQ (target.loadFileAsString(), "{\"midi\": {}, \"keyboard\": {}}");
    // No other file is left behind in the folder.
    EXPECT_EQ (temp.listAll(), juce::StringArray { "controls.json" });
    EXPECT_EQ (changes, 0);
}

TEST_F (MidiMappingsPanelTest, CloseCallsOnCloseAndAnOwnerMayDeleteThePanelThere)
{
    int closes = 0;
    // The owner deletes the panel from inside onClose, while the close click is still being
    // handled.
    panel->onClose = [&] { ++closes; panel = nullptr; };
    click (panel->getCloseButton());
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (panel, nullptr);

    // Without a callback the button does nothing.
    open();
    click (panel->getCloseButton());
    EXPECT_NE (panel, nullptr);
}
