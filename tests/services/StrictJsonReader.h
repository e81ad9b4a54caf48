#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

//==============================================================================
/** Reads a JSON document with an independent, strict parser (Python's json module, run as a
    child process): the bytes must be UTF-8, strings may not hold raw control characters, escapes
    must be JSON's own, and duplicate keys or NaN/Infinity are rejected.

    The result lists the document's values in document order, one per line:
    "path (type) = value", where path joins object keys with "/" and array indices in brackets,
    type is string, bool, number or null, and a string value is the decoded text itself.
*/
struct StrictJsonReader
{
    struct Result
    {
        bool ok = false;
        juce::String error;        // the parser's complaint when not ok
        juce::StringArray values;  // "path (type) = value", in document order
    };

    static Result read (const juce::MemoryBlock& document);
    static Result read (const juce::String& document);
};

/** The lines as standard strings, so gtest prints them in full when a comparison fails. */
inline std::vector<std::string> toStd (const juce::StringArray& lines)
{
    std::vector<std::string> result;

    for (const auto& line : lines)
        result.push_back (line.toStdString());

    return result;
}
