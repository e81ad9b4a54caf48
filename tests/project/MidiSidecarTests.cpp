/*
 * Tests the MIDI sidecar functions that store a sample-timed sequence as a 960-ticks-per-quarter
 * MIDI file and read it back in samples. Helpers build note or controller sequences at given
 * sample times and compare time lists. Raw files are parsed with juce::MidiFile to check the
 * stored tempo track and ticks. readMidiSidecar and decodeMidiFile turn them back into samples.
 * When no usable bpm tag is given, the tempo is chosen so one tick equals one sample; a tag stores
 * that bpm and signature instead. Other tests cover type 0 and multi-track tempo maps, rejected
 * input with its error text, and writes that must fail.
 */
#include <gtest/gtest.h>
#include "project/MidiSidecar.h"
#include "ProjectTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace ProjectTestSupport;

namespace
{
    // Note numbers count up from 60, so each event stays distinct even when two share a time.
    juce::MidiMessageSequence notesAt (std::initializer_list<double> samples)
    {
        juce::MidiMessageSequence sequence;
        int note = 60;

        for (auto time : samples)
            sequence.addEvent (juce::MidiMessage::noteOn (1, note++, (juce::uint8) 100), time);

        return sequence;
    }

    /** The file as stored, with tick time stamps. */
    juce::MidiFile parseTicks (const juce::MemoryBlock& block)
    {
        juce::MidiFile file;
        juce::MemoryInputStream in (block, false);
        EXPECT_TRUE (file.readFrom (in));
        return file;
    }

    // Times come out in sequence order, which addEvent keeps sorted by time.
    std::vector<double> timesOf (const juce::MidiMessageSequence& sequence)
    {
        std::vector<double> times;
        for (const auto* e : sequence)
            times.push_back (e->message.getTimeStamp());
        return times;
    }

    /** Sample times from 0 to 40 s at sampleRate: the first samples, the ends of the first
        second, a spread of uneven samples through the 40 s, and the last three.
    */
    std::vector<double> spreadSamples (double sampleRate)
    {
        // The samples just before and after the one-second mark and the last three samples probe
        // rounding at those edges.
        const auto end = 40.0 * sampleRate;
        std::vector<double> samples { 0.0, 1.0, 2.0, 3.0, 96001.0, sampleRate - 1.0, sampleRate, sampleRate + 1.0 };

        // Each step adds k % 13, an offset of 0 to 12 samples, so the points do not fall on round
        // multiples of the step.
        for (int k = 1; k < 150; ++k)
            samples.push_back (std::floor (k * end / 150.0) + k % 13);

        samples.push_back (end - 2.0);
        samples.push_back (end - 1.0);
        samples.push_back (end);
        std::sort (samples.begin(), samples.end());
        return samples;
    }

    /** A controller event at each sample (controllers, unlike notes, are never re-paired, so
        events a sample apart keep their number when a tagged save puts them on one tick).
    */
    juce::MidiMessageSequence controllersAt (const std::vector<double>& samples)
    {
        // The value is taken modulo 128 to stay inside a 7-bit controller value.
        juce::MidiMessageSequence sequence;

        for (size_t i = 0; i < samples.size(); ++i)
            sequence.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) (i % 128)), samples[i]);

        return sequence;
    }

    /** Empty when every time is where it was, else how many moved and the first of them. */
    std::string describeMoves (const std::vector<double>& before, const std::vector<double>& after)
    {
        // A count mismatch is reported on its own, because the index-by-index comparison below
        // needs equal sizes.
        if (before.size() != after.size())
            return std::to_string (before.size()) + " events came back as " + std::to_string (after.size());

        std::string first;
        int moved = 0;

        for (size_t i = 0; i < before.size(); ++i)
        {
            // Times are compared exactly, not within a tolerance, so any drift of even a fraction
            // of a sample counts as a move.
            if (before[i] == after[i])
                continue;

            if (moved++ == 0)
                first = juce::String (before[i], 6).toStdString() + " came back at " + juce::String (after[i], 6).toStdString();
        }

        // Returning an empty string on success lets callers assert equality with "" and see the
        // message when it differs.
        return moved == 0 ? std::string() : std::to_string (moved) + " events moved, first " + first;
    }
}

