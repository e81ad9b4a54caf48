/*
 * Tests for the audio sidecar helpers. writeWavFile, writeWav and encodeWav write 24-bit PCM WAV
 * to a file, a stream or a memory block. readAudioSidecar and decodeAudio read a file or a memory
 * block into a two-channel buffer, limited by a capacity and a stored length, and report failures
 * through an error string. Inputs come from makeTestAudio, from RIFF and AIFF bytes built by hand,
 * or from FloatAudioFiles. Results are compared sample by sample within one 24-bit step, and some
 * cases also check the log text through getRecentLogText.
 */
#include <gtest/gtest.h>
#include "project/AudioSidecar.h"
#include "ProjectTestSupport.h"
#include "services/DevLog.h"
#include "support/FloatAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace ProjectTestSupport;

namespace
{
    // One step of signed 24-bit PCM, where full scale maps to 8388607. A write and read round trip
    // may move a sample by up to this much.
    constexpr float kOneStep = 1.0f / 8388607.0f;

    // The two channel indices can differ, so a mono source can be checked against each output
    // channel. ASSERT_NEAR in a void helper only returns from the helper, so the calling test goes
    // on after the first mismatch.
    void expectSameAudio (const juce::AudioBuffer<float>& actual, int actualChannel,
                          const juce::AudioBuffer<float>& expected, int expectedChannel, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            ASSERT_NEAR (actual.getSample (actualChannel, i), expected.getSample (expectedChannel, i), kOneStep)
                << "sample " << i;
        }
    }
}

//==============================================================================
TEST (AudioSidecar, WritesTwentyFourBitPcmWithoutMetadata)
{
    TempFolder temp;

    // Three channels shows the writer keeps counts above stereo, even though the readers below
    // return two.
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        const auto audio = makeTestAudio (channels, 1001);
        const auto file = temp / ("c" + juce::String (channels) + ".wav");
        ASSERT_TRUE (writeWavFile (file, audio, 44100.0));

        juce::WavAudioFormat wav;
        // The released stream goes to the reader, which deletes it, and also deletes it when
        // opening fails because the last argument is true.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        // The odd length of 1001 shows the writer neither pads nor trims the sample count.
        EXPECT_EQ (reader->lengthInSamples, 1001);

        // Only what the reader derives from the format chunk itself, no metadata chunks.
        for (const auto& key : reader->metadataValues.getAllKeys())
            EXPECT_TRUE (key == "ChannelMask" || key == "MetaDataSource") << key;

        juce::AudioBuffer<float> back (channels, 1001);
        // The arguments read 1001 samples from file position 0 into buffer position 0. Both "use
        // channel" flags are true.
        ASSERT_TRUE (reader->read (&back, 0, 1001, 0, true, true));

        for (int c = 0; c < channels; ++c)
            expectSameAudio (back, c, audio, c, 1001);
    }
}

TEST (AudioSidecar, FileAndMemoryWritersProduceTheSameBytes)
{
    TempFolder temp;
    const auto audio = makeTestAudio (2, 333);
    const auto file = temp / "a.wav";
    // The file first holds 100000 bytes of text, far more than the WAV. Equal bytes later show
    // that writeWavFile replaces the whole file, with no old tail left behind.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("longer old contents ", 5000)));
    ASSERT_TRUE (writeWavFile (file, audio, 48000.0));

    juce::MemoryBlock fromFile, fromMemory;
    ASSERT_TRUE (file.loadFileAsData (fromFile));
    ASSERT_TRUE (encodeWav (fromMemory, audio, 48000.0));
    EXPECT_EQ (fromFile, fromMemory);
}

