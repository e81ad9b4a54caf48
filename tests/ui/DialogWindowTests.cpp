/*
 * Checks how the editor's dialogs behave against a real main window on an X display. The Settings
 * sheet and the Controls window each open once as a modal desktop window under a scrim. Escape
 * forgets them at once, and they are deleted on the next message-loop pass; the scrim stays until
 * the open-dialog count is back to zero. Each test drives the window by calling its methods, then
 * pumps pending messages so posted deletions and callbacks run before checking. Other tests cover
 * the sheet's sizes, borrowed controls, saving control bindings, the confirmation and usage-stats
 * questions, and feedback sent to a local HTTP server.
 */
#include <gtest/gtest.h>
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "services/LoopbackHttpServer.h"
#include "services/StrictJsonReader.h"
#include "support/LoopFixtures.h"
#include "support/MessageLoopPump.h"
#include "ui/MainWindowFixture.h"
#include "ui/XvfbDisplay.h"
#include "ui/views/MidiMappingsPanel.h"
#include "ui/views/SettingsPanel.h"

namespace
{
    using WindowPointer = juce::Component::SafePointer<juce::DialogWindow>;

    /** Dialogs are windows: they need the display of the test's own. */
    class DialogTest : public ::testing::Test
    {
    protected:
        // Runs before every test body, so no test touches a window when the shared X display is
        // not running; the skip message carries the display's own problem text.
        void SetUp() override
        {
            if (! XvfbDisplay::getShared().isRunning())
                GTEST_SKIP() << "No X display for dialogs: " << XvfbDisplay::getShared().getProblem();
        }

        /** A main window of the given size; a stand-alone one unless told otherwise. */
        MainComponent& open (int width = 1280, int height = 800, bool plugin = false)
        {
            // The two flags are always set as opposites before the fixture builds the window: the
            // stand-alone flavour controls the audio device and the plug-in flavour does not.
            f.backend.plugin = plugin;
            f.backend.controlsDevice = ! plugin;
            return f.open (width, height);
        }

        // Dereferences the fixture's window without a check, so it is only usable between open()
        // and the point where a test sets f.window to nullptr.
        MainComponent& w()  { return *f.window; }

        SettingsPanel* sheet()
        {
            // Null when the Settings window is not open; otherwise its content cast to the sheet
            // type, which is also null if the content is some other component.
            return w().settingsWindow != nullptr ? dynamic_cast<SettingsPanel*> (w().settingsWindow->getContentComponent())
                                                 : nullptr;
        }

        MidiMappingsPanel* controlsPanel()
        {
            // The same pattern for the Controls window and its mappings panel.
            return w().controlsWindow != nullptr ? dynamic_cast<MidiMappingsPanel*> (w().controlsWindow->getContentComponent())
                                                 : nullptr;
        }

        /** Presses Escape in the window, as the user does. */
        static void pressEscape (juce::DialogWindow& window)
        {
            // Calls the window's key handler directly rather than posting a key event, so the
            // close request happens within this call; the cast reaches keyPressed through the
            // Component base.
            static_cast<juce::Component&> (window).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        }

        // Counts log lines that end with two spaces and then the given text, so a message matches
        // whatever prefix the log puts before it; tests compare counts before and after an action,
        // so earlier lines don't matter.
        int countLines (const juce::String& line) const
        {
            int n = 0;

            for (const auto& logged : juce::StringArray::fromLines (getRecentLogText()))
                n += logged.endsWith ("  " + line) ? 1 : 0;

            return n;
        }

        // Holds the main window, the backend options, the engine and the settings the tests
        // inspect; each test gets its own.
        MainWindowFixture f;
    };

    // Collects the texts of the box's TextButton children in child order, which the tests compare
    // against the expected button order.
    juce::StringArray buttonTextsOf (const juce::AlertWindow& box)
    {
        juce::StringArray texts;

        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                texts.add (button->getButtonText());

        return texts;
    }
}

