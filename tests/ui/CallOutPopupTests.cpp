/*
 * Checks the two call-out popups: the grid-density popup, with a row-height bar and an optional
 * per-row stepper, and the bars popup, with bars and beats/bar sliders and an Apply button. Each
 * test builds a popup directly and then reads its children's bounds, values and slider settings.
 * Sliders are driven with synchronous notifications, so any callback has run before the next
 * check. The grid popup reports each settled movement at once through its two callbacks. The bars
 * popup reports only through onApply when its button is clicked, and that click comes through the
 * message queue, so the tests pump it.
 */
#include <gtest/gtest.h>

#include "support/MessageLoopPump.h"
#include "ui/UiTestHarness.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/views/BarsPopupContent.h"
#include "ui/views/GridDensityPopupContent.h"

#include <vector>

namespace
{
    // Pairs a child with the rectangle it must have; on a mismatch the child's name is printed, so
    // the failing row can be told apart.
    struct Bounds { const juce::Component* component; juce::Rectangle<int> expected; };

    void expectBounds (std::initializer_list<Bounds> cases)
    {
        for (const auto& c : cases)
            EXPECT_EQ (c.component->getBounds(), c.expected) << c.component->getName();
    }

    /** The label, slider and button children of a popup, in the order they were added. */
    template <typename Type>
    std::vector<Type*> childrenOfType (juce::Component& parent)
    {
        std::vector<Type*> found;

        // Only direct children are walked, so the label inside a slider's own text box is not
        // counted, only the popup's row labels.
        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<Type*> (child))
                found.push_back (typed);

        return found;
    }

    /** The grid popup as the main window opens it. */
    std::unique_ptr<GridDensityPopupContent> makeGridPopup (int rowHeight, int perRow, bool showPerRow,
                                                            std::vector<int>* heights = nullptr,
                                                            std::vector<int>* perRows = nullptr)
    {
        // The fixed arguments match what the later tests expect: row height from 230 to 600 in
        // steps of 10, and per row from 1 to 12. Each callback records into its vector only when
        // one was passed, so tests that don't watch values pass nothing.
        return std::make_unique<GridDensityPopupContent> (
            rowHeight, 230, 600, 10, perRow, 1, 12, showPerRow,
            [heights] (int v) { if (heights != nullptr) heights->push_back (v); },
            [perRows] (int v) { if (perRows != nullptr) perRows->push_back (v); });
    }
}

//==============================================================================
TEST (GridDensityPopup, LaysOutOneOrTwoRowsOfLabelAndSlider)
{
    auto popup = makeGridPopup (400, 4, true);
    // The expected height works out as two 32 px rows under a 12 px top margin, 12 px apart, with
    // 16 px below: 12 + 32 + 12 + 32 + 16 = 104.
    ASSERT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 300, 104));

    auto labels = childrenOfType<juce::Label> (*popup);
    ASSERT_EQ (labels.size(), 2u);
    EXPECT_EQ (labels[0]->getText(), "Row height");
    EXPECT_EQ (labels[1]->getText(), "Per row");

    // The label column is 90 px wide after a 12 px margin, and the slider takes the rest of the
    // width less the right margin: 300 − 12 − 90 − 12 = 186. The second row starts 44 px lower, at
    // 56.
    expectBounds ({ { labels[0], { 12, 12, 90, 32 } },
                    { &popup->getRowHeightSlider(), { 102, 12, 186, 32 } },
                    { labels[1], { 12, 56, 90, 32 } },
                    { &popup->getPerRowSlider(), { 102, 56, 186, 32 } } });

    // Without the per-row stepper the popup is one row pitch shorter: 104 − 44 = 60.
    auto narrow = makeGridPopup (400, 4, false);
    ASSERT_EQ (narrow->getBounds(), juce::Rectangle<int> (0, 0, 300, 60));
    EXPECT_FALSE (narrow->hasPerRowSlider());
    // The stepper still exists and its getter still returns it, but it is never added as a child,
    // so it has no parent.
    EXPECT_EQ (narrow->getPerRowSlider().getParentComponent(), nullptr);
    ASSERT_EQ (childrenOfType<juce::Label> (*narrow).size(), 1u);
    expectBounds ({ { childrenOfType<juce::Label> (*narrow)[0], { 12, 12, 90, 32 } },
                    { &narrow->getRowHeightSlider(), { 102, 12, 186, 32 } } });

    // Too small for its rows: sizes shrink to 0, never below.
    popup->setSize (20, 50);
    // At 20 px wide the content width 20 − 24 is negative and becomes 0. The 50 px height leaves
    // 50 − 24 = 26 px for rows, so the first row takes all 26 and the second, starting at 38, gets
    // 0.
    EXPECT_EQ (popup->getRowHeightSlider().getBounds(), juce::Rectangle<int> (12, 12, 0, 26));
    EXPECT_EQ (popup->getPerRowSlider().getBounds(), juce::Rectangle<int> (12, 38, 0, 0));
}