//==============================================================================
TEST (MidiSidecar, StoresTempoSignatureAndTicksByTheTrackTag)
{
    struct Case
    {
        const char* name;
        double sampleRate, bpm;
        int beatsPerBar;
        double sampleTime;
        int expectedTempo;
        int expectedNumerator; // 0 = no time signature
        double expectedTick;
    };

    // Untagged rows expect a tempo that makes a tick one sample: at 48 kHz, 960 samples per
    // quarter is 20000 µs, and at 44.1 kHz it is 960 / 44100 s, or 21769 µs rounded. At 120 bpm,
    // 24000 samples is half a second, one quarter, so 960 ticks. At 90 bpm, 32000 samples is 0.667
    // s, also one beat. 3.6 bpm needs 16666667 µs, which fits the 24-bit tempo field (at most
    // 16777215). 2 and 3.5 bpm need 30000000 and 17142857, so they fall back to untagged.
    const Case cases[] = {
        { "untagged 48k",                48000.0,   0.0, 0, 48000.0, 20000,    0, 48000.0 },
        { "untagged 44.1k",              44100.0,   0.0, 0, 44100.0, 21769,    0, 44100.0 },
        { "tagged 120 4/4",              48000.0, 120.0, 4, 24000.0, 500000,   4, 960.0 },
        { "tagged 90 7/4",               48000.0,  90.0, 7, 32000.0, 666667,   7, 960.0 },
        { "tempo without signature",     48000.0, 120.0, 0, 24000.0, 500000,   0, 960.0 },
        { "slowest storable tempo",      48000.0,   3.6, 1, 800000.0, 16666667, 1, 960.0 },
        { "too slow stays untagged",     48000.0,   2.0, 1, 48000.0, 20000,    0, 48000.0 },
        { "just below the field",        48000.0,   3.5, 4, 48000.0, 20000,    0, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock block;
        ASSERT_TRUE (encodeMidiFile (block, notesAt ({ 0.0, c.sampleTime }), c.sampleRate, c.bpm, c.beatsPerBar));

        const auto file = parseTicks (block);
        EXPECT_EQ (file.getTimeFormat(), 960);
        ASSERT_EQ (file.getNumTracks(), 2);

        // The tempo event must be the first event of track 0, with the notes in track 1.
        const auto& tempoTrack = *file.getTrack (0);
        ASSERT_GE (tempoTrack.getNumEvents(), 1);
        const auto& tempo = tempoTrack.getEventPointer (0)->message;
        ASSERT_TRUE (tempo.isTempoMetaEvent());
        EXPECT_NEAR (tempo.getTempoSecondsPerQuarterNote() * 1.0e6, c.expectedTempo, 1.0e-3);

        int numerator = 0, denominator = 0;
        // The numerator stays 0 when no time signature event exists, which is how rows without a
        // beats-per-bar value are checked.
        for (const auto* e : tempoTrack)
            if (e->message.isTimeSignatureMetaEvent())
                e->message.getTimeSignatureInfo (numerator, denominator);

        EXPECT_EQ (numerator, c.expectedNumerator);

        std::vector<double> noteTicks;
        for (const auto* e : *file.getTrack (1))
            if (e->message.isNoteOn())
                noteTicks.push_back (e->message.getTimeStamp());

        EXPECT_EQ (noteTicks, (std::vector<double> { 0.0, c.expectedTick }));

        // Read back at the same rate, each event lands where it was recorded.
        TempFolder temp;
        ASSERT_TRUE ((temp / "t.mid").replaceWithData (block.getData(), block.getSize()));
        juce::MidiMessageSequence readBack;
        juce::String error;
        ASSERT_TRUE (readMidiSidecar (temp / "t.mid", c.sampleRate, readBack, error)) << error;
        ASSERT_EQ (readBack.getNumEvents(), 2);
        // The tolerance is relative because the tempo is stored in whole microseconds; at 90 bpm,
        // 666667 against 666666.67 shifts 32000 samples by well under one sample.
        EXPECT_NEAR (readBack.getEventTime (1), c.sampleTime, c.sampleTime * 1.0e-4);
    }
}

// Ten rounds in which the sequence read back is written again, for four sample rates crossed with
// untagged and four tempos, over points spread across 40 s.
TEST (MidiSidecar, TenSavesAndOpensLeaveEveryEventInPlace)
{
    // Untagged events come back on the very samples written; tagged ones are rounded to the
    // nearest tick by the first save and never move after it.
    const auto saveAndOpenTenTimes = [] (double rate, double bpm)
    {
        const auto written = spreadSamples (rate);
        auto sequence = controllersAt (written);
        std::vector<double> afterFirstSave;
        TempFolder temp;

        for (int round = 1; round <= 10; ++round)
        {
            SCOPED_TRACE ("save and open " + std::to_string (round));
            // Untagged runs pass 0 beats per bar and tagged runs pass 4, matching the way the
            // writer treats bpm 0 as no tag.
            ASSERT_TRUE (writeMidiSidecar (temp / "track-01.mid", sequence, rate, bpm, bpm > 0.0 ? 4 : 0));

            juce::MidiMessageSequence readBack;
            juce::String error;
            ASSERT_TRUE (readMidiSidecar (temp / "track-01.mid", rate, readBack, error)) << error;
            const auto times = timesOf (readBack);

            if (bpm <= 0.0)
            {
                ASSERT_EQ (describeMoves (written, times), "");
            }
            else if (round == 1)
            {
                // Half a tick, and what rounding the tempo to a whole microsecond does by 40 s.
                const auto tempo = std::round (60000000.0 / bpm);
                // For 48 kHz at 120 bpm, half a tick is 0.5 × 48000 × 60 / 115200 = 12.5 samples.
                // The microsecond rounding term is 40 × 48000 × 0.5 / 500000 = 1.92 samples.
                const auto tolerance = 0.5 * rate * 60.0 / (bpm * 960.0) + 40.0 * rate * 0.5 / tempo;
                ASSERT_EQ (times.size(), written.size());

                for (size_t i = 0; i < times.size(); ++i)
                    ASSERT_NEAR (times[i], written[i], tolerance) << "event " << i;

                // Later rounds compare against this first result exactly, not against the written
                // samples, since only the first save may round.
                afterFirstSave = times;
            }
            else
            {
                ASSERT_EQ (describeMoves (afterFirstSave, times), "");
            }

            // Feeding the read-back sequence into the next save makes any rounding drift build up
            // across rounds, where it would show.
            sequence = readBack;
        }
    };

    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        for (const auto bpm : { 0.0, 120.0, 93.7, 137.3, 61.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + (bpm > 0.0 ? juce::String (bpm) + " bpm" : juce::String ("untagged")));
            saveAndOpenTenTimes (rate, bpm);
        }
    }
}

