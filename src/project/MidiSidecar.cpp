#include "project/MidiSidecar.h"
#include "services/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
    /** Microseconds per quarter note the 3-byte tempo field can hold. */
    constexpr double kMaxTempoMicroseconds = 0xffffff;

    int roundHalfAwayFromZero (double value)
    {
        return (int) std::round (value);
    }

    /** Converts tick times to seconds with the file's tempo map, as the framework's
        convertTimestampTicksToSeconds does (every tempo and time-signature event of every
        track is a step, the last tempo at a tick wins, 120 bpm before the first), giving the
        same values to the last bit, but by a search in the steps instead of a walk through
        all of them for every event: a file of many tempo changes and many notes takes
        n log n time, not n squared.
    */
    class TempoMap
    {
    public:
        TempoMap (const juce::MidiFile& file, int timeFormat)
            : format (timeFormat), tickLength (1.0 / (timeFormat & 0x7fff))
        {
            if (format < 0)
                return;

            struct Change { double tick; int order; double secondsPerQuarter; bool isTempo; };
            std::vector<Change> changes;
            int order = 0;

            // Tempo events first, then time signatures, each in track order: the framework
            // gathers them so, and for equal ticks that order decides.
            for (const auto tempoPass : { true, false })
                for (int t = 0; t < file.getNumTracks(); ++t)
                    for (const auto* holder : *file.getTrack (t))
                    {
                        const auto& m = holder->message;

                        if (tempoPass ? m.isTempoMetaEvent() : m.isTimeSignatureMetaEvent())
                            changes.push_back ({ m.getTimeStamp(), order++,
                                                 tempoPass ? m.getTempoSecondsPerQuarterNote() : 0.0, tempoPass });
                    }

            std::sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b)
                       { return a.tick < b.tick || (a.tick == b.tick && a.order < b.order); });

            auto secondsPerTick = 0.5 * tickLength;
            double seconds = 0.0, lastTick = 0.0;

            for (size_t i = 0; i < changes.size();)
            {
                const auto tick = changes[i].tick;
                seconds += (tick - lastTick) * secondsPerTick;
                lastTick = tick;

                for (; i < changes.size() && changes[i].tick == tick; ++i)
                    if (changes[i].isTempo)
                        secondsPerTick = tickLength * changes[i].secondsPerQuarter;

                steps.push_back ({ tick, seconds, secondsPerTick });
            }
        }

        double toSeconds (double tick) const
        {
            if (format < 0)
                return tick / (-(format >> 8) * (format & 0xff));

            // The last step strictly before the tick.
            const auto next = std::lower_bound (steps.begin(), steps.end(), tick,
                                                [] (const Step& step, double t) { return step.tick < t; });

            if (next == steps.begin())
                return tick * (0.5 * tickLength);

            const auto& step = *std::prev (next);
            return step.seconds + (tick - step.tick) * step.secondsPerTick;
        }

    private:
        struct Step { double tick, seconds, secondsPerTick; };

        int format;
        double tickLength;
        std::vector<Step> steps;
    };

    /** The tempo in whole microseconds per quarter note that makes one tick one sample at
        sampleRate: the tempo of a loop written without one.
    */
    double untaggedTempoMicroseconds (double sampleRate)
    {
        return std::round (960000000.0 / sampleRate);
    }

    /** True when the file counts one tick per sample at sampleRate, as a loop without a tempo
        is written: 960 ticks per quarter note and, in all its tracks, a single tempo, at tick
        0, of untaggedTempoMicroseconds. Such a file's ticks are the samples that were written.
        Read through the tempo instead, they would move wherever the rate does not divide
        960000000 (44.1 kHz: 21769 microseconds where 21768.7 were meant), further on every
        save and open.
    */
    bool countsOneTickPerSample (const juce::MidiFile& file, double sampleRate)
    {
        if (file.getTimeFormat() != kMidiTicksPerQuarterNote)
            return false;

        const auto expectedTempo = untaggedTempoMicroseconds (sampleRate);
        int tempoEvents = 0;

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            for (const auto* holder : *file.getTrack (t))
            {
                const auto& m = holder->message;

                if (! m.isTempoMetaEvent())
                    continue;

                if (++tempoEvents > 1 || m.getTimeStamp() != 0.0
                    || std::round (m.getTempoSecondsPerQuarterNote() * 1.0e6) != expectedTempo)
                    return false;
            }
        }

        return tempoEvents == 1;
    }

    bool readMidiStream (juce::InputStream& stream, double sampleRate, juce::MidiMessageSequence& out)
    {
        juce::MidiFile midiFile;

        // Note-offs are not paired here: the events are copied into a new sequence below,
        // which holds no pairs, and pairing costs time in the square of unpaired notes.
        if (! midiFile.readFrom (stream, false))
            return false;

        // A division of 0 or an SMPTE division with no frames cannot place events in time.
        const auto division = (int) midiFile.getTimeFormat();

        if (division == 0 || (division < 0 && ((-(division >> 8)) * (division & 0xff)) == 0))
            return false;

        const TempoMap tempoMap (midiFile, division);
        const auto ticksAreSamples = countsOneTickPerSample (midiFile, sampleRate);
        std::vector<std::pair<double, const juce::MidiMessage*>> events;

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
        {
            for (const auto* holder : *midiFile.getTrack (t))
            {
                const auto& message = holder->message;

                if (message.isMetaEvent())
                    continue;

                const auto time = ticksAreSamples ? message.getTimeStamp()
                                                  : tempoMap.toSeconds (message.getTimeStamp()) * sampleRate;

                // A zero tempo or absurd tick values must not leave events at impossible times.
                if (! std::isfinite (time))
                    return false;

                events.emplace_back (time, &message);
            }
        }

        // In time order; events of equal time keep their track order, as adding them one by
        // one would, and the sequence is then built by appending.
        std::stable_sort (events.begin(), events.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [time, message] : events)
        {
            juce::MidiMessage copy (*message);
            copy.setTimeStamp (time);
            out.addEvent (std::move (copy));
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

    const auto untaggedTempo = untaggedTempoMicroseconds (sampleRate);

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

    // A FIFO or a device in the sidecar's place is as good as missing: reading it would block
    // or never end.
    if (! isRegularFile (file))
    {
        error = "missing " + path;
        return false;
    }

    const auto stream = openRegularFile (file);

    if (stream == nullptr)
    {
        error = "could not open " + path;
        return false;
    }

    juce::MidiMessageSequence sequence;

    if (! readMidiStream (*stream, sampleRate, sequence))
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
