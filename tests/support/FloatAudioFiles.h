#pragma once

#include <juce_core/juce_core.h>
#include <cstring>
#include <vector>

//==============================================================================
/** Mono 32-bit float audio files built byte by byte, as other programs write them: our own
    writer only writes 24-bit integers, so files holding NaN, infinities or values beyond full
    scale can only come from elsewhere.
*/
namespace FloatAudioFiles
{
    /** A RIFF WAVE file of format 3 (IEEE float), mono, 48 kHz. */
    inline juce::MemoryBlock makeFloatWav (const std::vector<float>& samples)
    {
        const auto dataBytes = (int) (samples.size() * sizeof (float));
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 8 + 16 + 8 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (48000 * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt (dataBytes);

        for (auto sample : samples)
            out.writeFloat (sample);

        return out.getMemoryBlock();
    }

    /** An AIFF-C file of compression type "fl32" (big-endian float), mono, 48 kHz. */
    inline juce::MemoryBlock makeFloatAifc (const std::vector<float>& samples)
    {
        juce::MemoryOutputStream comm;
        comm.writeShortBigEndian (1);
        comm.writeIntBigEndian ((int) samples.size());
        comm.writeShortBigEndian (32);
        const juce::uint8 rate48000[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        comm.write (rate48000, sizeof (rate48000));
        comm.write ("fl32", 4);
        comm.write ("\x0c" "32-bit float\0", 14); // a Pascal string padded to an even length

        const auto soundBytes = (int) (8 + samples.size() * sizeof (float));
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 8 + comm.getDataSize() + 8 + (size_t) soundBytes));
        out.write ("AIFCCOMM", 8);
        out.writeIntBigEndian ((int) comm.getDataSize());
        out << comm.getMemoryBlock();
        out.write ("SSND", 4);
        out.writeIntBigEndian (soundBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        for (auto sample : samples)
            out.writeFloatBigEndian (sample);

        return out.getMemoryBlock();
    }
}