TEST (AudioSidecar, WriterRefusesWhatItCannotWrite)
{
    TempFolder temp;
    std::unique_ptr<juce::OutputStream> none;
    // A null stream, then an empty buffer and a zero sample rate, must each be refused.
    EXPECT_FALSE (writeWav (none, makeTestAudio (1, 10), 48000.0));

    const juce::AudioBuffer<float> noChannels;
    juce::MemoryBlock block ("keep", 4);
    EXPECT_FALSE (encodeWav (block, noChannels, 48000.0));
    EXPECT_FALSE (encodeWav (block, makeTestAudio (1, 10), 0.0));
    // The refused encodes must leave the block's earlier contents untouched.
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));

    (temp / "folder.wav").createDirectory();
    // A directory at the target path makes the file write fail.
    EXPECT_FALSE (writeWavFile (temp / "folder.wav", makeTestAudio (1, 10), 48000.0));

    const ScopedFileSizeLimit limit (64 * 1024);
    // The data alone is 2 × 48000 × 3 = 288000 bytes, more than the 64 KiB limit in scope, so the
    // write must report failure.
    EXPECT_FALSE (writeWavFile (temp / "full.wav", makeTestAudio (2, 48000), 48000.0));
}

//==============================================================================
TEST (AudioSidecar, ReadsUpToCapacityAndStoredLength)
{
    TempFolder temp;
    const auto mono = makeTestAudio (1, 3000);
    // This buffer has three channels despite its name. The reader keeps only its first two.
    const auto stereo = makeTestAudio (3, 3000, 7);
    ASSERT_TRUE (writeWavFile (temp / "mono.wav", mono, 1000.0));
    ASSERT_TRUE (writeWavFile (temp / "three.wav", stereo, 1000.0));

    struct Case { const char* file; int capacity, length, expectedSamples; };
    // Expected length is the least of capacity, samples in the file and a positive stored length,
    // while 0 or -1 sets no stored limit. For example, capacity 5000 and stored 4000 on a
    // 3000-sample file gives 3000.
    const Case cases[] = {
        { "mono.wav", 2000, 0, 2000 },      // capacity wins
        { "mono.wav", 5000, 4000, 3000 },   // the file is shorter than the stored length
        { "mono.wav", 5000, 1000, 1000 },   // stored length wins
        { "mono.wav", 5000, -1, 3000 },     // no stored length
        { "three.wav", 2500, 0, 2500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file) + " " + juce::String (c.capacity) + " " + juce::String (c.length));
        // The buffer starts as 1 × 5 to show that a read resizes it to the result.
        juce::AudioBuffer<float> out (1, 5);
        juce::String error;
        ASSERT_TRUE (readAudioSidecar (temp / c.file, c.capacity, c.length, out, error)) << error;
        // Every read yields two channels. A mono file fills both with the same samples, as the
        // checks below expect.
        EXPECT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), c.expectedSamples);

        if (juce::String (c.file) == "mono.wav")
        {
            expectSameAudio (out, 0, mono, 0, c.expectedSamples);
            expectSameAudio (out, 1, mono, 0, c.expectedSamples);
        }
        else
        {
            expectSameAudio (out, 0, stereo, 0, c.expectedSamples);
            expectSameAudio (out, 1, stereo, 1, c.expectedSamples);
        }
    }
}

TEST (AudioSidecar, ReadsOtherBasicFormats)
{
    TempFolder temp;
    const auto audio = makeTestAudio (2, 500);
    {
        juce::AiffAudioFormat aiff;
        // The writer owns the FileOutputStream. Leaving this block destroys the writer, which
        // completes the file before it is read.
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (new juce::FileOutputStream (temp / "a.aiff"),
                                                                               48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 500));
    }

    juce::AudioBuffer<float> out;
    juce::String error;
    // A capacity of 1000 above the 500 samples written leaves the file length as the limit.
    ASSERT_TRUE (readAudioSidecar (temp / "a.aiff", 1000, 0, out, error)) << error;
    ASSERT_EQ (out.getNumSamples(), 500);
    expectSameAudio (out, 1, audio, 1, 500);
}

