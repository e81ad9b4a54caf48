/*
 * Tests decodeDrumSample, which turns a DrumPad's WAV bytes into a float buffer at a target rate.
 * Each built-in sample is checked against its kit's format through JUCE's WAV reader. A file
 * already at the target rate must come back exactly as read, and a resampled one must have floor
 * (frames × target / file rate) frames and keep its waveform. Helpers write sine WAVs into memory
 * and patch header fields in place to build damaged or hostile input, which must give an empty
 * buffer or one bounded by the bytes that are present.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/DrumKits.h"
#include "engine/DrumSampleDecoder.h"

#include <cmath>

namespace
{
    //==============================================================================
    std::unique_ptr<juce::AudioFormatReader> openWav (const void* data, size_t size)
    {
        juce::WavAudioFormat format;
        // The stream reads the caller's bytes in place without copying, so they must outlive the
        // reader; the result is null when the bytes are not a readable WAV.
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    }

    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
        // Reads every frame from file frame 0 into buffer frame 0; the two flags ask for both the
        // left and the right channel.
        reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** A WAV file in memory holding a sine of the given frequency (Hz), the same on every
        channel, at 0.8 of full scale.
    */
    juce::MemoryBlock makeSineWav (double rate, int channels, int bits, int frames, double frequency)
    {
        juce::MemoryBlock block;
        juce::AudioBuffer<float> sine (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                sine.setSample (c, i, 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

        {
            juce::WavAudioFormat format;
            // The writer lives only inside these braces: destroying it finishes the header and
            // flushes the data into `block` before `block` is returned.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned int) channels, bits, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (sine, 0, frames);
        }

        return block;
    }

    DrumPad padFor (const juce::MemoryBlock& block)
    {
        // The pad points into `block` without copying it, so `block` must stay alive for as long
        // as the pad is decoded.
        return { "Test", 36, static_cast<const char*> (block.getData()), (int) block.getSize() };
    }

    /** Offset of the size field of the first chunk with this id. */
    size_t findChunkSizeField (const juce::MemoryBlock& block, const char* chunkId)
    {
        const auto* bytes = static_cast<const char*> (block.getData());

        // Starts after the 12-byte RIFF header (id, size, "WAVE"); for a typical file the "fmt "
        // id sits at 12, so this returns 16.
        for (size_t i = 12; i + 8 <= block.getSize(); ++i)
            if (std::memcmp (bytes + i, chunkId, 4) == 0)
                return i + 4;

        ADD_FAILURE() << "no " << chunkId << " chunk";
        return 0;
    }

    void writeUInt32 (juce::MemoryBlock& block, size_t offset, juce::uint32 value)
    {
        // WAV size and rate fields are little-endian, so the value is byte-swapped only on
        // big-endian hosts.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (static_cast<char*> (block.getData()) + offset, &littleEndian, 4);
    }

    //==============================================================================
    struct KitFormat
    {
        int kit;
        int channels;
        double rate;
    };

    // Each entry gives a kit, its channel count and its file rate; kit 2 alone is stored at 22050
    // Hz.
    const KitFormat kKitFormats[] = { { 0, 1, 44100.0 }, { 1, 1, 44100.0 }, { 2, 1, 22050.0 },
                                      { 3, 2, 44100.0 }, { 4, 2, 44100.0 } };
}

//==============================================================================
TEST (DrumSampleDecoder, EveryBuiltInSampleIsAWavOfItsKitsFormatAndNotSilent)
{
    for (const auto& format : kKitFormats)
    {
        for (int pad = 0; pad < kNumDrumPads; ++pad)
        {
            const auto& record = kDrumKits[(size_t) format.kit].pads[(size_t) pad];
            SCOPED_TRACE (juce::String (kDrumKits[(size_t) format.kit].name) + " pad " + juce::String (pad) + " " + record.name);

            auto reader = openWav (record.wavData, (size_t) record.wavBytes);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->numChannels, format.channels);
            EXPECT_EQ (reader->sampleRate, format.rate);
            EXPECT_EQ (reader->bitsPerSample, 16u);
            EXPECT_FALSE (reader->usesFloatingPointData);

            // Length in seconds; for example 5512 frames at 22050 Hz is 0.25 s, inside the allowed
            // 0.12 to 3.5 s.
            const auto seconds = (double) reader->lengthInSamples / reader->sampleRate;
            EXPECT_GE (seconds, 0.12);
            EXPECT_LE (seconds, 3.5);

            const auto asRead = readAll (*reader);
            EXPECT_GT (asRead.getMagnitude (0, asRead.getNumSamples()), 0.5f);
        }
    }
}

