/*
 * Paints IconButton in its text, flat, menu-arrow and icon-plus-text forms and measures the
 * results in pixels. inkColumns finds the first and last physical columns that hold a matching
 * pixel, and tests compare those spans with geometry worked out by hand. TestIconButton only
 * exposes paintButton, so a flat button can be painted with any hover and press flags. The fixture
 * holds a SharedResourcePointer to LookAndFeelScope, so every test paints while that shared scope
 * exists.
 */
#include <gtest/gtest.h>

#include "IconData.h"
#include "ui/UiTestHarness.h"
#include "ui/style/IconButton.h"
#include "ui/style/LookAndFeelScope.h"

namespace
{
    class TestIconButton : public IconButton
    {
    public:
        using IconButton::paintButton;
    };

    class IconButtonTest : public ::testing::Test
    {
    protected:
        juce::SharedResourcePointer<LookAndFeelScope> scope;
    };

    // Strong red with little green matches the red icons and rejects white and blue.
    bool isRed (juce::Colour c)     { return c.getAlpha() > 0 && c.getRed() > 200 && c.getGreen() < 60; }

    /** Columns (physical) that hold a pixel of which the predicate holds. */
    juce::Range<int> inkColumns (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
    {
        // Scans column by column and stops at a column's first hit, so first becomes the leftmost
        // inked column and last the rightmost.
        int first = -1, last = -1;

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (predicate (image.getPixelAt (x, y)))
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }

        // Returns a half-open range [first, last + 1). An image with no match gives an empty
        // range.
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }
}

TEST_F (IconButtonTest, AMissingSvgKeepsTheIconAndABrokenOneLeavesATextButton)
{
    IconButton button;
    button.setButtonText ("Stop");
    button.setSize (90, 32);

    button.setIcon (IconData::stop_svg, IconData::stop_svgSize, juce::Colours::red);
    const auto* const icon = button.getIcon();
    ASSERT_NE (icon, nullptr);

    // Null data or a zero size is expected to leave the current icon in place rather than clear
    // it.
    button.setIcon (nullptr, 0, juce::Colours::blue);
    EXPECT_EQ (button.getIcon(), icon);
    button.setIcon (IconData::stop_svg, 0, juce::Colours::blue);
    EXPECT_EQ (button.getIcon(), icon);

    // A truncated SVG that cannot be parsed is expected to remove the icon, leaving a text-only
    // button.
    static const char broken[] = "<svg><path d=";
    button.setIcon (broken, (int) sizeof (broken) - 1, juce::Colours::red);
    EXPECT_EQ (button.getIcon(), nullptr);

    // Drawn as a text button: the look-and-feel's text colour on its button colour.
    const auto image = UiTest::paintComponent (button);
    // (45, 2) is at the middle of the top edge, on the button fill rather than the text.
    EXPECT_EQ (image.getPixelAt (45, 2), juce::Colour (0xff1e2430));
    EXPECT_GT (UiTest::countPixels (image, [] (juce::Colour c) { return UiTest::isClose (c, juce::Colour (0xffd7d8e2), 40); }), 10);
}

TEST_F (IconButtonTest, AFlatButtonShowsItsPillOnlyWhileHoveredPressedOrToggled)
{
    TestIconButton button;
    button.setSize (60, 40);
    button.setFlat();
    button.setIcon (IconData::stop_svg, IconData::stop_svgSize, juce::Colours::red);

    const auto blue = juce::Colour (0xff4a8cff);
    // The rows cover idle, hovered, pressed, toggled, toggled and hovered, toggled and pressed,
    // and disabled. pill is the expected colour at (30, 4), and it is transparent where no pill
    // should be shown.
    struct Case { bool enabled, toggled, highlighted, down; juce::Colour pill; };
    const Case cases[] = {
        { true, false, false, false, {} },
        { true, false, true, false, juce::Colours::white.withAlpha (0.05f) },
        { true, false, false, true, juce::Colours::white.withAlpha (0.10f) },
        { true, true, false, false, blue.withAlpha (0.22f) },
        { true, true, true, false, blue.withAlpha (0.28f) },
        { true, true, true, true, blue.withAlpha (0.34f) },
        { false, true, true, false, {} },
    };

    for (const auto& c : cases)
    {
        button.setEnabled (c.enabled);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        const auto image = UiTest::paintWith (60, 40, 1.0f, [&] (juce::Graphics& g)
        {
            button.paintButton (g, c.highlighted, c.down);
        });

        EXPECT_TRUE (UiTest::isClose (image.getPixelAt (30, 4), c.pill, 2))
            << "enabled " << c.enabled << ", toggled " << c.toggled << ", over " << c.highlighted << ", down " << c.down;
        EXPECT_EQ (image.getPixelAt (1, 20).getAlpha(), 0);     // the pill keeps 3 px from the edges

        // The icon at full opacity, or at half when disabled.
        const auto strongest = image.getPixelAt (30, 20);
        EXPECT_EQ (strongest.getRed(), 255);
        EXPECT_NEAR (strongest.getAlpha(), c.enabled ? 255 : 128, 1);
    }
}

