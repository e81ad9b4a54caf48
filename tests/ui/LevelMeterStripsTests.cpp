/*
 * Tests for the segmented level meter: how many segments fit a given height, how a level maps onto
 * a fraction of them, what each segment looks like when painted, and how often the strips are
 * rendered again. Shared helpers read the painted image back using the same 9 px segment pitch the
 * geometry tests expect. The expected numbers in the tables fit a stack `segments * 9 - 4` pixels
 * tall, centred in the meter. Each segment is painted lit or unlit from that fraction, coloured by
 * its height. One `LevelMeterStrips` object reuses its rendered strips until the physical pixel
 * size of the meter changes.
 */
#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/views/LevelMeterStrips.h"

#include <limits>

namespace
{
    // Alphas a painted segment should carry when lit or unlit; the checks allow ±2 for rounding at
    // non-integer scales.
    constexpr juce::uint8 kLitAlpha = 0xeb, kUnlitAlpha = 0x1a;

    /** The alpha at the middle of each segment of the meter that lies inside it, bottom first. */
    std::vector<int> segmentAlphas (const juce::Image& image, float scale, juce::Rectangle<int> meter)
    {
        std::vector<int> alphas;
        const auto segments = LevelMeterStrips::getSegmentCount (meter.getHeight());
        const auto offset = LevelMeterStrips::getStackOffset (meter.getHeight());

        for (int i = 0; i < segments; ++i)
        {
            // Index 0 is the bottom segment, so rows count down from the top; +2 reaches a
            // segment's middle row. Example: at height 90 (offset 2), segment 0 sits at y + 2 + 81
            // + 2 = y + 85.
            const auto middle = meter.getY() + offset + (segments - 1 - i) * 9 + 2;

            // Segments of a stack taller than the meter fall partly outside it; only the rows
            // inside are sampled.
            if (middle >= meter.getY() && middle < meter.getBottom())
                alphas.push_back (UiTest::pixelAt (image, scale, meter.getCentreX(), middle).getAlpha());
        }

        return alphas;
    }

    int countLit (const std::vector<int>& alphas)
    {
        return (int) std::count_if (alphas.begin(), alphas.end(), [] (int a) { return std::abs (a - kLitAlpha) <= 2; });
    }
}

TEST (LevelMeterStrips, SegmentsFollowTheMeterHeight)
{
    struct Case { int height, segments, offset; };
    // Every row fits `segments = height / 9` (at least 6) and `offset = (height - (segments * 9 -
    // 4)) / 2`, truncated toward zero. Example: 230 gives 25 segments and (230 - 221) / 2 = 4; 1
    // gives (1 - 50) / 2 = -24.
    const Case cases[] = {
        { 90, 10, 2 },
        { 91, 10, 2 },
        { 99, 11, 2 },
        { 230, 25, 4 },
        { 54, 6, 2 },
        { 40, 6, -5 },      // the 50 px stack overhangs by 5 px at either end
        { 1, 6, -24 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LevelMeterStrips::getSegmentCount (c.height), c.segments) << c.height;
        EXPECT_EQ (LevelMeterStrips::getStackOffset (c.height), c.offset) << c.height;
    }
}

