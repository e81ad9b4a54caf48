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

    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString string;
        string.setJustification (juce::Justification::centred);
        string.append (text, JuceCompat::makeFont (kTooltipFontHeight), colour);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (string, kTooltipMaxTextWidth);
        return layout;
    }

    // An alert window's face. The window places its text fields and buttons itself, and keeps
    // the 80 px left of the text for the icon; the text starts where it did before.
    constexpr int kAlertTextX = 80;
    constexpr int kAlertTextTop = 30;
    constexpr int kAlertMargin = 20;
    constexpr int kAlertIconSize = 44;
    constexpr int kAlertMinIconSize = 20;
    constexpr int kAlertIconGap = 10;
    constexpr int kAlertButtonGap = 16;
    const juce::Identifier kAlertMessageProperty { "whirlyAlertMessage" };

    /** Appends text that may also break after a path separator, a hyphen or an underscore, so
        that a long path wraps inside the window. The framework breaks lines only at white space
        and between runs of another font or colour: each piece is a run of its own, its colour
        one step of alpha apart from its neighbours', which no eye tells apart.
    */
    void appendBreakable (juce::AttributedString& text, const juce::String& s, const juce::Font& font, juce::Colour colour)
    {
        const auto other = colour.withAlpha ((juce::uint8) (colour.getAlpha() > 0 ? colour.getAlpha() - 1 : 1));
        auto useOther = false;
        auto start = 0;

        for (auto i = 0; i <= s.length(); ++i)
        {
            if (i < s.length() && ! juce::String ("/\\-_").containsChar (s[i]))
                continue;

            const auto end = juce::jmin (i + 1, s.length());

            if (end > start)
                text.append (s.substring (start, end), font, useOther ? other : colour);

            useOther = ! useOther;
            start = end;
        }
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
    const auto base = isColourSpecified (panelColourId) ? findColour (panelColourId)
                                                        : juce::Colour (0xff000000);
    const auto top = base.brighter (0.08f);
    const auto bottom = base.darker (0.1f);
    return top.interpolatedWith (bottom, juce::jlimit (0.0f, 1.0f, t));
}

void WhirlyLookAndFeel::fillPanelBackground (juce::Graphics& g, juce::Rectangle<float> r) const
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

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

    if (isButtonDown)
        background = background.darker (0.12f);
    else if (box.isMouseOver (false))
        background = background.brighter (0.06f);

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, kCornerSize);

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
    label.setBounds (22, 1, box.getWidth() - 40, box.getHeight() - 2);

    const auto font = JuceCompat::makeFont (kComboFontHeight);

    if (label.getFont() != font)
        label.setFont (font);

    if (label.getJustificationType() != juce::Justification::centredLeft)
        label.setJustificationType (juce::Justification::centredLeft);
}

void WhirlyLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                             juce::Label& label)
{
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));
    g.setFont (JuceCompat::makeFont (kComboFontHeight));
    g.drawText (box.getTextWhenNothingSelected(), label.getBounds().toFloat(),
                juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Rectangle<int> WhirlyLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    const auto width = (int) std::ceil (layout.getWidth()) + 2 * kTooltipMarginX;
    const auto height = (int) std::ceil (layout.getHeight()) + 2 * kTooltipMarginY;

    // Beside the pointer, on the side of it towards the middle of the area, so that the tip
    // covers neither the pointer nor what it points at.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (width + 12) : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (height + 6) : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, width, height).constrainedWithin (parentArea);
}

void WhirlyLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds (width, height);

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (bounds);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds, 1);

    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, bounds.reduced (kTooltipMarginX, kTooltipMarginY).toFloat());
}

void WhirlyLookAndFeel::keepAlertMessage (juce::AlertWindow& alert, const juce::String& message)
{
    alert.getProperties().set (kAlertMessageProperty, message);
}

