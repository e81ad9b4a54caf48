#include "controls/BindingJson.h"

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
    int depth = 0;
    bool inString = false, escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == '"')      inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxNestingDepth)
                return juce::Result::fail ("JSON nested deeper than " + juce::String (kMaxNestingDepth) + " levels");
        }
        else if (c == ']' || c == '}')
            --depth;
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
