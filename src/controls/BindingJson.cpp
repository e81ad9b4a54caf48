#include "controls/BindingJson.h"
#include "services/Utf8Check.h"

#include <cmath>
#include <limits>

namespace BindingJson
{

int readInt (const juce::var& value)
{
    double number = 0.0;

    if (value.isInt() || value.isInt64() || value.isBool())
        number = (double) (juce::int64) value;
    else if (value.isDouble())
        number = (double) value;
    else if (value.isString())
        number = value.toString().getDoubleValue();
    else
        return 0;

    // A plain cast of an out-of-range or NaN double is undefined, so stored numbers are
    // brought into range first.
    if (std::isnan (number))
        return 0;

    number = std::trunc (number);
    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lowest, highest, number);
}

namespace
{
    /** The value of the four hex digits after a "\\u" at p, or -1. */
    int readEscapedUnit (juce::String::CharPointerType p)
    {
        if (*p != '\\' || p[1] != 'u')
            return -1;

        p += 2;
        int value = 0;

        for (int i = 0; i < 4; ++i, ++p)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);

            if (digit < 0)
                return -1;

            value = value * 16 + digit;
        }

        return value;
    }

    /** The text with every escaped UTF-16 surrogate pair inside a string ("\\ud83c\\udfb9", as
        the framework's writer stores a character beyond the first 65536) turned into the
        character itself, and every unpaired one into U+FFFD. The framework's parser reads each
        half on its own into text no reader can trust, so such a binding would never read back.
    */
    juce::String joinEscapedSurrogates (const juce::String& text)
    {
        if (! text.contains ("\\u"))
            return text;

        juce::MemoryOutputStream out;
        juce::juce_wchar quote = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = *p;

            if (quote == 0)
            {
                if (c == '"' || c == '\'')
                    quote = c;
            }
            else if (c == quote)
            {
                quote = 0;
            }
            else if (c == '\\')
            {
                const auto unit = readEscapedUnit (p);

                if (unit >= 0xd800 && unit <= 0xdfff)
                {
                    const auto low = unit < 0xdc00 ? readEscapedUnit (p + 6) : -1;
                    const bool paired = low >= 0xdc00 && low <= 0xdfff;

                    out.appendUTF8Char (paired ? 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)
                                               : 0xfffd);
                    p += paired ? 12 : 6;
                    continue;
                }

                // Any other escape is copied whole, so an escaped quote does not end the text.
                out.appendUTF8Char (c);
                ++p;

                if (p.isEmpty())
                    break;
            }

            out.appendUTF8Char (*p);
            ++p;
        }

        return out.toUTF8();
    }
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    // The framework's parser recurses once per array or object, and takes both "..." and
    // '...' strings; brackets inside either kind of string do not nest. A closing bracket
    // with nothing open cannot occur in a value the parser reads to its end, so such text is
    // refused rather than let it lower the count.
    if (! isWellFormedUtf8 (text))
        return juce::Result::fail ("JSON text is not well-formed UTF-8");

    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    const auto refuse = [] { return juce::Result::fail ("JSON nested deeper than " + juce::String (kMaxNestingDepth) + " levels"); };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == quote)    quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxNestingDepth)
                return refuse();
        }
        else if (c == ']' || c == '}')
        {
            if (--depth < 0)
                return juce::Result::fail ("JSON closes a bracket that was never opened");
        }
    }

    juce::var parsed;
    const auto outcome = juce::JSON::parse (joinEscapedSurrogates (text), parsed);

    if (outcome.wasOk())
        result = parsed;

    return outcome;
}

juce::String toOneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

} // namespace BindingJson
