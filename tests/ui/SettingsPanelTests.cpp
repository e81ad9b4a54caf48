/*
 * Tests for the settings sheet: which tabs it builds, where its title, tab bar and close button
 * sit at several sizes, where each page puts its controls, and how a page scrolls. Each test
 * borrows the fixture owner's controls through lend(); the sheet parents them onto its pages, and
 * they must come back unparented with their state and click callbacks intact. This includes the
 * case where a newer sheet takes them before an older one closes. Other tests cover the
 * About/licences swap, the callbacks the sheet raises (URL, feedback, close, reveal folder), the
 * loops page creating a missing library folder, and the background painted at every UI scale.
 */
#include <gtest/gtest.h>

#include "project/LoopLibrary.h"
#include "services/Version.h"
#include "support/MessageLoopPump.h"
#include "support/TemporaryHome.h"
#include "ui/LentControlStandIns.h"
#include "ui/UiTestHarness.h"
#include "ui/views/SettingsPanel.h"

#include <map>

namespace
{
    using R = juce::Rectangle<int>;

    // triggerClick() only posts the click, so pending messages are dispatched here to run onClick
    // before the caller checks its effect.
    void click (juce::Button& button)
    {
        // Without the dispatch that follows, the click count or callback would still be unchanged
        // when the next EXPECT runs.
        button.triggerClick();
        dispatchPendingMessages();
    }

    /** The main window's side of the loan, with every click counted, to show that the
        callbacks stay the owner's.
    */
    struct OwnersControls : LentControlStandIns
    {
        // Six buttons get a handler that counts clicks per button. Later tests click a lent button
        // and expect the count to rise, which shows the sheet never replaced the owner's onClick.
        OwnersControls()
        {
            // The explicit initializer_list type is needed because the buttons are of different
            // classes, so a braced list alone would not deduce one element type.
            for (auto* button : std::initializer_list<juce::Button*> { &devLogButton, &syncRecordToggle, &usageStatsToggle,
                                                                       &fpsToggle, &calibrateButton, &controlsButton })
                button->onClick = [this, button] { ++clicks[button]; };
        }

        // Keyed by button address; operator[] inserts 0 for a button never clicked, so counts can
        // be read before any click.
        std::map<juce::Button*, int> clicks;
    };

    /** True when the control lies on one of the sheet's pages (only the current page is a
        child of the tabs, so the others are not inside the sheet while they are hidden).
    */
    bool isOnAPage (SettingsPanel& sheet, juce::Component* control)
    {
        // The Audio page is a pointer that is null when the sheet was built without audio, hence
        // the null check; the other pages are references. Only the control's direct parent is
        // compared with the page's content component.
        for (auto* page : { sheet.getAudioPage(), &sheet.getLayoutPage(), &sheet.getLoopsPage(), &sheet.getControlsPage() })
            if (page != nullptr && control->getParentComponent() == &page->getContent())
                return true;

        // A control parented anywhere else, or not at all, counts as off the pages.
        return false;
    }

    // home is declared before owner, so the owner's controls are destroyed before the temporary
    // home goes away.
    class SettingsPanelTest : public ::testing::Test
    {
    protected:
        TemporaryHome home;
        OwnersControls owner;
    };
}

//==============================================================================
TEST_F (SettingsPanelTest, TheAudioTabComesFirstOnlyWhenAskedFor)
{
    // Builds one sheet without and one with the Audio page and checks the tab list for each.
    for (const auto withAudio : { false, true })
    {
        SettingsPanel sheet (owner.lend(), withAudio);
        auto& tabs = sheet.getTabs();

        // Order of the tabs when Audio is absent; Audio, when asked for, is inserted at index 0.
        juce::StringArray expected { "Layout", "Loops", "Controls", "Feedback", "About" };

        if (withAudio)
            expected.insert (0, "Audio");

        EXPECT_EQ (tabs.getTabNames(), expected);
        // The first tab is selected on opening, so the current content is Audio when present and
        // Layout otherwise.
        EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
        EXPECT_EQ (tabs.getCurrentContentComponent(),
                   withAudio ? (juce::Component*) sheet.getAudioPage() : (juce::Component*) &sheet.getLayoutPage());
        EXPECT_EQ (sheet.getAudioPage() != nullptr, withAudio);
        // Feedback and About stay the last two tabs whichever way the sheet was built.
        EXPECT_EQ (tabs.getTabContentComponent (tabs.getNumTabs() - 2), &sheet.getFeedbackPanel());
        EXPECT_EQ (tabs.getTabContentComponent (tabs.getNumTabs() - 1), &sheet.getAboutPage());

        // Without the Audio page its controls stay with their owner.
        for (auto* control : owner.audioControls())
            EXPECT_EQ (control->getParentComponent() != nullptr, withAudio);
    }
}

