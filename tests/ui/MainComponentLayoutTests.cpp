/*
 * Tests the main window's layout, key handling and developer log view through MainWindowFixture,
 * which makes an engine with the given number of tracks and opens a window at a chosen size.
 * Layout cases store settings before open() so the first layout already uses them. They then
 * compare child bounds with figures built from the margins, gaps and the compact width limit of
 * 780. Key cases rebind actions in the window's control registry and read the engine's request
 * flags or the window's state after keyPressed returns.
 */
#include <gtest/gtest.h>
#include "services/DevLog.h"
#include "ui/MainWindowFixture.h"
#include "ui/TrackCardLayoutChecks.h"

#include <set>

namespace
{
    using Rect = juce::Rectangle<int>;
}

//==============================================================================
TEST (MainWindowLayout, CompactBelow780NormalFrom780)
{
    // Each case sits on one side of the 780 limit; the compact case expects a 40-pixel icon, an
    // empty stop label and logo variant 1.
    struct Case { int width; bool compact; int iconSize; const char* stopText; int logoVariant; };
    const Case cases[] = { { 779, true, 40, "", 1 }, { 780, false, 44, "Stop All", 0 } };

    for (const auto& c : cases)
    {
        // A fresh fixture for each width, so no state from the previous case feeds into this
        // layout.
        MainWindowFixture f (2);
        auto& window = f.open (c.width, 700);

        EXPECT_EQ (window.fullscreenButton.getWidth(), c.iconSize) << c.width;
        // Inset 8 when compact and 12 otherwise: at 779 the button is at x = 779 - 8 - 40 = 731, y
        // 8; at 780 it is at x = 780 - 12 - 44 = 724, y 12.
        EXPECT_EQ (window.fullscreenButton.getBounds(), Rect (c.width - (c.compact ? 8 : 12) - c.iconSize,
                                                              c.compact ? 8 : 12, c.iconSize, c.iconSize)) << c.width;
        EXPECT_EQ (window.stopAllButton.getButtonText(), juce::String (c.stopText)) << c.width;
        EXPECT_EQ (window.logo.getVariant(), c.logoVariant) << c.width;

        // One track per row when compact: the second card sits below the first.
        const auto first = window.trackControls[0]->getBounds();
        const auto second = window.trackControls[1]->getBounds();
        // The compact layout stacks cards, so equal x positions are expected exactly when compact.
        EXPECT_EQ (second.getX() == first.getX(), c.compact) << c.width;
    }
}

TEST (MainWindowLayout, FourTracksInRowsOfFourWithTheAddCardOpeningTheSecondRow)
{
    MainWindowFixture f (4);
    // Settings go in before open() so the first layout reads four to a row and 400-pixel rows.
    f.settings().setValue (SettingsKeys::tracksPerRow, 4);
    f.settings().setValue (SettingsKeys::rowHeight, 400);
    auto& window = f.open (1280, 1200);

    // Four tracks fill the first row and the add card takes a second: 400 + 8 + 400 = 808.
    EXPECT_EQ (window.tracksGrid.getHeight(), 808);

    for (int i = 0; i < 4; ++i)
    {
        // Each card sits 3 pixels inside its 400-pixel row, top and bottom: 400 - 6 = 394.
        EXPECT_EQ (window.trackControls[(size_t) i]->getY(), 3) << i;
        EXPECT_EQ (window.trackControls[(size_t) i]->getHeight(), 394) << i;
    }

    // The second row starts at 400 + 8 = 408, and the same 3-pixel inset puts the add card at y
    // 411.
    EXPECT_EQ (window.addTrackPanel.getPosition(), juce::Point<int> (0, 411));

    // The cells share the grid's width with gaps of 8.
    const auto cellWidth = (window.tracksGrid.getWidth() - 3 * 8) / 4;
    // The second column starts one cell and one gap from the left edge.
    EXPECT_EQ (window.trackControls[1]->getX(), cellWidth + 8);
    EXPECT_EQ (window.trackControls[3]->getWidth(), cellWidth);
}