TEST (MidiSidecar, FileAndMemoryWritersProduceTheSameBytes)
{
    TempFolder temp;
    const auto sequence = notesAt ({ 10.0, 20.0, 30.0 });
    auto target = temp / "track-01.mid";
    // The target is filled with about 13000 bytes first, so leftover old bytes after the new data
    // would make the file differ from the encoded block.
    ASSERT_TRUE (target.replaceWithText (juce::String::repeatedString ("old contents ", 1000)));

    ASSERT_TRUE (writeMidiSidecar (target, sequence, 48000.0, 120.0, 4));
    juce::MemoryBlock fromFile, fromMemory;
    ASSERT_TRUE (target.loadFileAsData (fromFile));
    ASSERT_TRUE (encodeMidiFile (fromMemory, sequence, 48000.0, 120.0, 4));
    EXPECT_EQ (fromFile, fromMemory);
}

TEST (MidiSidecar, UntaggedRoundTripIsExactAndKeepsEveryEventKind)
{
    TempFolder temp;
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90), 0.0);
    sequence.addEvent (juce::MidiMessage::controllerEvent (2, 64, 127), 5.0);
    const juce::uint8 sysex[] = { 0x7e, 0x01, 0x02 };
    sequence.addEvent (juce::MidiMessage::createSysExMessage (sysex, 3), 77.0);
    sequence.addEvent (juce::MidiMessage::noteOff (2, 40), 96000.0);

    // At 96000 Hz with no tag, the untagged tempo keeps one tick per sample, so times such as 5
    // and 77 samples must return exactly. The SysEx and note-off events must keep their kind.
    ASSERT_TRUE (writeMidiSidecar (temp / "a.mid", sequence, 96000.0, 0.0, 0));

    juce::MidiMessageSequence out;
    juce::String error;
    ASSERT_TRUE (readMidiSidecar (temp / "a.mid", 96000.0, out, error)) << error;
    EXPECT_EQ (timesOf (out), (std::vector<double> { 0.0, 5.0, 77.0, 96000.0 }));
    EXPECT_TRUE (out.getEventPointer (2)->message.isSysEx());
    EXPECT_TRUE (out.getEventPointer (3)->message.isNoteOff());
}