TEST (AudioSidecar, ReaderRefusesBadInputWithItsText)
{
    TempFolder temp;
    // Builds the full path that the error texts end with.
    const auto path = [&temp] (const char* name) { return (temp / name).getFullPathName(); };

    (temp / "folder.wav").createDirectory();
    (temp / "garbage.wav").replaceWithText ("RIFF this is not really a wave file, just some text");
    (temp / "empty-file.wav").create();
    // A valid WAV with no samples, used for the "empty audio" error.
    ASSERT_TRUE (writeWavFile (temp / "zero.wav", juce::AudioBuffer<float> (2, 0), 48000.0));

    juce::MemoryBlock valid;
    ASSERT_TRUE (encodeWav (valid, makeTestAudio (2, 100), 48000.0));
    (temp / "cut-header.wav").replaceWithData (valid.getData(), 30);

    struct Case { juce::File file; int capacity; juce::String error; };
    // Error texts are "missing ", "could not read " or "empty audio in " plus the full path. A
    // default File has an empty path, and a directory counts as missing.
    const Case cases[] = {
        { juce::File(), 100, "missing " },
        { temp / "missing.wav", 100, "missing " + path ("missing.wav") },
        { temp / "folder.wav", 100, "missing " + path ("folder.wav") },
        { temp / "garbage.wav", 100, "could not read " + path ("garbage.wav") },
        { temp / "empty-file.wav", 100, "could not read " + path ("empty-file.wav") },
        { temp / "cut-header.wav", 100, "could not read " + path ("cut-header.wav") },
        { temp / "zero.wav", 100, "empty audio in " + path ("zero.wav") },
        { temp / "zero.wav", 0, "empty audio in " + path ("zero.wav") },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> out (1, 7);
        out.clear();
        // A marker sample, checked after each failure to show the buffer was neither resized nor
        // overwritten.
        out.setSample (0, 3, 0.5f);
        juce::String error;
        EXPECT_FALSE (readAudioSidecar (c.file, c.capacity, 0, out, error)) << c.error;
        EXPECT_EQ (error, c.error);

        // Failures before the read leave the caller's buffer as it was.
        EXPECT_EQ (out.getNumChannels(), 1);
        EXPECT_EQ (out.getSample (0, 3), 0.5f);
    }
}

TEST (AudioSidecar, TruncatedDataKeepsWhatIsThere)
{
    TempFolder temp;
    const auto audio = makeTestAudio (2, 1000);
    juce::MemoryBlock valid;
    ASSERT_TRUE (encodeWav (valid, audio, 48000.0));

    // Half the sample data is gone; the header still claims all of it.
    const auto cut = valid.getSize() - 500 * 2 * 3;
    // The cut removes 500 frames × 2 channels × 3 bytes = 3000 bytes from the end, so the header
    // still describes 1000 frames.
    ASSERT_TRUE ((temp / "cut.wav").replaceWithData (valid.getData(), cut));

    juce::AudioBuffer<float> out;
    juce::String error;
    ASSERT_TRUE (readAudioSidecar (temp / "cut.wav", 1000, 1000, out, error)) << error;
    // The reader may return up to the 1000 frames the header claims, as long as everything past
    // the 500 real frames is silence.
    ASSERT_LE (out.getNumSamples(), 1000);
    ASSERT_GE (out.getNumSamples(), 500);
    expectSameAudio (out, 0, audio, 0, 500);
    expectSameAudio (out, 1, audio, 1, 500);

    for (int i = 500; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f);
}

