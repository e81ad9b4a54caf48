#include <gtest/gtest.h>

#include "project/LoopLibrary.h"
#include "support/MessageLoopPump.h"
#include "support/TemporaryHome.h"
#include "ui/OnScreenTest.h"
#include "ui/views/MidiMappingsPanel.h"
#include "ui/views/SettingsPanel.h"

// The panels of the dialog windows in real windows, clicked and typed at through JUCE's own
// event routing, with the real message boxes.

namespace
{
    using OnScreen::Window;

    class OnScreenPanelTest : public OnScreen::Test
    {
    protected:
        OnScreenPanelTest()
        {
            for (auto* id : { "global.playAll", "pad.1.hit", "track.1.tap" })
                registry.addTriggerAction (id, [] {});

            MidiTrigger kick;
            kick.channel = 10;
            kick.dataByte = 36;
            registry.setMidiBinding ("global.playAll", kick);
            registry.setMidiBinding ("pad.1.hit", kick);
            setKeyBinding (registry.getKeyBindings(), "global.playAll", { ' ', 0 });
        }

        /** A controls panel in a window of its own, its poll stopped. */
        MidiMappingsPanel& openPanel (Window& window)
        {
            auto* panel = new MidiMappingsPanel (registry);
            panel->stopTimer();
            window.addAndMakeVisible (panel);
            panel->setTopLeftPosition (0, 0);
            return *panel;
        }

        MidiMappingsPanel::Row& row (MidiMappingsPanel& panel, const juce::String& id)
        {
            for (const auto& r : panel.getRows())
                if (r->actionId == id)
                    return *r;

            ADD_FAILURE() << "no row for " << id;
            return *panel.getRows().front();
        }

        /** The button of the open message box that reads text, or null. */
        static juce::Button* messageBoxButton (const juce::String& text)
        {
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0)))
                for (auto* child : box->getChildren())
                    if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                        return button;

            return nullptr;
        }

        TemporaryHome home;
        ControlRegistry registry;
    };
}

//==============================================================================
TEST_F (OnScreenPanelTest, ClickingARowsClearRebuildsTheRowsUnderTheMouseWithoutHarm)
{
    Window window ({ 40, 40, 560, 420 });
    auto& panel = openPanel (window);
    int changes = 0;
    panel.onBindingsChanged = [&] { ++changes; };

    // The click's own button is replaced while it handles the release (run under
    // AddressSanitizer, this shows that nothing touches it once it is gone).
    auto& clear = row (panel, "global.playAll").clearButton;
    juce::Component::SafePointer<juce::Button> clicked (&clear);
    click (clear);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (findMidiBinding (registry.getMidiBindings(), "global.playAll"), nullptr);
    EXPECT_TRUE (registry.getKeyBindings().empty());
    EXPECT_NE (findMidiBinding (registry.getMidiBindings(), "pad.1.hit"), nullptr);

    dispatchPendingMessages();
    EXPECT_EQ (clicked, nullptr);

    // The new row under the same place takes the next click.
    click (row (panel, "pad.1.hit").clearButton);
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (registry.getMidiBindings().empty());

    // An owner that closes the window when it hears of the change deletes the panel, and the
    // clicked button with it, in the middle of the click.
    registry.setMidiBinding ("track.1.tap", {});
    panel.rebuildRows();
    juce::Component::SafePointer<MidiMappingsPanel> alive (&panel);
    panel.onBindingsChanged = [&] { delete alive.getComponent(); };
    click (row (panel, "track.1.tap").clearButton);
    EXPECT_EQ (alive, nullptr);
    EXPECT_TRUE (registry.getMidiBindings().empty());
    dispatchPendingMessages();
}