TEST_F (SettingsPanelTest, TheSheetsTitleTabsAndCloseButton)
{
    // A new sheet is 520 by 600 with its title hidden, before any setSize call.
    SettingsPanel sheet (owner.lend(), false);
    EXPECT_EQ (sheet.getBounds(), R (0, 0, 520, 600));
    EXPECT_FALSE (sheet.getTitleLabel().isVisible());

    // Worked numbers from the table: the close button keeps an 18 px right margin and a 10 px
    // bottom margin (520 − 18 − 110 = 392, 600 − 10 − 36 = 554). The tabs end 10 px above it
    // (544). A shown title takes y 10..42, pushing the tabs to 52 with 492 left. At 40 px the
    // button shrinks to 20 high and the tabs to 0; at 10 px both are 0 high.
    struct Case { const char* what; bool title; int height; R titleBounds, tabs, close; };
    const Case cases[] = {
        { "no title",    false, 600, {},                   { 0, 0, 520, 544 },  { 392, 554, 110, 36 } },
        { "with title",  true,  600, { 20, 10, 480, 32 },  { 0, 52, 520, 492 }, { 392, 554, 110, 36 } },
        { "40 px high",  false, 40,  {},                   { 0, 0, 520, 0 },    { 392, 10, 110, 20 } },
        { "10 px high",  false, 10,  {},                   { 0, 0, 520, 0 },    { 392, 10, 110, 0 } },
    };

    for (const auto& c : cases)
    {
        // Title and size change together each round, so the layout must follow both
        // setTitleVisible and setSize.
        sheet.setTitleVisible (c.title);
        sheet.setSize (520, c.height);

        EXPECT_EQ (sheet.getTitleLabel().isVisible(), c.title) << c.what;
        EXPECT_EQ (sheet.getTabs().getBounds(), c.tabs) << c.what;
        EXPECT_EQ (sheet.getCloseButton().getBounds(), c.close) << c.what;

        // A hidden title's bounds are not checked, as the table leaves them empty.
        if (c.title)
        {
            EXPECT_EQ (sheet.getTitleLabel().getBounds(), c.titleBounds) << c.what;
        }
    }

    EXPECT_EQ (sheet.getTitleLabel().getText(), "Settings");

    // Narrower than the margins: the button shrinks to nothing at the left edge.
    sheet.setSize (30, 600);
    // At 30 px wide the right margin would put the button's right edge at 12, left of the 18 px
    // left margin, so it collapses to zero width at x = 18.
    EXPECT_EQ (sheet.getCloseButton().getBounds(), R (18, 554, 0, 36));
}

