#include "project/AudioSidecar.h"
#include "project/SafeFileWriting.h"
#include "project/TwentyFourBitSteps.h"
#include "services/DevLog.h"
#include "services/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    /** The bytes of an audio file as the framework's readers may see them: cut off where a
        chunk runs past the end of the data, and with the name of every chunk the readers do
        not need for the sound turned into "JUNK", which they step over.
    */
    class ReadableAudioStream final : public juce::InputStream
    {
    public:
        ReadableAudioStream (std::unique_ptr<juce::InputStream> sourceToUse)
            : source (std::move (sourceToUse))
        {
            length = scan();
            source->setPosition (0);
        }

        juce::int64 getTotalLength() override  { return length; }
        bool isExhausted() override            { return position >= length; }
        juce::int64 getPosition() override     { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, length, newPosition);
            return source->setPosition (position);
        }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto wanted = (int) juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), length - position);
            const auto numRead = wanted > 0 ? source->read (destBuffer, wanted) : 0;

            if (numRead <= 0)
                return 0;

            auto* bytes = static_cast<char*> (destBuffer);

            // The offsets ascend, so only those that can touch this span are visited.
            const auto first = std::lower_bound (patches.begin(), patches.end(), position - 3,
                                                 [] (const Patch& p, juce::int64 at) { return p.at < at; });

            for (auto it = first; it != patches.end() && it->at < position + numRead; ++it)
                for (int i = 0; i < 4; ++i)
                    if (it->at + i >= position && it->at + i < position + numRead)
                        bytes[it->at + i - position] = it->bytes[i];

            position += numRead;
            return numRead;
        }

    private:
        /** Walks the chunks of a RIFF, RF64 or FORM (AIFF) container, one header a step, and
            returns how many bytes may be read. The readers loop over some chunks (a "LIST" of
            cue labels) until their stated end without noticing that the data ran out, and parse
            others (iXML, axml) with a parser that cannot take hostile text.
        */
        juce::int64 scan()
        {
            const auto total = source->getTotalLength();
            char header[12] = {};

            if (total < 12 || source->read (header, 12) != 12)
                return total;

            const auto is = [] (const char* tag, const char* expected) { return std::memcmp (tag, expected, 4) == 0; };
            const bool bigEndian = is (header, "FORM");
            const bool rf64 = is (header, "RF64");

            if (! is (header, "RIFF") && ! rf64 && ! bigEndian)
                return total;

            const auto stated = (juce::int64) (bigEndian ? juce::ByteOrder::bigEndianInt (header + 4)
                                                         : juce::ByteOrder::littleEndianInt (header + 4));
            const auto end = rf64 ? total : juce::jmin (total, stated + 8);

            for (juce::int64 at = 12; at + 8 <= end;)
            {
                char chunk[8] = {};

                if (! source->setPosition (at) || source->read (chunk, 8) != 8)
                    return at;

                const auto size = (juce::int64) (bigEndian ? juce::ByteOrder::bigEndianInt (chunk + 4)
                                                           : juce::ByteOrder::littleEndianInt (chunk + 4));
                const auto chunkEnd = at + 8 + size + (size & 1);
                const bool sound = is (chunk, "data") || is (chunk, "SSND");

                // A sound the readers would step through by frames of no bytes, or whose frame
                // size they would work out by a division that traps, is refused whole.
                if (is (chunk, "fmt ") || is (chunk, "COMM"))
                {
                    char format[24] = {};

                    if (source->read (format, 16) != 16
                        || ! (bigEndian ? isReadableAiffFormat (format) : isReadableWavFormat (format)))
                        return 0;

                    if (! bigEndian && size >= 24 && source->read (format + 16, 8) == 8
                        && hasSignedChannelMask (format))
                        patches.push_back ({ at + 8 + 20, { 0, 0, 0, 0 } });
                }

                if (! sound && ! is (chunk, "fmt ") && ! is (chunk, "ds64") && ! is (chunk, "COMM"))
                    patches.push_back ({ at, { 'J', 'U', 'N', 'K' } });

                // Sound data may run past the end: a recording cut short.
                if (chunkEnd > end)
                    return sound ? total : at;

                at = chunkEnd;
            }

            return total;
        }

        /** The frame size the WAV reader derives from a "fmt " chunk's first 16 bytes is at least
            a byte. Above 64 bits a sample it divides the byte rate by the sample rate instead,
            which traps for a rate of -1 under a byte rate of -2^31; a rate below 1 is refused by
            the reader anyway.
        */
        static bool isReadableWavFormat (const char* format)
        {
            const auto channels = (juce::uint32) (juce::int16) juce::ByteOrder::littleEndianShort (format + 2);
            const auto rate = (juce::int32) juce::ByteOrder::littleEndianInt (format + 4);
            const auto bytesPerSecond = (juce::int32) juce::ByteOrder::littleEndianInt (format + 8);
            const auto bits = (juce::uint32) (juce::int16) juce::ByteOrder::littleEndianShort (format + 14);

            if (rate < 1 || channels == 0)
                return false;

            return bits > 64 ? bytesPerSecond / rate > 0
                             : (juce::uint32) (channels * bits) / 8 > 0;
        }

        /** True for a WAVE_FORMAT_EXTENSIBLE chunk (its first 24 bytes) whose channel mask has
            its top bit set. The WAV reader turns the mask into a speaker layout through a signed
            int whose magnitude it takes, which is undefined for 0x80000000 (the "all speakers"
            mask); the layout is never used here, so such a mask is read as 0, "no layout given".
        */
        static bool hasSignedChannelMask (const char* format)
        {
            return juce::ByteOrder::littleEndianShort (format) == 0xfffe
                && (juce::ByteOrder::littleEndianInt (format + 20) & 0x80000000u) != 0;
        }

        /** The frame size the AIFF reader derives from a "COMM" chunk is at least a byte: it
            steps through the sound by that size, and divides by it.
        */
        static bool isReadableAiffFormat (const char* format)
        {
            const auto channels = (juce::uint32) (juce::int16) juce::ByteOrder::bigEndianShort (format);
            const auto bits = (juce::uint32) (juce::int16) juce::ByteOrder::bigEndianShort (format + 6);
            return (juce::int32) ((channels * bits) >> 3) > 0;
        }

        std::unique_ptr<juce::InputStream> source;
        /** Four bytes the readers see in place of what the source holds there. */
        struct Patch
        {
            juce::int64 at;
            char bytes[4];
        };

        juce::int64 length = 0, position = 0;
        std::vector<Patch> patches; // by ascending offset
    };
}

