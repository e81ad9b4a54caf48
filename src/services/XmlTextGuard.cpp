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

    /** Steps p past one entity reference starting at its "&". Only the five named entities and
        numeric references of a real character, within the digits the framework's parser takes,
        are accepted: on any other form that parser steps on blindly (past the end of the text
        after "&#x" at its end) or makes characters no text can hold.
    */
    bool skipEntity (juce::String::CharPointerType& p)
    {
        ++p;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (name);

            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                p += length;
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const bool hex = (*p == 'x' || *p == 'X');

        if (hex)
            ++p;

        juce::int64 code = 0;
        int digits = 0;

        for (; *p != ';'; ++p)
        {
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                   : (juce::CharacterFunctions::isDigit (*p) ? (int) (*p - '0') : -1);

            if (value < 0 || ++digits > (hex ? 8 : 12))
                return false;

            code = code * (hex ? 16 : 10) + value;
        }

        ++p;
        return digits > 0 && code >= 1 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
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

                for (++p; *p != c;)
                {
                    if (p.isEmpty() || *p == '<')
                        return false;

                    if (*p == '&')
                    {
                        if (! skipEntity (p))
                            return false;
                    }
                    else
                    {
                        ++p;
                    }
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
        if (*p == '&')
        {
            if (! skipEntity (p))
                return false;

            continue;
        }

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