TEST (DrumSampleDecoder, SampleAtTheTargetRateIsUsedExactlyAsRead)
{
    for (const auto& format : kKitFormats)
    {
        const auto& record = kDrumKits[(size_t) format.kit].pads[12];
        auto reader = openWav (record.wavData, (size_t) record.wavBytes);
        ASSERT_NE (reader, nullptr);
        const auto expected = readAll (*reader);

        // Decoding at the file's own rate must not resample, so every sample must equal the
        // reader's bit for bit.
        const auto decoded = decodeDrumSample (record, format.rate);
        ASSERT_EQ (decoded.getNumChannels(), format.channels);
        ASSERT_EQ (decoded.getNumSamples(), expected.getNumSamples());

        for (int c = 0; c < format.channels; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (decoded.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " frame " << i;
    }
}

TEST (DrumSampleDecoder, SoulfulVintageAt44100HasTwiceItsFrames)
{
    for (int pad = 0; pad < kNumDrumPads; ++pad)
    {
        const auto& record = kDrumKits[2].pads[(size_t) pad];
        auto reader = openWav (record.wavData, (size_t) record.wavBytes);
        ASSERT_NE (reader, nullptr);

        const auto decoded = decodeDrumSample (record, 44100.0);
        EXPECT_EQ (decoded.getNumChannels(), 1);
        // 22050 to 44100 is an exact ratio of 2, so no rounding is involved and each pad's frame
        // count must double.
        EXPECT_EQ ((juce::int64) decoded.getNumSamples(), 2 * reader->lengthInSamples) << record.name;
    }
}

TEST (DrumSampleDecoder, ResampledLengthIsTheFloorOfFramesOverTheRatio)
{
    struct Case { double fileRate; double targetRate; int channels; int bits; int frames; int expectedFrames; };

    // Expected frames are floor (frames × targetRate / fileRate); for example 4410 × 48000 / 44100
    // = 4800 exactly, while 777 × 44100 / 96000 = 356.96 gives 356.
    const Case cases[] = {
        { 22050.0, 44100.0, 1, 16, 1001, 2002 },
        { 44100.0, 48000.0, 2, 16, 4410, 4800 },
        { 44100.0, 48000.0, 1, 24, 1000, 1088 },     // floor (1088.43)
        { 48000.0, 44100.0, 2, 16, 1000, 918 },      // floor (918.75)
        { 44100.0, 22050.0, 1, 8, 999, 499 },        // floor (499.5)
        { 96000.0, 44100.0, 2, 32, 777, 356 },       // floor (356.96)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " -> " + juce::String (c.targetRate));
        const auto wav = makeSineWav (c.fileRate, c.channels, c.bits, c.frames, 440.0);
        const auto decoded = decodeDrumSample (padFor (wav), c.targetRate);
        EXPECT_EQ (decoded.getNumChannels(), c.channels);
        EXPECT_EQ (decoded.getNumSamples(), c.expectedFrames);
    }
}

TEST (DrumSampleDecoder, ResamplingKeepsTheWaveform)
{
    // A 1 kHz sine at 22050 Hz resampled to 44100 Hz is the same sine at the new rate, delayed
    // by the interpolator's latency of two input frames.
    const double fileRate = 22050.0, targetRate = 44100.0, frequency = 1000.0;
    const auto wav = makeSineWav (fileRate, 1, 16, 2205, frequency);
    const auto decoded = decodeDrumSample (padFor (wav), targetRate);
    ASSERT_EQ (decoded.getNumSamples(), 4410);

    float worst = 0.0f;

    // The first and last 8 output frames are skipped, since there the interpolator has no full
    // history or lookahead.
    for (int j = 8; j < decoded.getNumSamples() - 8; ++j)
    {
        // Output frame j sits at input frame j × 22050 / 44100 = j / 2, less the two-frame
        // latency, in seconds; for j = 10 that is input frame 3, so t = 3 / 22050.
        const auto t = (j * fileRate / targetRate - 2.0) / fileRate;
        const auto expected = 0.8 * std::sin (juce::MathConstants<double>::twoPi * frequency * t);
        worst = juce::jmax (worst, (float) std::abs (decoded.getSample (0, j) - expected));
    }

    EXPECT_LT (worst, 0.002f);
}

TEST (DrumSampleDecoder, DamagedOrHostileDataGivesAnEmptyOrBoundedBuffer)
{
    const auto good = makeSineWav (44100.0, 2, 16, 1000, 440.0);

    const auto expectEmpty = [] (const DrumPad& pad, double rate, const char* what)
    {
        const auto decoded = decodeDrumSample (pad, rate);
        EXPECT_EQ (decoded.getNumChannels(), 0) << what;
        EXPECT_EQ (decoded.getNumSamples(), 0) << what;
    };

    // Each case must yield zero channels and zero frames, not a partial buffer.
    expectEmpty ({ "No data", 36, nullptr, 100 }, 44100.0, "null data");
    expectEmpty ({ "No bytes", 36, static_cast<const char*> (good.getData()), 0 }, 44100.0, "zero bytes");
    expectEmpty (padFor (good), 0.0, "target rate 0");
    expectEmpty (padFor (good), -44100.0, "negative target rate");

    juce::MemoryBlock noise (4096);
    juce::Random random (42);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    expectEmpty (padFor (noise), 44100.0, "random bytes");

    juce::MemoryBlock headerOnly (good.getData(), 30);
    expectEmpty (padFor (headerOnly), 44100.0, "truncated header");

    // A header that claims 2 GB of audio in a file of 4 kB decodes only what can be there.
    {
        auto huge = good;
        // A stereo 16-bit frame takes 4 bytes, so the decoded length may not exceed the file size
        // over 4, whatever the data chunk claims.
        writeUInt32 (huge, findChunkSizeField (huge, "data"), 0x7ffffff0u);
        const auto decoded = decodeDrumSample (padFor (huge), 44100.0);
        EXPECT_LE ((size_t) decoded.getNumSamples(), huge.getSize() / 4);
    }

    // Cut short inside the data: the frames that are there, then silence.
    {
        juce::MemoryBlock cut (good.getData(), good.getSize() / 2);
        const auto decoded = decodeDrumSample (padFor (cut), 44100.0);
        // Half the file holds roughly 500 of the 1000 frames; the check allows no more than the
        // bytes could hold.
        EXPECT_LE ((size_t) decoded.getNumSamples(), cut.getSize() / 4);
        ASSERT_EQ (decoded.getNumChannels(), 2);
        // The frames that are present still carry the 0.8 sine, so the cut file is not rejected
        // outright.
        EXPECT_GT (decoded.getMagnitude (0, decoded.getNumSamples()), 0.5f);
    }

    // A list of cue labels after the sound that claims more bytes than follow: the framework's
    // reader would walk it forever. The sound before it is kept.
    {
        juce::MemoryOutputStream listed;
        listed << good;
        // Appends a LIST chunk header claiming 100000 bytes, followed by only the 8 bytes
        // "adtllabl".
        listed.write ("LIST", 4);
        listed.writeInt (100000);
        listed.write ("adtllabl", 8);
        auto block = listed.getMemoryBlock();
        // The RIFF size at offset 4 is raised to 200000 so that the file claims to go on past the
        // LIST chunk.
        writeUInt32 (block, 4, 200000);

        const auto decoded = decodeDrumSample (padFor (block), 44100.0);
        ASSERT_EQ (decoded.getNumChannels(), 2);
        // All 1000 frames of the sound before the LIST chunk must survive.
        EXPECT_EQ (decoded.getNumSamples(), 1000);
    }

    // A file rate of 1 Hz resampled to 48 kHz would be 48000 times as long: refused.
    {
        auto slow = makeSineWav (44100.0, 1, 16, 1000, 440.0);
        // Chunk data follows the 4-byte size field; in it the format tag and channel count take 2
        // bytes each, so the sample rate is at +4 and the byte rate at +8.
        const auto fmt = findChunkSizeField (slow, "fmt ") + 4;     // the chunk's data
        writeUInt32 (slow, fmt + 4, 1);                                 // sample rate
        // Byte rate = 1 Hz × 1 channel × 2 bytes, which keeps the patched header consistent.
        writeUInt32 (slow, fmt + 8, 2);                                 // bytes per second
        auto reader = openWav (slow.getData(), slow.getSize());
        ASSERT_NE (reader, nullptr);
        // The reader accepts the 1 Hz header, so the empty result below comes from the decoder's
        // own limit and not from a failed open.
        ASSERT_EQ (reader->sampleRate, 1.0);
        expectEmpty (padFor (slow), 48000.0, "absurd expansion");
    }
}