TEST (MainWindowLayout, PadBlockFollowsTheFractionWithinItsLimits)
{
    struct Case { int orientation; float fraction; int windowHeight; int expectedPadSize; };

    // The split area of a 1280 x H window without the developer log is H minus the margins,
    // the header, the transport bar and their gaps: H - 24 - 72 - 64.
    const Case cases[] = {
        { 0, 0.4f, 760, 240 },      // 600 high
        { 0, 0.85f, 760, 468 },     // min (510, 600 - 132)
        { 2, 0.4f, 310, 80 },       // 150 high: the minimum wins over extent - 132
        { 1, 0.5f, 760, 628 },      // sideways: 1256 wide, half of it
    };

    for (const auto& c : cases)
    {
        MainWindowFixture f (2);
        // The pad grid has to be visible for the split area and the splitter to exist.
        f.settings().setValue (SettingsKeys::padGridVisible, true);
        f.settings().setValue (SettingsKeys::padSplitOrientation, c.orientation);
        f.settings().setValue (SettingsKeys::padSplitFraction, (double) c.fraction);
        auto& window = f.open (1280, c.windowHeight);

        // Orientations 1 and 3 split side by side, so sizes are read as widths; 0 and 2 stack, so
        // they are read as heights.
        const auto side = c.orientation == 1 || c.orientation == 3;
        const auto area = window.padSplitArea;
        EXPECT_EQ (side ? window.padGrid.getWidth() : window.padGrid.getHeight(), c.expectedPadSize) << c.orientation << " " << c.fraction;
        EXPECT_EQ (side ? window.padSplitter.getWidth() : window.padSplitter.getHeight(), 12);
        EXPECT_TRUE (window.padSplitter.isVisible());
        // A side-by-side split has a vertical splitter between the two parts.
        EXPECT_EQ (window.padSplitter.isVertical(), side);

        const auto tracks = window.tracksViewport.getBounds();
        // Tracks, the 12-pixel splitter and the pad grid fill the split axis: at 600 high with
        // 0.4, 348 + 12 + 240 = 600.
        EXPECT_EQ ((side ? tracks.getWidth() : tracks.getHeight()) + 12 + c.expectedPadSize,
                   side ? area.getWidth() : area.getHeight());
    }
}

TEST (MainWindowLayout, FullscreenLeavesOnlyTwoIconsOverTheTracksAndEscapeLeavesIt)
{
    MainWindowFixture f (2);
    // The default open size is taken as 1280 x 800 by the bounds expected below.
    auto& window = f.open();

    // Entering fullscreen also stores immersiveMode in the settings.
    window.setFullscreen (true);
    EXPECT_TRUE (f.settings().getBoolValue (SettingsKeys::immersiveMode));
    EXPECT_EQ (window.fullscreenButton.getTooltip(), "Exit fullscreen (Esc)");

    // Every header and transport control listed here has to be hidden while fullscreen.
    for (auto* hidden : std::initializer_list<juce::Component*> { &window.logo, &window.loopsButton, &window.padsToggleButton,
                                                                  &window.settingsButton, &window.stopAllButton, &window.playAllButton,
                                                                  &window.clearAllButton, &window.projectPanel, &window.projectLabel })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();

    EXPECT_TRUE (window.fullscreenButton.isVisible());
    EXPECT_TRUE (window.gridLayoutButton.isVisible());
    // The tracks take the whole window inside a 12-pixel margin: 1256 x 776.
    EXPECT_EQ (window.tracksViewport.getBounds(), Rect (12, 12, 1280 - 24, 800 - 24));

    // Escape is consumed while fullscreen; it leaves fullscreen, brings the header back and writes
    // a log line.
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (window.immersiveMode);
    EXPECT_TRUE (window.logo.isVisible());
    EXPECT_TRUE (getRecentLogText().contains ("Fullscreen off"));
}

