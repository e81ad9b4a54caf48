#pragma once

#include <juce_graphics/juce_graphics.h>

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
}
