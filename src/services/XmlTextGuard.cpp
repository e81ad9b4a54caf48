#include "services/XmlTextGuard.h"
#include "services/Utf8Check.h"

#include <cstring>

namespace
{
    /** Steps p past the next occurrence of terminator; false when the text ends first. */
    bool skipPast (juce::String::CharPointerType& p, const char* terminator)
    {
        const auto length = (int) std::strlen (terminator);

        while (! p.isEmpty())
        {
            if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
            {
                p += length;
                return true;
            }

            ++p;
        }

        return false;
    }

    bool startsWith (juce::String::CharPointerType p, const char* text)
    {
        return p.compareUpTo (juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
    }

    /** Walks one tag from just after its "<" to just after its ">". A quote opens a value only
        right after "=" (blanks between allowed) and must close before the tag ends; a value
        holding "<" is refused, since the two parsers could disagree on where it ends.
        previous receives the last character before ">". False when the tag cannot be followed.
    */
    bool walkTag (juce::String::CharPointerType& p, juce::juce_wchar& previous)
    {
        juce::juce_wchar lastSignificant = 0;
        previous = 0;

        while (! p.isEmpty())
        {
            const auto c = *p;

            if (c == '>')
            {
                ++p;
                return true;
            }

            if (c == '"' || c == '\'')
            {
                if (lastSignificant != '=')
                    return false;

                for (++p;; ++p)
                {
                    if (p.isEmpty() || *p == '<')
                        return false;

                    if (*p == c)
                        break;
                }
            }
            else if (c == '<')
            {
                return false;
            }

            if (! juce::CharacterFunctions::isWhitespace (c))
                lastSignificant = c;

            previous = c;
            ++p;
        }

        return false;
    }
}

bool isSafeXmlText (const juce::String& text, int maxDepth)
{
    if (! isWellFormedUtf8 (text))
        return false;

    auto p = text.getCharPointer();
    int depth = 0;
    bool seenElement = false;

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->")) return false;
            continue;
        }

        if (startsWith (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>")) return false;
            continue;
        }

        if (startsWith (p, "<?"))
        {
            // Only the prolog may hold processing instructions: the framework's parser never
            // finishes on one that follows character data inside an element.
            if (seenElement)
                return false;

            p += 2;
            if (! skipPast (p, "?>")) return false;
            continue;
        }

        ++p;

        // "<!DOCTYPE", "<!ENTITY" and any other declaration.
        if (*p == '!')
            return false;

        const bool isEndTag = (*p == '/');
        juce::juce_wchar previous = 0;
        seenElement = true;

        if (! walkTag (p, previous))
            return false;

        if (isEndTag)
        {
            if (--depth < 0)
                return false;
        }
        else if (previous != '/' && ++depth > maxDepth)
        {
            return false;
        }
    }

    return true;
}
