#include "project/MidiSidecar.h"

#include <cmath>

namespace
{
    /** Microseconds per quarter note the 3-byte tempo field can hold. */
    constexpr double kMaxTempoMicroseconds = 0xffffff;

    int roundHalfAwayFromZero (double value)
    {
        return (int) std::round (value);
    }

    bool readMidiStream (juce::InputStream& stream, double sampleRate, juce::MidiMessageSequence& out)
    {
        juce::MidiFile midiFile;

        if (! midiFile.readFrom (stream))
            return false;

        // A division of 0 or an SMPTE division with no frames cannot place events in time.
        const auto division = (int) midiFile.getTimeFormat();

        if (division == 0 || (division < 0 && ((-(division >> 8)) * (division & 0xff)) == 0))
            return false;

        midiFile.convertTimestampTicksToSeconds();

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
        {
            const auto* track = midiFile.getTrack (t);

            for (int i = 0; i < track->getNumEvents(); ++i)
            {
                const auto& message = track->getEventPointer (i)->message;

                if (message.isMetaEvent())
                    continue;

                const auto time = message.getTimeStamp() * sampleRate;

                // A zero tempo or absurd tick values must not leave events at impossible times.
                if (! std::isfinite (time))
                    return false;

                juce::MidiMessage copy (message);
                copy.setTimeStamp (time);
                out.addEvent (copy);
            }
        }

        return true;
    }
}

//==============================================================================
bool buildMidiFile (juce::MidiFile& file, const juce::MidiMessageSequence& sequence,
                    double sampleRate, double bpm, int beatsPerBar)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    // A tagged tempo whose microseconds per quarter note do not fit the tempo field would
    // move every event; such a track is stored untagged, one tick per sample, instead.
    const bool tagged = std::isfinite (bpm) && bpm > 0.0
                        && std::round (60000000.0 / bpm) >= 1.0
                        && std::round (60000000.0 / bpm) <= kMaxTempoMicroseconds;

    const auto untaggedTempo = std::round (960000000.0 / sampleRate);

    if (! tagged && (untaggedTempo < 1.0 || untaggedTempo > kMaxTempoMicroseconds))
        return false;

    const int tempo = tagged ? roundHalfAwayFromZero (60000000.0 / bpm) : (int) untaggedTempo;
    const double ticksPerSample = tagged ? bpm * kMidiTicksPerQuarterNote / (sampleRate * 60.0) : 1.0;

    file.clear();
    file.setTicksPerQuarterNote (kMidiTicksPerQuarterNote);

    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (tempo), 0.0);

    if (tagged && beatsPerBar > 0)
        tempoTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent (beatsPerBar, 4), 0.0);

    file.addTrack (tempoTrack);

    if (std::abs (ticksPerSample - 1.0) < 1e-9)
    {
        file.addTrack (sequence);
    }
    else
    {
        juce::MidiMessageSequence scaled;

        for (const auto* holder : sequence)
        {
            juce::MidiMessage message (holder->message);
            message.setTimeStamp (message.getTimeStamp() * ticksPerSample);
            scaled.addEvent (message);
        }

        scaled.updateMatchedPairs();
        file.addTrack (scaled);
    }

    return true;
}

bool writeMidiSidecar (const juce::File& target, const juce::MidiMessageSequence& sequence,
                       double sampleRate, double bpm, int beatsPerBar)
{
    juce::MidiFile midiFile;

    if (! buildMidiFile (midiFile, sequence, sampleRate, bpm, beatsPerBar))
        return false;

    CheckedFileOutputStream stream (openFileForOverwrite (target));
    return midiFile.writeTo (stream, 1) && stream.allWritesSucceeded();
}

bool encodeMidiFile (juce::MemoryBlock& out, const juce::MidiMessageSequence& sequence,
                     double sampleRate, double bpm, int beatsPerBar)
{
    juce::MidiFile midiFile;

    if (! buildMidiFile (midiFile, sequence, sampleRate, bpm, beatsPerBar))
        return false;

    out.reset();
    juce::MemoryOutputStream stream (out, false);
    return midiFile.writeTo (stream, 1);
}

//==============================================================================
bool readMidiSidecar (const juce::File& file, double sampleRate,
                      juce::MidiMessageSequence& out, juce::String& error)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
    {
        error = "invalid sample rate for MIDI load";
        return false;
    }

    const auto path = file.getFullPathName();

    if (path.isEmpty() || ! file.existsAsFile())
    {
        error = "missing " + path;
        return false;
    }

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
    {
        error = "could not open " + path;
        return false;
    }

    juce::MidiMessageSequence sequence;

    if (! readMidiStream (stream, sampleRate, sequence))
    {
        error = "could not parse " + path;
        return false;
    }

    out.swapWith (sequence);
    return true;
}

bool decodeMidiFile (const void* data, size_t size, double sampleRate,
                     juce::MidiMessageSequence& out, juce::String& error,
                     const juce::String& sourceName)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
    {
        error = "invalid sample rate for MIDI load";
        return false;
    }

    juce::MemoryInputStream stream (data, size, false);
    juce::MidiMessageSequence sequence;

    if (data == nullptr || ! readMidiStream (stream, sampleRate, sequence))
    {
        error = "could not parse " + sourceName;
        return false;
    }

    out.swapWith (sequence);
    return true;
}
