#pragma once

#include "project/SafeFileWriting.h"
#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Standard MIDI files holding one track's MIDI.

    In memory the sequence's time stamps are samples from the loop start. On disk it is a
    type-1 file at 960 ticks per quarter note: track 0 holds the tempo (and the time signature
    when beatsPerBar is 1 or more), track 1 the events. A tempo of 0 (an untagged track) is
    written so that one tick is one sample, and so is a tempo too slow for the file's tempo
    field. All functions are plain and stateless; any thread but the audio thread.
*/
inline constexpr int kMidiTicksPerQuarterNote = 960;

/** Fills file from the sequence. False only when sampleRate is not a positive finite number
    (or too low for a tempo to be stored); file is then left as it was.
*/
bool buildMidiFile (juce::MidiFile& file, const juce::MidiMessageSequence& sequence,
                    double sampleRate, double bpm, int beatsPerBar);

/** Builds the file and writes it to target (type 1). False when building, opening or
    writing fails, including a full disk.
*/
bool writeMidiSidecar (const juce::File& target, const juce::MidiMessageSequence& sequence,
                       double sampleRate, double bpm, int beatsPerBar);

/** Builds the file and writes it into out (emptied first). */
bool encodeMidiFile (juce::MemoryBlock& out, const juce::MidiMessageSequence& sequence,
                     double sampleRate, double bpm, int beatsPerBar);

/** Reads a standard MIDI file, time stamps in samples at sampleRate, and replaces out with
    it. Meta events are dropped. A file that counts one tick per sample at sampleRate (960
    ticks per quarter note and the single tempo an untagged track is written with) gives its
    ticks back as the samples, exactly; any other file is placed by its tempo map. False with a text in error ("invalid sample rate for MIDI
    load", "missing ", "could not open ", "could not parse " + the full path); out is then
    left as it was.
*/
bool readMidiSidecar (const juce::File& file, double sampleRate,
                      juce::MidiMessageSequence& out, juce::String& error);

/** The same reader on the bytes of a MIDI file in memory; sourceName ends the error texts. */
bool decodeMidiFile (const void* data, size_t size, double sampleRate,
                     juce::MidiMessageSequence& out, juce::String& error,
                     const juce::String& sourceName);
