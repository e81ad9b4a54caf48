/*
 * Checks melatonin::DropShadow's caching and drawing. A shadow renders a blurred mask per layer
 * and composites its layers into one image. Painting a moved path reuses both images, a new colour
 * redoes only the composite, and a new display scale renders the masks again. Each test paints
 * through UiTest::paintWith at a scale and inspects pixels, ink bounds or the shadow's layer
 * fields; CacheState snapshots image handles so a test can tell whether a paint replaced them.
 */
#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/style/DropShadow.h"

namespace
{
    using Spec = melatonin::DropShadow::ShadowSpec;

    juce::Path rectanglePath (float x, float y, float w, float h)
    {
        juce::Path p;
        p.addRectangle (x, y, w, h);
        return p;
    }

    // Paints only the path's shadow into a new width x height image at the given scale, with the
    // shadow object passed in so its caches carry over from one call to the next.
    juce::Image paintShadow (melatonin::DropShadow& shadow, const juce::Path& path, float scale,
                             int width = 240, int height = 200)
    {
        return UiTest::paintWith (width, height, scale, [&] (juce::Graphics& g) { shadow.paintShadows (g, path); });
    }

    /** The first layer's mask and the composite, as shared image handles: a new render or
        composite makes new images, so equal handles mean nothing was redone.
    */
    struct CacheState
    {
        juce::Image mask, composite;

        // Reads the first layer, so it is only built for shadows that have at least one layer.
        explicit CacheState (const melatonin::DropShadow& shadow)
            : mask (shadow.getLayers()[0].image), composite (shadow.getComposite()) {}
    };
}

TEST (DropShadow, TheSamePathTwiceIsBlurredOnce)
{
    // Spec fields are colour, blur radius, offset and spread, as the scale test reads them back.
    melatonin::DropShadow shadow { Spec { juce::Colour (0xff3050a0), 8, { 0, 0 }, 0 } };
    const auto path = rectanglePath (40, 30, 100, 60);

    const auto first = paintShadow (shadow, path, 1.0f);
    const CacheState before (shadow);
    const auto second = paintShadow (shadow, path, 1.0f);

    ASSERT_TRUE (before.mask.isValid());
    EXPECT_TRUE (shadow.getLayers()[0].image == before.mask);
    EXPECT_TRUE (shadow.getComposite() == before.composite);

    // The repaint from cache must match the first paint in every pixel; ASSERT stops at the first
    // difference.
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y)) << x << ", " << y;
}

TEST (DropShadow, AMovedPathReusesMaskAndCompositeAndDrawsAtItsNewPlace)
{
    melatonin::DropShadow shadow { Spec { juce::Colour (0xc0102030), 6, { 0, 4 }, 2 } };

    const auto atFirst = paintShadow (shadow, rectanglePath (30, 20, 80, 50), 1.0f);
    const CacheState before (shadow);
    // Moved by 17, 9: both handles stay the same and the ink moves by exactly that amount.
    const auto moved = paintShadow (shadow, rectanglePath (30 + 17, 20 + 9, 80, 50), 1.0f);

    EXPECT_TRUE (shadow.getLayers()[0].image == before.mask);
    EXPECT_TRUE (shadow.getComposite() == before.composite);

    EXPECT_EQ (UiTest::inkBounds (moved), UiTest::inkBounds (atFirst) + juce::Point<int> (17, 9));

    // Compares a 150 x 120 region with its shifted copy; the largest index used, 166 by 128, stays
    // inside the 240 x 200 image.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ (atFirst.getPixelAt (x, y), moved.getPixelAt (x + 17, y + 9)) << x << ", " << y;
}

TEST (DropShadow, ANewColourRecompositesWithoutBlurring)
{
    melatonin::DropShadow shadow { Spec { juce::Colour (0xff000000), 5, { 0, 0 }, 0 } };
    const auto path = rectanglePath (50, 50, 60, 60);

    paintShadow (shadow, path, 1.0f);
    const CacheState before (shadow);

    // A new colour keeps the mask but replaces the composite; pixel 80, 80 lies inside the 50..110
    // square and must take the new colour within a tolerance of 2.
    shadow.setShadowColour (juce::Colour (0x80ff8000));
    const auto recoloured = paintShadow (shadow, path, 1.0f);

    EXPECT_TRUE (shadow.getLayers()[0].image == before.mask);
    EXPECT_FALSE (shadow.getComposite() == before.composite);
    EXPECT_TRUE (UiTest::isClose (recoloured.getPixelAt (80, 80), juce::Colour (0x80ff8000), 2))
        << recoloured.getPixelAt (80, 80).toDisplayString (true);

    // The same colour again is no change at all.
    shadow.setShadowColour (juce::Colour (0x80ff8000));
    // Snapshot taken after setting the colour it already had; the next paint must keep the
    // composite.
    const CacheState after (shadow);
    paintShadow (shadow, path, 1.0f);
    EXPECT_TRUE (shadow.getComposite() == after.composite);
}