TEST (AudioSidecar, ChunksAndLengthsThatRunPastTheEndAreNotFollowed)
{
    const auto audio = makeTestAudio (2, 100);
    juce::MemoryBlock valid;
    ASSERT_TRUE (encodeWav (valid, audio, 48000.0));

    // Overwrites bytes 4 to 7, the RIFF size, in little-endian order. It takes the block by value,
    // so each case changes its own copy.
    const auto withRiffSize = [] (juce::MemoryBlock bytes, juce::uint32 riffSize)
    {
        auto* size = static_cast<char*> (bytes.getData()) + 4;
        for (int i = 0; i < 4; ++i)
            size[i] = (char) ((riffSize >> (8 * i)) & 0xff);
        return bytes;
    };

    // A list of cue labels that claims more bytes than follow: the framework's reader would
    // walk it forever. The audio before it is kept.
    juce::MemoryOutputStream cutList;
    cutList << valid;
    cutList.write ("LIST", 4);
    // The LIST chunk claims 100000 bytes, but only the 8 bytes of "adtllabl" follow it.
    cutList.writeInt (100000);
    cutList.write ("adtllabl", 8);
    const auto listed = withRiffSize (cutList.getMemoryBlock(), 200000);

    // The header claims four gigabytes of sound; reading must not make up that much silence.
    auto huge = withRiffSize (valid, 0xfffffff0u);
    const juce::String dataTag ("data");
    auto* bytes = static_cast<char*> (huge.getData());
    auto* data = std::search (bytes, bytes + huge.getSize(), dataTag.toRawUTF8(), dataTag.toRawUTF8() + 4);
    ASSERT_LT (data, bytes + huge.getSize());
    // Sets the data chunk's size field, the four bytes after its tag, to 0xffffffff.
    std::fill (data + 4, data + 8, (char) 0xff);

    const std::pair<const char*, const juce::MemoryBlock*> cases[] = { { "cut list", &listed }, { "huge data", &huge } };

    for (const auto& [what, block] : cases)
    {
        juce::AudioBuffer<float> out;
        juce::String error;
        // The capacity is int max, so only the bytes actually present can limit the frame count.
        ASSERT_TRUE (decodeAudio (block->getData(), block->getSize(), std::numeric_limits<int>::max(), 0, out, error, "memory"))
            << what << ": " << error;
        EXPECT_GE (out.getNumSamples(), 100) << what;
        // A stereo 24-bit frame takes 6 bytes, so the whole block size divided by 6 caps the
        // frames that real data can back.
        EXPECT_LE (out.getNumSamples(), (int) block->getSize() / 6) << what;
        expectSameAudio (out, 0, audio, 0, 100);
        expectSameAudio (out, 1, audio, 1, 100);
    }

    // Metadata the reader would parse with an XML parser that cannot take it, before the sound:
    // the reader steps over it and the sound is read.
    {
        // 100000 unclosed tags, 300000 bytes, placed in an iXML chunk right after the 12-byte
        // RIFF/WAVE header and before "fmt ".
        const auto xml = juce::String::repeatedString ("<a>", 100000);
        juce::MemoryOutputStream withXml;
        withXml.write (valid.getData(), 12);
        withXml.write ("iXML", 4);
        withXml.writeInt ((int) xml.getNumBytesAsUTF8());
        withXml << xml;
        withXml.write (static_cast<const char*> (valid.getData()) + 12, valid.getSize() - 12);
        // The RIFF size counts everything after its own 8-byte header.
        auto block = withRiffSize (withXml.getMemoryBlock(), (juce::uint32) withXml.getDataSize() - 8);

        juce::AudioBuffer<float> out;
        juce::String error;
        ASSERT_TRUE (decodeAudio (block.getData(), block.getSize(), 1000, 0, out, error, "memory")) << error;
        EXPECT_EQ (out.getNumSamples(), 100);
        expectSameAudio (out, 1, audio, 1, 100);
    }

    // The same cut list before the sound: nothing readable is left.
    juce::MemoryOutputStream listFirst;
    listFirst.write (valid.getData(), 12);
    listFirst.write ("LIST", 4);
    listFirst.writeInt (100000);
    listFirst.write ("adtllabl", 8);
    // The same oversized LIST goes between the RIFF header and "fmt ", so the format chunk is
    // never reached.
    listFirst.write (static_cast<const char*> (valid.getData()) + 12, valid.getSize() - 12);
    const auto early = withRiffSize (listFirst.getMemoryBlock(), 200000);

    juce::AudioBuffer<float> out;
    juce::String error;
    EXPECT_FALSE (decodeAudio (early.getData(), early.getSize(), 1000, 0, out, error, "memory"));
    // The last argument to decodeAudio names the source in the error text.
    EXPECT_EQ (error, "could not read memory");
}

