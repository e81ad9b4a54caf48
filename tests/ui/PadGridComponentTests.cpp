/*
 * Checks the pad grid off screen: its sixteen pads and labels, the pixel layout with and without
 * the header, hit-testing of pads and gaps, the velocity and flash of a strike, the timed fade,
 * and the painted hover, flash and glow. Mouse events made by UiTest::makeMouseEvent are handed
 * straight to a pad's handlers instead of travelling through a window, and painting goes to an
 * image through UiTest::paintComponent. The fixture's grid records each hit in hits, and a
 * FakeClock steps a pad's timer by hand where the fade matters.
 */
#include <gtest/gtest.h>

#include "support/MessageLoopPump.h"
#include "ui/UiTestHarness.h"
#include "ui/style/IconButton.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/views/PadGridComponent.h"

#include <cmath>
#include <vector>

namespace
{
    using Pad = PadGridComponent::Pad;

    class PadGridTest : public ::testing::Test
    {
    protected:
        PadGridTest()
        {
            // Every strike reaches hits as a pad index and a velocity; tests that clear the
            // callback can check only the flash.
            grid.onPadHit = [this] (int index, float velocity) { hits.push_back ({ index, velocity }); };
        }

        Pad& pad (int index)        { return *grid.getPad (index); }

        // A strike is a mouse-down at (10, 10) in the pad's own coordinates, sent straight to the
        // pad, so it works even on a grid that was never laid out; pressure 0 is the plain-mouse
        // case.
        void strike (int index, float pressure = 0.0f)
        {
            pad (index).mouseDown (UiTest::makeMouseEvent (pad (index), { 10.0f, 10.0f }, pressure));
        }

        // Header controls are looked up by component ID; the lookup gives null when no child has
        // that ID.
        juce::Component* child (const char* id)     { return grid.findChildWithID (id); }

        // Declared before grid, so the look-and-feel is in place when the grid is built and is
        // still there when the grid is destroyed.
        juce::SharedResourcePointer<LookAndFeelScope> scope;
        PadGridComponent grid;
        std::vector<std::pair<int, float>> hits;
    };

    /** The physical pixels of a logical rectangle at a display scale, rounded outwards. */
    juce::Rectangle<int> physical (juce::Rectangle<int> logical, float scale)
    {
        // Scales both corners and takes the smallest integer rectangle that holds the result: (10,
        // 10, 5, 5) at 1.25 spans 12.5 to 18.75 on each axis, and so becomes (12, 12, 7, 7).
        return logical.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
    }

    /** The smallest rectangle holding every pixel in which the two images differ. */
    juce::Rectangle<int> differenceBounds (const juce::Image& a, const juce::Image& b)
    {
        // Starts empty, so the first differing pixel seeds a 1 x 1 rectangle and later ones grow
        // it by union; identical images give an empty rectangle. b is read at a's coordinates, so
        // it must be at least as large as a.
        juce::Rectangle<int> bounds;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : bounds.getUnion ({ x, y, 1, 1 });

        return bounds;
    }
}

//==============================================================================
TEST_F (PadGridTest, SixteenPadsRowByRowWithTheirDefaultLabels)
{
    // Pad i sits in row i / 4 and column i % 4, so pad 6 is in row 1, column 2, with the label B3;
    // getPad gives null outside 0 to 15.
    ASSERT_EQ (grid.getNumPads(), 16);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (pad (i).getIndex(), i);
        EXPECT_EQ (pad (i).getLabel(), PadGridComponent::padLabel (i / 4, i % 4));
        EXPECT_TRUE (pad (i).isVisible());
    }

    EXPECT_EQ (pad (0).getLabel(), "A1");
    EXPECT_EQ (pad (3).getLabel(), "A4");
    EXPECT_EQ (pad (4).getLabel(), "B1");
    EXPECT_EQ (pad (15).getLabel(), "D4");
    EXPECT_EQ (grid.getPad (16), nullptr);
    EXPECT_EQ (grid.getPad (-1), nullptr);
}

TEST_F (PadGridTest, PadNamesReplaceLabelsOnlyWhereGiven)
{
    // Names map to pads by position: an empty name, or a pad past the end of a short list, keeps
    // its label, and a list of twenty still sets pad 15 from its sixteenth name.
    grid.setPadLabels ({ "Kick", "", "Snare" });

    EXPECT_EQ (pad (0).getLabel(), "Kick");
    EXPECT_EQ (pad (1).getLabel(), "A2");       // an empty name keeps the old label
    EXPECT_EQ (pad (2).getLabel(), "Snare");
    EXPECT_EQ (pad (3).getLabel(), "A4");       // fewer names than pads

    juce::StringArray many;
    for (int i = 0; i < 20; ++i)
        many.add ("P" + juce::String (i));

    grid.setPadLabels (many);
    EXPECT_EQ (pad (15).getLabel(), "P15");

    grid.setKitName ("Hard Trap");
    EXPECT_EQ (grid.getKitName(), "Hard Trap");
}