TEST_F (SettingsPanelTest, EachPageLaysOutItsControls)
{
    // Built with audio so that all five pages exist and every lent control is laid out.
    SettingsPanel sheet (owner.lend(), true);

    struct Case { const char* what; juce::Component& component; R bounds; };
    const Case cases[] = {
        // Audio: labelled rows, the buffer row only 230 wide.
        { "driver label",   owner.driverLabel,        { 18, 18, 94, 34 } },
        { "driver box",     owner.driverBox,          { 122, 18, 380, 34 } },
        { "buffer label",   owner.bufferLabel,        { 18, 62, 94, 34 } },
        { "buffer box",     owner.bufferBox,          { 122, 62, 126, 34 } },
        { "output box",     owner.outputBox,          { 122, 106, 380, 34 } },
        { "input box",      owner.inputBox,           { 122, 150, 380, 34 } },
        { "calibrate",      owner.calibrateButton,    { 18, 194, 180, 34 } },
        { "hint",           owner.calibrateHintLabel, { 18, 234, 484, 26 } },
        { "status",         owner.statusLabel,        { 18, 270, 484, 22 } },
        { "latency",        owner.latencyLabel,       { 18, 292, 484, 22 } },
        // Layout.
        { "per row label",  owner.tracksPerRowLabel,  { 18, 18, 94, 34 } },
        { "per row",        owner.tracksPerRowSlider, { 122, 18, 380, 34 } },
        { "row height",     owner.rowHeightSlider,    { 122, 62, 380, 34 } },
        // Loops.
        { "library title",  sheet.getLibraryTitleLabel(), { 18, 18, 484, 24 } },
        { "library info",   sheet.getLibraryInfoLabel(),  { 18, 48, 484, 48 } },
        { "library path",   sheet.getLibraryPathLabel(),  { 18, 106, 484, 40 } },
        { "open",           sheet.getOpenLibraryButton(), { 18, 156, 170, 34 } },
        { "copy",           sheet.getCopyPathButton(),    { 198, 156, 120, 34 } },
        // Controls.
        { "controls",       owner.controlsButton,     { 18, 18, 220, 34 } },
        { "sync record",    owner.syncRecordToggle,   { 18, 64, 484, 34 } },
        { "usage stats",    owner.usageStatsToggle,   { 18, 106, 484, 34 } },
        { "fps",            owner.fpsToggle,          { 18, 148, 484, 34 } },
        { "dev log",        owner.devLogButton,       { 18, 190, 200, 34 } },
        // About: the card fills the page; the viewer and its button take their places hidden.
        { "about",          sheet.getAboutPanel(),        { 0, 0, 520, 512 } },
        { "back",           sheet.getBackToAboutButton(), { 8, 6, 150, 28 } },
        { "licences",       sheet.getLicencesView(),      { 0, 40, 520, 472 } },
        { "feedback",       sheet.getFeedbackPanel(),     { 0, 32, 520, 512 } },
    };

    // The Audio and Layout rows are 34 high at a 44 px pitch (18, 62, 106…). Labels are 94 wide at
    // x 18, boxes start at 122 (18 + 94 + 10), and full rows end 18 px from the edge (122 + 380 =
    // 502).
    for (const auto& c : cases)
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;

    // Every page sits below the 32 px tab bar and is as wide as the sheet.
    for (auto* page : std::initializer_list<juce::Component*> { sheet.getAudioPage(), &sheet.getLayoutPage(), &sheet.getLoopsPage(),
                                                                &sheet.getControlsPage(), &sheet.getAboutPage() })
        EXPECT_EQ (page->getBounds(), R (0, 32, 520, 512));
}

// ScrollPage is given a content height of 249 and checked at four view heights.
TEST_F (SettingsPanelTest, APageTallerThanItsViewScrollsAndLosesTheScrollBarsWidth)
{
    // 249 is the content height: a view shorter than that scrolls, one equal or taller does not.
    SettingsPanel::ScrollPage page (249);
    int layouts = 0;
    // Counts content layouts; each of the four setSize calls below changes the height, so four are
    // expected.
    page.onResized = [&] { ++layouts; };
    const auto bar = page.getViewport().getScrollBarThickness();

    struct Case { int height; int contentWidth; bool scrollBar; };
    // At 248 the content is one pixel too tall, so the vertical bar appears and the content
    // narrows by its thickness; at exactly 249 it fits with full width.
    const Case cases[] = { { 200, 300 - bar, true }, { 248, 300 - bar, true }, { 249, 300, false }, { 400, 300, false } };

    for (const auto& c : cases)
    {
        page.setSize (300, c.height);
        EXPECT_EQ (page.getViewport().getBounds(), R (0, 0, 300, c.height));
        EXPECT_EQ (page.getContent().getBounds(), R (0, 0, c.contentWidth, 249)) << c.height;
        EXPECT_EQ (page.getViewport().getVerticalScrollBar().isVisible(), c.scrollBar) << c.height;
        // Narrowing the content to make room for the vertical bar is what keeps a horizontal bar
        // from ever appearing.
        EXPECT_FALSE (page.getViewport().getHorizontalScrollBar().isVisible());
    }

    // One layout per size change; a second layout call per resize would raise this above 4.
    EXPECT_EQ (layouts, 4);

    page.setSize (300, 200);
    page.getViewport().setViewPosition (0, 1000);
    // The viewport clamps the requested position to content height minus view height: 249 − 200 =
    // 49.
    EXPECT_EQ (page.getViewport().getViewPositionY(), 49);

    // The controls page of a sheet squeezed to 300 px scrolls; its toggles lose the bar's width.
    OwnersControls controls;
    // A second set of controls keeps this sheet independent of the fixture's owner.
    SettingsPanel sheet (controls.lend(), false);
    sheet.setSize (520, 300);
    EXPECT_TRUE (sheet.getControlsPage().getViewport().getVerticalScrollBar().isVisible());
    // The toggle spans the page minus both 18 px margins and the scroll bar's thickness.
    EXPECT_EQ (controls.fpsToggle.getWidth(), 520 - bar - 36);
}

