#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

//==============================================================================
/** WAV sidecars: one track's audio as 24-bit integer PCM, no metadata chunks.
    Plain stateless functions; any thread but the audio thread.
*/
inline constexpr int kSidecarBitsPerSample = 24;

/** Writes the whole buffer as a 24-bit WAV at sampleRate into the stream, which the writer
    takes over (stream is empty afterwards when a writer was made). False for a null stream,
    when no writer can be made (no channels, bad rate) or when a write fails, including a
    full disk when the stream is a CheckedFileOutputStream (as writeWavFile makes).
*/
bool writeWav (std::unique_ptr<juce::OutputStream>& stream, const juce::AudioBuffer<float>& audio, double sampleRate);

/** writeWav into a file, overwriting it from its start. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** writeWav into out (emptied first). */
bool encodeWav (juce::MemoryBlock& out, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Wraps the stream of an audio file (at its start) so that the framework's readers see only
    what they can take: the file ends where a chunk of a RIFF, RF64 or FORM (AIFF) container
    other than the sound data runs past the end of what is there (the readers would walk the
    missing part forever), and every chunk the sound does not need is renamed "JUNK" (the
    readers parse some, iXML and axml, with an XML parser that cannot take hostile text).
    A sound data chunk may run past the end: a recording cut short. A format chunk ("fmt " or
    "COMM") giving frames of less than a byte, or a WAV rate below 1, makes the whole stream
    empty: the readers would divide by that frame size. A WAV channel mask with its top bit
    set reads as 0 (no speaker layout): the WAV reader's layout code cannot take it. The scan
    takes one step a chunk. Null for a null source. Any thread.
*/
std::unique_ptr<juce::InputStream> makeReadableAudioStream (std::unique_ptr<juce::InputStream> source);

/** True when the framework's readers can step through the reader's frames. Their read loop
    takes whole frames into a buffer of 5760 bytes; a larger frame (thousands of channels, or
    a header's absurd sample size) makes it take none at a time and never end, and a frame of
    less than a byte makes them divide by zero. Frames of at least a byte and at most 256
    channels and 4096 bytes are accepted, far beyond any real file.
*/
bool hasReadableFrameSize (unsigned int numChannels, unsigned int bitsPerSample);

/** Reads an audio file (WAV, AIFF, or another basic format) into out as 2 channels (a mono
    file is copied to both) of min(capacitySamples, file length, lengthSamples when 1 or more)
    samples. False with "missing ", "could not read ", "empty audio in " or "read failed for "
    + the full path in error; out is untouched when the file could not be opened.
    What is read is safe to mix: samples that are not finite become 0, samples beyond full
    scale become +-1 (float files may hold anything), and one log line names a file that held
    such samples; denormals become 0 without a word.
*/
bool readAudioSidecar (const juce::File& file, int capacitySamples, int lengthSamples,
                       juce::AudioBuffer<float>& out, juce::String& error);

/** Reads only an audio file's header: how many sample frames it holds (no more than its bytes
    can hold) and how many channels. False when no reader takes the file.
*/
bool readAudioSidecarShape (const juce::File& file, juce::int64& numSamples, int& numChannels);

/** The same reader on the bytes of an audio file in memory; sourceName ends the error texts. */
bool decodeAudio (const void* data, size_t size, int capacitySamples, int lengthSamples,
                  juce::AudioBuffer<float>& out, juce::String& error, const juce::String& sourceName);
