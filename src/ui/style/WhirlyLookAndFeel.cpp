/*
 * Sets a dark palette in the constructor and provides the drawing overrides that read it back
 * through findColour: a top-to-bottom gradient panel fill, rounded button and combo backgrounds
 * that change brightness on hover and press, the combo chevron and text placement, and tooltips.
 * Colours set later on this look-and-feel override these defaults. getTooltipBounds and
 * drawTooltip share layoutTooltipText, so the size measured for a tip matches the text that is
 * later drawn into it.
 */
#include "ui/style/WhirlyLookAndFeel.h"

#include "ui/style/JuceCompat.h"

#include <cmath>

namespace
{
    constexpr float kCornerSize = 6.0f;
    constexpr float kPanelCornerSize = 18.0f;
    constexpr float kComboFontHeight = 15.0f;

    // Tooltips: text height, the margins around the text and the widest line before it wraps.
    constexpr float kTooltipFontHeight = 14.0f;
    constexpr int kTooltipMarginX = 10, kTooltipMarginY = 6;
    constexpr float kTooltipMaxTextWidth = 400.0f;

    // Centres the text and wraps it at 400 pixels with balanced line lengths, so a long tip splits
    // into lines of similar width.
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString string;
        string.setJustification (juce::Justification::centred);
        string.append (text, JuceCompat::makeFont (kTooltipFontHeight), colour);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (string, kTooltipMaxTextWidth);
        return layout;
    }
}

WhirlyLookAndFeel::WhirlyLookAndFeel()
{
    setColour (panelColourId, juce::Colour (0xff161b27));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e2430));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3547));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd7d8e2));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1e2430));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffc9ced8));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff8d96a7));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff1e2430));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff3a4558));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffd7d8e2));
}

//==============================================================================
juce::Colour WhirlyLookAndFeel::getPanelColour (float t) const
{
    // Falls back to black when panelColourId is not specified. The top of the panel is 8% brighter
    // and the bottom 10% darker than the base, and t (0 at the top, 1 at the bottom) is clamped.
    const auto base = isColourSpecified (panelColourId) ? findColour (panelColourId)
                                                        : juce::Colour (0xff000000);
    const auto top = base.brighter (0.08f);
    const auto bottom = base.darker (0.1f);
    return top.interpolatedWith (bottom, juce::jlimit (0.0f, 1.0f, t));
}

void WhirlyLookAndFeel::fillPanelBackground (juce::Graphics& g, juce::Rectangle<float> r) const
{
    // An empty or negative rectangle draws nothing.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    // The gradient runs straight down from the top edge to the bottom edge, and the fill uses
    // 18-pixel corners.
    g.setGradientFill (juce::ColourGradient (getPanelColour (0.0f), r.getX(), r.getY(),
                                             getPanelColour (1.0f), r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, kPanelCornerSize);
}

//==============================================================================
void WhirlyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted,
                                              bool shouldDrawButtonAsDown)
{
    if (button.getWidth() <= 0 || button.getHeight() <= 0)
        return;

    auto colour = backgroundColour;

    // Pressed takes precedence over highlighted, so a pressed button under the pointer is only
    // darkened.
    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.18f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.08f);

    g.setColour (colour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), kCornerSize);
}

void WhirlyLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                      int, int, int, int, juce::ComboBox& box)
{
    if (width < 1 || height < 1)
        return;

    // The look-and-feel's own colour on purpose: every combo box of the window looks the same,
    // whatever colour a box was given.
    auto background = findColour (juce::ComboBox::backgroundColourId);

    // Pressed darkens the background by 0.12; otherwise, hovering over the box itself (not its
    // children) brightens it by 0.06.
    if (isButtonDown)
        background = background.darker (0.12f);
    else if (box.isMouseOver (false))
        background = background.brighter (0.06f);

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, kCornerSize);

    // The chevron is 9 wide and 5 high, centred in the right-most 18 pixels, or in the whole width
    // if the box is narrower; width 120 and height 24 give x0 = 102 + 4.5 = 106.5 and y0 = 9.5.
    const auto a = juce::jmin ((float) width, 18.0f);
    const auto x0 = (float) width - a + (a - 9.0f) * 0.5f;
    const auto y0 = ((float) height - 5.0f) * 0.5f;

    juce::Path chevron;
    chevron.startNewSubPath (x0, y0);
    chevron.lineTo (x0 + 4.5f, y0 + 5.0f);
    chevron.lineTo (x0 + 9.0f, y0);

    g.setColour (findColour (juce::ComboBox::arrowColourId));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}

void WhirlyLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label runs from 22 pixels in on the left to 18 short of the right edge, so it stays
    // clear of the chevron's slot.
    label.setBounds (22, 1, box.getWidth() - 40, box.getHeight() - 2);

    const auto font = JuceCompat::makeFont (kComboFontHeight);

    // Font and justification are changed only when they differ, so repeated layout calls leave an
    // already styled label untouched.
    if (label.getFont() != font)
        label.setFont (font);

    if (label.getJustificationType() != juce::Justification::centredLeft)
        label.setJustificationType (juce::Justification::centredLeft);
}

void WhirlyLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                             juce::Label& label)
{
    // The placeholder uses the box's text colour at half alpha, inside the label's bounds, and
    // ends in an ellipsis when it is too wide.
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));
    g.setFont (JuceCompat::makeFont (kComboFontHeight));
    g.drawText (box.getTextWhenNothingSelected(), label.getBounds().toFloat(),
                juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Rectangle<int> WhirlyLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // Colour does not affect the layout's size, so black serves for measuring.
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    // A layout of 183.4 x 16.8 gives 184 + 20 = 204 pixels wide and 17 + 12 = 29 pixels high.
    const auto width = (int) std::ceil (layout.getWidth()) + 2 * kTooltipMarginX;
    const auto height = (int) std::ceil (layout.getHeight()) + 2 * kTooltipMarginY;

    // Beside the pointer, on the side of it towards the middle of the area, so that the tip
    // covers neither the pointer nor what it points at.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (width + 12) : screenPos.x + 24;
    // With the pointer at (900, 200) in a 1200 x 800 area, the pointer is right of centre and
    // above it, so x = 900 - 216 = 684 and y = 206.
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (height + 6) : screenPos.y + 6;

    // constrainedWithin then shifts the box back inside parentArea wherever it would overhang.
    return juce::Rectangle<int> (x, y, width, height).constrainedWithin (parentArea);
}

void WhirlyLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The tooltip window's own size is drawn from its origin; the 1-pixel outline sits on its
    // edge, and the text is laid out within the same margins getTooltipBounds added.
    const juce::Rectangle<int> bounds (width, height);

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (bounds);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds, 1);

    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, bounds.reduced (kTooltipMarginX, kTooltipMarginY).toFloat());
}