//==============================================================================
TEST_F (DialogTest, EachWindowOpensOnceOverTheScrimAndEscapeClosesAndDeletesIt)
{
    open();

    // Runs the same checks for the Controls window first, then for Settings.
    for (const bool settings : { false, true })
    {
        auto openIt = [&] { settings ? w().openSettings() : w().openControlsWindow(); };
        // A reference to the main window's own pointer member, so the later checks see it being
        // cleared.
        auto& member = settings ? w().settingsWindow : w().controlsWindow;

        openIt();
        // A separate SafePointer follows the component itself: it stays non-null after the main
        // window forgets its member, and becomes null only once the dialog is really deleted.
        const WindowPointer window (member);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_TRUE (window->isCurrentlyModal (false));
        EXPECT_EQ (window->getName(), settings ? "Settings" : "Controls");
        // Only the Settings sheet is resizable; both use the native title bar and the same
        // background colour.
        EXPECT_EQ (window->isResizable(), settings);
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff181a20));

        // A second request brings the same window to the front.
        openIt();
        // A second open must neither create another window nor raise openDialogCount past 1.
        EXPECT_EQ (member.getComponent(), window.getComponent());
        EXPECT_EQ (w().openDialogCount, 1);
        EXPECT_TRUE (w().modalScrim.isVisible());
        EXPECT_EQ (w().modalScrim.getBounds(), w().getLocalBounds());
        // The last child is painted on top, so the scrim sits over every other child of the main
        // window.
        EXPECT_EQ (w().getChildren().getLast(), &w().modalScrim) << "the scrim lies over everything";

        // Escape clears the member at once but posts the deletion, so the count stays 1 until
        // dispatchPendingMessages deletes the window; then it drops to 0 and the scrim hides.
        pressEscape (*window);
        EXPECT_EQ (member.getComponent(), nullptr) << "closing forgets the window at once";
        EXPECT_NE (window, nullptr) << "and deletes it later";
        EXPECT_EQ (w().openDialogCount, 1);

        dispatchPendingMessages();
        EXPECT_EQ (window, nullptr);
        EXPECT_EQ (w().openDialogCount, 0);
        EXPECT_FALSE (w().modalScrim.isVisible());
    }
}

TEST_F (DialogTest, TheScrimStaysUpUntilTheLastDialogHasGone)
{
    open();
    w().openSettings();
    w().openControlsWindow();
    EXPECT_EQ (w().openDialogCount, 2);

    // Close buttons are pressed by calling onClick directly; closing Controls first leaves
    // Settings open, the count at 1 and the scrim still shown.
    controlsPanel()->getCloseButton().onClick();
    dispatchPendingMessages();
    EXPECT_EQ (w().controlsWindow.getComponent(), nullptr);
    EXPECT_EQ (w().openDialogCount, 1);
    EXPECT_TRUE (w().modalScrim.isVisible());

    sheet()->getCloseButton().onClick();
    dispatchPendingMessages();
    EXPECT_EQ (w().settingsWindow.getComponent(), nullptr);
    EXPECT_EQ (w().openDialogCount, 0);
    EXPECT_FALSE (w().modalScrim.isVisible());

    // Opening again while the last one is still closing counts both for a moment.
    w().openControlsWindow();
    // Escape clears controlsWindow right away, so the next call builds a new window while the old
    // one still waits for its posted deletion.
    pressEscape (*w().controlsWindow);
    w().openControlsWindow();
    EXPECT_EQ (w().openDialogCount, 2);
    // The posted deletion takes only the old window's count; the new window keeps the count at 1
    // and the scrim visible.
    dispatchPendingMessages();
    EXPECT_EQ (w().openDialogCount, 1);
    EXPECT_TRUE (w().modalScrim.isVisible());
}

