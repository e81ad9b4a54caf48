/*
 * Checks HoldButton's press-and-hold timing with a FakeClock as its clock and direct calls to
 * timerCallback, so each tick lands at an exact time after the last. A press is expected to start
 * a 33 ms timer. onHold should fire once when 500 ms have passed since the press, after which the
 * timer stops and progress returns to 0. Releasing before then cancels the hold. holds counts the
 * onHold calls, and painted pixels show the progress bar.
 */
#include <gtest/gtest.h>

#include "IconData.h"
#include "ui/UiTestHarness.h"
#include "ui/style/HoldButton.h"

namespace
{
    class HoldButtonTest : public ::testing::Test
    {
    protected:
        HoldButtonTest()
        {
            button.setSize (120, 40);
            button.setIcon (IconData::clear_svg, IconData::clear_svgSize, juce::Colours::white);
            button.clock = clock.source();
            button.onHold = [this] { ++holds; };
        }

        // Press and release use the same point inside the 120 x 40 button.
        void press()        { button.mouseDown (UiTest::makeMouseEvent (button, { 20.0f, 20.0f })); }
        void release()      { button.mouseUp (UiTest::makeMouseEvent (button, { 20.0f, 20.0f })); }

        /** A tick of the button's timer after the given time since the last one. */
        void tickAfter (double milliseconds)
        {
            clock.advance (milliseconds);
            button.timerCallback();
        }

        UiTest::FakeClock clock;
        HoldButton button;
        int holds = 0;
    };
}

TEST_F (HoldButtonTest, FiresOnceAtHalfASecondAndNotBefore)
{
    press();
    EXPECT_TRUE (button.isTimerRunning());
    EXPECT_EQ (button.getTimerInterval(), 33);

    tickAfter (499.0);
    EXPECT_EQ (holds, 0);
    EXPECT_TRUE (button.isTimerRunning());

    tickAfter (1.0);
    EXPECT_EQ (holds, 1);
    EXPECT_FALSE (button.isTimerRunning());
    EXPECT_EQ (button.getProgress(), 0.0f);

    // A late tick of the same press changes nothing.
    tickAfter (1500.0);
    EXPECT_EQ (holds, 1);
}

TEST_F (HoldButtonTest, AHoldOfTwoSecondsOnItsOwnTimerFiresExactlyOnce)
{
    press();
    // 2000 / 33 = 60 ticks is only a ceiling. The test expects 16 to run, so the run ends once the
    // button stops its own timer.
    const auto ticks = clock.runTimer (button, 2000 / 33);

    EXPECT_EQ (holds, 1);
    EXPECT_EQ (ticks, 16);      // 16 x 33 ms is the first tick at or past 500 ms
    release();
    EXPECT_EQ (holds, 1);
}

TEST_F (HoldButtonTest, ReleasingBeforeHalfASecondFiresNothingAndTheNextPressStartsAfresh)
{
    press();
    tickAfter (499.0);
    release();
    EXPECT_FALSE (button.isTimerRunning());
    EXPECT_EQ (button.getProgress(), 0.0f);

    clock.advance (10000.0);
    EXPECT_EQ (holds, 0);

    press();
    tickAfter (499.0);
    EXPECT_EQ (holds, 0);
    tickAfter (1.0);
    EXPECT_EQ (holds, 1);

    // A new press after a hold starts a fresh count. A single 600 ms tick passes 500 and fires
    // once.
    press();
    tickAfter (600.0);
    EXPECT_EQ (holds, 2);
}

TEST_F (HoldButtonTest, TheProgressBarFillsFromTheLeftOnlyWhileHolding)
{
    // Orange is recognised by a strong red channel well above blue, which the white icon can never
    // match.
    const auto isOrange = [] (juce::Colour c) { return c.getRed() > 120 && c.getRed() > c.getBlue() + 60; };

    press();
    EXPECT_FALSE (isOrange (UiTest::paintComponent (button).getPixelAt (10, 20)));     // progress 0: no bar

    // 250 of 500 ms gives progress 0.5.
    tickAfter (250.0);
    EXPECT_FLOAT_EQ (button.getProgress(), 0.5f);

    for (auto scale : UiTest::kScales)
    {
        const auto image = UiTest::paintComponent (button, scale);
        // At half progress the bar is expected to cover x 30 and 58 but not 62 of the 120 px
        // width, so it fills just short of the middle at every scale.
        EXPECT_TRUE (isOrange (UiTest::pixelAt (image, scale, 30, 20))) << scale;
        EXPECT_TRUE (isOrange (UiTest::pixelAt (image, scale, 58, 35))) << scale;
        EXPECT_FALSE (isOrange (UiTest::pixelAt (image, scale, 62, 35))) << scale;
    }

    release();
    EXPECT_FALSE (isOrange (UiTest::paintComponent (button).getPixelAt (30, 20)));
}