//==============================================================================
TEST_F (PadGridTest, LayoutWithAndWithoutTheHeader)
{
    // At 300 x 300 the pads are 63 wide and 64 high with 8 px gaps, starting at x 12 and y 10: pad
    // 5, in row 1 and column 1, sits at 12 + 71 = 83 and 10 + 72 = 82.
    grid.setSize (300, 300);
    EXPECT_EQ (pad (0).getBounds(), juce::Rectangle<int> (12, 10, 63, 64));
    EXPECT_EQ (pad (5).getBounds(), juce::Rectangle<int> (83, 82, 63, 64));
    EXPECT_EQ (pad (15).getBounds(), juce::Rectangle<int> (225, 226, 63, 64));

    for (const auto* id : { "stackVertically", "sideBySide", "prevKit", "kitLabel", "nextKit" })
        EXPECT_FALSE (child (id)->isVisible()) << id;

    grid.setHeaderVisible();

    // The header spans the same x range as the pads, 12 to 288: two 34 px swap buttons, then the
    // kit label between two 40 px arrows, the last of which ends at 248 + 40 = 288.
    const struct { const char* id; juce::Rectangle<int> bounds; } header[] = {
        { "stackVertically", { 12, 10, 34, 30 } },
        { "sideBySide",      { 50, 10, 34, 30 } },
        { "prevKit",         { 92, 10, 40, 30 } },
        { "kitLabel",        { 132, 10, 116, 30 } },
        { "nextKit",         { 248, 10, 40, 30 } },
    };

    for (const auto& c : header)
    {
        EXPECT_TRUE (child (c.id)->isVisible()) << c.id;
        EXPECT_EQ (child (c.id)->getBounds(), c.bounds) << c.id;
    }

    // With the header shown, the pads start 8 px below it at y 48 and shrink to 54 high, so pad 15
    // sits at 48 + 3 × 62 = 234.
    EXPECT_EQ (pad (0).getBounds(), juce::Rectangle<int> (12, 48, 63, 54));
    EXPECT_EQ (pad (15).getBounds(), juce::Rectangle<int> (225, 234, 63, 54));
}

// Each case starts from a good 300 x 300 layout and shrinks the grid to a size with no room; pad
// 15 keeping its old bounds shows that nothing was laid out.
TEST_F (PadGridTest, TooSmallAGridLaysNothingOutAndPadsKeepTheirBounds)
{
    struct Case { int width, height; bool header; };
    const Case cases[] = {
        { 24, 300, false },     // no inner width
        { 300, 20, false },     // no inner height
        { 40, 300, false },     // no room for four columns and their gaps
        { 300, 50, true },      // the header takes all the height
    };

    for (const auto& c : cases)
    {
        PadGridComponent small;
        small.setSize (300, 300);

        if (c.header)
            small.setHeaderVisible();

        const auto before = small.getPad (15)->getBounds();

        small.setSize (c.width, c.height);
        EXPECT_EQ (small.getPad (15)->getBounds(), before) << c.width << " x " << c.height;
    }

    // A grid never sized with room for its pads leaves them with empty bounds.
    PadGridComponent tiny;
    tiny.setSize (24, 20);
    EXPECT_TRUE (tiny.getPad (0)->getBounds().isEmpty());
}