std::unique_ptr<juce::InputStream> makeReadableAudioStream (std::unique_ptr<juce::InputStream> source)
{
    if (source == nullptr)
        return nullptr;

    return std::make_unique<ReadableAudioStream> (std::move (source));
}

bool hasReadableFrameSize (unsigned int numChannels, unsigned int bitsPerSample)
{
    const auto frameBits = (juce::uint64) numChannels * bitsPerSample;
    return numChannels <= 256 && frameBits >= 8 && frameBits <= 8 * 4096;
}

//==============================================================================
namespace
{
    using StreamFactory = std::function<std::unique_ptr<juce::InputStream>()>;

    /** The first basic format that claims the data and gives a reader on a fresh stream. */
    std::unique_ptr<juce::AudioFormatReader> createReader (const StreamFactory& openStream)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);
            auto readable = makeReadableAudioStream (openStream());

            if (readable == nullptr)
                return nullptr;

            // The format deletes the stream when it refuses it, and owns it otherwise.
            if (auto* reader = format->createReaderFor (readable.release(), true))
                return std::unique_ptr<juce::AudioFormatReader> (reader);
        }

        return nullptr;
    }

    /** Makes every sample safe to mix: values that are not finite become 0, values beyond
        full scale are limited to +-1, and denormals (inaudible, but slow to mix) become 0.
        Float files from elsewhere may hold anything, and a single NaN or 1e30 would reach the
        host's mix or the sound card through every later block. True when a value was out of
        range (denormals do not count).
    */
    bool limitToFullScale (juce::AudioBuffer<float>& audio)
    {
        bool outOfRange = false;

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            auto* samples = audio.getWritePointer (c);

            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto magnitude = std::abs (samples[i]);

                // The ordinary case in one test: NaN fails every comparison.
                if (magnitude <= 1.0f && (magnitude >= std::numeric_limits<float>::min() || magnitude == 0.0f))
                    continue;

                if (! std::isfinite (samples[i]))
                {
                    outOfRange = true;
                    samples[i] = 0.0f;
                }
                else if (magnitude > 1.0f)
                {
                    outOfRange = true;
                    samples[i] = std::copysign (1.0f, samples[i]);
                }
                else
                {
                    samples[i] = 0.0f;
                }
            }
        }

        return outOfRange;
    }

    /** A reader the framework can step through, or null. */
    std::unique_ptr<juce::AudioFormatReader> createSteppableReader (const StreamFactory& openStream)
    {
        auto reader = createReader (openStream);

        if (reader == nullptr || reader->numChannels < 1 || ! hasReadableFrameSize (reader->numChannels, reader->bitsPerSample))
            return nullptr;

        return reader;
    }

    /** The frames the reader's stream holds. The header's length is not taken on trust: a
        frame takes at least a byte per channel (a whole byte per sample in every basic
        format), so more frames than the stream has bytes for cannot be there, and reading
        them would only make up silence.
    */
    juce::int64 getFramesPresent (const juce::AudioFormatReader& reader)
    {
        const auto bytesPerFrame = juce::jmax ((juce::int64) 1, (juce::int64) reader.numChannels
                                                                     * juce::jmax (1, (int) reader.bitsPerSample / 8));
        const auto framesPresent = reader.input != nullptr ? reader.input->getTotalLength() / bytesPerFrame
                                                           : reader.lengthInSamples;
        return juce::jmin (reader.lengthInSamples, framesPresent);
    }

    bool readAudio (const StreamFactory& openStream, int capacitySamples, int lengthSamples,
                    juce::AudioBuffer<float>& out, juce::String& error, const juce::String& sourceName)
    {
        const auto reader = createSteppableReader (openStream);

        if (reader == nullptr)
        {
            error = "could not read " + sourceName;
            return false;
        }

        auto n = juce::jmin ((juce::int64) capacitySamples, getFramesPresent (*reader));

        if (lengthSamples >= 1)
            n = juce::jmin (n, (juce::int64) lengthSamples);

        if (n < 1)
        {
            error = "empty audio in " + sourceName;
            return false;
        }

        const auto numSamples = (int) n;

        if (out.getNumChannels() != 2 || out.getNumSamples() != numSamples)
            out.setSize (2, numSamples);

        out.clear();

        // A mono file fills channel 1 from its only channel; further channels are ignored.
        if (! reader->read (&out, 0, numSamples, 0, true, true))
        {
            error = "read failed for " + sourceName;
            return false;
        }

        if (reader->numChannels == 1)
            out.copyFrom (1, 0, out, 0, 0, numSamples);

        if (limitToFullScale (out))
            writeDevLog ("Audio file held samples out of range (not finite or beyond full scale); "
                         "silenced or limited to full scale: " + sourceName);

        return true;
    }
}

