/*
 * Checks toJsonLine and quoteJsonString against an outside strict parser and against exact
 * expected text. makeObject builds DynamicObject-backed vars, which are serialised and then either
 * read back by StrictJsonReader into "path (type) = value" lines or compared character by
 * character with expected escapes and with juce::JSON::toString's one-line layout. The last test
 * confirms that the framework's own writer emits a "\a" escape the strict reader rejects, while
 * toJsonLine's output of the same object parses.
 */
#include <gtest/gtest.h>
#include "services/JsonLineWriter.h"
#include "StrictJsonReader.h"

namespace
{
    // Properties are set in the listed order; a repeated name replaces the earlier value instead
    // of adding a second entry.
    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto object = std::make_unique<juce::DynamicObject>();

        for (const auto& [name, value] : properties)
            object->setProperty (name, value);

        // release hands the object to the var, which reference-counts it; the unique_ptr only
        // guards the object until this point.
        return juce::var (object.release());
    }
}

//==============================================================================
TEST (JsonLineWriter, EveryCharacterRoundTripsThroughAStrictParser)
{
    // Every ASCII character, including each control character, then characters that need one
    // and two UTF-16 units.
    juce::String text;

    // Starts at 1 to skip the null character, so the 127 characters from 0x01 through 0x7f are
    // appended.
    for (juce::juce_wchar c = 1; c < 128; ++c)
        text += juce::String::charToString (c);

    text += juce::String::fromUTF8 (u8"é€ — \U0001F3B8 end");

    // One string property must come back as exactly one reader line whose decoded text equals the
    // input, control characters included.
    const auto json = toJsonLine (makeObject ({ { "text", text } }));
    const auto parsed = StrictJsonReader::read (json);

    ASSERT_TRUE (parsed.ok) << parsed.error << "\n" << json;
    ASSERT_EQ (parsed.values.size(), 1);
    EXPECT_EQ (parsed.values[0], "text (string) = " + text);
}

TEST (JsonLineWriter, ControlCharactersAreUnicodeEscapesAndTheLineIsPlainAscii)
{
    struct Case { juce::juce_wchar character; const char* escape; };
    const Case cases[] = {
        { 0x07, "\\u0007" },   // the bell, which the framework writes as the non-JSON "\a"
        { 0x08, "\\u0008" },
        { 0x09, "\\u0009" },
        { 0x0a, "\\u000a" },
        { 0x0d, "\\u000d" },
        { 0x1b, "\\u001b" },
        { 0x1f, "\\u001f" },
        { 0x7f, "\\u007f" },
        { '"',  "\\\"" },
        { '\\', "\\\\" },
        { 0xe9, "\\u00e9" },
        { 0x1f3b8, "\\ud83c\\udfb8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.escape);
        // Each character sits between "a" and "b", so its escape must appear exactly between them
        // with nothing added.
        const auto json = quoteJsonString ("a" + juce::String::charToString (c.character) + "b");
        EXPECT_EQ (json, "\"a" + juce::String (c.escape) + "b\"");
    }

    const auto line = toJsonLine (makeObject ({ { "t", juce::String::fromUTF8 ("x\a\ny\xc3\xa9") } }));

    // Every character of the line must be printable ASCII (0x20 to 0x7e), so no raw newline, bell
    // or multi-byte character may remain.
    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
        EXPECT_TRUE (*p >= 0x20 && *p < 0x7f) << "raw character " << (int) *p << " in " << line;
}

TEST (JsonLineWriter, WritesObjectsInOrderWithTheFrameworksOneLineLayout)
{
    juce::Array<juce::var> list { juce::var (1), juce::var ("two"), juce::var() };
    const auto value = makeObject ({
        { "message", "hi" },
        { "context", makeObject ({ { "appVersion", "0.367" }, { "platform", "windows" } }) },
        { "consent", true },
        { "count", 42 },
        { "ratio", 0.25 },
        { "list", list },
        { "nothing", juce::var() },
    });

    const auto json = toJsonLine (value);
    // Members keep their insertion order, with ", " between members and ": " after each key, all
    // on one line.
    EXPECT_EQ (json, "{\"message\": \"hi\", \"context\": {\"appVersion\": \"0.367\", \"platform\": \"windows\"}, "
                     "\"consent\": true, \"count\": 42, \"ratio\": 0.25, \"list\": [1, \"two\", null], \"nothing\": null}");

    // The same text as the framework's writer gives for values it escapes correctly.
    EXPECT_EQ (json, juce::JSON::toString (value, true, 15));

    const auto parsed = StrictJsonReader::read (json);
    ASSERT_TRUE (parsed.ok) << parsed.error;
    // Nested objects flatten to slash-joined paths and array items to bracketed indices; nulls
    // print with an empty value text.
    EXPECT_EQ (toStd (parsed.values), (std::vector<std::string> {
        "message (string) = hi",
        "context/appVersion (string) = 0.367",
        "context/platform (string) = windows",
        "consent (bool) = true",
        "count (number) = 42",
        "ratio (number) = 0.25",
        "list[0] (number) = 1",
        "list[1] (string) = two",
        "list[2] (null) = ",
        "nothing (null) = ",
    }));
}

TEST (JsonLineWriter, TheStrictReaderRejectsWhatTheFrameworkWritesForTheBell)
{
    // Guards the premise of the writer: a raw "\a" escape is not JSON.
    const auto frameworkJson = juce::JSON::toString (makeObject ({ { "t", "ring\a" } }), true);
    // The framework writer is asked for one line; its bell must appear as the "\a" escape for the
    // premise to hold.
    EXPECT_TRUE (frameworkJson.contains ("\\a"));
    EXPECT_FALSE (StrictJsonReader::read (frameworkJson).ok);

    // The same object through toJsonLine must parse, so the difference lies only in how the bell
    // is escaped.
    EXPECT_TRUE (StrictJsonReader::read (toJsonLine (makeObject ({ { "t", "ring\a" } }))).ok);
}
