/*
 * Tests that the splitter bar reports drags in its parent's coordinates, and that it skips the
 * report when it has no parent or no callback. It also checks that switching orientation changes
 * both the resize cursor and where the painted grip appears.
 */
#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/style/SplitterBar.h"

TEST (SplitterBar, ReportsDragsInItsParentsCoordinates)
{
    juce::Component window, parent;
    SplitterBar bar;
    window.setBounds (0, 0, 800, 600);
    parent.setBounds (100, 50, 600, 500);
    bar.setBounds (20, 200, 300, 8);
    window.addAndMakeVisible (parent);
    parent.addAndMakeVisible (bar);

    std::vector<juce::Point<int>> reported;
    bar.onDrag = [&] (juce::Point<int> p) { reported.push_back (p); };

    // The bar sits at (20, 200) inside its parent, so (150, 4) is reported as (170, 204). The
    // parent's own offset in the window is not added.
    bar.mouseDrag (UiTest::makeMouseEvent (bar, { 150.0f, 4.0f }));
    // Adding the offset gives (-10, 260.5), and the expected result is 260.
    bar.mouseDrag (UiTest::makeMouseEvent (bar, { -30.0f, 60.5f }));

    const std::vector<juce::Point<int>> expected { { 170, 204 }, { -10, 260 } };
    EXPECT_EQ (reported, expected);
}

TEST (SplitterBar, IgnoresDragsWithoutAParentOrACallback)
{
    SplitterBar bar;
    bar.setBounds (0, 0, 300, 8);
    int calls = 0;
    bar.onDrag = [&] (juce::Point<int>) { ++calls; };

    bar.mouseDrag (UiTest::makeMouseEvent (bar, { 10.0f, 4.0f }));
    EXPECT_EQ (calls, 0);

    juce::Component parent;
    parent.addAndMakeVisible (bar);
    // With a parent but no callback, the drag must simply return; the test checks only that it
    // does.
    bar.onDrag = nullptr;
    bar.mouseDrag (UiTest::makeMouseEvent (bar, { 10.0f, 4.0f }));
}

TEST (SplitterBar, ItsCursorAndGripFollowItsDirection)
{
    SplitterBar bar;
    bar.setSize (100, 100);

    // Lying flat from the start, with the matching resize cursor.
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    struct Case { bool vertical; juce::Point<int> inGrip, outsideGrip; juce::MouseCursor::StandardCursorType cursor; };
    // The last case switches back to horizontal. The test point outside the grip sits 3 pixels off
    // the grip's centre line, and the corner at (5, 5) must stay transparent.
    const Case cases[] = {
        { false, { 66, 50 }, { 50, 53 }, juce::MouseCursor::UpDownResizeCursor },
        { true, { 50, 66 }, { 53, 50 }, juce::MouseCursor::LeftRightResizeCursor },
        { false, { 66, 50 }, { 50, 53 }, juce::MouseCursor::UpDownResizeCursor },
    };

    for (const auto& c : cases)
    {
        bar.setVertical (c.vertical);
        EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (c.cursor));

        const auto image = UiTest::paintComponent (bar);
        EXPECT_TRUE (UiTest::isClose (image.getPixelAt (c.inGrip.x, c.inGrip.y), juce::Colour (0xff32405c).withAlpha (0.55f), 1));
        EXPECT_EQ (image.getPixelAt (c.outsideGrip.x, c.outsideGrip.y).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
    }
}
