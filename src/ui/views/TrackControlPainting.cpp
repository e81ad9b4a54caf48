// The track card's drawing over its card image: the title row, the level meters, the state
// ring with its progress arc, glow and texts, and the routing icons over the selectors.

#include "ui/views/TrackControlComponent.h"

#include "ui/style/IconDrawing.h"
#include "ui/style/JuceCompat.h"
#include "ui/views/RingGeometry.h"
#include "ui/views/TrackCardText.h"

#include <cmath>

namespace
{
    // Fixed colours for the parts that do not follow the track state: the empty ring, the track
    // number, the hint line, the unmuted gain text and the microphone glyph.
    const juce::Colour kRingTrackColour { 0xff2a303c };
    const juce::Colour kNumberColour { 0xffe2e7f0 };
    const juce::Colour kHintColour { 0xfff2f6f8 };
    const juce::Colour kGainColour { 0xff98a3b4 };
    const juce::Colour kGlyphColour { 0xffc4cad6 };

    // The progress arc is drawn in the state colour at this alpha, and the glow under it uses the
    // next two alphas before fading to transparent at its rim.
    constexpr juce::uint8 kArcAlpha = 0xf2;         // 0.95
    constexpr juce::uint8 kGlowInnerAlpha = 0x57;   // 0.34
    constexpr juce::uint8 kGlowMiddleAlpha = 0x24;  // 0.14

    // A cap on the title row height, the width of the column the state dot is centred in, and the
    // widest the right-aligned track number may be.
    constexpr int kTitleHeight = 28, kDotColumn = 10, kNumberColumn = 48;

    // The routing icons' view box.
    const juce::Rectangle<float> kRoutingIconBox { 0.0f, 0.0f, 228.0f, 192.0f };

    // Builds an arc from angle 0 to toAngle around the ring's centre; JUCE measures these angles
    // clockwise from twelve o'clock, so half a turn ends at the bottom.
    juce::Path makeArc (const RingGeometry& ring, float toAngle)
    {
        juce::Path arc;
        arc.addCentredArc (ring.centre.x, ring.centre.y, ring.radius, ring.radius, 0.0f, 0.0f, toAngle, true);
        return arc;
    }