//==============================================================================
TEST_F (SettingsPanelTest, TheLentControlsGoBackToTheirOwnerAsTheyWereWhenTheSheetCloses)
{
    // The loan hands over 21 controls; the same pointers are reused for every opening below.
    const auto lent = owner.lend().getAll();
    ASSERT_EQ (lent.size(), 21);

    // Opening twice shows the controls can be lent again after being returned, with click counts
    // carrying over (1 then 2, then 3 then 4).
    for (int opening = 0; opening < 2; ++opening)
    {
        auto sheet = std::make_unique<SettingsPanel> (owner.lend(), true);

        // On their pages and shown there.
        for (auto* control : lent)
        {
            ASSERT_NE (control->getParentComponent(), nullptr);
            EXPECT_TRUE (control->isVisible());
            EXPECT_TRUE (isOnAPage (*sheet, control));
        }

        EXPECT_EQ (owner.syncRecordToggle.getParentComponent(), &sheet->getControlsPage().getContent());
        EXPECT_EQ (owner.rowHeightSlider.getParentComponent(), &sheet->getLayoutPage().getContent());
        EXPECT_EQ (owner.latencyLabel.getParentComponent(), &sheet->getAudioPage()->getContent());

        // They still work for their owner while lent.
        click (owner.controlsButton);
        // Clicking through the sheet still reaches the owner's counter.
        EXPECT_EQ (owner.clicks[&owner.controlsButton], opening * 2 + 1);

        // Destroying the sheet is what hands the controls back.
        sheet = nullptr;

        // Back without a parent, alive, with their state and callbacks.
        for (auto* control : lent)
            EXPECT_EQ (control->getParentComponent(), nullptr);

        // Text, selection, value, toggle and button text read back unchanged by the loan.
        EXPECT_EQ (owner.driverLabel.getText(), "Driver");
        EXPECT_EQ (owner.driverBox.getSelectedId(), 1);
        EXPECT_EQ (owner.tracksPerRowSlider.getValue(), 4.0);
        EXPECT_TRUE (owner.syncRecordToggle.getToggleState());
        EXPECT_EQ (owner.controlsButton.getButtonText(), "Controls (keys + MIDI)...");

        // After return the original onClick still fires.
        click (owner.controlsButton);
        EXPECT_EQ (owner.clicks[&owner.controlsButton], opening * 2 + 2);
    }
}

TEST_F (SettingsPanelTest, ASheetClosedAfterANewerOneOpenedLeavesTheControlsWithTheNewerOne)
{
    // The window closes its sheet later than it opens the next one when the two happen within
    // one event: for a moment both exist.
    auto older = std::make_unique<SettingsPanel> (owner.lend(), true);
    // The newer sheet takes the controls while the older one still holds them.
    auto newer = std::make_unique<SettingsPanel> (owner.lend(), true);
    // Destroying the older sheet must not unparent controls the newer one now holds.
    older = nullptr;

    for (auto* control : owner.lend().getAll())
        EXPECT_TRUE (isOnAPage (*newer, control));

    // Only the sheet holding the controls returns them on close.
    newer = nullptr;

    for (auto* control : owner.lend().getAll())
        EXPECT_EQ (control->getParentComponent(), nullptr);
}

// Checks that a lent control deleted while the sheet holds it does not break the sheet.
TEST_F (SettingsPanelTest, AControlDeletedWhileLentIsSimplyMissing)
{
    auto lent = owner.lend();
    auto extra = std::make_unique<juce::TextButton> ("extra");
    // The loan's controlsButton slot is pointed at a button owned by the test, so the test can
    // delete it while lent.
    lent.controlsButton = extra.get();

    SettingsPanel sheet (lent, false);
    EXPECT_EQ (extra->getParentComponent(), &sheet.getControlsPage().getContent());

    // Deleting the button removes it from its parent; the following layout must cope with the slot
    // now being gone.
    extra = nullptr;
    sheet.setSize (500, 500);
    // The other controls stay on the Controls page after the relayout.
    EXPECT_EQ (owner.fpsToggle.getParentComponent(), &sheet.getControlsPage().getContent());
}

//==============================================================================
TEST_F (SettingsPanelTest, TheLicencesReplaceTheAboutCardUntilBackToAbout)
{
    SettingsPanel sheet (owner.lend(), false);
    EXPECT_TRUE (sheet.getAboutPanel().isVisible());
    EXPECT_FALSE (sheet.getLicencesView().isVisible());
    EXPECT_FALSE (sheet.getBackToAboutButton().isVisible());

    // Opening the licences hides the About card and shows the viewer with its back button.
    click (sheet.getAboutPanel().getLicencesButton());
    EXPECT_FALSE (sheet.getAboutPanel().isVisible());
    EXPECT_TRUE (sheet.getLicencesView().isVisible());
    EXPECT_TRUE (sheet.getBackToAboutButton().isVisible());
    EXPECT_EQ (sheet.getBackToAboutButton().getButtonText(), "Back to About");

    // Going back restores the three visibilities as they were at the start.
    click (sheet.getBackToAboutButton());
    EXPECT_TRUE (sheet.getAboutPanel().isVisible());
    EXPECT_FALSE (sheet.getLicencesView().isVisible());
    EXPECT_FALSE (sheet.getBackToAboutButton().isVisible());
}