TEST (GridDensityPopup, StartsAtTheValuesClampedIntoTheirRanges)
{
    struct Case { int rowHeight, perRow; double shownHeight, shownPerRow; };
    // One case within range, one above both maxima and one below both minima; each shown value is
    // the argument clamped into 230–600 or 1–12.
    const Case cases[] = {
        { 400, 4, 400.0, 4.0 },
        { 900, 20, 600.0, 12.0 },
        { 100, 0, 230.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<int> heights, perRows;
        auto popup = makeGridPopup (c.rowHeight, c.perRow, true, &heights, &perRows);

        EXPECT_EQ (popup->getRowHeightSlider().getValue(), c.shownHeight) << c.rowHeight;
        EXPECT_EQ (popup->getPerRowSlider().getValue(), c.shownPerRow) << c.perRow;
        // Clamping on construction does not count as a change, so the callbacks stay silent.
        EXPECT_TRUE (heights.empty());      // opening reports nothing
        EXPECT_TRUE (perRows.empty());
    }
}

TEST (GridDensityPopup, EveryMovementIsReportedAtOnceAsAWholeNumber)
{
    std::vector<int> heights, perRows;
    auto popup = makeGridPopup (400, 4, true, &heights, &perRows);
    auto& rowHeight = popup->getRowHeightSlider();

    std::vector<int> expected;

    // The loop steps through all 38 values of the range; each differs from the value before it,
    // starting from 400, so each is reported once.
    for (int v = 230; v <= 600; v += 10)
    {
        rowHeight.setValue (v, juce::sendNotificationSync);
        expected.push_back (v);
    }

    EXPECT_EQ (heights, expected);

    // The loop left the value at 600, so 423, snapped to 420, is a change and is reported; 424 and
    // 420 then leave it at 420 and are not.
    heights.clear();
    rowHeight.setValue (423.0, juce::sendNotificationSync);     // snapped to the 10 px step
    rowHeight.setValue (424.0, juce::sendNotificationSync);     // snapped to the same value: no change
    rowHeight.setValue (420.0, juce::sendNotificationSync);
    EXPECT_EQ (heights, (std::vector<int> { 420 }));

    auto& perRow = popup->getPerRowSlider();
    perRow.setValue (5, juce::sendNotificationSync);
    perRow.setValue (12, juce::sendNotificationSync);
    perRow.setValue (13, juce::sendNotificationSync);           // beyond the range: clamped, no change
    EXPECT_EQ (perRows, (std::vector<int> { 5, 12 }));
    // The stepper has its own callback, so moving it adds nothing to the row-height record.
    EXPECT_EQ (heights.size(), 1u);

    // With its callbacks cleared, a movement is simply not reported.
    popup->onRowHeightChanged = nullptr;
    // With the callback null, the popup's listener skips the call instead of invoking an empty
    // function.
    rowHeight.setValue (300, juce::sendNotificationSync);
    EXPECT_EQ (heights.size(), 1u);
}

TEST (GridDensityPopup, SlidersAreAnEditableBarAndADraggableStepper)
{
    auto popup = makeGridPopup (400, 4, true);
    auto& rowHeight = popup->getRowHeightSlider();
    auto& perRow = popup->getPerRowSlider();

    EXPECT_EQ (rowHeight.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (rowHeight.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_TRUE (rowHeight.isTextBoxEditable());
    // The editable text box is 56 by 26 px to the right of the bar, and the 10 px interval is the
    // step that the snapping in the previous test relies on.
    EXPECT_EQ (rowHeight.getTextBoxWidth(), 56);
    EXPECT_EQ (rowHeight.getTextBoxHeight(), 26);
    EXPECT_EQ (rowHeight.getInterval(), 10.0);

    EXPECT_EQ (perRow.getSliderStyle(), juce::Slider::IncDecButtons);
    EXPECT_EQ (perRow.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_TRUE (perRow.isTextBoxEditable());
    EXPECT_EQ (perRow.getTextBoxHeight(), 26);
    // The stepper shows its value as a whole number with no decimal places.
    EXPECT_EQ (perRow.getTextFromValue (perRow.getValue()), "4");
}

//==============================================================================
TEST (BarsPopup, LaysOutTwoRowsAndAFullWidthApplyButton)
{
    BarsPopupContent popup (2.0, 4, nullptr);
    // Two 32 px rows at 12 and 50, then the 44 px button at 92 with a 12 px margin below: 92 + 44
    // + 12 = 148.
    ASSERT_EQ (popup.getBounds(), juce::Rectangle<int> (0, 0, 280, 148));

    auto labels = childrenOfType<juce::Label> (popup);
    ASSERT_EQ (labels.size(), 2u);
    EXPECT_EQ (labels[0]->getText(), "bars");
    EXPECT_EQ (labels[1]->getText(), "beats/bar");
    EXPECT_EQ (popup.getApplyButton().getButtonText(), "Apply");

    // Label column 80 px, slider 280 − 12 − 80 − 12 = 176 px; the button spans both columns at 280
    // − 24 = 256 px.
    expectBounds ({ { labels[0], { 12, 12, 80, 32 } },
                    { &popup.getBarsSlider(), { 92, 12, 176, 32 } },
                    { labels[1], { 12, 50, 80, 32 } },
                    { &popup.getBeatsSlider(), { 92, 50, 176, 32 } },
                    { &popup.getApplyButton(), { 12, 92, 256, 44 } } });

    // A taller popup keeps the button at the bottom, at most 44 px high.
    popup.setSize (280, 200);
    // The button keeps its 44 px and sits against the bottom margin: 200 − 12 − 44 = 144.
    EXPECT_EQ (popup.getApplyButton().getBounds(), juce::Rectangle<int> (12, 144, 256, 44));

    // A shorter one gives the button what is left below the rows.
    popup.setSize (280, 110);
    // 110 − 12 − 92 leaves 6 px for the button, less than its 44 px maximum.
    EXPECT_EQ (popup.getApplyButton().getBounds(), juce::Rectangle<int> (12, 92, 256, 6));
}

TEST (BarsPopup, OpensAtTheTracksBarsAndBeatsOrAtSensibleDefaults)
{
    struct Case { double bars; int beats; juce::String shownBars, shownBeats; };
    // Bars clamp into 0.5–64 and beats into 1–16. Bars of zero or below open at 1.0. Beats of 0
    // open at 4, while a negative count clamps up to 1. Bars show one decimal place and beats
    // none.
    const Case cases[] = {
        { 2.0, 4, "2.0", "4" },
        { 0.0, 0, "1.0", "4" },         // no tempo yet
        { -1.0, 3, "1.0", "3" },
        { 100.0, 20, "64.0", "16" },
        { 0.25, -3, "0.5", "1" },
        { 2.5, 7, "2.5", "7" },
    };

    for (const auto& c : cases)
    {
        BarsPopupContent popup (c.bars, c.beats, nullptr);
        auto& bars = popup.getBarsSlider();
        auto& beats = popup.getBeatsSlider();

        EXPECT_EQ (bars.getTextFromValue (bars.getValue()), c.shownBars) << c.bars;
        EXPECT_EQ (beats.getTextFromValue (beats.getValue()), c.shownBeats) << c.beats;
    }
}

TEST (BarsPopup, ReportsBarsAndBeatsOnlyWhenApplyIsPressed)
{
    std::vector<std::pair<double, int>> applied;
    BarsPopupContent popup (1.0, 4, [&] (double bars, int beats) { applied.push_back ({ bars, beats }); });

    auto& bars = popup.getBarsSlider();
    auto& beats = popup.getBeatsSlider();
    // Bars move in half bars from 0.5 to 64, which is why 2.3 becomes 2.5 below.
    EXPECT_EQ (bars.getInterval(), 0.5);
    EXPECT_EQ (bars.getMinimum(), 0.5);
    EXPECT_EQ (bars.getMaximum(), 64.0);

    bars.setValue (2.3, juce::sendNotificationSync);        // snapped to 2.5
    beats.setValue (3, juce::sendNotificationSync);
    // Moving the sliders never calls onApply by itself.
    EXPECT_TRUE (applied.empty());

    popup.getApplyButton().triggerClick();
    // triggerClick delivers the click through the message queue, so onApply runs only once pending
    // messages are dispatched.
    dispatchPendingMessages();
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0], (std::pair<double, int> (2.5, 3)));

    beats.setValue (17, juce::sendNotificationSync);        // clamped to 16
    popup.getApplyButton().triggerClick();
    dispatchPendingMessages();
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ (applied[1], (std::pair<double, int> (2.5, 16)));

    // Without a callback, "Apply" does nothing.
    popup.onApply = nullptr;
    popup.getApplyButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (applied.size(), 2u);
}
