#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Small readers shared by the JSON forms of the MIDI and key bindings. */
namespace BindingJson
{
    /** Reads a JSON member as an int: numbers are truncated toward zero and clamped to the int
        range (NaN gives 0), texts give the number they start with, anything else gives 0.
    */
    int readInt (const juce::var& value);

    /** Parses JSON text into result. Fails, leaving result untouched, on a syntax error and on
        text nested deeper than kMaxNestingDepth, which the recursive parser could not survive.
    */
    juce::Result parse (const juce::String& text, juce::var& result);

    /** The deepest nesting of arrays and objects that parse() accepts; bindings need two. */
    static constexpr int kMaxNestingDepth = 64;

    /** One-line text of a value as the settings file stores it, at most 15 decimal places. */
    juce::String toOneLine (const juce::var& value);
}
