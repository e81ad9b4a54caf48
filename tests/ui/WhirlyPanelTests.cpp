/*
 * Tests WhirlyPanel's cached card image: its gradient body, glow tint, accent bar, shadows and
 * cut-out hole, at every scale in UiTest::kScales. TestPanel exposes the protected
 * getContentBounds and invalidateCardImage. It also supplies the glow colour and cut-out through
 * public fields, and counts card renders through getGlowColour and content paints through
 * paintContent. The fixture holds a LookAndFeelScope for each test, so panels draw with the shared
 * WhirlyLookAndFeel. panelAt works out the gradient colour a pixel row should have. The last test
 * has no fixture, so it shows what a panel draws without that look-and-feel.
 */
#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/style/WhirlyPanel.h"

namespace
{
    class TestPanel : public WhirlyPanel
    {
    public:
        using WhirlyPanel::getContentBounds;
        using WhirlyPanel::invalidateCardImage;

        juce::Colour glow { 0x00000000 };
        juce::Rectangle<int> cutout;
        // This counter is mutable because it is bumped from the const getGlowColour.
        mutable int cardRenders = 0;
        int contentPaints = 0;

    protected:
        // Asked once for every rendering of the card image.
        juce::Colour getGlowColour() const override
        {
            ++cardRenders;
            return glow;
        }

        juce::Rectangle<int> getCutoutBounds() const override   { return cutout; }
        void paintContent (juce::Graphics&) override             { ++contentPaints; }
    };

    class WhirlyPanelTest : public ::testing::Test
    {
    protected:
        /** The panel gradient at the centre of logical row y of a card spanning rows 6 ... 6 + h. */
        juce::Colour panelAt (int y, int cardHeight) const
        {
            // Samples the gradient at the pixel's centre, measured from the card's top at row 6.
            // For example, row 150 of a 186-row card gives (150.5 - 6) / 186 ≈ 0.777.
            return scope->lookAndFeel.getPanelColour (((float) y + 0.5f - 6.0f) / (float) cardHeight);
        }

        // Holding the scope as a member keeps WhirlyLookAndFeel the default for the whole test.
        juce::SharedResourcePointer<LookAndFeelScope> scope;
        const juce::Colour mint { 0xff8de6b1 };
    };
}

TEST_F (WhirlyPanelTest, CardLayersAndCutOutLieAtTheirPixelsAtEveryScale)
{
    TestPanel panel;
    panel.setSize (300, 220);                  // card (6, 6, 288, 186)
    panel.glow = mint.withAlpha (0.055f);      // 14 of 255
    panel.cutout = { 110, 50, 80, 80 };
    ASSERT_EQ (panel.getContentBounds(), juce::Rectangle<int> (6, 6, 288, 186));

    for (auto scale : UiTest::kScales)
    {
        panel.invalidateCardImage();
        const auto image = UiTest::paintComponent (panel, scale);
        // Reads a pixel by its logical coordinates, so the same checks hold at every scale.
        const auto at = [&] (int x, int y) { return UiTest::pixelAt (image, scale, x, y); };
        SCOPED_TRACE ("scale " + juce::String (scale).toStdString());

        // The hole.
        EXPECT_EQ (at (150, 90).getAlpha(), 0);

        // The body: panel gradient under the glow's tint, which fades from 14 to 5 of 255.
        const auto tintAlpha = (juce::uint8) juce::roundToInt (14.0f + (5.0f - 14.0f) * (150.5f - 6.0f) / 186.0f);
        // At row 150 the tint's alpha is 14 - 9 × 0.777 ≈ 7.0, which rounds to 7. That tint is
        // laid over the gradient at the same row.
        EXPECT_TRUE (UiTest::isClose (at (40, 150), panelAt (150, 186).overlaidWith (mint.withAlpha (tintAlpha)), 3))
            << at (40, 150).toDisplayString (true);

        // The accent bar's middle: the glow colour at 0x99 over the tinted panel.
        const auto underBar = panelAt (9, 186).overlaidWith (mint.withAlpha ((juce::uint8) 14));
        // At row 9 the fraction is (9.5 - 6) / 186 ≈ 0.019, so the tint alpha is still 14, and the
        // bar's 0x99 glow is laid on top of it.
        EXPECT_TRUE (UiTest::isClose (at (150, 9), underBar.overlaidWith (mint.withAlpha ((juce::uint8) 0x99)), 4))
            << at (150, 9).toDisplayString (true);
        // Row 14 lies below the bar, where only the tint (13.6, which rounds to 14) covers the
        // panel.
        EXPECT_TRUE (UiTest::isClose (at (150, 14), panelAt (14, 186).overlaidWith (mint.withAlpha ((juce::uint8) 14)), 3));

        // Below the card the shadows spill: the mint glow reaches further than the dark
        // shadow, and nothing reaches the very bottom.
        const auto below = at (150, 200);
        EXPECT_GT (below.getAlpha(), 0);
        // Green exceeding red by more than 20 shows that the spill at row 200 comes from the mint
        // glow, not the black shadow.
        EXPECT_GT (below.getGreen(), below.getRed() + 20) << below.toDisplayString (true);
        EXPECT_EQ (at (150, 215).getAlpha(), 0);

        // Beside the card only shadow, nothing opaque.
        EXPECT_GT (at (2, 100).getAlpha(), 0);
        // The shadow beside the card stays under 0x52 alpha. 0x52 is the value the last test sees
        // under the card body.
        EXPECT_LT (at (2, 100).getAlpha(), 0x52);
    }
}

