/*
 * Draws segmented level meters from two cached images of the same stack of rounded segments, one
 * faint and one bright. The colours run from green at the bottom through yellow and orange to red
 * at the top. drawMeter asks prepareStrips for both strips at the display's physical scale, and
 * prepareStrips rebuilds them only when the size or the scale changes. drawMeter then draws the
 * faint strip whole and the bright strip clipped to the segments lit by the level, which is
 * measured on a 60 dB scale.
 */
#include "ui/views/LevelMeterStrips.h"

#include <cmath>

namespace
{
    constexpr int kSegmentPitch = 9;
    constexpr int kSegmentHeight = 5;
    constexpr int kMinimumSegments = 6;
    constexpr float kSegmentCorner = 1.0f;
    constexpr juce::uint8 kUnlitAlpha = 0x1a;     // about 0.1
    constexpr juce::uint8 kLitAlpha = 0xeb;       // about 0.92

    // The quietest level a meter shows, in decibels below full scale.
    constexpr float kFloorDecibels = 60.0f;

    int getStackHeight (int segments)
    {
        // The last segment has no gap after it, so six segments take 9 * 6 - 4 = 50 px.
        return kSegmentPitch * segments - (kSegmentPitch - kSegmentHeight);
    }

    const juce::ColourGradient& getMeterGradient()
    {
        // The gradient is built once, on first use, and shared by every meter.
        static const auto gradient = []
        {
            juce::ColourGradient g (juce::Colour (0xff43d97a), 0.0f, 0.0f, juce::Colour (0xffe5503f), 0.0f, 1.0f, false);
            g.addColour (0.55, juce::Colour (0xff43d97a));
            g.addColour (0.74, juce::Colour (0xffe6cf4a));
            g.addColour (0.88, juce::Colour (0xffe89a3c));
            return g;
        }();

        return gradient;
    }
}

LevelMeterStrips::LevelMeterStrips() = default;
LevelMeterStrips::~LevelMeterStrips() = default;

//==============================================================================
float LevelMeterStrips::getMeterFraction (float level)
{
    // Negative levels read as silence, and so does NaN, because it fails the comparison.
    if (! (level >= 0.0f))
        return 0.0f;

    const auto clipped = juce::jmin (level, 1.0f);

    if (clipped <= 0.00001f)
        return 0.0f;

    // For example, 0.1 is -20 dB, so (-20 + 60) / 60 gives about 0.67. A level of 0.001 is -60 dB
    // and gives 0, and levels above 1 read as full.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (clipped) + kFloorDecibels) / kFloorDecibels);
}

int LevelMeterStrips::getSegmentCount (int height)
{
    // A 100 px meter gets 11 segments. A meter shorter than 50 px still gets 6, so its stack is
    // taller than the meter and the offset below goes negative.
    return juce::jmax (kMinimumSegments, height / kSegmentPitch);
}

int LevelMeterStrips::getStackOffset (int height)
{
    // Centres the stack: a 100 px meter with 11 segments (95 px) gets an offset of 2.
    return (height - getStackHeight (getSegmentCount (height))) / 2;
}

int LevelMeterStrips::getLitSegmentCount (float level, int height)
{
    // A level of 0.1 on a 100 px meter lights round (0.67 * 11) = 7 segments.
    return juce::roundToInt (getMeterFraction (level) * (float) getSegmentCount (height));
}

juce::Colour LevelMeterStrips::getMeterColour (float position)
{
    return getMeterGradient().getColourAtPosition ((double) position);
}

//==============================================================================
void LevelMeterStrips::drawMeter (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const juce::Rectangle<int> meter (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                                      juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()));

    if (! prepareStrips (meter, g.getInternalContext().getPhysicalPixelScaleFactor()))
        return;

    drawStrip (g, meterUnlit, meter.getPosition());

    const auto lit = getLitSegmentCount (level, meter.getHeight());

    if (lit <= 0)
        return;

    // The clip starts in the gap above the highest lit segment rather than on its edge, so
    // that on a fractional display scale no row of that segment is lost to rounding.
    const auto segments = getSegmentCount (meter.getHeight());
    // In the 100 px example with 7 segments lit, the top lit segment starts at 2 + 4 * 9 = 38 px.
    // The clip therefore starts at 36, midway through the 4 px gap above that segment.
    const auto top = area.getY() + (float) (getStackOffset (meter.getHeight()) + (segments - lit) * kSegmentPitch)
                   - (float) (kSegmentPitch - kSegmentHeight) / 2.0f;
    const auto topRow = juce::roundToInt (top);
    const auto bottomRow = juce::roundToInt (area.getBottom());

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (meter.getX(), topRow, meter.getWidth(), bottomRow - topRow);
    drawStrip (g, meterLit, meter.getPosition());
}

bool LevelMeterStrips::prepareStrips (juce::Rectangle<int> meter, float scale)
{
    if (meter.getWidth() < 1 || meter.getHeight() < 1 || ! (scale > 0.0f))
    {
        meterUnlit = {};
        meterLit = {};
        return false;
    }

    // The strips are rendered in physical pixels, so that the segments stay crisp on a
    // display that scales the window.
    const auto width = (int) std::ceil ((float) meter.getWidth() * scale);
    const auto height = (int) std::ceil ((float) meter.getHeight() * scale);

    // On a cache hit the images are kept, as long as the scale and the rounded physical size have
    // not changed.
    if (meterUnlit.isValid() && meterLit.isValid() && stripScale == scale
        && meterUnlit.getWidth() == width && meterUnlit.getHeight() == height)
        return true;

    meterUnlit = juce::Image (juce::Image::ARGB, width, height, true);
    meterLit = juce::Image (juce::Image::ARGB, width, height, true);
    stripScale = scale;
    ++renderCount;

    juce::Graphics unlit (meterUnlit), lit (meterLit);
    unlit.addTransform (juce::AffineTransform::scale (scale));
    lit.addTransform (juce::AffineTransform::scale (scale));

    const auto segments = getSegmentCount (meter.getHeight());
    const auto offset = getStackOffset (meter.getHeight());

    for (int i = 0; i < segments; ++i)
    {
        // Segment 0 sits at the bottom and takes gradient position 0, and the top segment takes
        // position 1. The minimum of six segments keeps the divisor above zero.
        const auto colour = getMeterColour ((float) i / (float) (segments - 1));
        const juce::Rectangle<float> segment (0.0f, (float) (offset + (segments - 1 - i) * kSegmentPitch),
                                              (float) meter.getWidth(), (float) kSegmentHeight);

        unlit.setColour (colour.withAlpha (kUnlitAlpha));
        unlit.fillRoundedRectangle (segment, kSegmentCorner);
        lit.setColour (colour.withAlpha (kLitAlpha));
        lit.fillRoundedRectangle (segment, kSegmentCorner);
    }

    return true;
}

void LevelMeterStrips::drawStrip (juce::Graphics& g, const juce::Image& strip, juce::Point<int> topLeft) const
{
    // At scale 1 the strip maps one to one. Otherwise it is shrunk by 1 / scale and then moved to
    // the meter's position, so a strip 25 px wide at scale 1.25 covers 20 logical px.
    if (stripScale == 1.0f)
        g.drawImageAt (strip, topLeft.x, topLeft.y);
    else
        g.drawImageTransformed (strip, juce::AffineTransform::scale (1.0f / stripScale)
                                           .translated ((float) topLeft.x, (float) topLeft.y));
}