TEST (AudioSidecar, FormatsWhoseFramesTheReadersWouldDivideByAreRefused)
{
    // An AIFF whose "COMM" gives frames of less than a byte (and no sound chunk, so its stated
    // length stands), and a WAV whose byte rate the reader would divide by a rate of -1: both
    // stopped the process with an arithmetic trap when read.
    const auto aiff = [] (juce::int16 channels, juce::int16 bits)
    {
        juce::MemoryOutputStream comm;
        comm.writeShortBigEndian (channels);
        // COMM body: channel count, a frame count of 1000, bits per sample, then the 10-byte
        // sample rate.
        comm.writeIntBigEndian (1000);
        comm.writeShortBigEndian (bits);
        const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        comm.write (rate44100, sizeof (rate44100));

        juce::MemoryOutputStream file;
        file.write ("FORM", 4);
        // The FORM size covers "AIFF", the 8-byte COMM header and the COMM body. No sound data
        // chunk follows.
        file.writeIntBigEndian ((int) (4 + 8 + comm.getDataSize()));
        file.write ("AIFFCOMM", 8);
        file.writeIntBigEndian ((int) comm.getDataSize());
        file << comm.getMemoryBlock();
        return file.getMemoryBlock();
    };

    const auto wav = [] (juce::int16 channels, juce::int32 rate, juce::int32 bytesPerSecond, juce::int16 bits)
    {
        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        // 4 + 8 + 16 + 8 + 64 = 100 bytes after the RIFF header. The block align is fixed at 4
        // whatever the channels and bits.
        file.writeInt (4 + 8 + 16 + 8 + 64);
        file.write ("WAVEfmt ", 8);
        file.writeInt (16);
        file.writeShort (1);
        file.writeShort (channels);
        file.writeInt (rate);
        file.writeInt (bytesPerSecond);
        file.writeShort (4);
        file.writeShort (bits);
        file.write ("data", 4);
        file.writeInt (64);
        file.writeRepeatedByte (0, 64);
        return file.getMemoryBlock();
    };

    // Each of these headers must be refused with the plain "could not read" text.
    const std::pair<const char*, juce::MemoryBlock> refused[] = {
        { "AIFF of 0 bits", aiff (1, 0) },
        { "AIFF of 4-bit mono frames", aiff (1, 4) },
        { "AIFF of no channels", aiff (0, 16) },
        { "AIFF of -1 channels", aiff (-1, 16) },
        { "WAV of 0 bits", wav (2, 48000, 0, 0) },
        { "WAV rate -1 under the lowest byte rate", wav (1, -1, std::numeric_limits<juce::int32>::min(), 100) },
        { "WAV rate 0", wav (1, 0, 48000, 100) },
        { "WAV byte rate below the rate", wav (1, 48000, 100, 100) },
    };

    for (const auto& [what, block] : refused)
    {
        juce::AudioBuffer<float> out;
        juce::String error;
        EXPECT_FALSE (decodeAudio (block.getData(), block.getSize(), 1000, 0, out, error, "memory")) << what;
        EXPECT_EQ (error, "could not read memory") << what;
    }

    // The smallest frames that are whole bytes still read.
    const std::pair<const char*, juce::MemoryBlock> read[] = {
        { "AIFF of 8-bit mono frames", aiff (1, 8) },
        { "WAV of 8-bit mono frames", wav (1, 8000, 8000, 8) },
    };

    for (const auto& [what, block] : read)
    {
        juce::AudioBuffer<float> out;
        juce::String error;
        EXPECT_TRUE (decodeAudio (block.getData(), block.getSize(), 1000, 0, out, error, "memory")) << what << ": " << error;
    }
}

TEST (AudioSidecar, MemoryReaderMatchesTheFileReader)
{
    const auto audio = makeTestAudio (1, 200);
    juce::MemoryBlock block;
    ASSERT_TRUE (encodeWav (block, audio, 48000.0));

    juce::AudioBuffer<float> out;
    juce::String error;
    // A capacity of 100 trims the 200-sample block, and the mono source fills channel 1 as well.
    ASSERT_TRUE (decodeAudio (block.getData(), block.getSize(), 100, 0, out, error, "state"));
    EXPECT_EQ (out.getNumSamples(), 100);
    expectSameAudio (out, 1, audio, 0, 100);

    EXPECT_FALSE (decodeAudio ("RIFF", 4, 100, 0, out, error, "state"));
    EXPECT_EQ (error, "could not read state");
}

