/*
 * Checks the add-track card by sending it mouse events built with UiTest helpers, straight to its
 * handlers, and by painting it. The fixture sets up a 300 x 394 panel and counts calls to onClick.
 * The tests cover which gestures count as one click, how hover changes the paint and the cursor,
 * where the card and its dashed outline are drawn, and the smallest size that paints anything.
 */
#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/views/AddTrackPanel.h"

#include <vector>

namespace
{
    class AddTrackPanelTest : public ::testing::Test
    {
    protected:
        AddTrackPanelTest()
        {
            panel.setSize (300, 394);
            panel.onClick = [this] { ++clicks; };
        }

        void press (juce::Point<float> at)
        {
            panel.mouseDown (UiTest::makeMouseEvent (panel, at));
        }

        // The event carries the position of the press and JUCE's dragged flag, so the release can
        // be judged against where the press began.
        void release (juce::Point<float> from, juce::Point<float> at, bool dragged)
        {
            panel.mouseUp (UiTest::makeEventAfterPress (panel, from, at, dragged));
        }

        AddTrackPanel panel;
        int clicks = 0;
    };
}

TEST_F (AddTrackPanelTest, OnlyAPlainClickInsideAddsATrackOnce)
{
    const juce::Point<float> centre { 150.0f, 150.0f }, corner { 0.0f, 0.0f };

    struct Case { const char* gesture; bool pressed; juce::Point<float> from; std::vector<juce::Point<float>> drags;
                  juce::Point<float> at; bool longPress; int clicks; };
    // The result depends on the distance from the press, not on the dragged flag. A jitter of 3 px
    // sent as drags, and a long press reported as dragged, both still click. A release 10 px away
    // with the flag off does not. Once a drag goes far away, coming back to the centre does not
    // restore the click. The edges 300 and 394 lie outside the card, and so does -0.5.
    const Case cases[] = {
        { "plain click",                   true,  centre, {},                     centre,             false, 1 },
        { "click at the top-left pixel",   true,  corner, {},                     corner,             false, 1 },
        { "jitter of 3 px",                true,  centre, { { 153.0f, 150.0f } }, { 152.0f, 150.0f }, false, 1 },
        { "slow click, held past 300 ms",  true,  centre, {},                     centre,             true,  1 },
        { "drag, released inside",         true,  centre, {},                     { 160.0f, 150.0f }, false, 0 },
        { "drag away and back",            true,  centre, { { 200.0f, 150.0f } }, centre,             false, 0 },
        { "released right of the card",    true,  { 298.0f, 150.0f }, {},         { 300.0f, 150.0f }, false, 0 },
        { "released below the card",       true,  { 150.0f, 392.0f }, {},         { 150.0f, 394.0f }, false, 0 },
        { "released above the card",       true,  { 150.0f, 1.0f }, {},           { 150.0f, -1.0f },  false, 0 },
        { "released left of the card",     true,  { 1.0f, 150.0f }, {},           { -0.5f, 150.0f },  false, 0 },
        { "release without a press",       false, centre, {},                     centre,             false, 0 },
    };

    for (const auto& c : cases)
    {
        // The count is reset for each gesture, because the same panel keeps the state left over
        // from earlier cases.
        clicks = 0;

        if (c.pressed)
            press (c.from);

        for (const auto& to : c.drags)
            panel.mouseDrag (UiTest::makeEventAfterPress (panel, c.from, to, true));

        // JUCE reports a long press as dragged although the mouse never moved.
        release (c.from, c.at, c.longPress);
        EXPECT_EQ (clicks, c.clicks) << c.gesture;

        // A press ends with its release: a second release alone adds nothing.
        release (c.from, c.from, false);
        EXPECT_EQ (clicks, c.clicks) << c.gesture;
    }

    // With onClick cleared, a plain click has to do nothing at all.
    panel.onClick = nullptr;
    press ({ 10.0f, 10.0f });
    release ({ 10.0f, 10.0f }, { 10.0f, 10.0f }, false);      // no callback: nothing happens
}