TEST_F (PadGridTest, ShowingTheHeaderASecondTimeLaysNothingOut)
{
    grid.setSize (300, 300);
    grid.setHeaderVisible();
    ASSERT_TRUE (grid.isHeaderVisible());

    // The pad is moved by hand so that any relayout would show: a second setHeaderVisible must
    // leave it at (1, 2, 3, 4).
    pad (0).setBounds (1, 2, 3, 4);
    grid.setHeaderVisible();
    EXPECT_EQ (pad (0).getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST_F (PadGridTest, ClicksReachThePadUnderThemAndGapsReachWhatLiesBehind)
{
    juce::Component behind;
    behind.setVisible (true);
    behind.setSize (300, 300);
    behind.addAndMakeVisible (grid);
    grid.setBounds (0, 0, 300, 300);

    // Each pad's centre hits the pad. The gaps, the margin and the right edge hit behind, because
    // the grid does not claim points between its pads: (79, 40) lies between A1's right edge at 75
    // and A2's left edge at 83, and x 295 is past the last column's end at 288.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (behind.getComponentAt (pad (i).getBounds().getCentre()), &pad (i)) << i;

    const juce::Point<int> gaps[] = {
        { 79, 40 },     // between A1 and A2
        { 40, 77 },     // between A1 and B1
        { 79, 77 },     // where four pads meet
        { 5, 5 },       // the margin
        { 295, 150 },
    };

    for (const auto& point : gaps)
        EXPECT_EQ (behind.getComponentAt (point), &behind) << point.toString();
}

//==============================================================================
TEST_F (PadGridTest, VelocityComesFromAPensPressureAndIsOtherwiseFixed)
{
    // The rows fit velocity = 0.2 + 0.8 × pressure for a pen, so 0.5 gives 0.6 and 0.01 gives
    // 0.208, with a flash equal to the velocity but never below 0.4; pressures 0 and 1 both give
    // the fixed 0.9.
    struct Case { float pressure, velocity, flash; };
    const Case cases[] = {
        { 0.0f,  0.9f,   0.9f },    // a plain mouse
        { 0.5f,  0.6f,   0.6f },
        { 0.01f, 0.208f, 0.4f },    // a light touch still flashes at 0.4
        { 0.1f,  0.28f,  0.4f },
        { 0.99f, 0.992f, 0.992f },
        { 1.0f,  0.9f,   0.9f },    // full pressure counts as no pressure
    };

    for (const auto& c : cases)
    {
        hits.clear();
        strike (6, c.pressure);

        ASSERT_EQ (hits.size(), 1u) << c.pressure;
        EXPECT_EQ (hits[0].first, 6);
        EXPECT_NEAR (hits[0].second, c.velocity, 1.0e-6f) << c.pressure;
        EXPECT_NEAR (pad (6).getFlash(), c.flash, 1.0e-6f) << c.pressure;
        // Every strike starts the pad's fade timer at 33 ms.
        EXPECT_EQ (pad (6).getTimerInterval(), 33);
    }

    // Without a callback a strike still flashes.
    grid.onPadHit = nullptr;
    strike (2);
    EXPECT_FLOAT_EQ (pad (2).getFlash(), 0.9f);
}

TEST_F (PadGridTest, TheFlashFadesInThirtyThreeMillisecondStepsAndAStrikeRestartsIt)
{
    UiTest::FakeClock clock;

    strike (0);
    // Each tick takes 0.13 off the flash: 0.9 / 0.13 is about 6.9, so the seventh tick reaches
    // zero and stops the timer, and the minimum flash of 0.4 needs four ticks.
    EXPECT_EQ (clock.runTimer (pad (0), 100), 7);          // 0.9 fades out on the seventh tick
    EXPECT_EQ (pad (0).getFlash(), 0.0f);
    EXPECT_FALSE (pad (0).isTimerRunning());

    strike (1, 0.01f);
    EXPECT_EQ (clock.runTimer (pad (1), 100), 4);          // the minimum flash lasts four

    strike (2);
    clock.runTimer (pad (2), 3);
    EXPECT_NEAR (pad (2).getFlash(), 0.9f - 3 * 0.13f, 1.0e-5f);
    // A second strike in the middle of a fade puts the flash back at 0.9, and the seven-tick count
    // starts over.
    strike (2);
    EXPECT_FLOAT_EQ (pad (2).getFlash(), 0.9f);
    EXPECT_EQ (clock.runTimer (pad (2), 100), 7);          // from the top again, one timer
}

TEST_F (PadGridTest, AMouseOverAPadBrightensItUntilItLeaves)
{
    grid.setSize (300, 300);
    // A point 20 px in from the left and 6 px down inside pad 5, in grid coordinates, whose colour
    // is compared when idle, when hovered and after the mouse leaves.
    const auto corner = pad (5).getPosition() + juce::Point<int> (20, 6);
    const auto idle = UiTest::paintComponent (grid).getPixelAt (corner.x, corner.y);

    pad (5).mouseEnter (UiTest::makeMouseEvent (pad (5), { 5.0f, 5.0f }));
    EXPECT_TRUE (pad (5).isHovered());
    const auto hovered = UiTest::paintComponent (grid).getPixelAt (corner.x, corner.y);
    // Hover must raise the brightness by more than 0.05, and leaving must bring back the idle
    // pixel exactly.
    EXPECT_GT (hovered.getBrightness(), idle.getBrightness() + 0.05f);

    pad (5).mouseExit (UiTest::makeMouseEvent (pad (5), { 500.0f, 5.0f }));
    EXPECT_FALSE (pad (5).isHovered());
    EXPECT_EQ (UiTest::paintComponent (grid).getPixelAt (corner.x, corner.y), idle);
}

TEST_F (PadGridTest, AStrikePaintsThePadAmberWithAHaloThatFadesWithIt)
{
    grid.setSize (300, 300);
    // The halo point is 3 px above pad 5, in the 8 px gap between rows, where only the glow can
    // paint.
    const auto accent = juce::Colour (PadGridComponent::kPadAccentColour);
    const auto padCorner = pad (5).getPosition() + juce::Point<int> (20, 6);
    const auto halo = pad (5).getBounds().getCentre().withY (pad (5).getY() - 3);   // in the gap above

    const auto idle = UiTest::paintComponent (grid);

    strike (5);
    const auto flashing = UiTest::paintComponent (grid);
    EXPECT_TRUE (UiTest::isClose (flashing.getPixelAt (padCorner.x, padCorner.y), accent.brighter (0.06f), 40));
    EXPECT_GT (flashing.getPixelAt (halo.x, halo.y).getRed(), idle.getPixelAt (halo.x, halo.y).getRed() + 20);

    UiTest::FakeClock clock;
    clock.runTimer (pad (5), 100);
    const auto faded = UiTest::paintComponent (grid);
    // Once the fade runs out, the whole grid paints exactly as it did before the strike, glow
    // included.
    EXPECT_TRUE (differenceBounds (idle, faded).isEmpty());
}

TEST_F (PadGridTest, EachFlashStepRepaintsAllOfTheGlow)
{
    // The glow reaches the blur radius (22) plus the spread (2) beyond the pad, and a little
    // more where the blur is rounded to physical pixels; a repaint of only 18 px around the
    // pad would leave a trail of the glow behind as it fades.
    grid.setSize (400, 400);
    // At each display scale, the pixels the strike changes must lie within the glow area in
    // physical pixels, and must not all fit inside the pad grown by 18 px.
    const auto area = pad (5).getGlowArea();

    for (const auto scale : { 1.0f, 1.25f, 1.5f, 2.0f })
    {
        const auto idle = UiTest::paintComponent (grid, scale);
        strike (5);
        const auto glowing = UiTest::paintComponent (grid, scale);
        const auto ink = differenceBounds (idle, glowing);

        EXPECT_TRUE (physical (area, scale).contains (ink)) << scale << ": " << ink.toString()
                                                              << " outside " << physical (area, scale).toString();
        EXPECT_FALSE (physical (pad (5).getBounds().expanded (18), scale).contains (ink)) << scale;

        // The fade runs to its end, so the next scale starts from an idle pad.
        UiTest::FakeClock().runTimer (pad (5), 100);
    }
}

//==============================================================================
TEST_F (PadGridTest, KitStepperAndSwapButtonsReportTheirClicks)
{
    std::vector<int> steps;
    int stacks = 0, sides = 0;
    grid.onKitStep = [&] (int delta) { steps.push_back (delta); };
    grid.onStackVertically = [&] { ++stacks; };
    grid.onPlaceSideBySide = [&] { ++sides; };

    grid.setSize (300, 300);
    grid.setHeaderVisible();
    // After setSwapIcons, the test expects both swap buttons to carry an icon.
    grid.setSwapIcons();

    // triggerClick delivers its click by message, so dispatchPendingMessages runs that message
    // before the counts are checked.
    auto click = [this] (const char* id)
    {
        dynamic_cast<juce::Button*> (child (id))->triggerClick();
        dispatchPendingMessages();
    };

    click ("prevKit");
    click ("nextKit");
    click ("nextKit");
    EXPECT_EQ (steps, (std::vector<int> { -1, 1, 1 }));

    click ("stackVertically");
    EXPECT_EQ (stacks, 1);
    EXPECT_EQ (sides, 0);
    click ("sideBySide");
    EXPECT_EQ (sides, 1);

    for (const auto* id : { "stackVertically", "sideBySide" })
        EXPECT_NE (dynamic_cast<IconButton*> (child (id))->getIcon(), nullptr) << id;

    EXPECT_EQ (dynamic_cast<juce::Button*> (child ("prevKit"))->getTooltip(), "Previous drum kit");
    EXPECT_EQ (dynamic_cast<juce::Button*> (child ("nextKit"))->getTooltip(), "Next drum kit");

    // Unset callbacks are skipped.
    grid.onKitStep = nullptr;
    // With the callbacks cleared, clicks on prevKit and stackVertically go through and add no
    // step.
    grid.onStackVertically = nullptr;
    click ("prevKit");
    click ("stackVertically");
    EXPECT_EQ (steps.size(), 3u);
}

TEST_F (PadGridTest, TheKitNameTakesNoClicks)
{
    grid.setSize (300, 300);
    grid.setHeaderVisible();
    // The grid is placed at (0, 0) inside behind, so the label's centre in grid coordinates is the
    // same point in behind's, and hitting behind there shows that the label lets the click pass
    // through.
    const auto centre = child ("kitLabel")->getBounds().getCentre();

    juce::Component behind;
    behind.setVisible (true);
    behind.setSize (300, 300);
    behind.addAndMakeVisible (grid);
    EXPECT_EQ (behind.getComponentAt (centre), &behind);
}