TEST_F (OnScreenPanelTest, BindTakesTheKeyboardFocusSoTheNextKeyIsBound)
{
    Window window ({ 40, 40, 560, 420 });
    auto& panel = openPanel (window);

    click (row (panel, "track.1.tap").bindButton);
    ASSERT_EQ (registry.getLearnTarget(), "track.1.tap");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.hasKeyboardFocus (false); }));

    window.getPeer()->handleKeyPress (juce::KeyPress ('t', juce::ModifierKeys::shiftModifier, 'T'));
    EXPECT_TRUE (registry.getLearnTarget().isEmpty());
    ASSERT_NE (findKeyBinding (registry.getKeyBindings(), "track.1.tap"), nullptr);
    EXPECT_EQ (*findKeyBinding (registry.getKeyBindings(), "track.1.tap"), (KeyTrigger { 'T', 1 }));

    panel.timerCallback();
    EXPECT_EQ (row (panel, "track.1.tap").bindingLabel.getText(),
               "Key " + juce::KeyPress ('T', juce::ModifierKeys::shiftModifier, 0).getTextDescription());
}

TEST_F (OnScreenPanelTest, BindOnARowFarDownKeepsTheListWhereItWasWithTheRowUnderTheMouse)
{
    for (int i = 1; i <= 30; ++i)
        registry.addTriggerAction ("extra." + juce::String (i).paddedLeft ('0', 2) + ".hit", [] {});

    Window window ({ 40, 40, 560, 420 });
    auto& panel = openPanel (window);
    auto& viewport = panel.getViewport();
    ASSERT_EQ (panel.getRows().size(), 33u);

    // The wheel turned over the list until it is well past its first screen.
    for (int turns = 0; turns < 100 && viewport.getViewPositionY() < 500; ++turns)
    {
        time += 20;
        window.getPeer()->handleMouseWheel (OnScreen::Source::mouse, window.getLocalPoint (&viewport, viewport.getLocalBounds().getCentre().toFloat()),
                                            time, { 0.0f, -0.25f, false, false, false });
    }

    const auto scrolled = viewport.getViewPosition();
    ASSERT_GE (scrolled.y, 500);

    // The row in the middle of the list as it is shown now.
    const auto middle = scrolled + viewport.getLocalBounds().getCentre();
    juce::String id;

    for (const auto& r : panel.getRows())
        if (r->bindButton.getY() <= middle.y && middle.y < r->bindButton.getBottom())
            id = r->actionId;

    ASSERT_TRUE (id.isNotEmpty());
    click (row (panel, id).bindButton);
    ASSERT_EQ (registry.getLearnTarget(), id);

    // The poll rebuilds the rows: the list stays where it was, the listening row in view and
    // under the mouse, which now rests on that row's new button.
    panel.timerCallback();
    auto& listening = row (panel, id);
    EXPECT_EQ (listening.bindButton.getButtonText(), "Listening...");
    EXPECT_EQ (viewport.getViewPosition(), scrolled);
    EXPECT_TRUE (viewport.getViewArea().contains (listening.bindButton.getBounds()));

    // (The mouse rests where it clicked; the X server's own pointer is elsewhere.)
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownPosition().roundToInt();
    EXPECT_EQ (window.getComponentAt (window.getLocalPoint (nullptr, mouse)), &listening.bindButton);

    // Listening started elsewhere (learn mode) on a row off the screen brings that row into view.
    registry.setLearnTarget ("extra.30.hit");
    panel.timerCallback();
    EXPECT_TRUE (viewport.getViewArea().contains (row (panel, "extra.30.hit").bindButton.getBounds()));

    // So does a Controls window opened while listening.
    Window second ({ 640, 40, 560, 420 });
    auto& reopened = openPanel (second);
    EXPECT_TRUE (reopened.getViewport().getViewArea().contains (row (reopened, "extra.30.hit").bindButton.getBounds()));
}

