#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The few places where the user interface's code depends on how the JUCE version in use
    spells something. The system is built on JUCE 7 today; a move to JUCE 8 changes the bodies
    below (shown beside each) and nothing else.
*/
namespace JuceCompat
{
    /** A font of the default typeface at the given height (logical pixels) and style flags
        (juce::Font::plain, bold, italic).
        JUCE 8: juce::Font (juce::FontOptions (height, styleFlags)).
    */
    inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
    {
        return juce::Font (height, styleFlags);
    }

    /** A font of the default monospaced typeface at the given height and style flags.
        JUCE 8: juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), height, styleFlags)).
    */
    inline juce::Font makeMonospacedFont (float height, int styleFlags = juce::Font::plain)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, styleFlags);
    }

    /** The width (logical pixels) the text takes in the font on one line.
        JUCE 8: juce::GlyphArrangement::getStringWidth (font, text).
    */
    inline float getStringWidth (const juce::Font& font, const juce::String& text)
    {
        return font.getStringWidthFloat (text);
    }

    /** A message box with two buttons: the first answers 1, the second 0.
        JUCE 8: juce::MessageBoxOptions::makeOptionsOkCancel (the same arguments).
    */
    inline juce::MessageBoxOptions makeOptionsOkCancel (juce::MessageBoxIconType icon, const juce::String& title,
                                                        const juce::String& message, const juce::String& button1,
                                                        const juce::String& button2, juce::Component* associated)
    {
        return juce::MessageBoxOptions().withIconType (icon).withTitle (title).withMessage (message)
                                        .withButton (button1).withButton (button2)
                                        .withAssociatedComponent (associated);
    }

    /** A message box with three buttons: the first answers 1, the second 2, the third 0.
        JUCE 8: juce::MessageBoxOptions::makeOptionsYesNoCancel (the same arguments).
    */
    inline juce::MessageBoxOptions makeOptionsYesNoCancel (juce::MessageBoxIconType icon, const juce::String& title,
                                                           const juce::String& message, const juce::String& button1,
                                                           const juce::String& button2, const juce::String& button3,
                                                           juce::Component* associated)
    {
        return makeOptionsOkCancel (icon, title, message, button1, button2, associated).withButton (button3);
    }
}
