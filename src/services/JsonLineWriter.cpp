#include "services/JsonLineWriter.h"

namespace
{
    void writeUnicodeEscape (juce::MemoryOutputStream& out, juce::uint32 unit)
    {
        out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
    }

    void writeEscapedString (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out << '"';

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            // getAndAdvance yields a whole code point, so a character above U+FFFF arrives as one
            // value and is split into a surrogate pair below.
            const auto c = (juce::uint32) p.getAndAdvance();

            if (c == '"')
                out << "\\\"";
            else if (c == '\\')
                out << "\\\\";
            else if (c >= 0x20 && c < 0x7f)
                out << (char) c;
            else if (c >= 0x10000)
            {
                // For U+1F600 the offset is 0xf600: the high unit is 0xd800 + 0x3d = 0xd83d, the
                // low one 0xdc00 + 0x200 = 0xde00.
                const auto offset = c - 0x10000;
                writeUnicodeEscape (out, 0xd800 + (offset >> 10));
                writeUnicodeEscape (out, 0xdc00 + (offset & 0x3ff));
            }
            else
                writeUnicodeEscape (out, c);
        }

        out << '"';
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& value)
    {
        if (auto* object = value.getDynamicObject())
        {
            out << '{';
            const auto& properties = object->getProperties();

            for (int i = 0; i < properties.size(); ++i)
            {
                if (i > 0)
                    out << ", ";

                // Property names go through the same escaping as string values.
                writeEscapedString (out, properties.getName (i).toString());
                out << ": ";
                writeValue (out, properties.getValueAt (i));
            }

            out << '}';
        }
        else if (auto* array = value.getArray())
        {
            out << '[';

            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ", ";

                writeValue (out, array->getReference (i));
            }

            out << ']';
        }
        else if (value.isString())
            writeEscapedString (out, value.toString());
        else if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
            out << juce::JSON::toString (value, true, 15);   // numbers and booleans are plain ASCII
        else
            out << "null";   // void, undefined, methods and binary data have no JSON form here
    }
}

juce::String toJsonLine (const juce::var& value)
{
    juce::MemoryOutputStream out;
    writeValue (out, value);
    return out.toString();
}

juce::String quoteJsonString (const juce::String& text)
{
    juce::MemoryOutputStream out;
    writeEscapedString (out, text);
    return out.toString();
}
