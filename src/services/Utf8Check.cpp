/*
 * Checks bytes for well-formed UTF-8 by decoding each multi-byte sequence. The lead byte sets how
 * many continuation bytes follow and the smallest code point that length may carry. The string
 * overload measures up to the terminator and hands those bytes to the range version.
 */
#include "services/Utf8Check.h"

#include <cstring>

bool isWellFormedUtf8 (const char* text, size_t numBytes)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (text);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int extra = 0;
        juce::uint32 code = 0, lowest = 0;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; lowest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; lowest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; lowest = 0x10000; }
        else                            return false;

        // A sequence cut short by the end of the range is refused before any byte past the end is
        // read.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            const auto next = *p++;

            if ((next & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (next & 0x3fu);
        }

        // For example, C0 80 decodes to 0, which is below the lowest value of 0x80, so this
        // overlong form is refused.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }

    return true;
}

bool isWellFormedUtf8 (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return isWellFormedUtf8 (raw, std::strlen (raw));
}
