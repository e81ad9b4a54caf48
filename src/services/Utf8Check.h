#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** True when the bytes are well-formed UTF-8: every sequence complete, no overlong forms, no
    surrogates, nothing past U+10FFFF. The framework's text functions assume this: on a
    malformed sequence before the end they step past the terminator, reading out of bounds or
    never finishing. Text from a file must pass this before anything walks it. Any thread.
*/
bool isWellFormedUtf8 (const char* text, size_t numBytes);

/** The same test on a string's bytes up to its terminator. */
bool isWellFormedUtf8 (const juce::String& text);