WhirlyLookAndFeel::AlertBoxLayout WhirlyLookAndFeel::layoutAlertBox (const juce::AlertWindow& alert,
                                                                    const juce::TextLayout& laidOut)
{
    AlertBoxLayout layout;
    const auto bounds = alert.getLocalBounds();
    const auto hasIcon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon;

    // Without an icon the window centres its text on its whole width.
    const auto textX = hasIcon ? kAlertTextX : 0;
    const auto textRoom = hasIcon ? bounds.getWidth() - textX - kAlertMargin : bounds.getWidth();
    const auto& message = alert.getProperties()[kAlertMessageProperty];
    layout.textLayout = laidOut;

    // The window's own text was wrapped to a width that a small screen may have narrowed
    // the window below; wrapped to the room there is, it never takes more lines than that.
    if (message.isString())
    {
        const auto colour = alert.findColour (juce::AlertWindow::textColourId);
        juce::AttributedString text;
        appendBreakable (text, alert.getName(), getAlertWindowTitleFont(), colour);

        if (message.toString().isNotEmpty())
            appendBreakable (text, "\n\n" + message.toString(), getAlertWindowMessageFont(), colour);

        text.setJustification (hasIcon ? juce::Justification::topLeft : juce::Justification::centredTop);
        layout.textLayout.createLayoutWithBalancedLineLengths (text, (float) juce::jmax (1, textRoom));
    }

    const auto textWidth = hasIcon ? (int) std::ceil (layout.textLayout.getWidth()) : bounds.getWidth();
    layout.text = { textX, kAlertTextTop, textWidth, (int) std::ceil (layout.textLayout.getHeight()) };

    if (! hasIcon)
        return layout;

    // The icon's column, down to the first text field or button that reaches into it.
    const auto iconX = kAlertMargin;
    auto room = bounds.getBottom() - kAlertMargin - kAlertTextTop;

    for (auto* child : alert.getChildren())
    {
        bool allowsClicks = false, allowsClicksOnChildren = false;
        child->getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);

        if (child->isVisible() && allowsClicks && child->getX() < iconX + kAlertIconSize && child->getRight() > iconX)
            room = juce::jmin (room, child->getY() - kAlertIconGap - kAlertTextTop);
    }

    const auto iconSize = juce::jmin (kAlertIconSize, room);

    if (iconSize >= kAlertMinIconSize)
        layout.icon = { iconX, kAlertTextTop, iconSize, iconSize };

    return layout;
}

juce::AlertWindow* WhirlyLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType iconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    auto* alert = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                     associatedComponent);
    keepAlertMessage (*alert, message);

    // The buttons go below the text as the face lays it out.
    const auto face = layoutAlertBox (*alert, {});
    auto buttonsTop = alert->getHeight();

    for (auto* child : alert->getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            buttonsTop = juce::jmin (buttonsTop, child->getY());

    if (const auto shortfall = face.text.getBottom() + kAlertButtonGap - buttonsTop; shortfall > 0)
    {
        alert->setSize (alert->getWidth(), alert->getHeight() + shortfall);

        for (auto* child : alert->getChildren())
            if (dynamic_cast<juce::TextButton*> (child) != nullptr)
                child->setTopLeftPosition (child->getX(), child->getY() + shortfall);
    }

    return alert;
}

void WhirlyLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    const auto layout = layoutAlertBox (alert, textLayout);

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto inside = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (inside);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (inside.toFloat(), cornerSize);

    if (! layout.icon.isEmpty())
    {
        const auto area = layout.icon.toFloat();
        const auto warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        juce::Path icon;

        if (warning)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
        }
        else
        {
            icon.addEllipse (area);
        }

        // The sign is cut out of the shape.
        const auto sign = warning ? '!' : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (JuceCompat::makeFont (area.getHeight() * (warning ? 0.6f : 0.7f), juce::Font::bold),
                              juce::String::charToString ((juce::juce_wchar) sign),
                              area.getX(), area.getY() + (warning ? area.getHeight() * 0.2f : 0.0f),
                              area.getWidth(), area.getHeight() * (warning ? 0.8f : 1.0f), juce::Justification::centred, 1);
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (warning ? juce::Colour (0xffe0a030) : juce::Colour (0xff00b0b9));
        g.fillPath (icon);
    }

    layout.textLayout.draw (g, layout.text.toFloat());
}