TEST (MidiSidecar, ReadsTypeZeroFilesWithTempoChanges)
{
    juce::MidiMessageSequence track;
    // At 500000 µs per quarter, tick 960 is 0.5 s, which is 24000 samples at 48 kHz. The change to
    // 250000 at the same tick affects only later ticks, so 1920 adds 0.25 s, or 12000 samples,
    // giving 36000.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 960.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 960.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 1920.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    TempFolder temp;
    {
        juce::FileOutputStream out (temp / "type0.mid");
        ASSERT_TRUE (file.writeTo (out, 0));
    }

    juce::MidiMessageSequence sequence;
    juce::String error;
    ASSERT_TRUE (readMidiSidecar (temp / "type0.mid", 48000.0, sequence, error)) << error;
    EXPECT_EQ (timesOf (sequence), (std::vector<double> { 24000.0, 36000.0 }));
}

TEST (MidiSidecar, TempoMapsOfManyTracksGiveTheFrameworksTimesToTheLastBit)
{
    // Tempo changes and time signatures spread over several tracks, some on the same tick and
    // some at odd ticks; each file is read by the sidecar reader and, as the reference, by the
    // framework's own tick conversion with the events added one by one.
    for (const auto seed : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        juce::MidiFile file;
        // Seed 4 uses 7 ticks per quarter, so tick-to-second ratios are far from round. Seed 1
        // squeezes 60 events per track into ticks 0 to 39, so many events share a tick across
        // tracks.
        file.setTicksPerQuarterNote (seed == 4 ? 7 : 960);

        for (int t = 0; t < 4; ++t)
        {
            juce::MidiMessageSequence track;

            for (int i = 0; i < 60; ++i)
            {
                const auto tick = (double) random.nextInt (seed == 1 ? 40 : 20000);
                const auto kind = random.nextInt (6);

                // About one event in six is a tempo change between 100000 and 999999 µs, one in
                // six a time signature, and the rest notes on a channel per track.
                if (kind == 0)       track.addEvent (juce::MidiMessage::tempoMetaEvent (100000 + random.nextInt (900000)), tick);
                else if (kind == 1)  track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (1 + random.nextInt (7), 4), tick);
                else                 track.addEvent (juce::MidiMessage::noteOn (1 + t, 40 + i, (juce::uint8) 90), tick);
            }

            file.addTrack (track);
        }

        juce::MemoryBlock bytes;
        {
            juce::MemoryOutputStream out (bytes, false);
            ASSERT_TRUE (file.writeTo (out, 1));
        }

        juce::MidiFile reference;
        juce::MemoryInputStream in (bytes, false);
        ASSERT_TRUE (reference.readFrom (in));
        // The reference times come from the framework's seconds conversion multiplied by 44100.
        // Because timestamps are compared with exact equality, the reader must reproduce that
        // arithmetic bit for bit.
        reference.convertTimestampTicksToSeconds();

        juce::MidiMessageSequence expected;
        for (int t = 0; t < reference.getNumTracks(); ++t)
            for (const auto* holder : *reference.getTrack (t))
                if (! holder->message.isMetaEvent())
                    expected.addEvent (holder->message.withTimeStamp (holder->message.getTimeStamp() * 44100.0));

        juce::MidiMessageSequence sequence;
        juce::String error;
        ASSERT_TRUE (decodeMidiFile (bytes.getData(), bytes.getSize(), 44100.0, sequence, error, "memory")) << error;
        ASSERT_EQ (sequence.getNumEvents(), expected.getNumEvents());

        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& actual = sequence.getEventPointer (i)->message;
            const auto& wanted = expected.getEventPointer (i)->message;
            ASSERT_EQ (actual.getTimeStamp(), wanted.getTimeStamp()) << "event " << i;
            // Comparing descriptions as well as times checks that events sharing a time come back
            // in the same order as the framework's.
            ASSERT_EQ (actual.getDescription(), wanted.getDescription()) << "event " << i;
        }
    }
}