TEST_F (OnScreenPanelTest, TheRowsFitTheListBesideItsScrollBar)
{
    for (int i = 1; i <= 30; ++i)
        registry.addTriggerAction ("extra." + juce::String (i) + ".hit", [] {});

    Window window ({ 40, 40, 560, 420 });
    auto& panel = openPanel (window);
    auto& viewport = panel.getViewport();
    ASSERT_TRUE (viewport.getVerticalScrollBar().isVisible());

    // Every "Clear" button lies left of the scroll bar, where a click reaches it.
    for (const auto& r : panel.getRows())
    {
        EXPECT_LE (r->clearButton.getRight(), viewport.getMaximumVisibleWidth()) << r->actionId;
        EXPECT_EQ (r->clearButton.getWidth(), 72) << r->actionId;
    }

    const auto& first = *panel.getRows().front();
    const auto centre = window.getLocalPoint (&first.clearButton, first.clearButton.getLocalBounds().getCentre());
    EXPECT_EQ (window.getComponentAt (centre), &first.clearButton);

    const auto rightEdge = window.getLocalPoint (&first.clearButton, juce::Point<int> (first.clearButton.getWidth() - 2, 16));
    EXPECT_EQ (window.getComponentAt (rightEdge), &first.clearButton) << "its right edge is not under the scroll bar";

    // A short list has no scroll bar, and its rows take the list's whole width.
    registry.removeAllActions();
    registry.addTriggerAction ("global.playAll", [] {});
    panel.rebuildRows();
    EXPECT_EQ (panel.getRows().front()->clearButton.getRight(), viewport.getWidth());
}

TEST_F (OnScreenPanelTest, ClearAllInARealMessageBox)
{
    Window window ({ 40, 40, 560, 420 });
    auto& panel = openPanel (window);
    int changes = 0;
    panel.onBindingsChanged = [&] { ++changes; };

    // "Cancel" first, then "Clear".
    for (const auto* answer : { "Cancel", "Clear" })
    {
        click (panel.getClearAllButton());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return messageBoxButton (answer) != nullptr; })) << answer;

        auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        EXPECT_EQ (box->getName(), "Clear all control bindings?");
        click (*messageBoxButton (answer));
        ASSERT_TRUE (runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        dispatchPendingMessages();

        EXPECT_EQ (registry.getMidiBindings().empty(), juce::String (answer) == "Clear") << answer;
        EXPECT_EQ (registry.getKeyBindings().empty(), juce::String (answer) == "Clear") << answer;
    }

    EXPECT_EQ (changes, 1);
}

TEST_F (OnScreenPanelTest, WithoutADocumentsFolderTheControlsFileChoosersStartAtHome)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the platform's own file dialog would open, out of the test's reach";

    Window window ({ 40, 40, 560, 420 });
    auto& panel = openPanel (window);
    const auto& homeFolder = home.getFolder();
    ASSERT_FALSE (homeFolder.getChildFile ("Documents").exists());

    struct Case { juce::Button& button; juce::File offered; };
    const Case cases[] = {
        { panel.getExportButton(), homeFolder.getChildFile ("whirligander-controls.json") },
        { panel.getImportButton(), homeFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button.getButtonText());
        click (c.button);
        ASSERT_TRUE (runMessageLoopUntil ([] { return OnScreen::findOpenFileBrowser() != nullptr; }));

        auto* browser = OnScreen::findOpenFileBrowser();
        EXPECT_EQ (browser->getRoot(), homeFolder);
        EXPECT_EQ (browser->getSelectedFile (0), c.offered);

        juce::Component::getCurrentlyModalComponent()->exitModalState (0);
        ASSERT_TRUE (runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }

    EXPECT_FALSE (homeFolder.getChildFile ("Documents").exists()) << "no folder is made for the user";
}

TEST_F (OnScreenPanelTest, CopyPathPutsTheLibraryFolderOnTheClipboard)
{
    Window window ({ 40, 40, 520, 600 });
    auto* sheet = new SettingsPanel ({}, false);
    window.addAndMakeVisible (sheet);
    sheet->getTabs().setCurrentTabIndex (1);

    juce::SystemClipboard::copyTextToClipboard ("something else");
    click (sheet->getCopyPathButton());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), getLoopLibraryFolder().getFullPathName());
}