TEST_F (DialogTest, TheSettingsSheetFitsInsideANarrowWindow)
{
    struct Case { int width, height, expectedWidth, expectedHeight; };

    // Each case pairs a main-window size with the sheet size expected for it: 520 x 600 at full
    // size, down to 280 x 420 for a 300-pixel-wide window and 476 x 360 for a 300-pixel-high one.
    for (const auto c : { Case { 1280, 800, 520, 600 }, Case { 780, 500, 520, 600 }, Case { 700, 500, 520, 420 },
                          Case { 300, 500, 280, 420 }, Case { 500, 300, 476, 360 } })
    {
        open (c.width, c.height);
        w().openSettings();
        ASSERT_NE (sheet(), nullptr);
        EXPECT_EQ (sheet()->getWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ (sheet()->getHeight(), c.expectedHeight) << c.width << " x " << c.height;
        // Deleting the window and pumping messages between cases lets its dialogs and posted
        // deletions finish before open() builds the next window at another size.
        f.window = nullptr;
        dispatchPendingMessages();
    }
}

TEST_F (DialogTest, TheSheetBorrowsTheControlsAndGivesThemBack)
{
    open();
    // Fills the audio selectors before the sheet borrows them; the buffer box is expected to keep
    // its 6 items after being returned.
    w().refreshAudioSettingsSelectors();
    w().openSettings();
    ASSERT_NE (sheet(), nullptr);
    ASSERT_NE (sheet()->getAudioPage(), nullptr) << "the stand-alone sheet has an Audio page";
    // The sheet reparents the main window's own controls into its pages, including a page that is
    // not displayed yet.
    EXPECT_TRUE (sheet()->isParentOf (&w().driverBox));
    EXPECT_TRUE (sheet()->getControlsPage().isParentOf (&w().controlsButton)) << "on a page not shown yet";

    // The controls keep their behaviour: the lent controls button opens the Controls window.
    w().controlsButton.onClick();
    EXPECT_NE (w().controlsWindow.getComponent(), nullptr);

    pressEscape (*w().controlsWindow);
    pressEscape (*w().settingsWindow);
    dispatchPendingMessages();

    // Once both dialogs are deleted, each lent control still exists and has no parent, so it was
    // detached from the sheet and not deleted with it.
    for (auto* control : std::initializer_list<juce::Component*> { &w().driverBox, &w().bufferBox, &w().controlsButton,
                                                                    &w().tracksPerRowSlider, &w().statusLabel })
        EXPECT_EQ (control->getParentComponent(), nullptr) << control->getName();

    EXPECT_EQ (w().bufferBox.getNumItems(), 6);
}

TEST_F (DialogTest, ThePlugInsSheetHasNoAudioPage)
{
    // A plug-in window's sheet has no Audio page, and the driver box is never reparented.
    open (1280, 800, true);
    w().openSettings();
    ASSERT_NE (sheet(), nullptr);
    EXPECT_EQ (sheet()->getAudioPage(), nullptr);
    EXPECT_EQ (w().driverBox.getParentComponent(), nullptr);
}

TEST_F (DialogTest, EveryBindingChangeInTheControlsWindowSavesBothMapsOnce)
{
    open();
    w().openControlsWindow();
    auto* panel = controlsPanel();
    ASSERT_NE (panel, nullptr);
    // Precondition: the stored keyboard map has a binding for global.playAll.
    ASSERT_TRUE (f.settings().getValue (SettingsKeys::keyboardMappings).contains ("global.playAll"));
    // With the MIDI map key removed, its reappearance shows that clearing a keyboard binding also
    // writes the MIDI map.
    f.settings().removeValue (SettingsKeys::midiMappings);
    const auto before = countLines ("Controls updated");

    // One change must update the stored keyboard map and the registry, write the MIDI map, and log
    // "Controls updated" exactly once.
    panel->clearRowBindings ("global.playAll");

    EXPECT_FALSE (f.settings().getValue (SettingsKeys::keyboardMappings).contains ("global.playAll"));
    EXPECT_TRUE (f.settings().containsKey (SettingsKeys::midiMappings));
    EXPECT_EQ (w().controlRegistry.getKeyBindings().count ("global.playAll"), 0u);
    EXPECT_EQ (countLines ("Controls updated"), before + 1);

    // Saved at once: the file on disk has it too.
    juce::PropertiesFile::Options options;
    // A second PropertiesFile over the same file, read as XML, sees only what has reached the
    // disk.
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile onDisk (f.settings().getFile(), options);
    EXPECT_FALSE (onDisk.getValue (SettingsKeys::keyboardMappings).contains ("global.playAll"));
}

TEST_F (DialogTest, AChangedDeviceListOpensTheSettingsByItself)
{
    // The backend reports one output, "Speakers", while the stored last-seen list names a
    // different card, so the two lists differ.
    f.backend.outputs = { "Speakers" };
    open();
    f.settings().setValue (SettingsKeys::lastSeenDeviceList, "audioOut:Old Card;audioIn:;midiIn:;midiOut:");

    // The check defers opening: no Settings window until messages are dispatched, and then it
    // opens under the scrim with a count of 1.
    w().checkDeviceListChanged();
    EXPECT_EQ (w().settingsWindow.getComponent(), nullptr);

    dispatchPendingMessages();
    EXPECT_NE (w().settingsWindow.getComponent(), nullptr);
    EXPECT_EQ (w().openDialogCount, 1);
    EXPECT_TRUE (w().modalScrim.isVisible());
}

TEST_F (DialogTest, TheMainWindowMayGoWhileItsDialogsAreOpen)
{
    open();
    w().openSettings();
    w().openControlsWindow();
    const WindowPointer settings (w().settingsWindow), controls (w().controlsWindow);
    pressEscape (*w().controlsWindow);   // one closing, its deletion posted

    // Both go with the window: the closing one's panel uses the window's control registry.
    f.window = nullptr;
    // Deleting the main window takes both dialogs with it at once, including the one whose
    // deletion was already posted; pumping messages afterwards must leave no modal component.
    EXPECT_EQ (settings, nullptr);
    EXPECT_EQ (controls, nullptr);
    dispatchPendingMessages();
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
}

//==============================================================================
TEST_F (DialogTest, ConfirmingAsksOnlyWhileThereIsSomethingToLose)
{
    open();
    int runs = 0;

    // With nothing unsaved and no recorded loop, the action runs at once within the call.
    w().confirmAction ("Open loop", "Replace the loop?", [&runs] { ++runs; });
    EXPECT_EQ (runs, 1) << "nothing unsaved and nothing recorded: no question";

    // Recorded loops are asked about even with nothing marked, as in a reopened editor.
    LoopFixtures::giveLoop (f.engine, 0, 4800, 1);
    // A recorded loop alone makes confirmAction ask, although projectDirty is still false.
    ASSERT_FALSE (w().projectDirty);
    w().confirmAction ("Open loop", "Replace the loop?", [&runs] { ++runs; });
    // The box is shown asynchronously, so messages are pumped before looking for the modal
    // component.
    dispatchPendingMessages();
    auto* recordedBox = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (recordedBox, nullptr);
    // Answer 0 is Cancel: the action does not run and runs stays at 1.
    recordedBox->exitModalState (0);
    dispatchPendingMessages();
    EXPECT_EQ (runs, 1);

    w().markDirty();

    // Answer 0 is Cancel and 1 is Continue, so runs grows by the answer: 1 after the first pass, 2
    // after the second.
    for (const int answer : { 0, 1 })
    {
        w().confirmAction ("Open loop", "Replace the loop?", [&runs] { ++runs; });
        dispatchPendingMessages();
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Open loop");
        EXPECT_EQ (buttonTextsOf (*box), juce::StringArray ({ "Continue", "Cancel" }));

        box->exitModalState (answer);
        dispatchPendingMessages();
        EXPECT_EQ (runs, 1 + answer);
    }

    // A main window deleted while the box is up runs nothing when it is answered.
    w().confirmAction ("Open loop", "Replace the loop?", [&runs] { ++runs; });
    dispatchPendingMessages();
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    // Deleting the main window before answering Continue leaves runs at 2.
    f.window = nullptr;
    box->exitModalState (1);
    dispatchPendingMessages();
    EXPECT_EQ (runs, 2);
}

//==============================================================================
TEST_F (DialogTest, FeedbackIsSentFromTheSheetAndItsResultShownThere)
{
    // The local server answers 201 with a small JSON body; a new FeedbackClient pointed at it
    // replaces the window's own.
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setAnswer (201, "{\"id\": 3}");

    open();
    w().feedbackClient = std::make_unique<FeedbackClient> (server.getBaseUrl());
    w().openSettings();
    ASSERT_NE (sheet(), nullptr);
    auto& feedback = sheet()->getFeedbackPanel();

    // The state turns to Sending within the call; the result arrives later through the message
    // loop, which is pumped until the state changes or the 10000 limit passes.
    sheet()->onSendFeedback ("The loop drifts.", "me@example.org", true);
    EXPECT_EQ (feedback.getState(), FeedbackPanel::Sending);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return feedback.getState() != FeedbackPanel::Sending; }, 10000));
    EXPECT_EQ (feedback.getState(), FeedbackPanel::Sent);
    EXPECT_EQ (feedback.getResultText(), FeedbackClient::kSentText);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    // The strict reader flattens the body into "path (type) = value" lines, which are checked for
    // the message, the email and the platform.
    const auto json = StrictJsonReader::read (requests[0].body);
    ASSERT_TRUE (json.ok) << json.error;
    EXPECT_TRUE (json.values.contains ("message (string) = The loop drifts."));
    EXPECT_TRUE (json.values.contains ("email (string) = me@example.org"));
    EXPECT_TRUE (json.values.contains ("context/platform (string) = linux")) << "the platform the application really runs on";

    // A failure is shown with the client's text.
    server.setMode (LoopbackHttpServer::Mode::resetConnection);
    // With the server resetting connections, the send fails and the panel shows Failed with the
    // client's unreachable text.
    sheet()->onSendFeedback ("Again.", {}, false);
    EXPECT_EQ (feedback.getState(), FeedbackPanel::Sending);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return feedback.getState() != FeedbackPanel::Sending; }, 10000));
    EXPECT_EQ (feedback.getState(), FeedbackPanel::Failed);
    EXPECT_EQ (feedback.getResultText(), FeedbackClient::kUnreachableText);
}

