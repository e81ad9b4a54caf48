/*
 * Drives the pad grid, the add-track card and two call-out popups in real on-screen windows,
 * feeding pointer events through the window's peer so that JUCE does the routing, hit-testing and
 * hovering itself. Each test builds a Window and adds a newly allocated view, which the window
 * deletes with its children. Moves, presses and releases go through send and click from
 * OnScreen::Test, which advance a shared timestamp by 20 ms unless told otherwise. The popups are
 * launched asynchronously, so the tests pump the message loop until they show, and again until
 * their SafePointer turns null after they close.
 */
#include <gtest/gtest.h>

#include "support/MessageLoopPump.h"
#include "ui/OnScreenTest.h"
#include "ui/views/AddTrackPanel.h"
#include "ui/views/BarsPopupContent.h"
#include "ui/views/GridDensityPopupContent.h"
#include "ui/views/PadGridComponent.h"

#include <vector>

// The views in real windows on an X server of the test's own, with mouse and pen input
// delivered by JUCE's own event routing, and the popups inside real call-out boxes.

namespace
{
    using OnScreenTest = OnScreen::Test;
    using OnScreen::Source;
    using OnScreen::Window;
    using OnScreen::pressed;
    using OnScreen::released;
}

//==============================================================================
TEST_F (OnScreenTest, PadsHoverUnderTheMouseAndAPenStrikesWithItsPressure)
{
    // (JUCE on Linux has no touch input, so that a finger never hovers a pad is not shown here.)
    Window window ({ 20, 20, 320, 320 });
    auto* grid = new PadGridComponent();
    window.addAndMakeVisible (grid);
    grid->setBounds (window.getLocalBounds());

    // Every strike is recorded as a pad index and a velocity, so the order and values of the hits
    // can be checked after all the events.
    std::vector<std::pair<int, float>> hits;
    grid->onPadHit = [&] (int index, float velocity) { hits.push_back ({ index, velocity }); };

    auto& hoveredPad = *grid->getPad (5);
    // A move with no button down makes pad 5 the component under the mouse, which marks it
    // hovered; moving on to the grid's margin takes the hover away again.
    send (hoveredPad, { 20.0f, 20.0f }, Source::mouse, released);
    EXPECT_TRUE (hoveredPad.isHovered());
    send (*grid, { 4.0f, 4.0f }, Source::mouse, released);     // into the grid's margin
    EXPECT_FALSE (hoveredPad.isHovered());

    auto& clickedPad = *grid->getPad (10);
    // A plain mouse click carries the default pressure, and the test expects it to strike pad 10
    // at the fixed velocity 0.9.
    click (clickedPad, { 20.0f, 20.0f });
    auto& penPad = *grid->getPad (15);
    // The pen first hovers at zero pressure and only the press at 0.5 strikes, so pad 15 is
    // expected to get velocity and flash 0.6, while the hover adds no hit.
    send (penPad, { 20.0f, 20.0f }, Source::pen, released, 0.0f);      // hovering, then touching down
    send (penPad, { 20.0f, 20.0f }, Source::pen, pressed, 0.5f);
    send (penPad, { 20.0f, 20.0f }, Source::pen, released, 0.5f);

    // Exactly two hits: neither the hover moves nor the releases add any.
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_EQ (hits[0], (std::pair<int, float> (10, 0.9f)));
    EXPECT_EQ (hits[1].first, 15);
    EXPECT_FLOAT_EQ (hits[1].second, 0.6f);
    EXPECT_FLOAT_EQ (penPad.getFlash(), 0.6f);

    // A press in the gap between pads strikes nothing.
    click (*grid, { 84.0f, 40.0f });
    EXPECT_EQ (hits.size(), 2u);
}

// Each gesture below starts with a press at the card's centre; only a release at the press point
// with no movement in between counts, so the count reaches 2 and then stays there.
TEST_F (OnScreenTest, TheAddTrackCardAddsOnAClickOfAnyLengthButNotOnADragOrAReleaseOutside)
{
    Window window ({ 20, 20, 360, 420 });
    auto* card = new AddTrackPanel();
    window.addAndMakeVisible (card);
    card->setBounds (10, 10, 300, 394);

    int clicks = 0;
    card->onClick = [&] { ++clicks; };
    const juce::Point<float> centre { 150.0f, 150.0f };

    click (*card, centre);
    EXPECT_EQ (clicks, 1);

    send (*card, centre, Source::mouse, pressed);
    // The 800 ms step between press and release shows that even a long hold still counts as a
    // click.
    send (*card, centre, Source::mouse, released, 800);      // held for most of a second
    EXPECT_EQ (clicks, 2);

    send (*card, centre, Source::mouse, pressed);
    // Moving 20 px while held turns the gesture into a drag, so the release at the new point is
    // not a click.
    send (*card, { 170.0f, 150.0f }, Source::mouse, pressed);
    send (*card, { 170.0f, 150.0f }, Source::mouse, released);
    EXPECT_EQ (clicks, 2);

    send (*card, centre, Source::mouse, pressed);
    send (*card, { 150.0f, 200.0f }, Source::mouse, pressed);
    send (*card, centre, Source::mouse, released);           // dragged away and back
    EXPECT_EQ (clicks, 2);

    send (*card, centre, Source::mouse, pressed);
    // The card sits 10 px into the window, so x 330 in card coordinates is past its 300 px width,
    // yet still inside the 360 px window whose peer routes the event.
    send (*card, { 330.0f, 150.0f }, Source::mouse, pressed);
    send (*card, { 330.0f, 150.0f }, Source::mouse, released);  // released outside the card
    EXPECT_EQ (clicks, 2);

    // Hover follows the pointer with no button down: x 20 is inside the card and x 330 is past its
    // right edge.
    send (*card, { 20.0f, 20.0f }, Source::mouse, released);
    EXPECT_TRUE (card->isHovered());
    send (*card, { 330.0f, 20.0f }, Source::mouse, released);
    EXPECT_FALSE (card->isHovered());
}