TEST (AudioSidecar, SavingWhatWasReadGivesTheSameStepsEveryTime)
{
    // Values off the 24-bit grid, both signs, full scale and beyond: the first save rounds
    // them to the nearest step, and every later read and save keeps exactly those steps.
    juce::AudioBuffer<float> audio (2, 9);
    // Values off the 24-bit grid, both signs, exactly full scale, beyond full scale, and zero.
    // Channel 1 holds their negatives.
    const float values[] = { 0.5007249f, -0.5007249f, 0.1234567f, -0.0000001f, 1.0f, -1.0f, 1.5f, -1.5f, 0.0f };
    for (int i = 0; i < 9; ++i)
        audio.setSample (0, i, values[i]), audio.setSample (1, i, -values[i]);

    juce::MemoryBlock first;
    ASSERT_TRUE (encodeWav (first, audio, 48000.0));
    auto bytes = first;

    // Five rounds of decode and re-encode must each give the first encoding byte for byte.
    for (int generation = 0; generation < 5; ++generation)
    {
        juce::AudioBuffer<float> back;
        juce::String error;
        ASSERT_TRUE (decodeAudio (bytes.getData(), bytes.getSize(), 100, 0, back, error, "memory")) << error;

        juce::MemoryBlock again;
        ASSERT_TRUE (encodeWav (again, back, 48000.0));
        ASSERT_EQ (again, first) << "generation " << generation;
        bytes = again;
    }

    juce::AudioBuffer<float> back;
    juce::String error;
    ASSERT_TRUE (decodeAudio (bytes.getData(), bytes.getSize(), 100, 0, back, error, "memory"));

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (back.getSample (0, i), values[i], 0.5 * kOneStep + 1e-9) << "rounded to the nearest step: " << values[i];

    for (int i = 4; i < 8; ++i)
        EXPECT_NEAR (back.getSample (0, i), juce::jlimit (-1.0f, 1.0f, values[i]), kOneStep) << "full scale: " << values[i];
}

TEST (AudioSidecar, FloatFilesAreMadeSafeToMixAndSaySo)
{
    // Float files from elsewhere may hold anything; what is read must be finite and within
    // full scale, and a file that held something else is named once in the log.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    // Still subnormal after scaling by 1000, so it must read as 0 without counting as out of
    // range.
    constexpr auto denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    // The largest float below 1.0, which must pass through unchanged.
    const auto underFullScale = std::nextafter (1.0f, 0.0f);

    struct Case
    {
        const char* name;
        std::vector<float> samples, expected;
        bool logged;
    };

    // NaN and infinities become 0, values beyond ±1 are clamped, and denormals are flushed. Only
    // the first three cases are logged.
    const Case cases[] = {
        { "nan", { 0.5f, nan, -0.25f }, { 0.5f, 0.0f, -0.25f }, true },
        { "infinities", { inf, 0.5f, -inf }, { 0.0f, 0.5f, 0.0f }, true },
        { "beyond-full-scale", { 1e30f, -1e30f, 1.0001f, 0.5f }, { 1.0f, -1.0f, 1.0f, 0.5f }, true },
        { "denormals", { denormal, -denormal, 0.5f }, { 0.0f, 0.0f, 0.5f }, false },
        { "just-under-full-scale", { underFullScale, -underFullScale, 1.0f, -1.0f, 0.0f },
                                   { underFullScale, -underFullScale, 1.0f, -1.0f, 0.0f }, false },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        // Each case runs through both the WAV and the AIFC float containers.
        for (const auto* format : { "wav", "aifc" })
        {
            const auto file = temp / (juce::String (c.name) + "." + format);
            SCOPED_TRACE (file.getFileName());
            const auto bytes = juce::String (format) == "wav" ? FloatAudioFiles::makeFloatWav (c.samples)
                                                              : FloatAudioFiles::makeFloatAifc (c.samples);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            juce::AudioBuffer<float> out;
            juce::String error;
            ASSERT_TRUE (readAudioSidecar (file, 1000, 0, out, error)) << error;
            ASSERT_EQ (out.getNumSamples(), (int) c.samples.size());

            // Both output channels are checked against the same expected list.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    EXPECT_EQ (out.getSample (channel, i), c.expected[(size_t) i]) << "channel " << channel << ", sample " << i;

            const auto lines = juce::StringArray::fromLines (getRecentLogText());
            int naming = 0;

            for (const auto& line : lines)
                naming += line.endsWith (file.getFullPathName()) ? 1 : 0;

            // A file that held bad samples is named exactly once. The other files are not named.
            EXPECT_EQ (naming, c.logged ? 1 : 0);

            if (c.logged)
            {
                EXPECT_TRUE (getRecentLogText().contains ("held samples out of range"));
            }
        }
    }
}