TEST_F (AddTrackPanelTest, HoverBrightensTheCardAndItsPlusSign)
{
    // The card starts at y 6 and is 360 high; 42 % of its height is 151.2, which truncates to 151,
    // so the plus sign is sampled at (150, 157).
    const auto centre = juce::Point<int> (150, 6 + (int) (0.42f * 360.0f));
    const auto idle = UiTest::paintComponent (panel);

    panel.mouseEnter (UiTest::makeMouseEvent (panel, { 10.0f, 10.0f }));
    EXPECT_TRUE (panel.isHovered());
    const auto hovered = UiTest::paintComponent (panel);

    EXPECT_TRUE (UiTest::isClose (idle.getPixelAt (centre.x, centre.y), juce::Colour (0xff6b7689), 2));
    EXPECT_TRUE (UiTest::isClose (hovered.getPixelAt (centre.x, centre.y), juce::Colour (0xffaab4c4), 2));
    // Hover also raises the opacity of the card's body, checked here at (100, 100).
    EXPECT_GT (hovered.getPixelAt (100, 100).getAlpha(), idle.getPixelAt (100, 100).getAlpha());

    panel.mouseExit (UiTest::makeMouseEvent (panel, { 400.0f, 10.0f }));
    EXPECT_FALSE (panel.isHovered());
    // After the mouse leaves, the pixel must match the idle paint exactly, so no hover tint is
    // left behind.
    EXPECT_EQ (UiTest::paintComponent (panel).getPixelAt (centre.x, centre.y), idle.getPixelAt (centre.x, centre.y));
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (AddTrackPanelTest, TheCardLiesInTheTrackCardsRectangleWithADashedOutline)
{
    for (const auto scale : UiTest::kScales)
    {
        const auto image = UiTest::paintComponent (panel, scale);
        // The ink bounds are mapped back to logical pixels. The outline is 1.5 px wide and centred
        // on the card edges at x 6 and 294 and at y 366, so the ink reaches 0.75 px past each
        // edge.
        const auto ink = UiTest::inkBounds (image).toFloat().transformedBy (juce::AffineTransform::scale (1.0f / scale));

        EXPECT_NEAR (ink.getX(), 6.0f - 0.75f, 1.0f) << scale;     // half the outline's width outside
        EXPECT_NEAR (ink.getRight(), 294.75f, 1.0f) << scale;
        EXPECT_NEAR (ink.getBottom(), 366.75f, 1.0f) << scale;
    }

    // Along the left edge the outline alternates between dashes and gaps.
    const auto image = UiTest::paintComponent (panel);
    int changes = 0;
    bool wasInk = false;

    // Rows 40 to 299 of column 6 are counted for changes between ink and no ink. More than 30
    // changes means more than 15 dashes in 260 px.
    for (int y = 40; y < 300; ++y)
    {
        const auto isInk = image.getPixelAt (6, y).getAlpha() > 0x80;
        changes += (isInk != wasInk) ? 1 : 0;
        wasInk = isInk;
    }

    EXPECT_GT (changes, 30);
}

TEST_F (AddTrackPanelTest, ACardTooSmallForItsRectanglePaintsNothing)
{
    // The card takes the width minus 12 px and the height minus 34 px (6 above, 28 below), so a
    // width of 12 or a height of 34 leaves it empty and one more pixel makes it paint.
    const struct { int width, height; bool paints; } cases[] = {
        { 12, 394, false }, { 13, 394, true }, { 300, 34, false }, { 300, 35, true },
    };

    for (const auto& c : cases)
    {
        panel.setSize (c.width, c.height);
        EXPECT_EQ (! UiTest::inkBounds (UiTest::paintComponent (panel)).isEmpty(), c.paints) << c.width << " x " << c.height;
    }
}
