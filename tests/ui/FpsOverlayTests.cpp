#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/views/FpsOverlay.h"

namespace
{
    class FpsOverlayTest : public ::testing::Test
    {
    protected:
        FpsOverlayTest()
        {
            overlay.clock = clock.source();
            overlay.setSize (78, 24);
        }

        /** Advances the clock by the interval before each of count ticks. */
        void tickEvery (double intervalMs, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                clock.advance (intervalMs);
                overlay.countFrame();
            }
        }

        /** How many white pixels the badge's text covers. */
        int textPixels()
        {
            return UiTest::countPixels (UiTest::paintComponent (overlay),
                                        [] (juce::Colour c) { return c.getBrightness() > 0.9f; });
        }

        UiTest::FakeClock clock;
        FpsOverlay overlay;
    };
}

TEST_F (FpsOverlayTest, TheFirstTickStartsTheWindowAndTheCountShowsASecondLater)
{
    overlay.countFrame();
    clock.advance (999.0);
    overlay.countFrame();
    EXPECT_EQ (overlay.getFps(), 0);

    clock.advance (1.0);
    overlay.countFrame();
    EXPECT_EQ (overlay.getFps(), 2);
}

TEST_F (FpsOverlayTest, ThirtyTicksOverASecondShowThirty)
{
    const auto thirtieth = 1000.0 / 30.0 + 1.0e-3;

    overlay.countFrame();               // opens the window
    tickEvery (thirtieth, 29);
    EXPECT_EQ (overlay.getFps(), 0);
    tickEvery (thirtieth, 1);
    EXPECT_EQ (overlay.getFps(), 30);

    // The next window starts at the tick that closed this one.
    tickEvery (thirtieth, 30);
    EXPECT_EQ (overlay.getFps(), 30);

    // The window's 33 ms timer: 31 ticks first reach a second.
    tickEvery (33.0, 30);
    EXPECT_EQ (overlay.getFps(), 30);
    tickEvery (33.0, 1);
    EXPECT_EQ (overlay.getFps(), 31);
}

TEST_F (FpsOverlayTest, AStalledWindowShowsTheTicksCountedInIt)
{
    overlay.countFrame();
    clock.advance (500.0);
    overlay.countFrame();
    clock.advance (1000.0);      // the timer stalled
    overlay.countFrame();

    EXPECT_EQ (overlay.getFps(), 2);
}

TEST_F (FpsOverlayTest, TheBadgeIsRenderedOnResizeAndWhenTheCountChanges)
{
    ASSERT_TRUE (overlay.getImage().isValid());
    EXPECT_EQ (overlay.getImage().getBounds(), juce::Rectangle<int> (0, 0, 78, 24));

    const auto zero = UiTest::paintComponent (overlay);
    EXPECT_EQ (zero.getPixelAt (66, 12).getARGB(), 0xff05070au);     // right of "0 fps"
    EXPECT_EQ (zero.getPixelAt (0, 12).getARGB(), 0xff252d3au);      // the outline
    const auto zeroText = textPixels();
    EXPECT_GT (zeroText, 20);

    overlay.countFrame();
    tickEvery (1000.0 / 120.0 + 1.0e-3, 120);
    ASSERT_EQ (overlay.getFps(), 120);
    EXPECT_GT (textPixels(), zeroText);     // "120 fps" covers more than "0 fps"

    // Painting draws the image rendered at the display scale it is painted at.
    const auto sharp = UiTest::paintComponent (overlay, 2.0f);
    EXPECT_EQ (overlay.getImage().getBounds(), juce::Rectangle<int> (0, 0, 156, 48));
    EXPECT_EQ (sharp.getPixelAt (1, 24).getARGB(), 0xff252d3au);
}

TEST_F (FpsOverlayTest, WithoutAnImageItFillsItsBadgeColourAndItTakesNoClicks)
{
    FpsOverlay empty;
    empty.setSize (0, 0);
    EXPECT_FALSE (empty.getImage().isValid());

    const auto image = UiTest::paintWith (10, 10, 1.0f, [&empty] (juce::Graphics& g) { empty.paint (g); });
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff05070au);

    EXPECT_TRUE (empty.isOpaque());
    bool children = true, self = true;
    empty.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}
