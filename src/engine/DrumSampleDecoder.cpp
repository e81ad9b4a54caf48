#include "engine/DrumSampleDecoder.h"
#include "project/AudioSidecar.h"

#include <juce_audio_formats/juce_audio_formats.h>

juce::AudioBuffer<float> decodeDrumSample (const DrumPad& pad, double targetRate)
{
    if (pad.wavData == nullptr || pad.wavBytes < 1 || ! (targetRate > 0.0))
        return {};

    // The reader sees only the chunks it can take (see makeReadableAudioStream).
    auto stream = makeReadableAudioStream (std::make_unique<juce::MemoryInputStream> (pad.wavData, (size_t) pad.wavBytes, false));
    const auto readableBytes = stream->getTotalLength();

    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->lengthInSamples <= 0 || ! hasReadableFrameSize (reader->numChannels, reader->bitsPerSample))
        return {};

    const auto numChannels = juce::jmax (1, (int) reader->numChannels);

    // The header's data length is not checked against the bytes that are really there: a frame
    // takes at least one byte per channel, so more frames than bytes cannot be genuine.
    const auto bytesPerFrame = juce::jmax (1, (int) reader->numChannels * (int) (reader->bitsPerSample / 8));
    const auto frames = juce::jmin (reader->lengthInSamples, (juce::int64) readableBytes / bytesPerFrame);

    if (frames <= 0 || frames * numChannels > kMaxDecodedSamples)
        return {};

    const auto length = (int) frames;
    juce::AudioBuffer<float> asRead (numChannels, length);
    asRead.clear();
    reader->read (&asRead, 0, length, 0, true, true);

    const auto fileRate = reader->sampleRate;

    if (fileRate <= 0.0 || juce::approximatelyEqual (fileRate, targetRate))
        return asRead;

    const auto ratio = fileRate / targetRate;
    const auto outputFrames = std::floor ((double) length / ratio);

    if (outputFrames < 1.0)
        return asRead;

    if (outputFrames * numChannels > (double) kMaxDecodedSamples)
        return {};

    const auto outputLength = (int) outputFrames;
    juce::AudioBuffer<float> resampled (numChannels, outputLength);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();

        // Past the last input frame the interpolator is fed silence instead of reading on.
        interpolator.process (ratio, asRead.getReadPointer (channel), resampled.getWritePointer (channel),
                              outputLength, length, 0);
    }

    return resampled;
}
