#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/views/LogoComponent.h"

namespace
{
    /** The painted area in logical pixels: the ink's physical bounds divided by the scale. */
    juce::Rectangle<float> paintedArea (LogoComponent& logo, float scale)
    {
        const auto ink = UiTest::inkBounds (UiTest::paintComponent (logo, scale), 8);
        return ink.toFloat().transformedBy (juce::AffineTransform::scale (1.0f / scale));
    }
}

TEST (LogoComponent, BothLogosAreEmbeddedWithTheirSizesAndTransparency)
{
    LogoComponent logo;

    struct Case { int variant; int width, height; };
    for (const auto& c : { Case { 0, 675, 112 }, Case { 1, 319, 319 } })
    {
        logo.setVariant (c.variant);
        const auto& image = logo.getImage();

        ASSERT_TRUE (image.isValid()) << c.variant;
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);                                 // a clear corner
        EXPECT_EQ (image.getPixelAt (c.height / 2, c.height / 2).getAlpha(), 255);         // an opaque mark
        EXPECT_GT (UiTest::countPixels (image, [] (juce::Colour p) { return p.getAlpha() == 0; }), c.width * c.height / 10);
    }

    // Every logo component shares the one decoded copy in the image cache.
    LogoComponent other;
    EXPECT_EQ (other.getImage().getPixelData(), LogoComponent().getImage().getPixelData());
}

TEST (LogoComponent, VariantOneDrawsTheRoundMarkAndAnyOtherTheWordmark)
{
    LogoComponent logo;
    EXPECT_EQ (logo.getVariant(), LogoComponent::wordmarkVariant);

    const struct { int variant; int width; } cases[] = { { 0, 675 }, { 1, 319 }, { 2, 675 }, { -1, 675 } };

    for (const auto& c : cases)
    {
        logo.setVariant (c.variant);
        EXPECT_EQ (logo.getVariant(), c.variant);
        EXPECT_EQ (logo.getImage().getWidth(), c.width) << c.variant;
    }
}

TEST (LogoComponent, TheLogoIsFittedCentredWithItsAspectRatioKept)
{
    LogoComponent logo;

    struct Case { int variant; int width, height; juce::Rectangle<float> area; };
    const Case cases[] = {
        // Much wider than the wordmark: full height, centred horizontally.
        { 0, 1000, 56, { 331.25f, 0.0f, 337.5f, 56.0f } },
        // The header's logo box: full width, centred vertically.
        { 0, 280, 52, { 0.0f, 2.7704f, 280.0f, 46.4593f } },
        // The compact header: the round mark in 48 x 52.
        { 1, 48, 52, { 0.0f, 2.0f, 48.0f, 48.0f } },
        { 2, 300, 50, { 0.0f, 0.1111f, 300.0f, 49.7778f } },
    };

    for (const auto& c : cases)
    {
        logo.setVariant (c.variant);
        logo.setSize (c.width, c.height);
        const auto area = logo.getImageArea();

        EXPECT_NEAR (area.getX(), c.area.getX(), 1.0e-3f) << c.width;
        EXPECT_NEAR (area.getY(), c.area.getY(), 1.0e-3f) << c.width;
        EXPECT_NEAR (area.getWidth(), c.area.getWidth(), 1.0e-3f) << c.width;
        EXPECT_NEAR (area.getHeight(), c.area.getHeight(), 1.0e-3f) << c.width;

        // What is painted lies in that area and fills most of it.
        for (const auto scale : UiTest::kScales)
        {
            const auto painted = paintedArea (logo, scale);
            EXPECT_TRUE (area.expanded (1.0f).contains (painted)) << c.width << " at " << scale;
            EXPECT_GT (painted.getWidth(), 0.9f * area.getWidth()) << c.width << " at " << scale;
        }
    }
}

TEST (LogoComponent, AnEmptyComponentPaintsNothing)
{
    LogoComponent logo;
    logo.setSize (0, 40);
    EXPECT_TRUE (logo.getImageArea().isEmpty());
    EXPECT_TRUE (UiTest::inkBounds (UiTest::paintComponent (logo)).isEmpty());
}