//==============================================================================
namespace
{
    bool writeTwentyFourBit (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
    {
        constexpr int kChunkSamples = 8192;
        const auto channels = audio.getNumChannels();
        juce::HeapBlock<int> scratch ((size_t) channels * kChunkSamples);
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);
        auto ok = true;

        for (int offset = 0; offset < audio.getNumSamples(); offset += kChunkSamples)
        {
            const auto count = juce::jmin (kChunkSamples, audio.getNumSamples() - offset);

            for (int c = 0; c < channels; ++c)
            {
                auto* steps = scratch.get() + (size_t) c * kChunkSamples;
                const auto* samples = audio.getReadPointer (c, offset);

                toTwentyFourBitSteps (samples, steps, count);
                pointers[(size_t) c] = steps;
            }

            ok = writer.write (pointers.data(), count) && ok;
        }

        return ok;
    }
}

bool writeWav (std::unique_ptr<juce::OutputStream>& stream, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (stream == nullptr || audio.getNumChannels() < 1 || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          kSidecarBitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    auto* fileStream = dynamic_cast<CheckedFileOutputStream*> (stream.release());

    auto ok = writeTwentyFourBit (*writer, audio);

    // The header is finished and the file buffer emptied before the writer goes, so that a
    // full disk is seen here rather than lost in a destructor.
    ok = writer->flush() && ok;

    if (fileStream != nullptr)
        ok = fileStream->allWritesSucceeded() && ok;

    writer.reset();
    return ok;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto fileStream = openFileForOverwrite (file);

    if (fileStream == nullptr)
        return false;

    std::unique_ptr<juce::OutputStream> stream (std::make_unique<CheckedFileOutputStream> (std::move (fileStream)));
    return writeWav (stream, audio, sampleRate);
}

bool encodeWav (juce::MemoryBlock& out, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock encoded;
    std::unique_ptr<juce::OutputStream> stream (std::make_unique<juce::MemoryOutputStream> (encoded, false));

    if (! writeWav (stream, audio, sampleRate))
        return false;

    out = std::move (encoded);
    return true;
}

//==============================================================================
bool readAudioSidecar (const juce::File& file, int capacitySamples, int lengthSamples,
                       juce::AudioBuffer<float>& out, juce::String& error)
{
    const auto path = file.getFullPathName();

    // A FIFO or a device in the sidecar's place is as good as missing: reading it would block
    // or never end.
    if (! isRegularFile (file))
    {
        error = "missing " + path;
        return false;
    }

    return readAudio ([&file]() -> std::unique_ptr<juce::InputStream> { return openRegularFile (file); },
                      capacitySamples, lengthSamples, out, error, path);
}

bool readAudioSidecarShape (const juce::File& file, juce::int64& numSamples, int& numChannels)
{
    if (! isRegularFile (file))
        return false;

    const auto reader = createSteppableReader ([&file]() -> std::unique_ptr<juce::InputStream> { return openRegularFile (file); });

    if (reader == nullptr)
        return false;

    numSamples = getFramesPresent (*reader);
    numChannels = (int) reader->numChannels;
    return true;
}

bool decodeAudio (const void* data, size_t size, int capacitySamples, int lengthSamples,
                  juce::AudioBuffer<float>& out, juce::String& error, const juce::String& sourceName)
{
    if (data == nullptr || size == 0)
    {
        error = "could not read " + sourceName;
        return false;
    }

    return readAudio ([data, size]() -> std::unique_ptr<juce::InputStream>
                      { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
                      capacitySamples, lengthSamples, out, error, sourceName);
}
