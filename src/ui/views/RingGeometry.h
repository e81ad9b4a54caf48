#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

//==============================================================================
/** Where the parts of a track card's state ring lie when it is drawn into a square: the
    circle with its stroke, and the three lines of text inside it. The card's drawing and its
    layout (which keeps the ring clear of the buttons around it) share it.
*/
struct RingGeometry
{
    explicit RingGeometry (juce::Rectangle<float> square)
        : inner (square.reduced (8.0f)),
          stroke (juce::jmax (5.0f, 0.06f * inner.getWidth())),
          radius (inner.getWidth() / 2.0f),
          centre (inner.getX() + inner.getWidth() / 2.0f, inner.getY() + inner.getHeight() / 2.0f)
    {
    }

    /** The point of the circle at an angle (radians) clockwise from 12 o'clock. */
    juce::Point<float> pointAt (float angle) const
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    /** How far from the centre the ring's stroke (and the dot at the arc's end) reaches. */
    float getOuterRadius() const                    { return radius + stroke / 2.0f; }

    /** How far from the centre anything of the ring reaches: the glow around the arc's end,
        which reaches beyond the stroke and the end dot.
    */
    float getReach() const                          { return radius + kGlowRadiusPerStroke * stroke; }

    /** The box the three text lines share: the inner box less 1.8 strokes on every side. */
    juce::Rectangle<float> getTextBox() const       { return inner.reduced (1.8f * stroke); }

    /** A line of the text box: from a share of its height down, a share of its height tall. */
    juce::Rectangle<float> getTextLine (float top, float share) const
    {
        const auto box = getTextBox();
        return { box.getX(), box.getY() + top * box.getHeight(), box.getWidth(), share * box.getHeight() };
    }

    /** The state line ("PLAYING"), the first of the three. */
    juce::Rectangle<float> getStateLine() const     { return getTextLine (0.08f, 0.4f); }

    /** The state line's (bold) font height: it follows the text box's width within 11 ... 16. */
    float getStateFontHeight() const                { return juce::jlimit (11.0f, 16.0f, 0.135f * getTextBox().getWidth()); }

    /** The narrowest a line of text is drawn (a share of its natural width) before it would
        be cut short: a small ring narrows its texts rather than hiding them.
    */
    static constexpr float kNarrowestText = 0.6f;

    /** The glow at the arc's end reaches this many strokes from the circle. */
    static constexpr float kGlowRadiusPerStroke = 2.2f;

    juce::Rectangle<float> inner;
    float stroke, radius;
    juce::Point<float> centre;
};