TEST_F (SettingsPanelTest, LinksFeedbackAndCloseReachTheOwner)
{
    SettingsPanel sheet (owner.lend(), false);

    juce::StringArray urls;
    sheet.onOpenUrl = [&] (const juce::String& url) { urls.add (url); };
    // The privacy button hands its URL to onOpenUrl instead of opening it.
    click (sheet.getAboutPanel().getPrivacyButton());
    EXPECT_EQ (urls, juce::StringArray { kPrivacyUrl });

    // What the feedback panel sends goes to onSendFeedback, and nowhere while that is empty.
    auto& feedback = sheet.getFeedbackPanel();
    // Leading and trailing spaces are set on purpose; the expected result shows the message and
    // email trimmed.
    feedback.getMessageEditor().setText ("  It crackles at 64 samples.  ", true);
    feedback.getReplyToggle().setToggleState (true, juce::sendNotificationSync);
    feedback.getEmailEditor().setText (" me@example.org", true);
    dispatchPendingMessages();
    // This first send happens while onSendFeedback is empty and must reach nowhere, so only one
    // entry is expected later.
    click (feedback.getSendButton());

    juce::StringArray sent;
    sheet.onSendFeedback = [&] (const juce::String& message, const juce::String& email, bool wantsReply)
    {
        sent.add (message + "|" + email + "|" + (wantsReply ? "reply" : "no reply"));
    };
    click (feedback.getSendButton());
    EXPECT_EQ (sent, juce::StringArray { "It crackles at 64 samples.|me@example.org|reply" });

    // The sheet passes the result on to its feedback panel's state and label.
    sheet.setFeedbackResult (FeedbackPanel::Failed, "Could not reach the server.");
    EXPECT_EQ (feedback.getState(), FeedbackPanel::Failed);
    EXPECT_EQ (feedback.getResultLabel().getText(), "Could not reach the server.");

    int closes = 0;
    // As with feedback, a close click before onClose is set is dropped, so closes ends at 1.
    click (sheet.getCloseButton());
    sheet.onClose = [&] { ++closes; };
    click (sheet.getCloseButton());
    EXPECT_EQ (closes, 1);
}

TEST_F (SettingsPanelTest, TheLoopsPageShowsTheLibraryAndOpensItEvenWhenItIsMissing)
{
    SettingsPanel sheet (owner.lend(), false);
    // The library folder lies inside the fixture's temporary home.
    const auto library = getLoopLibraryFolder();

    EXPECT_EQ (sheet.getLibraryTitleLabel().getText(), "Loop library");
    EXPECT_EQ (sheet.getLibraryPathLabel().getText(), library.getFullPathName());
    EXPECT_TRUE (library.getFullPathName().startsWith (home.getFolder().getFullPathName()));
    EXPECT_EQ (sheet.getLibraryPathLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x22000000));

    juce::Array<juce::File> revealed;
    sheet.revealFolder = [&] (const juce::File& folder) { revealed.add (folder); };

    // The folder does not exist yet; opening it must create it before revealFolder gets it.
    ASSERT_FALSE (library.exists());
    click (sheet.getOpenLibraryButton());
    EXPECT_TRUE (library.isDirectory());
    EXPECT_EQ (revealed, juce::Array<juce::File> { library });
}

TEST_F (SettingsPanelTest, TheSheetIsFilledWithItsBackgroundAtEveryScale)
{
    SettingsPanel sheet (owner.lend(), false);

    // Paints at every scale in UiTest::kScales and samples a point near the bottom-left corner and
    // one in the middle.
    for (const auto scale : UiTest::kScales)
    {
        const auto image = UiTest::paintComponent (sheet, scale);
        // Each channel may differ from the background colour by at most 1.
        EXPECT_TRUE (UiTest::isClose (UiTest::pixelAt (image, scale, 2, 590), juce::Colour (0xff181a20), 1)) << scale;
        EXPECT_TRUE (UiTest::isClose (UiTest::pixelAt (image, scale, 260, 300), juce::Colour (0xff181a20), 1)) << scale;
    }
}
