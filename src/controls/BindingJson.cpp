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
    const auto outcome = juce::JSON::parse (text, parsed);

    if (outcome.wasOk())
        result = parsed;

    return outcome;
}

juce::String toOneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

} // namespace BindingJson