TEST (AudioSidecar, ChannelMasksTheWavReaderCannotTakeReadAsNone)
{
    // The WAV reader takes the magnitude of the mask as a signed int: undefined for the top
    // bit alone. The readers see a mask of 0 instead; the sound is read as it is.
    const auto extensible = [] (juce::uint32 mask)
    {
        const juce::uint8 pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        // 4 + 8 + 40 + 8 + 8 = 68 bytes after the RIFF header, for the 40-byte extensible fmt
        // chunk and 8 bytes of data.
        file.writeInt (4 + 8 + 40 + 8 + 8);
        file.write ("WAVEfmt ", 8);
        file.writeInt (40);
        // Format tag 0xfffe marks the extensible layout. The fields then follow: one channel,
        // 48000 Hz, byte rate, align, 16 bits, an extension size of 22, 16 valid bits, the mask,
        // and the 16-byte sub-format field.
        file.writeShort ((short) 0xfffe);
        file.writeShort (1);
        file.writeInt (48000);
        file.writeInt (96000);
        file.writeShort (2);
        file.writeShort (16);
        file.writeShort (22);
        file.writeShort (16);
        file.writeInt ((int) mask);
        file.write (pcm, sizeof (pcm));
        file.write ("data", 4);
        file.writeInt (8);
        for (const int sample : { 0, 16384, -16384, 8192 })
            file.writeShort ((short) sample);
        return file.getMemoryBlock();
    };

    // Each pair gives the mask written and the mask the readers should see. Any mask with the top
    // bit set reads as 0, while 0x4 and 0 are kept.
    const std::pair<juce::uint32, juce::uint32> masks[] = {
        { 0x80000000u, 0 }, { 0x80000004u, 0 }, { 0xffffffffu, 0 }, { 0x4u, 0x4u }, { 0, 0 },
    };

    for (const auto& [mask, seen] : masks)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) mask).toStdString());
        const auto block = extensible (mask);
        // makeReadableAudioStream must keep the stream's length and change only the mask.
        const auto stream = makeReadableAudioStream (std::make_unique<juce::MemoryInputStream> (block, false));
        juce::MemoryBlock readable;
        stream->readIntoMemoryBlock (readable);
        ASSERT_EQ (readable.getSize(), block.getSize());
        // The mask sits at byte 40: the 12-byte RIFF header, the 8-byte fmt header, and 20 bytes
        // of fmt fields before it.
        EXPECT_EQ ((juce::uint32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (readable.getData()) + 40), seen);

        juce::AudioBuffer<float> out;
        juce::String error;
        ASSERT_TRUE (decodeAudio (block.getData(), block.getSize(), 100, 0, out, error, "memory")) << error;
        ASSERT_EQ (out.getNumSamples(), 4);
        // 16384 / 32768 = 0.5, and the mono sound fills both channels, so channel 1 holds -0.5 at
        // sample 2.
        EXPECT_EQ (out.getSample (0, 1), 0.5f);
        EXPECT_EQ (out.getSample (1, 2), -0.5f);
    }
}