TEST (MidiSidecar, MetaOnlyFileReadsAsEmptySequence)
{
    TempFolder temp;
    juce::MidiMessageSequence metaOnly;
    metaOnly.addEvent (juce::MidiMessage::textMetaEvent (1, "hello"), 100.0);
    ASSERT_TRUE (writeMidiSidecar (temp / "meta.mid", metaOnly, 48000.0, 0.0, 0));

    juce::MidiMessageSequence out;
    // The destination is given an event first, so an empty result shows that a successful read
    // replaces its contents and does not append.
    out.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0.0);
    juce::String error;
    EXPECT_TRUE (readMidiSidecar (temp / "meta.mid", 48000.0, out, error));
    EXPECT_EQ (out.getNumEvents(), 0);
}

TEST (MidiSidecar, NoSampleRateBuildsNothing)
{
    TempFolder temp;
    const auto sequence = notesAt ({ 1.0 });

    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    // A zero or NaN rate is refused whatever the bpm, and the file keeps its own 96-tick format
    // with no tracks added.
    EXPECT_FALSE (buildMidiFile (file, sequence, 0.0, 120.0, 4));
    EXPECT_FALSE (buildMidiFile (file, sequence, std::numeric_limits<double>::quiet_NaN(), 0.0, 0));
    EXPECT_EQ (file.getTimeFormat(), 96);
    EXPECT_EQ (file.getNumTracks(), 0);

    juce::MemoryBlock block ("keep", 4);
    EXPECT_FALSE (encodeMidiFile (block, sequence, -1.0, 0.0, 0));
    // A refused encode leaves the caller's block unchanged, and a refused write creates no file at
    // all.
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));
    EXPECT_FALSE (writeMidiSidecar (temp / "x.mid", sequence, 0.0, 0.0, 0));
    EXPECT_FALSE ((temp / "x.mid").exists());
}

TEST (MidiSidecar, WriterReportsUnwritableTargetsAndFullDisks)
{
    TempFolder temp;
    (temp / "folder.mid").createDirectory();
    // A directory in the target's place and a path through missing folders must each give false.
    EXPECT_FALSE (writeMidiSidecar (temp / "folder.mid", notesAt ({ 1.0 }), 48000.0, 0.0, 0));
    EXPECT_FALSE (writeMidiSidecar (temp / "no" / "such" / "x.mid", notesAt ({ 1.0 }), 48000.0, 0.0, 0));

    juce::MidiMessageSequence many;
    // 20000 note-ons take at least a few bytes each, far more than the 4096-byte limit set below,
    // so the write has to hit the limit.
    for (int i = 0; i < 20000; ++i)
        many.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100), (double) i);

    const ScopedFileSizeLimit limit (4096);
    EXPECT_FALSE (writeMidiSidecar (temp / "full.mid", many, 48000.0, 0.0, 0));
}