TEST (LevelMeterStrips, LevelsLightSegmentsLinearlyInDecibelsFromMinus60)
{
    struct Case { float level; float fraction; int litOf10; };
    // The fraction is `(20 * log10(level) + 60) / 60`, clamped to 0..1, with NaN counting as 0.
    // The lit count rounds the fraction times the segment count: 0.5 gives 0.8995 * 10, which
    // rounds to 9.
    const Case cases[] = {
        { 1.0f,       1.0f,  10 },
        { 4.0f,       1.0f,  10 },
        { 0.5f,       (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f, 9 },
        { 0.0316f,    0.49995f, 5 },         // -30 dB: half, rounded
        { 0.01f,      1.0f / 3.0f, 3 },
        { 0.001f,     0.0f,  0 },            // -60 dB
        { 0.0005f,    0.0f,  0 },
        { 0.00001f,   0.0f,  0 },
        { 0.0f,       0.0f,  0 },
        { -0.5f,      0.0f,  0 },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0 },
        { std::numeric_limits<float>::infinity(), 1.0f, 10 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (LevelMeterStrips::getMeterFraction (c.level), c.fraction, 1.0e-4f) << c.level;
        EXPECT_EQ (LevelMeterStrips::getLitSegmentCount (c.level, 90), c.litOf10) << c.level;
    }
}

TEST (LevelMeterStrips, ExactlyTheLowestSegmentsLightUpAtEveryScale)
{
    const juce::Rectangle<int> meter (6, 4, 8, 90);

    struct Case { float level; int lit; };
    const Case cases[] = { { 1.0f, 10 }, { 0.0316f, 5 }, { 0.001f, 0 }, { -1.0f, 0 } };

    for (auto scale : UiTest::kScales)
    {
        LevelMeterStrips strips;

        for (const auto& c : cases)
        {
            // The same `strips` object paints every level in the loop, so its cache is shared
            // across all the cases.
            const auto image = UiTest::paintWith (20, 100, scale, [&] (juce::Graphics& g)
                                                  { strips.drawMeter (g, meter.toFloat(), c.level); });
            const auto alphas = segmentAlphas (image, scale, meter);
            SCOPED_TRACE ("scale " + juce::String (scale) + ", level " + juce::String (c.level));

            ASSERT_EQ (alphas.size(), 10u);
            EXPECT_EQ (countLit (alphas), c.lit);

            for (size_t i = 0; i < alphas.size(); ++i)
                EXPECT_NEAR (alphas[i], (int) i < c.lit ? kLitAlpha : kUnlitAlpha, 2) << "segment " << i;

            // Nothing between the segments or outside the meter.
            EXPECT_EQ (UiTest::pixelAt (image, scale, 10, 4 + 2 + 5 + 1).getAlpha(), 0);
            // The one-pixel margin allows for antialiased edges.
            EXPECT_TRUE ((meter.toFloat() * scale).expanded (1.0f).contains (UiTest::inkBounds (image).toFloat()));
        }

        // Four different levels at one size and scale cost a single render; a change of level
        // alone never re-renders the strips.
        EXPECT_EQ (strips.getRenderCount(), 1);
    }
}

TEST (LevelMeterStrips, SegmentColoursRunFromGreenThroughYellowToRed)
{
    const juce::Rectangle<int> meter (0, 0, 8, 90);
    LevelMeterStrips strips;
    const auto image = UiTest::paintWith (8, 90, 1.0f, [&] (juce::Graphics& g) { strips.drawMeter (g, meter.toFloat(), 1.0f); });

    // Bottom (0), the 5th (4/9 = 0.44, still green), the 8th (7/9 = 0.78) and the top one.
    struct Case { int segment; juce::Colour colour; };
    const Case cases[] = {
        { 0, juce::Colour (0xff43d97a) },
        { 4, juce::Colour (0xff43d97a) },
        { 7, LevelMeterStrips::getMeterColour (7.0f / 9.0f) },
        { 9, juce::Colour (0xffe5503f) },
    };

    for (const auto& c : cases)
    {
        // Uses the same row formula as `segmentAlphas`, with the meter top at 0 and an offset of
        // 2.
        const auto pixel = image.getPixelAt (4, 2 + (9 - c.segment) * 9 + 2);
        EXPECT_TRUE (UiTest::isClose (pixel, c.colour.withAlpha (kLitAlpha), 2)) << c.segment << " " << pixel.toDisplayString (true);
    }

    // Between 0.74 (yellow) and 0.88 (orange) the colour is interpolated.
    EXPECT_TRUE (UiTest::isClose (LevelMeterStrips::getMeterColour (0.81f),
                                  juce::Colour (0xffe6cf4a).interpolatedWith (juce::Colour (0xffe89a3c), 0.5f), 1));
}

TEST (LevelMeterStrips, AMeterLowerThanItsStackShowsOnlyTheSegmentsInside)
{
    // 40 px: six segments centred with 5 px overhanging at either end, so the lowest and the
    // highest lie outside.
    const juce::Rectangle<int> meter (0, 10, 8, 40);
    LevelMeterStrips strips;
    // The 40 px meter has an offset of -5. The lowest segment's middle lands at 10 + 42, below the
    // meter, and the highest at 10 - 3, above it.
    const auto image = UiTest::paintWith (8, 60, 1.0f, [&] (juce::Graphics& g) { strips.drawMeter (g, meter.toFloat(), 1.0f); });

    const auto alphas = segmentAlphas (image, 1.0f, meter);
    EXPECT_EQ (alphas.size(), 4u);
    EXPECT_EQ (countLit (alphas), 4);
    // Ink runs from the top of segment 4 (10 - 5 + 9 = 14) to the bottom of segment 1 (41 + 5 =
    // 46).
    EXPECT_EQ (UiTest::inkBounds (image), juce::Rectangle<int> (0, 14, 8, 32));
}

TEST (LevelMeterStrips, StripsAreRenderedOncePerMeterSizeAndScale)
{
    LevelMeterStrips strips;

    struct Step { juce::Rectangle<float> area; float scale; int renders; };
    // Renders is the running total. Moving the meter keeps the cache, while a new scale or height
    // renders again. An empty area leaves the cache alone, but an area that rounds to 0 px
    // discards it, so the next 120 px meter renders once more.
    const Step steps[] = {
        { { 0.0f, 0.0f, 8.0f, 90.0f },  1.0f, 1 },
        { { 20.0f, 0.0f, 8.0f, 90.0f }, 1.0f, 1 },     // the other meter of the same card
        { { 0.0f, 0.0f, 8.0f, 90.0f },  2.0f, 2 },
        { { 0.0f, 0.0f, 8.0f, 120.0f }, 2.0f, 3 },
        { { 0.0f, 0.0f, 0.0f, 120.0f }, 2.0f, 3 },     // empty: nothing drawn
        { { 0.0f, 0.0f, 8.0f, 120.0f }, 2.0f, 3 },
        { { 0.0f, 0.0f, 8.0f, 0.4f },   2.0f, 3 },     // rounds to 0 px: strips dropped
        { { 0.0f, 0.0f, 8.0f, 120.0f }, 2.0f, 4 },
    };

    for (const auto& step : steps)
    {
        const auto image = UiTest::paintWith (30, 130, step.scale, [&] (juce::Graphics& g) { strips.drawMeter (g, step.area, 0.5f); });
        EXPECT_EQ (strips.getRenderCount(), step.renders) << step.area.toString();

        // Steps with less than one square pixel of area must paint nothing at all.
        if (step.area.getWidth() * step.area.getHeight() < 1.0f)
        {
            EXPECT_TRUE (UiTest::inkBounds (image).isEmpty());
        }
    }
}
