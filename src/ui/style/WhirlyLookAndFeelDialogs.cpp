#include "ui/style/WhirlyLookAndFeel.h"

#include "ui/style/JuceCompat.h"

#include <cmath>

// The face of the dialogs (alert windows): where the icon, the title and message, the text
// fields and the buttons go, and how the icon and the text are drawn.

namespace
{
    // An alert window's face. The window places its text fields and buttons itself, and keeps
    // the 80 px left of the text for the icon; the text starts where it did before.
    constexpr int kAlertTextX = 80, kAlertTextTop = 30, kAlertMargin = 20;

    // The icon's side, and the least that is still drawn; the room kept below it and below the text.
    constexpr int kAlertIconSize = 44, kAlertMinIconSize = 20;
    constexpr int kAlertIconGap = 10, kAlertButtonGap = 16;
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

//==============================================================================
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
