/*
 * Paints one of three layouts, chosen at paint time: plain text when there is no parsed icon, icon
 * and label centred as one group, or the icon alone with an optional chevron to its right. setIcon
 * keeps only the SVG pointer and size, and rebuildIcon reparses them into the owned Drawable. The
 * background is painted first, then the foreground inside a 4-pixel inset.
 */
#include "ui/style/IconButton.h"

#include "ui/style/IconDrawing.h"
#include "ui/style/JuceCompat.h"

namespace
{
    constexpr float kInset = 4.0f;    // around the foreground, on every side
}

IconButton::IconButton() = default;
IconButton::~IconButton() = default;

//==============================================================================
void IconButton::setIcon (const char* newSvgData, int newSvgSize, juce::Colour colour)
{
    svgData = newSvgData;
    svgSize = newSvgSize;
    iconColour = colour;
    rebuildIcon();
    repaint();
}

void IconButton::setFlat (bool shouldBeFlat)
{
    flat = shouldBeFlat;
    repaint();
}

void IconButton::setShowsMenuArrow (bool shouldShow)
{
    showsMenuArrow = shouldShow;
    repaint();
}

void IconButton::rebuildIcon()
{
    if (svgData == nullptr || svgSize <= 0)
        return;

    // Each call reparses the stored bytes, so a changed iconColour takes effect only here; a
    // failed parse returns null, which replaces the previous icon.
    icon = IconDrawing::parseRecoloured (svgData, (size_t) svgSize, juce::Colour (IconDrawing::kIconInk),
                                         iconColour);
}

//==============================================================================
void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (flat)
        paintFlatBackground (g, highlighted, down);
    else
        getLookAndFeel().drawButtonBackground (g, *this,
                                               findColour (getToggleState() ? buttonOnColourId : buttonColourId),
                                               highlighted, down);

    // The inner box is the bounds less kInset on each side, clamped at 0; for example, a 40 x 28
    // button gives w = 32 and h = 20, and the drawing is offset by kInset.
    const auto w = (float) juce::jmax (0, getWidth() - 8);
    const auto h = (float) juce::jmax (0, getHeight() - 8);

    if (icon == nullptr)
    {
        getLookAndFeel().drawButtonText (g, *this, highlighted, down);
        return;
    }

    const auto label = getButtonText();

    if (label.isNotEmpty())
    {
        const auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
        const auto textWidth = JuceCompat::getStringWidth (font, label);
        const auto side = h * 0.65f;
        // Centres icon, 6-pixel gap and text as one group: with w = 100, h = 20 and text 40 wide,
        // side is 13 and x0 = 50 + 4 - (13 + 6 + 40) / 2 = 24.5.
        const auto x0 = w / 2.0f + kInset - (side + 6.0f + textWidth) / 2.0f;

        drawIcon (g, { x0, h / 2.0f + kInset - side / 2.0f, side, side });

        g.setFont (font);
        g.setColour (findColour (getToggleState() ? textColourOnId : textColourOffId)
                         .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        g.drawText (label, juce::Rectangle<float> (x0 + side + 6.0f, kInset, textWidth + 1.0f, h),
                    juce::Justification::centredLeft, false);
        return;
    }

    const auto side = h * iconScale;

    if (! showsMenuArrow)
    {
        drawIcon (g, { w / 2.0f + kInset - side / 2.0f, h / 2.0f + kInset - side / 2.0f, side, side });
        return;
    }

    // The chevron takes 28% of the inner width, at most 12 pixels, and the icon is centred in the
    // rest; w = 32 gives an arrow 8.96 wide and an icon centre at 11.52 + 4.
    const auto arrowWidth = juce::jmin (w, juce::jmin (w * 0.28f, 12.0f));
    drawIcon (g, { (w - arrowWidth) / 2.0f + kInset - side / 2.0f, h / 2.0f + kInset - side / 2.0f, side, side });
    drawMenuArrow (g, { w + kInset - arrowWidth, kInset, arrowWidth, h });
}

void IconButton::paintFlatBackground (juce::Graphics& g, bool highlighted, bool down)
{
    const auto toggled = getToggleState();

    // A disabled or idle flat button draws no background at all.
    if (! isEnabled() || ! (highlighted || down || toggled))
        return;

    // A toggled-on button gets a blue tint whose alpha goes from 0.22 to 0.28 when highlighted and
    // 0.34 when pressed; any other button gets a faint white wash.
    const auto colour = toggled ? juce::Colour (0xff4a8cff).withAlpha (down ? 0.34f : (highlighted ? 0.28f : 0.22f))
                                : juce::Colours::white.withAlpha (down ? 0.10f : 0.05f);

    const auto pillHeight = (float) juce::jmax (0, getHeight() - 6);
    g.setColour (colour);
    // The pill is inset by 3 pixels, and its corner radius is half its height, so both ends are
    // fully round.
    g.fillRoundedRectangle (3.0f, 3.0f, (float) juce::jmax (0, getWidth() - 6), pillHeight, pillHeight / 2.0f);
}

void IconButton::drawIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (icon == nullptr)
        return;

    // Fits either the icon's own drawn bounds or the 960-unit set frame into area, at half opacity
    // while disabled.
    IconDrawing::drawFitted (g, *icon, useDrawableBounds ? icon->getDrawableBounds() : IconDrawing::getIconFrame(),
                             area, isEnabled() ? 1.0f : 0.5f);
}

void IconButton::drawMenuArrow (juce::Graphics& g, juce::Rectangle<float> area)
{
    // k is at most 4.5, so the chevron spans at most 9 pixels across and k pixels down around the
    // area's centre.
    const auto k = juce::jmin (area.getWidth(), 9.0f) / 2.0f;
    const auto centre = area.getCentre();

    juce::Path chevron;
    chevron.startNewSubPath (centre.x - k, centre.y - k / 2.0f);
    chevron.lineTo (centre.x, centre.y + k / 2.0f);
    chevron.lineTo (centre.x + k, centre.y - k / 2.0f);

    g.setColour (iconColour.withMultipliedAlpha (isEnabled() ? 0.9f : 0.45f));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
