#include "project/AudioSidecar.h"
#include "project/SafeFileWriting.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <functional>
#include <vector>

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
            auto stream = openStream();

            if (stream == nullptr)
                return nullptr;

            // The format deletes the stream when it refuses it, and owns it otherwise.
            if (auto* reader = format->createReaderFor (stream.release(), true))
                return std::unique_ptr<juce::AudioFormatReader> (reader);
        }

        return nullptr;
    }

    bool readAudio (const StreamFactory& openStream, int capacitySamples, int lengthSamples,
                    juce::AudioBuffer<float>& out, juce::String& error, const juce::String& sourceName)
    {
        const auto reader = createReader (openStream);

        if (reader == nullptr || reader->numChannels < 1)
        {
            error = "could not read " + sourceName;
            return false;
        }

        auto n = juce::jmin ((juce::int64) capacitySamples, reader->lengthInSamples);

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

        return true;
    }
}

//==============================================================================
namespace
{
    /** A sample as a 24-bit step, rounded to the nearest, left-justified in 32 bits the way
        the writer takes integers. The scale is the one the reader divides by, so a loop that
        is read and saved again gives the same steps; the framework's own float path truncates
        and would lose one step of every positive sample on each save.
    */
    int toTwentyFourBitStep (float sample) noexcept
    {
        if (! std::isfinite (sample))
            return 0;

        const auto step = juce::jlimit (-8388608.0, 8388607.0, std::round ((double) sample * 8388608.0));
        return (int) step * 256;
    }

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

                for (int i = 0; i < count; ++i)
                    steps[i] = toTwentyFourBitStep (samples[i]);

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

    if (path.isEmpty() || ! file.existsAsFile())
    {
        error = "missing " + path;
        return false;
    }

    return readAudio ([&file]() -> std::unique_ptr<juce::InputStream>
                      {
                          auto stream = std::make_unique<juce::FileInputStream> (file);
                          return stream->openedOk() ? std::move (stream) : nullptr;
                      },
                      capacitySamples, lengthSamples, out, error, path);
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