//==============================================================================
TEST_F (OnScreenTest, TheBarsCallOutAppliesOnlyOnApplyAndAClickOutsideClosesItWithoutApplying)
{
    Window window ({ 20, 20, 500, 400 });
    auto* anchor = new juce::TextButton ("tag");
    window.addAndMakeVisible (anchor);
    anchor->setBounds (20, 20, 60, 30);

    std::vector<std::pair<double, int>> applied;
    // Each call builds a fresh popup and returns a SafePointer that turns null once the call-out
    // deletes its content. It waits for the popup to be showing because the launch completes on
    // the message loop.
    auto open = [&]
    {
        auto content = std::make_unique<BarsPopupContent> (2.0, 4, [&] (double bars, int beats)
                                                           { applied.push_back ({ bars, beats }); });
        juce::Component::SafePointer<BarsPopupContent> popup (content.get());
        juce::CallOutBox::launchAsynchronously (std::move (content), anchor->getScreenBounds(), nullptr);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return popup != nullptr && popup->isShowing(); }));
        return popup;
    };

    // "Apply" reports the values and leaves the call-out open; its owner closes it.
    auto popup = open();
    ASSERT_NE (popup, nullptr);
    // Moving the slider, even with a synchronous notification, applies nothing; only the Apply
    // button calls back, and the pair (3.5, 4) shows that the beats kept their starting 4.
    popup->getBarsSlider().setValue (3.5, juce::sendNotificationSync);
    EXPECT_TRUE (applied.empty());

    const auto apply = popup->getApplyButton().getLocalBounds().getCentre().toFloat();
    click (popup->getApplyButton(), apply);
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0], (std::pair<double, int> (3.5, 4)));

    // Fifty ms of message loop give a closing call-out time to go; it is still there afterwards,
    // so closing is left to the owner, here cancelAllModalComponents.
    runMessageLoopFor (50);
    EXPECT_NE (popup, nullptr);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return popup == nullptr; }));

    // A click on the window outside the call-out closes it and applies nothing.
    popup = open();
    ASSERT_NE (popup, nullptr);
    // The point (450, 350) is far from the anchor at the window's top left, so the click lands on
    // the window behind the call-out and dismisses it.
    click (window, { 450.0f, 350.0f });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return popup == nullptr; }));
    EXPECT_EQ (applied.size(), 1u);
}

TEST_F (OnScreenTest, TheGridDensityCallOutReportsEveryStepOfADragAtOnce)
{
    Window window ({ 20, 20, 500, 400 });
    auto* anchor = new juce::TextButton ("grid");
    window.addAndMakeVisible (anchor);
    anchor->setBounds (20, 20, 44, 44);

    std::vector<int> heights, perRows;
    // The test expects the row-height slider to report values from 230 to 600 in steps of 10, and
    // the per-row stepper to go from 4 to 5 on one press of "+".
    auto content = std::make_unique<GridDensityPopupContent> (400, 230, 600, 10, 4, 1, 12, true,
                                                              [&] (int v) { heights.push_back (v); },
                                                              [&] (int v) { perRows.push_back (v); });
    juce::Component::SafePointer<GridDensityPopupContent> popup (content.get());
    juce::CallOutBox::launchAsynchronously (std::move (content), anchor->getScreenBounds(), nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return popup != nullptr && popup->isShowing(); }));

    // Drag the row-height bar from its left end to its right end in steps.
    auto& slider = popup->getRowHeightSlider();
    // The track is the slider's bounds less the text box on the right, so the drag starts 1 px
    // inside the left end and moves right in 6 px steps up to the track's right edge.
    const auto track = slider.getLocalBounds().withTrimmedRight (slider.getTextBoxWidth()).toFloat();
    const auto y = track.getCentreY();

    send (slider, { track.getX() + 1.0f, y }, Source::mouse, released);
    send (slider, { track.getX() + 1.0f, y }, Source::mouse, pressed);

    for (auto x = track.getX() + 1.0f; x <= track.getRight(); x += 6.0f)
        send (slider, { x, y }, Source::mouse, pressed);

    send (slider, { track.getRight(), y }, Source::mouse, released);

    // More than ten reports means values arrived during the drag and not only at release; no
    // report repeats the one before it, so a step that keeps the same value sends nothing.
    ASSERT_GT (heights.size(), 10u);
    EXPECT_EQ (heights.front(), 230);
    EXPECT_EQ (heights.back(), 600);

    for (size_t i = 0; i < heights.size(); ++i)
    {
        EXPECT_EQ (heights[i] % 10, 0) << heights[i];
        EXPECT_TRUE (i == 0 || heights[i] != heights[i - 1]) << "one report per change";
    }

    // Dragging the row height must not reach the per-row callback.
    EXPECT_TRUE (perRows.empty());

    // The stepper's "+" button moves tracks per row by one.
    juce::Button* plus = nullptr;

    // The "+" button is found among the per-row slider's children by its text.
    for (auto* child : popup->getPerRowSlider().getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "+")
            plus = button;

    ASSERT_NE (plus, nullptr);
    click (*plus, plus->getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (perRows, (std::vector<int> { 5 }));

    // Cancelling the modal state closes the call-out, and the SafePointer going null shows that
    // its content was deleted.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return popup == nullptr; }));
}
