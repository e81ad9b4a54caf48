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

    bool isNameStart (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':' || c >= 0x80;
    }

    bool isNameBody (juce::juce_wchar c)
    {
        return isNameStart (c) || juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.';
    }

    /** Steps p past a name; false when there is none. */
    bool skipName (juce::String::CharPointerType& p)
    {
        if (! isNameStart (*p))
            return false;

        while (isNameBody (*p))
            ++p;

        return true;
    }

    void skipBlanks (juce::String::CharPointerType& p)
    {
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    }

    enum class Tag { start, end, empty, refused };

    /** Walks one tag from just after its "<" to just after its ">": a name, then for a start
        tag attributes of the strict form name="value" or name='value' (entities checked, no
        "<" inside), ending in ">" or "/>"; for an end tag the name and ">". Anything else is
        refused: where the framework's parser meets a malformed tag it reads on as it can, and
        the two would no longer agree on what is markup.
    */
    Tag walkTag (juce::String::CharPointerType& p)
    {
        const bool isEndTag = (*p == '/');

        if (isEndTag)
            ++p;

        if (! skipName (p))
            return Tag::refused;

        for (;;)
        {
            const bool blank = juce::CharacterFunctions::isWhitespace (*p);
            skipBlanks (p);

            if (*p == '>')
            {
                ++p;
                return isEndTag ? Tag::end : Tag::start;
            }

            if (! isEndTag && *p == '/' && p[1] == '>')
            {
                p += 2;
                return Tag::empty;
            }

            if (isEndTag || ! blank || ! skipName (p))
                return Tag::refused;

            skipBlanks (p);

            if (*p != '=')
                return Tag::refused;

            ++p;
            skipBlanks (p);
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return Tag::refused;

            for (++p; *p != quote;)
            {
                if (p.isEmpty() || *p == '<')
                    return Tag::refused;

                if (*p == '&')
                {
                    if (! skipEntity (p))
                        return Tag::refused;
                }
                else
                {
                    ++p;
                }
            }

            ++p;
        }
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

        seenElement = true;
        const auto tag = walkTag (p);

        if (tag == Tag::refused)
            return false;

        if (tag == Tag::end)
        {
            if (--depth < 0)
                return false;
        }
        else if (tag == Tag::start && ++depth > maxDepth)
        {
            return false;
        }
    }

    return true;
}