// With the default transparent glow, no tint or accent bar appears. The shadow below the card is
// pure black and has faded out by row 204.
TEST_F (WhirlyPanelTest, WithoutAGlowOnlyTheDarkShadowAndThePanelAreDrawn)
{
    TestPanel panel;
    panel.setSize (300, 220);
    const auto image = UiTest::paintComponent (panel, 1.0f);

    EXPECT_TRUE (UiTest::isClose (image.getPixelAt (150, 100), panelAt (100, 186), 2));
    EXPECT_TRUE (UiTest::isClose (image.getPixelAt (150, 9), panelAt (9, 186), 2));     // no accent bar

    const auto below = image.getPixelAt (150, 196);
    EXPECT_GT (below.getAlpha(), 0);
    EXPECT_EQ (below.getRed() + below.getGreen() + below.getBlue(), 0);
    EXPECT_EQ (image.getPixelAt (150, 204).getAlpha(), 0);

    // A glow of the faintest alpha still throws its glow shadow at full strength.
    panel.glow = mint.withAlpha ((juce::uint8) 1);
    panel.invalidateCardImage();
    EXPECT_GT (UiTest::paintComponent (panel, 1.0f).getPixelAt (150, 204).getAlpha(), 0);
}

// Each step makes its change, paints, then checks the total card renders. The same size and scale
// reuse the cached image. A new size, a new scale or an invalidation renders it again, while a
// changed glow colour alone does not. Content is painted on every pass.
TEST_F (WhirlyPanelTest, TheCardIsRenderedOncePerSizeScaleAndInvalidation)
{
    TestPanel panel;
    panel.setSize (200, 150);

    struct Step { std::function<void()> change; float scale; int rendersAfter; };
    const Step steps[] = {
        { [] {}, 1.0f, 1 },
        { [] {}, 1.0f, 1 },
        { [&] { panel.setSize (220, 150); }, 1.0f, 2 },
        { [] {}, 2.0f, 3 },
        { [] {}, 2.0f, 3 },
        { [&] { panel.invalidateCardImage(); }, 2.0f, 4 },
        { [&] { panel.glow = juce::Colours::red; }, 2.0f, 4 },     // unnoticed until invalidated
    };

    int paints = 0;

    for (const auto& step : steps)
    {
        step.change();
        UiTest::paintComponent (panel, step.scale);
        EXPECT_EQ (panel.cardRenders, step.rendersAfter) << "after paint " << paints;
        EXPECT_EQ (panel.contentPaints, ++paints);
    }
}

// paint is called straight on a panel 0 wide: no ink appears and no card is rendered, yet
// paintContent still runs once. Giving the panel a width then renders the card once.
TEST_F (WhirlyPanelTest, APanelOfNoWidthPaintsOnlyItsContentUntilItIsGivenOne)
{
    TestPanel panel;
    panel.setSize (0, 200);
    panel.glow = mint;

    const auto empty = UiTest::paintWith (300, 200, 1.0f, [&] (juce::Graphics& g) { panel.paint (g); });
    EXPECT_EQ (UiTest::inkBounds (empty), juce::Rectangle<int>());
    EXPECT_EQ (panel.cardRenders, 0);
    EXPECT_EQ (panel.contentPaints, 1);

    panel.setSize (300, 200);
    EXPECT_NE (UiTest::inkBounds (UiTest::paintComponent (panel)), juce::Rectangle<int>());
    EXPECT_EQ (panel.cardRenders, 1);
}

// Zero width with a non-zero height must not punch a hole; the pixel at the cut-out's left edge
// stays opaque.
TEST_F (WhirlyPanelTest, ACutOutOfNoWidthIsNoHole)
{
    TestPanel panel;
    panel.setSize (300, 220);
    panel.cutout = { 110, 50, 0, 80 };

    EXPECT_EQ (UiTest::paintComponent (panel).getPixelAt (110, 90).getAlpha(), 255);
}

TEST_F (WhirlyPanelTest, APanelTooLowForACardStillDrawsTheAccentBar)
{
    TestPanel panel;
    panel.setSize (300, 34);
    panel.glow = mint;
    // A 34-pixel height leaves no card body, since a height of 220 left 186.
    ASSERT_EQ (panel.getContentBounds().getHeight(), 0);

    const auto image = UiTest::paintComponent (panel);

    const auto bar = image.getPixelAt (150, 9);
    EXPECT_TRUE (UiTest::isClose (bar, mint.withAlpha ((juce::uint8) 0x99), 2)) << bar.toDisplayString (true);

    const auto bars = UiTest::inkBounds (image);
    // The only ink is the accent bar, three rows tall, starting at row 8.
    EXPECT_EQ (bars.getY(), 8);
    EXPECT_EQ (bars.getHeight(), 3);
}

// This is a plain TEST with no fixture, so no LookAndFeelScope is held. The panel then falls back
// to a look-and-feel that does not fill the body, and only the dark shadow (0x52000000) shows
// through.
TEST (WhirlyPanel, WithAnotherLookAndFeelTheCardBodyIsLeftUnfilled)
{
    TestPanel panel;
    panel.setSize (300, 220);

    // Only the dark shadow of the card shows through where the body would be.
    const auto body = UiTest::paintComponent (panel).getPixelAt (150, 100);
    EXPECT_TRUE (UiTest::isClose (body, juce::Colour (0x52000000), 1)) << body.toDisplayString (true);
}