    // Both the full circle and the progress arc use this, so they have the same width, and the
    // rounded cap gives the arc's moving end a round tip.
    juce::PathStrokeType ringStroke (const RingGeometry& ring)
    {
        return { ring.stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    /** The small microphone that marks the input source selector. */
    void drawMicrophoneGlyph (juce::Graphics& g, juce::Rectangle<float> box)
    {
        if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
            return;

        const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
        const auto cx = x + w / 2.0f;
        // The head's corner radius is half its width, so in a square box it is a circle 55% of the
        // box wide.
        const auto headWidth = 0.55f * w, headHeight = 0.55f * h;
        const juce::PathStrokeType line (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (kGlyphColour);
        g.fillRoundedRectangle (cx - headWidth / 2.0f, y + 1.0f, headWidth, headHeight, headWidth / 2.0f);

        // The cradle starts 0.2 of the head width above the head's bottom, so the U overlaps the
        // head, and it reaches 2 px past the head on each side.
        const auto cradleTop = y + 1.0f + headHeight - 0.2f * headWidth;
        const auto left = cx - headWidth / 2.0f - 2.0f, right = cx + headWidth / 2.0f + 2.0f;
        juce::Path cradle;
        cradle.startNewSubPath (left, cradleTop);
        cradle.lineTo (left, cradleTop + 0.088f * h);
        cradle.quadraticTo (cx, cradleTop + 0.22f * h, right, cradleTop + 0.088f * h);
        cradle.lineTo (right, cradleTop);
        g.strokePath (cradle, line);

        // The stem runs down to 1 px above the box's bottom, where a bar half the box wide forms
        // the base.
        g.drawLine (cx, cradleTop + 0.22f * h + 1.0f, cx, y + h - 1.0f, 1.6f);
        g.fillRoundedRectangle (cx - w / 4.0f, y + h - 2.0f, w / 2.0f, 1.6f, 0.8f);
    }
}

//==============================================================================
juce::Rectangle<int> TrackControlComponent::getRingPaintBounds() const
{
    // The empty rectangle makes the clip test in paintContent fail, so nothing of the ring is
    // drawn.
    if (ringBounds.isEmpty())
        return {};

    const RingGeometry ring (ringBounds.toFloat());
    // The stroke and glow can reach past the ring's square, so the bounds grow by that overshoot
    // rounded up: a width of 100 and a reach of 57.3 give ceil(7.3) + 1 = 9 px per side, and jmax
    // keeps a smaller reach from shrinking them.
    const auto halfSide = (float) ringBounds.getWidth() / 2.0f;

    // One more pixel for the anti-aliased edge.
    return ringBounds.expanded (juce::jmax (0, (int) std::ceil (ring.getReach() - halfSide) + 1));
}

// Each part is drawn only when it has bounds and touches the clip, so repainting one meter skips
// the ring; the ring is tested against getRingPaintBounds because its stroke and glow spill
// outside ringBounds.
void TrackControlComponent::paintContent (juce::Graphics& g)
{
    paintTitleRow (g);

    if (! outputMeterBounds.isEmpty() && g.clipRegionIntersects (outputMeterBounds))
        meterStrips.drawMeter (g, outputMeterBounds.toFloat(), outputLevel);

    if (! inputMeterBounds.isEmpty() && g.clipRegionIntersects (inputMeterBounds))
        meterStrips.drawMeter (g, inputMeterBounds.toFloat(), inputLevel);

    if (! ringBounds.isEmpty() && g.clipRegionIntersects (getRingPaintBounds()))
        drawRing (g, ringBounds.toFloat());
}

void TrackControlComponent::paintTitleRow (juce::Graphics& g)
{
    // areaWidth keeps the full row width, because row.removeFromRight below changes row while the
    // number column is being cut.
    auto row = titleRowBounds.withHeight (juce::jmin (kTitleHeight, titleRowBounds.getHeight()));
    const auto areaWidth = row.getWidth();

    if (row.isEmpty() || ! g.clipRegionIntersects (row))
        return;

    const auto rowArea = row.toFloat();
    g.setColour (stateColourValue);
    // The 8 px dot is centred in the leftmost kDotColumn pixels, or in the whole row if that is
    // narrower.
    g.fillEllipse (rowArea.withWidth ((float) juce::jmin (areaWidth, kDotColumn)).withSizeKeepingCentre (8.0f, 8.0f));

    g.setColour (kNumberColour);
    g.setFont (JuceCompat::makeMonospacedFont (13.0f, juce::Font::bold));
    // The number is padded to two digits, so "3" becomes "03", in a column of min(max(0, width -
    // 10), 48): a 40 px row gives 30 px and a 200 px row 48 px; text that still does not fit ends
    // in an ellipsis.
    g.drawText (titleText.paddedLeft ('0', 2),
                row.removeFromRight (juce::jmin (juce::jmax (0, areaWidth - kDotColumn), kNumberColumn)),
                juce::Justification::centredRight, true);
}

void TrackControlComponent::drawRing (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const RingGeometry ring (area);

    g.setColour (kRingTrackColour);
    // The full circle goes first so the glow and the progress arc cover it.
    g.strokePath (makeArc (ring, juce::MathConstants<float>::twoPi), ringStroke (ring));

    if (progress > 0.0f)
    {
        // A progress of 0.25 gives a quarter turn ending at three o'clock; end is where the glow
        // and the dot are centred.
        const auto angle = progress * juce::MathConstants<float>::twoPi;
        const auto end = ring.pointAt (angle);
        const auto glowRadius = RingGeometry::kGlowRadiusPerStroke * ring.stroke;

        // The gradient's second point, glowRadius to the right of the arc's end, sets its radius;
        // the glow is filled before the arc so the arc lies over it.
        juce::ColourGradient glow (stateColourValue.withAlpha (kGlowInnerAlpha), end,
                                   stateColourValue.withAlpha ((juce::uint8) 0), end.translated (glowRadius, 0.0f), true);
        glow.addColour (0.45, stateColourValue.withAlpha (kGlowMiddleAlpha));
        g.setGradientFill (glow);
        g.fillEllipse (juce::Rectangle<float> (2.0f * glowRadius, 2.0f * glowRadius).withCentre (end));

        const auto arcColour = stateColourValue.withAlpha (kArcAlpha);
        g.setColour (arcColour);
        g.strokePath (makeArc (ring, angle), ringStroke (ring));

        // A dot of 0.96 of the stroke width marks the arc's leading end.
        const auto dotRadius = 0.48f * ring.stroke;
        g.fillEllipse (juce::Rectangle<float> (2.0f * dotRadius, 2.0f * dotRadius).withCentre (end));
    }

    drawRingTexts (g, ring);
}

void TrackControlComponent::drawRingTexts (juce::Graphics& g, const RingGeometry& ring)
{
    const auto width = ring.getTextBox().getWidth();

    // In a small ring a text that does not fit is narrowed rather than cut off, so that
    // "RECORDING" or "Tap to Record" stay readable in the most compact grid.
    const auto drawLine = [&g] (const juce::String& text, juce::Rectangle<float> area)
    {
        g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, 1, RingGeometry::kNarrowestText);
    };

    g.setColour (stateColourValue);
    g.setFont (JuceCompat::makeFont (ring.getStateFontHeight(), juce::Font::bold));
    drawLine (stateText, ring.getStateLine());

    g.setColour (kHintColour);
    // The hint height is 0.105 of the text box width held to 10 ... 14: a 120 px box gives 12.6,
    // an 80 px box 8.4, raised to 10.
    g.setFont (JuceCompat::makeFont (juce::jlimit (10.0f, 14.0f, 0.105f * width)));
    drawLine (TrackCardText::makeHintText (state, pending, timeText), ring.getTextLine (0.42f, 0.3f));

    const auto gainText = TrackCardText::makeGainText (gain, muted);

    if (gainText.isEmpty())
        return;

    // A muted track's gain text takes the state colour.
    g.setColour (muted ? stateColourValue : kGainColour);
    // Unlike the lines above, drawText cuts an overlong gain text with an ellipsis instead of
    // narrowing it.
    g.setFont (JuceCompat::makeFont (juce::jlimit (8.0f, 11.0f, 0.085f * width), juce::Font::bold));
    g.drawText (gainText, ring.getTextLine (0.74f, 0.22f), juce::Justification::centred, true);
}

//==============================================================================
void TrackControlComponent::paintOverChildren (juce::Graphics& g)
{
    // The glyph returns by itself on an empty box, so it needs no guard here.
    drawMicrophoneGlyph (g, sourceIconBounds.toFloat());

    // Each routing icon is drawn only if it exists and has bounds, scaled from kRoutingIconBox
    // into them.
    if (midiInIcon != nullptr && ! midiInIconBounds.isEmpty())
        IconDrawing::drawFitted (g, *midiInIcon, kRoutingIconBox, midiInIconBounds.toFloat(), 1.0f);

    if (midiOutIcon != nullptr && ! midiOutIconBounds.isEmpty())
        IconDrawing::drawFitted (g, *midiOutIcon, kRoutingIconBox, midiOutIconBounds.toFloat(), 1.0f);
}