TEST (DropShadow, ANewDisplayScaleRendersTheMasksAgainWithTheirMargins)
{
    // A 100 x 50 path with radius 8 and spread 2: at a fractional scale one pixel more on
    // every side.
    struct Case { float scale; juce::Rectangle<int> bounds; int radius, spread; };
    // At scale 2 the path is 200 x 100 physical pixels plus 16 + 4 = 20 on each side, giving 240 x
    // 140 from -20; at 1.5 the margin 12 + 3 = 15 grows to 16, giving 150 + 32 = 182 by 75 + 32 =
    // 107. The last case, back at scale 1, must render a new mask too.
    const Case cases[] = {
        { 1.0f, { -10, -10, 120, 70 }, 8, 2 },
        { 1.5f, { -16, -16, 182, 107 }, 12, 3 },
        { 2.0f, { -20, -20, 240, 140 }, 16, 4 },
        { 1.0f, { -10, -10, 120, 70 }, 8, 2 },
    };

    melatonin::DropShadow shadow { Spec { juce::Colour (0xff000000), 8, { 3, 5 }, 2 } };
    const auto path = rectanglePath (20, 30, 100, 50);
    juce::Image previousMask;

    for (const auto& c : cases)
    {
        const auto painted = paintShadow (shadow, path, c.scale);
        const auto& layer = shadow.getLayers()[0];

        EXPECT_FLOAT_EQ (shadow.getScale(), c.scale);
        EXPECT_EQ (layer.shadowBounds, c.bounds) << "scale " << c.scale;
        EXPECT_EQ (layer.scaledRadius, c.radius);
        EXPECT_EQ (layer.scaledSpread, c.spread);
        // The offset is truncated after scaling: at 1.5, 3 x 1.5 = 4.5 gives 4 and 5 x 1.5 = 7.5
        // gives 7.
        EXPECT_EQ (layer.scaledOffset, juce::Point<int> ((int) (3 * c.scale), (int) (5 * c.scale)));
        ASSERT_TRUE (layer.image.isValid());
        EXPECT_EQ (layer.image.getBounds(), c.bounds.withZeroOrigin());
        EXPECT_FALSE (layer.image == previousMask) << "scale " << c.scale;
        previousMask = layer.image;

        // Drawn in physical pixels where the path lies, moved by the offset; at a fractional
        // scale the composite is resampled, which may blur or drop a faint edge pixel.
        const auto pathOrigin = juce::Point<int> ((int) (20 * c.scale), (int) (30 * c.scale));
        // The expected ink is the mask's ink moved to the layer's bounds, then by the scaled
        // offset and the path's physical origin, 30, 45 at scale 1.5.
        const auto expected = UiTest::inkBounds (layer.image) + c.bounds.getPosition() + layer.scaledOffset + pathOrigin;
        const auto ink = UiTest::inkBounds (painted);
        const auto slack = c.scale == 1.5f ? 1 : 0;
        EXPECT_TRUE (expected.expanded (slack).contains (ink) && ink.expanded (slack).contains (expected))
            << "scale " << c.scale << ": " << ink.toString() << " for " << expected.toString();
    }
}

TEST (DropShadow, AShadowIsAsOpaqueAsItsColourWhereThePathCoversItFully)
{
    for (auto scale : UiTest::kScales)
    {
        melatonin::DropShadow shadow { Spec { juce::Colour (0xff204060), 10, { 0, 0 }, 0 } };
        const auto painted = paintShadow (shadow, rectanglePath (40, 40, 120, 100), scale);

        // The centre of a 120 x 100 square with radius 10 is fully covered; point 10, 10 lies
        // outside the shadow, which starts at 40 - 10 = 30.
        EXPECT_EQ (UiTest::pixelAt (painted, scale, 100, 90), juce::Colour (0xff204060)) << "scale " << scale;
        EXPECT_EQ (UiTest::pixelAt (painted, scale, 10, 10).getAlpha(), 0) << "scale " << scale;
    }
}