TEST_F (DialogTest, AnAnswerForAClosedSheetIsDropped)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setAnswer (200, "{}");

    open();
    w().feedbackClient = std::make_unique<FeedbackClient> (server.getBaseUrl());
    w().openSettings();
    // The request is sent, then the sheet is closed and deleted before any answer is handled.
    sheet()->onSendFeedback ("Sent, then closed.", {}, false);

    pressEscape (*w().settingsWindow);
    dispatchPendingMessages();
    ASSERT_EQ (w().settingsWindow.getComponent(), nullptr);

    // Waits until the server has the request, then pumps messages for 300 so the answer can reach
    // the message thread.
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    runMessageLoopFor (300);

    // The reopened sheet is a new one and stays Idle: the answer reached neither sheet.
    w().openSettings();
    EXPECT_EQ (sheet()->getFeedbackPanel().getState(), FeedbackPanel::Idle) << "the answer went nowhere";
}

//==============================================================================
TEST_F (DialogTest, TheUsageStatsQuestionHasItsTextsAndItsAnswerActsOnlyWhileTheWindowLives)
{
    open();
    // The options are built by the window, checked here for icon, title, message, buttons and the
    // main window as associated component.
    const auto options = w().makeUsageStatsConsentOptions();
    EXPECT_EQ (options.getIconType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (options.getTitle(), "Help improve Whirligander?");
    EXPECT_EQ (options.getMessage(),
               "Send anonymous usage stats: which features get used, plus your platform and app version. No account, "
               "no audio, nothing that identifies you, and it works offline either way.\n\n"
               "It stays off unless you say yes, and you can change your mind any time in Settings.");
    ASSERT_EQ (options.getNumButtons(), 2);
    EXPECT_EQ (options.getButtonText (1), "No thanks");
    EXPECT_EQ (options.getAssociatedComponent(), &w());

    const auto askAndAnswer = [this, &options] (int answer, bool closeWindowFirst)
    {
        // Each call shows a new box with fresh options and the current window's handler; capturing
        // this means w() is whatever window the fixture holds at that moment.
        juce::AlertWindow::showAsync (w().makeUsageStatsConsentOptions(), w().makeUsageStatsConsentHandler());
        dispatchPendingMessages();
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (buttonTextsOf (*box), juce::StringArray (options.getButtonText (0), "No thanks"));

        if (closeWindowFirst)
            f.window = nullptr;

        // Result 1 is the first button, the yes answer, and 0 is "No thanks".
        box->exitModalState (answer);
        dispatchPendingMessages();
    };

    // "Yes" to a question whose window has gone changes nothing (and sends nothing).
    auto& settings = f.settings();
    // With the window gone, a yes records no choice, leaves stats disabled and creates no install
    // id.
    askAndAnswer (1, true);
    EXPECT_FALSE (settings.containsKey (SettingsKeys::analyticsConsentChosen));
    EXPECT_FALSE (settings.getBoolValue (SettingsKeys::analyticsEnabled, false));
    EXPECT_FALSE (settings.containsKey (SettingsKeys::analyticsInstallId));

    // "No thanks" while it is there is remembered and turns the settings toggle off.
    open();
    // The toggle is switched on first, so the test sees "No thanks" turn it off; settings still
    // refers to the fixture's store, shared by the new window.
    w().usageStatsToggle.setToggleState (true, juce::dontSendNotification);
    askAndAnswer (0, false);
    EXPECT_TRUE (settings.getBoolValue (SettingsKeys::analyticsConsentChosen, false));
    EXPECT_FALSE (settings.getBoolValue (SettingsKeys::analyticsEnabled, true));
    EXPECT_FALSE (w().usageStatsToggle.getToggleState());
}