//==============================================================================
TEST (MidiSidecar, ReaderRefusesBadInputWithItsText)
{
    TempFolder temp;
    (temp / "folder.mid").createDirectory();
    (temp / "garbage.mid").replaceWithText ("this is not a MIDI file at all");

    juce::MemoryBlock valid;
    ASSERT_TRUE (encodeMidiFile (valid, notesAt ({ 0.0, 100.0, 200.0 }), 48000.0, 0.0, 0));
    (temp / "truncated.mid").replaceWithData (valid.getData(), valid.getSize() - 5);
    (temp / "header-only.mid").replaceWithData (valid.getData(), 10);

    // Bytes 12 and 13 of the standard header hold the division; zeroing them leaves a file with
    // zero ticks per quarter.
    auto zeroDivision = valid;
    static_cast<juce::uint8*> (zeroDivision.getData())[12] = 0;
    static_cast<juce::uint8*> (zeroDivision.getData())[13] = 0;
    (temp / "zero-division.mid").replaceWithData (zeroDivision.getData(), zeroDivision.getSize());

    auto smpteNoFrames = valid;
    // A negative high byte selects SMPTE timing, which together with zero ticks per frame gives no
    // usable time base.
    static_cast<juce::uint8*> (smpteNoFrames.getData())[12] = 0xe8; // -24 frames per second
    static_cast<juce::uint8*> (smpteNoFrames.getData())[13] = 0;    // ... and 0 ticks per frame
    (temp / "smpte.mid").replaceWithData (smpteNoFrames.getData(), smpteNoFrames.getSize());

    struct Case { juce::File file; double sampleRate; juce::String error; };
    // The rate is checked before the file, so garbage.mid at rate 0 reports the rate. Both a
    // default-constructed file and a directory count as missing, the former with an empty path
    // after the text.
    const Case cases[] = {
        { temp / "garbage.mid", 0.0, "invalid sample rate for MIDI load" },
        { juce::File(), 48000.0, "missing " },
        { temp / "missing.mid", 48000.0, "missing " + (temp / "missing.mid").getFullPathName() },
        { temp / "folder.mid", 48000.0, "missing " + (temp / "folder.mid").getFullPathName() },
        { temp / "garbage.mid", 48000.0, "could not parse " + (temp / "garbage.mid").getFullPathName() },
        { temp / "truncated.mid", 48000.0, "could not parse " + (temp / "truncated.mid").getFullPathName() },
        { temp / "header-only.mid", 48000.0, "could not parse " + (temp / "header-only.mid").getFullPathName() },
        { temp / "zero-division.mid", 48000.0, "could not parse " + (temp / "zero-division.mid").getFullPathName() },
        { temp / "smpte.mid", 48000.0, "could not parse " + (temp / "smpte.mid").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        juce::MidiMessageSequence out = notesAt ({ 1.0 });
        juce::String error;
        EXPECT_FALSE (readMidiSidecar (c.file, c.sampleRate, out, error)) << c.error;
        EXPECT_EQ (error, c.error);
        // On every failure the destination keeps its single event at sample 1, so a failed read
        // never clears or half-fills it.
        EXPECT_EQ (timesOf (out), std::vector<double> { 1.0 });
    }
}

TEST (MidiSidecar, MemoryReaderMatchesTheFileReader)
{
    juce::MemoryBlock block;
    ASSERT_TRUE (encodeMidiFile (block, notesAt ({ 0.0, 24000.0 }), 48000.0, 120.0, 4));

    juce::MidiMessageSequence out;
    juce::String error;
    ASSERT_TRUE (decodeMidiFile (block.getData(), block.getSize(), 48000.0, out, error, "state"));
    EXPECT_EQ (timesOf (out), (std::vector<double> { 0.0, 24000.0 }));

    // The last argument names the source in the error text, and four bytes holding only the header
    // tag cannot be parsed.
    EXPECT_FALSE (decodeMidiFile ("MThd", 4, 48000.0, out, error, "state"));
    EXPECT_EQ (error, "could not parse state");
}