TEST (DropShadow, ASpreadThatShrinksThePathAwayLeavesAnEmptyMask)
{
    // A spread of -10 shrinks the 20 x 20 square to 20 - 2 x 10 = 0, so the mask exists but has no
    // ink and nothing is painted.
    melatonin::DropShadow shadow { Spec { juce::Colour (0xff000000), 4, { 0, 0 }, -10 } };
    const auto painted = paintShadow (shadow, rectanglePath (50, 50, 20, 20), 1.0f);

    const auto& mask = shadow.getLayers()[0].image;
    ASSERT_TRUE (mask.isValid());
    EXPECT_EQ (UiTest::inkBounds (mask), juce::Rectangle<int>());
    EXPECT_EQ (UiTest::inkBounds (painted), juce::Rectangle<int>());
}

TEST (DropShadow, AnEmptyPathDrawsNothingAndChangesNothing)
{
    melatonin::DropShadow shadow { Spec { juce::Colour (0xff000000), 4, { 0, 0 }, 0 } };

    juce::Path flat;
    // A single line has no area, so it casts no shadow just as the empty path does.
    flat.startNewSubPath (10, 10);
    flat.lineTo (90, 10);

    for (const auto& empty : { juce::Path(), flat })
    {
        EXPECT_EQ (UiTest::inkBounds (paintShadow (shadow, empty, 1.0f)), juce::Rectangle<int>());
        // Nothing has been composited yet, so the composite image stays invalid.
        EXPECT_FALSE (shadow.getComposite().isValid());
    }

    const auto path = rectanglePath (20, 20, 40, 40);
    paintShadow (shadow, path, 1.0f);
    const CacheState before (shadow);

    // An empty path at a new scale does not even record that scale: it stays 1, the composite is
    // kept, and the real path then reuses the old mask.
    paintShadow (shadow, flat, 2.0f);
    EXPECT_FLOAT_EQ (shadow.getScale(), 1.0f);
    EXPECT_TRUE (shadow.getComposite() == before.composite);

    paintShadow (shadow, path, 1.0f);
    EXPECT_TRUE (shadow.getLayers()[0].image == before.mask);
}

TEST (DropShadow, LayersAreCompositedInOrderAtTheirOffsets)
{
    melatonin::DropShadow shadow { Spec { juce::Colour (0xffff0000), 2, { -10, 0 }, 0 },
                                   Spec { juce::Colour (0xff0000ff), 2, { 10, 0 }, 0 } };
    // At scale 2 the 40 x 40 square becomes 80 physical pixels; red is moved 10 left and blue 10
    // right.
    const auto painted = paintShadow (shadow, rectanglePath (80, 80, 40, 40), 2.0f);

    // Point 75 is left of the square at 80, so only red reaches it; 125 is right of 120, so only
    // blue; at 100 both overlap.
    EXPECT_EQ (UiTest::pixelAt (painted, 2.0f, 75, 100), juce::Colour (0xffff0000));
    EXPECT_EQ (UiTest::pixelAt (painted, 2.0f, 125, 100), juce::Colour (0xff0000ff));
    EXPECT_EQ (UiTest::pixelAt (painted, 2.0f, 100, 100), juce::Colour (0xff0000ff));    // the later layer on top

    // Both masks (80 + 2 x 4 physical pixels square) side by side, 40 physical pixels apart.
    EXPECT_EQ (shadow.getComposite().getBounds(), juce::Rectangle<int> (0, 0, 88 + 40, 88));
}

TEST (DropShadow, SettingAColourWithoutShadowsAddsTheDefaultShadow)
{
    // A default shadow has no layers and paints nothing.
    melatonin::DropShadow shadow {};
    EXPECT_EQ (UiTest::inkBounds (paintShadow (shadow, rectanglePath (10, 10, 30, 30), 1.0f)), juce::Rectangle<int>());

    shadow.setShadowColour (juce::Colour (0xff00ff00));
    ASSERT_EQ (shadow.getLayers().size(), 1);
    EXPECT_EQ (shadow.getLayers()[0].spec.radius, 1);

    const auto painted = paintShadow (shadow, rectanglePath (10, 10, 30, 30), 1.0f);
    // Radius 1 grows the 30 x 30 square at 10, 10 by one pixel on each side, to 32 x 32 at 9, 9.
    EXPECT_EQ (UiTest::inkBounds (painted), juce::Rectangle<int> (9, 9, 32, 32));
}
