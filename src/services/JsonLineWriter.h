#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Writes a value as one line of JSON, laid out like the framework's one-line writer
    ({"key": value, "key": value}), but with every string escaped the way strict parsers require:
    quote and backslash get a backslash, control characters (below 0x20, and 0x7f) and every
    character outside ASCII are written as \\uXXXX (UTF-16 surrogate pairs above U+FFFF).

    The framework's writer emits "\\a" for the bell character, which is not JSON; user text can
    contain it, so the web clients write their bodies with this instead.

    Objects keep their property order; arrays, booleans, numbers and void (null) are supported.
    Any thread.
*/
juce::String toJsonLine (const juce::var& value);

/** The JSON string literal (with its quotes) for a text, escaped as described above. */
juce::String quoteJsonString (const juce::String& text);
