#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The look of the whole user interface: a dark palette, flat buttons and combo boxes with
    rounded corners, and the vertical panel gradient on which every card and the pad grid are
    drawn.

    One instance is installed as JUCE's default look-and-feel while an editor is open (see
    LookAndFeelScope). Components never set it on themselves; they reach it through
    juce::Component::getLookAndFeel(), and code that needs getPanelColour() or
    fillPanelBackground() casts that look-and-feel and skips its drawing when the cast fails.

    Message thread only.
*/
class WhirlyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The colour id of the panel base colour (ARGB 0xff161b27 by default). */
    enum ColourIds
    {
        panelColourId = 0x2010001
    };

    /** Sets the palette: the panel colour and the text button, combo box and tooltip colours. */
    WhirlyLookAndFeel();

    //==============================================================================
    /** The panel gradient's colour at t (clamped to 0 ... 1): the panel colour brightened by
        0.08 at the top (t = 0) blended towards the panel colour darkened by 0.1 at the bottom.
    */
    juce::Colour getPanelColour (float t) const;

    /** Fills the rounded rectangle r (corner 18) with the panel gradient from its top to its
        bottom edge; draws nothing when r is empty.
    */
    void fillPanelBackground (juce::Graphics& g, juce::Rectangle<float> r) const;

    //==============================================================================
    /** Where an alert window draws its icon and its text, in the window's coordinates. */
    struct AlertBoxLayout
    {
        juce::Rectangle<int> icon;      ///< empty for a window without an icon, or without room for one
        juce::Rectangle<int> text;      ///< the title and the message, as textLayout lays them out
        juce::TextLayout textLayout;
    };

    /** Lays out an alert window's face: the icon in a column at the left, the title and message
        to its right, wrapped to the window's width (the window's own text, laidOut, may be
        wider than a small screen let the window be). A window that did not keep its message
        (keepAlertMessage) shows laidOut as it is. The icon never
        reaches into the text, nor into the text fields and buttons the window places below
        it: it shrinks to the room above them, and is left out where that room is too small.
    */
    AlertBoxLayout layoutAlertBox (const juce::AlertWindow& alert, const juce::TextLayout& laidOut);

    /** Keeps an alert window's message with the window, so that its face can wrap it again.
        Alert windows made by createAlertWindow keep theirs already.
    */
    static void keepAlertMessage (juce::AlertWindow& alert, const juce::String& message);

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    /** A tip's box: its text laid out in the tooltip font, wrapped at 400 pixels, with a
        margin around it, placed beside the pointer (below and right of it in the top-left of
        the area, towards the area's centre elsewhere) and kept inside parentArea.
    */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    /** Fills the whole tip (its window is opaque) in the tooltip background colour, outlines
        it and draws the text centred in it.
    */
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The framework's message box, whose buttons move down, and which grows, where its text
        wrapped to the window's width needs more room than the window gave it.
    */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    /** Draws the face that layoutAlertBox describes. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WhirlyLookAndFeel)
};