TEST_F (IconButtonTest, TheMenuArrowTakesItsNarrowStripAtTheRight)
{
    // 30 px wide: the chevron's strip is min (22, 22 x 0.28, 12) = 6.16 px, so the icon is
    // centred in the remaining 15.84 px and the chevron (9 px at most) ends 4 px from the edge.
    IconButton button;
    button.setSize (30, 30);
    button.setFlat();
    button.setShowsMenuArrow();
    button.setIcon (IconData::stop_svg, IconData::stop_svgSize, juce::Colours::red);

    // Painted at scale 2, so every expected logical x below is doubled.
    const auto image = UiTest::paintComponent (button, 2.0f);
    const auto ink = inkColumns (image, isRed);

    // Icon: the stop square is half the icon's 13.64 px side, centred at x = 11.92.
    const auto icon = inkColumns (image.getClippedImage ({ 0, 0, 36, 60 }), isRed);
    // 3.41 is half the side of the stop square, which is half of 13.64, so the ink spans 11.92 +/-
    // 3.41 logical px.
    EXPECT_NEAR (icon.getStart(), 2 * (11.92 - 3.41), 1.0);
    EXPECT_NEAR (icon.getEnd(), 2 * (11.92 + 3.41), 1.0);

    // Chevron: from 19.84 to 26 plus the round caps of its 1.6 px stroke.
    const auto chevron = inkColumns (image.getClippedImage ({ 36, 0, 24, 60 }), isRed) + 36;
    EXPECT_NEAR (chevron.getStart(), 2 * 19.84 - 2, 1.5);
    EXPECT_NEAR (chevron.getEnd(), 2 * 26.0 + 2, 1.5);
    // The chevron is expected to be the rightmost red ink in the button.
    EXPECT_EQ (ink.getEnd(), chevron.getEnd());
}

TEST_F (IconButtonTest, IconAndTextAreCentredTogetherWithTheIconFirst)
{
    IconButton button;
    button.setButtonText ("Stop All");
    button.setSize (160, 36);
    button.setFlat();
    button.setIcon (IconData::stop_svg, IconData::stop_svgSize, juce::Colours::red);

    const auto image = UiTest::paintComponent (button, 2.0f);
    const auto icon = inkColumns (image, isRed);
    // Text pixels are picked by a high blue channel, which the red icon lacks.
    const auto text = inkColumns (image, [] (juce::Colour c) { return c.getAlpha() > 100 && c.getBlue() > 150; });

    ASSERT_FALSE (icon.isEmpty());
    ASSERT_FALSE (text.isEmpty());
    EXPECT_LT (icon.getEnd(), text.getStart());

    // The icon's box (18.2 px, the square half of it) starts the group and the text ends it.
    const auto groupStart = icon.getStart() - 0.25 * 2 * 18.2;
    // The group's midpoint is expected at the button's centre: 80 logical px, or 160 at scale 2.
    EXPECT_NEAR ((groupStart + text.getEnd()) / 2.0, 160.0, 6.0);
}

TEST_F (IconButtonTest, ANewIconColourTakesEffectWhenTheIconIsRebuilt)
{
    IconButton button;
    button.setSize (40, 40);
    button.setFlat();
    button.setIcon (IconData::play_svg, IconData::play_svgSize, juce::Colours::red);

    // Changing the field alone still paints the red drawable. Only rebuildIcon is expected to
    // apply the blue.
    button.iconColour = juce::Colour (0xff0000ff);
    EXPECT_GT (UiTest::countPixels (UiTest::paintComponent (button), isRed), 0);

    button.rebuildIcon();
    const auto image = UiTest::paintComponent (button);
    EXPECT_EQ (UiTest::countPixels (image, isRed), 0);
    EXPECT_GT (UiTest::countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0 && c.getBlue() > 200; }), 50);
}