TEST (MainWindowLayout, EveryGridSettingGivesUsableCardsAndFewerInARowOnlyWhereTheyWouldNotFit)
{
    // Thirteen tracks: with twelve to a row, a second row (and a scroll bar) in every window.
    MainWindowFixture f (13);
    // One window is reused for every combination, so each layout must come from the current
    // settings alone and not from the one before.
    auto& window = f.open();

    // Sizes fall on both sides of the 780 limit and run from small to very large windows.
    const juce::Point<int> windows[] = { { 640, 400 }, { 779, 400 }, { 780, 400 }, { 1280, 800 }, { 1920, 1080 },
                                         { 4096, 2400 } };
    const int rowHeights[] = { 230, 240, 280, 290, 300, 400, 600 };
    const int perRows[] = { 1, 2, 4, 5, 7, 12 };

    for (const auto size : windows)
    {
        for (const auto rowHeight : rowHeights)
        {
            for (const auto perRow : perRows)
            {
                window.setSize (size.x, size.y);
                // Synchronous notifications, so the slider listeners have laid out again before
                // the checks below.
                window.tracksPerRowSlider.setValue (perRow, juce::sendNotificationSync);
                window.rowHeightSlider.setValue (rowHeight, juce::sendNotificationSync);
                SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y) + ", rows of "
                              + juce::String (rowHeight) + ", " + juce::String (perRow) + " to a row");

                // Distinct x positions count how many columns the grid actually used.
                std::set<int> columns;

                for (auto& card : window.trackControls)
                {
                    columns.insert (card->getX());
                    // Whatever the window, a card is always its row height less the 6-pixel inset.
                    EXPECT_EQ (card->getHeight(), rowHeight - 6);
                    EXPECT_GE (card->getWidth(), TrackControlComponent::kMinimumWidth);

                    // Checks each card's inner layout with findFaults; any returned text is a
                    // fault, printed one per line.
                    const auto faults = TrackCardLayoutChecks::findFaults (*card);
                    EXPECT_TRUE (faults.isEmpty()) << "card " << card->getTitleText() << ", "
                                                   << card->getWidth() << " x " << card->getHeight() << ":\n"
                                                   << faults.joinIntoString ("\n");
                }

                // As many to a row as asked whenever that many fit even beside a scroll bar.
                const auto compact = size.x < 780;
                const auto asked = compact ? 1 : perRow;
                const auto gap = compact ? 6 : 8;
                // The narrowest the viewport can get is its width less a vertical scroll bar.
                const auto narrowest = window.tracksViewport.getWidth() - window.tracksViewport.getScrollBarThickness();
                const auto shown = (int) columns.size();

                // Never more columns than asked, and always one column in a compact window.
                EXPECT_LE (shown, asked);

                // Fewer columns are allowed only when the asked number would not fit: a narrowest
                // width of 1000 with 12 asked gives (1000 - 88) / 12 = 76, compared with the
                // minimum card width.
                if ((narrowest - gap * (asked - 1)) / asked >= TrackControlComponent::kMinimumWidth)
                {
                    EXPECT_EQ (shown, asked);
                }
            }
        }
    }
}

TEST (MainWindowLayout, EveryWindowSizeTheEditorAllowsGivesNoNegativeBounds)
{
    // Sizes include 300 x 200 and 0 x 0, where margins alone exceed the window, so the layout must
    // clamp rather than go negative.
    const juce::Point<int> sizes[] = { { 640, 400 }, { 4096, 2400 }, { 300, 200 }, { 0, 0 } };

    for (auto devLog : { false, true })
    {
        for (auto size : sizes)
        {
            MainWindowFixture f (3);
            f.settings().setValue (SettingsKeys::padGridVisible, true);
            auto& window = f.open (size.x, size.y);
            window.devLogButton.setToggleState (devLog, juce::sendNotificationSync);
            // Runs layout again with the log toggle already set, so both log states are checked at
            // every size.
            window.resized();

            for (auto* child : window.getChildren())
            {
                EXPECT_GE (child->getWidth(), 0) << size.x << "x" << size.y;
                EXPECT_GE (child->getHeight(), 0) << size.x << "x" << size.y;
            }

            // Cards are checked on their own because they sit inside the grid, not among the
            // window's own children.
            for (auto& card : window.trackControls)
                EXPECT_GE (card->getHeight(), 0);
        }
    }
}

