#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** True when XML text can be handed to the framework's parser without risk: it is
    well-formed UTF-8 (see isWellFormedUtf8), has processing instructions only before its first
    element, uses only the five named entities and numeric references of real characters,
    holds no
    document type or entity declaration, every tag ends, every quoted attribute value follows
    an "=" and ends inside its tag, no end tag closes more elements than were opened, and
    elements nest no deeper than maxDepth.

    The framework's parser recurses once per nesting level and resolves declarations, so a
    hostile file must be refused before it is parsed. Anything the scan cannot follow with
    certainty is refused. Runs in time proportional to the text. Any thread.
*/
bool isSafeXmlText (const juce::String& text, int maxDepth);