TEST (MainWindowLayout, TheDeveloperLogTakesTheBottomOfTheWindowBelowTheTransportBar)
{
    MainWindowFixture f (2);
    auto& window = f.open (1280, 800);
    window.devLogButton.setToggleState (true, juce::sendNotificationSync);

    EXPECT_TRUE (window.devLogView.isVisible());
    // With the log shown, the tone button rises 220 above the bottom margin: y = 800 - 12 - 220 =
    // 568.
    EXPECT_EQ (window.toneButton.getBounds(), Rect (12, 800 - 12 - 220, 120, 36));
    EXPECT_EQ (window.devLogView.getBottom(), 800 - 12);
    // The transport row ends above the tone button, so the log does not overlap it.
    EXPECT_LT (window.stopAllButton.getBottom(), window.toneButton.getY());
}

//==============================================================================
TEST (MainWindowKeys, LettersFoldToUpperCaseAndModifiersMustMatch)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    // Bindings are edited through the window's own registry, which keyPressed consults.
    auto& keys = window.controlRegistry.getKeyBindings();

    // The defaults bind Q to pad 1; Shift+Q is bound to play all here.
    setKeyBinding (keys, "global.playAll", KeyTrigger { 'Q', juce::ModifierKeys::shiftModifier });

    // Lower-case q folds to Q and meets the default pad binding, so it is consumed, yet play all
    // stays off because its binding needs Shift.
    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('q', 0, 0)));
    EXPECT_FALSE (f.engine.playAllRequest.load());

    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('Q', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (f.engine.playAllRequest.load());

    // An unbound key returns false so the host can handle it.
    EXPECT_FALSE (window.keyPressed (juce::KeyPress ('j', 0, 0))) << "an unbound key goes on to the host";
}

TEST (MainWindowKeys, EscapeOutsideFullscreenAndControlSGoToTheBindingsFirst)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    auto& keys = window.controlRegistry.getKeyBindings();

    // Outside fullscreen and with nothing bound, Escape is not consumed.
    EXPECT_FALSE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    setKeyBinding (keys, "global.stopAll", KeyTrigger { juce::KeyPress::escapeKey, 0 });
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (f.engine.stopAllRequest.load());

    // A loop with a folder of its own saves without asking for a name.
    window.currentProjectFile = f.home.getFolder().getChildFile ("Loop/project.xml");
    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0))) << "Ctrl+S saves";
    // The save is waited for before the file is checked.
    window.waitForLoopSave();
    EXPECT_TRUE (window.currentProjectFile.existsAsFile());
    // Ctrl+Shift+S is not taken as Ctrl+S: modifiers must match exactly.
    EXPECT_FALSE (window.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));

    // Cleared so the next check sees only what the new Ctrl+S binding does.
    f.engine.stopAllRequest = false;
    setKeyBinding (keys, "global.stopAll", KeyTrigger { 'S', juce::ModifierKeys::ctrlModifier });
    EXPECT_TRUE (window.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (f.engine.stopAllRequest.load()) << "a binding on Ctrl+S wins over saving";
}

TEST (MainWindowKeys, F11TogglesFullscreenByDefault)
{
    MainWindowFixture f (1);
    auto& window = f.open();

    // F11 turns fullscreen on and a second press turns it off.
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));
    EXPECT_TRUE (window.immersiveMode);
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));
    EXPECT_FALSE (window.immersiveMode);
}

//==============================================================================
TEST (MainWindowLog, TheLogViewFollowsNewLinesOnlyWhileShown)
{
    MainWindowFixture f (1);
    auto& window = f.open();

    // While the view is hidden, new lines are not added to it.
    window.devLog ("a line while hidden");
    EXPECT_FALSE (window.devLogView.getText().contains ("a line while hidden"));

    window.devLogButton.setToggleState (true, juce::sendNotificationSync);
    window.devLog ("a line while shown");
    // Showing the view fills it with lines written earlier, and later lines are appended at the
    // end.
    EXPECT_TRUE (window.devLogView.getText().contains ("a line while hidden"));
    EXPECT_TRUE (window.devLogView.getText().endsWith ("a line while shown"));
}
