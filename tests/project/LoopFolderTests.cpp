/*
 * Tests saving a loop to a folder, reading it back, exporting it, and the loop library's folder
 * helpers. Most tests build content with the ProjectTestSupport helpers, save it with
 * saveProjectToFolder into a TempFolder, and then check the listing, the file bytes or what the
 * readers return. The failure tests record the bytes of every listed entry after breaking things
 * and before the save. They then require the same listing and the same bytes afterwards, so a
 * failed save must leave the earlier loop exactly as it was.
 */
#include <gtest/gtest.h>
#include "project/AudioSidecar.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/LoopZip.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "ProjectTestSupport.h"

#include <functional>
#include <map>

using namespace ProjectTestSupport;

namespace
{
    juce::String contentsOf (const juce::File& f)  { return f.loadFileAsString(); }

    /** Writes recognisable placeholder files, so a test can tell whether a save touched them. */
    void writePlaceholders (const juce::File& folder, const juce::StringArray& names)
    {
        // A fatal assertion here returns only from this helper, so the calling test goes on even
        // when a placeholder could not be written.
        for (const auto& name : names)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("old " + name));
    }
}

//==============================================================================
TEST (LoopFolder, SaveThenLoadGivesBackTheLoop)
{
    TempFolder temp;
    const auto content = makeTestContent();
    const auto folder = temp / "Loops" / "My Loop";

    const auto result = saveProjectToFolder (content, folder);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.count, 4);
    EXPECT_EQ (result.file, folder.getChildFile ("project.xml"));

    // Besides project.xml, each track gets a WAV named by its two-digit index, and only tracks
    // with MIDI get a .mid. No temporary file may be left beside them.
    EXPECT_EQ (temp.listAll(), juce::StringArray ({ "Loops", "Loops/My Loop", "Loops/My Loop/project.xml",
                                                    "Loops/My Loop/track-01.wav", "Loops/My Loop/track-03.mid",
                                                    "Loops/My Loop/track-03.wav", "Loops/My Loop/track-06.mid",
                                                    "Loops/My Loop/track-06.wav", "Loops/My Loop/track-10.wav" }));

    const auto d = readProjectFile (result.file, 2);
    ASSERT_TRUE (d.ok) << d.error;
    ASSERT_EQ (d.tracks.size(), content.tracks.size());

    for (size_t i = 0; i < d.tracks.size(); ++i)
    {
        const auto& in = content.tracks[i];
        const auto& t = d.tracks[i];
        SCOPED_TRACE (t.index);

        juce::AudioBuffer<float> audio;
        juce::String error;
        ASSERT_TRUE (readAudioSidecar (folder.getChildFile (t.file), 1 << 20, t.lengthSamples, audio, error)) << error;
        ASSERT_EQ (audio.getNumSamples(), in.lengthSamples);

        // A mono source is expected back as two channels, both equal to its single channel. The
        // jmin call maps channel 1 to channel 0 for it. Checking every 97th sample spot-checks the
        // whole length.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < in.lengthSamples; s += 97)
                ASSERT_NEAR (audio.getSample (c, s), in.audio.getSample (juce::jmin (c, in.audio.getNumChannels() - 1), s), 1.0e-6);

        juce::MidiMessageSequence midi;

        // A track saved without a MIDI file must have had no events to save.
        if (t.midiFile.isEmpty())
        {
            EXPECT_EQ (in.midi.getNumEvents(), 0);
            continue;
        }

        ASSERT_TRUE (readMidiSidecar (folder.getChildFile (t.midiFile), d.sampleRate, midi, error)) << error;
        ASSERT_EQ (midi.getNumEvents(), in.midi.getNumEvents());

        // Tagged tracks are stored in ticks of 25 samples at 120 bpm; untagged ones exactly.
        const double tolerance = in.beats > 0 ? 12.5 : 1.0e-6;

        // The tolerance of 12.5 is half of a 25-sample tick, so rounding to the nearest tick stays
        // inside it. Only raw sizes are compared, not message bytes.
        for (int e = 0; e < midi.getNumEvents(); ++e)
        {
            EXPECT_NEAR (midi.getEventTime (e), in.midi.getEventTime (e), tolerance);
            EXPECT_EQ (midi.getEventPointer (e)->message.getRawDataSize(), in.midi.getEventPointer (e)->message.getRawDataSize());
        }
    }
}

TEST (LoopFolder, SaveRemovesOnlyStaleSidecars)
{
    TempFolder temp;
    const auto folder = temp.folder;
    // Only exact two-digit track-NN names count as sidecars. track-03.wav, track-04.wav and
    // track-04.mid are stale for a two-track loop. track-01.mid goes because that track's MIDI is
    // now empty. track-guitar.wav, track-7.wav, notes.txt and the file in sub must stay.
    writePlaceholders (folder, { "track-01.wav", "track-01.mid", "track-02.wav", "track-03.wav", "track-04.wav",
                                 "track-04.mid", "TRACK-02.WAV", "track-guitar.wav", "notes.txt", "track-7.wav" });
    (folder / "sub").createDirectory();
    writePlaceholders (folder / "sub", { "track-09.wav" });

    ProjectContent content;
    content.sampleRate = 48000.0;
    content.trackCount = 2;
    content.tracks.push_back (makeTrack (0, 1, 100));   // track-01: MIDI became empty
    content.tracks.push_back (makeTrack (1, 2, 100));   // track-02

    const auto result = saveProjectToFolder (content, folder);
    ASSERT_TRUE (result.ok) << result.error;

    // The placeholders this save replaces are WAVs no reader takes: they are kept.
    auto expected = juce::StringArray ({ "notes.txt", "project.xml", "sub", "sub/track-09.wav", "track-01.unreadable.wav",
                                         "track-01.wav", "track-02.unreadable.wav", "track-02.wav", "track-7.wav",
                                         "track-guitar.wav" });

    // A sidecar name differing only in case counts as written now and stays.
    if (juce::File::areFileNamesCaseSensitive())
        expected.add ("TRACK-02.WAV");

    // Sorted after the conditional add, because the comparison below depends on order.
    expected.sort (false);
    EXPECT_EQ (temp.listAll(), expected);
    // The kept track-01 WAV now holds the new audio, not the placeholder text.
    EXPECT_NE (contentsOf (folder / "track-01.wav"), "old track-01.wav");
    EXPECT_EQ (contentsOf (folder / "notes.txt"), "old notes.txt");
}

TEST (LoopFolder, WhatAnInterruptedSaveLeftGoesAtTheNextSaveAndIsNeverShared)
{
    TempFolder temp;
    const auto loop = temp / "Loop";
    ASSERT_TRUE (saveProjectToFolder (makeTestContent(), loop).ok);

    // A save killed part way leaves the hidden files it was writing, named as every save
    // names them, beside the loop's files; files of the user's own stay whatever their names.
    juce::StringArray leftovers;

    for (const auto* target : { "project.xml", "track-01.wav", "track-03.mid", "track-03.wav", "track-12.wav" })
    {
        // The TemporaryFile object only supplies the hidden temporary name for each target and is
        // dropped at once. The test then writes the half-finished file itself. track-12.wav is not
        // one of the loop's sidecars, yet its leftover must still go.
        const auto name = juce::TemporaryFile (loop / target, juce::TemporaryFile::useHiddenFile).getFile().getFileName();
        ASSERT_TRUE ((loop / name).replaceWithText (juce::String::repeatedString ("half written ", 1000)));
        leftovers.add (name);
    }

    // These names look close to temporaries but do not match the pattern, so they must survive
    // both the export and the next save.
    writePlaceholders (loop, { ".notes", "notes_temp.txt", ".project_tempnotes.txt", ".track-01_temp.wav" });

    ASSERT_TRUE (exportProjectZip (loop, temp / "Shared.zip").ok);
    const juce::ZipFile zip (temp / "Shared.zip");

    // Zip entries start with the loop folder's name, so the part before the first slash is
    // stripped before the lookup.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        EXPECT_FALSE (leftovers.contains (zip.getEntry (i)->filename.fromFirstOccurrenceOf ("/", false, false)))
            << zip.getEntry (i)->filename;

    EXPECT_NE (zip.getIndexOfFileName ("Loop/.notes"), -1) << "the user's own hidden file is shared";

    // The next successful save is what deletes the leftovers.
    ASSERT_TRUE (saveProjectToFolder (makeTestContent(), loop).ok);

    for (const auto& name : leftovers)
        EXPECT_FALSE ((loop / name).exists()) << name;

    for (const auto* name : { ".notes", "notes_temp.txt", ".project_tempnotes.txt", ".track-01_temp.wav" })
        EXPECT_EQ (contentsOf (loop / name), "old " + juce::String (name));

    // As the table shows, a temporary name is a dot, then project or a track-NN base (three digits
    // also pass), then _temp. After that come hex digits, optionally followed by more digits or a
    // " (2)" suffix, and finally the base's own extension. A missing dot, a wrong extension, a
    // one-digit track, an unknown base, non-hex or empty digits are all rejected.
    const std::pair<const char*, bool> names[] = {
        { ".project_temp1a2b3c4d.xml", true }, { ".track-01_tempffffffff.wav", true }, { ".track-100_temp0.mid", true },
        { ".project_temp1a2b3c4d2.xml", true }, { ".project_temp1a2b (2).xml", true },
        { "project_temp1a2b3c4d.xml", false }, { ".project_temp1a2b3c4d.wav", false }, { ".track-1_temp1a.wav", false },
        { ".song_temp1a2b.xml", false }, { ".project_tempxyz.xml", false }, { ".project_temp.xml", false },
    };

    for (const auto& [name, isTemporary] : names)
        EXPECT_EQ (isLoopSaveTemporaryName (name), isTemporary) << name;

    // A name from the disk may be any bytes. Ending in the first byte of a longer sequence
    // (at each length modulo four, so one of them ends right where its memory does), it
    // names no temporary file, and is read no further than its end.
    for (const auto* bytes : { ".track-01_temp1.w\xc3", ".track-01_temp1.wa\xc3", ".track-01_temp1a.wa\xe3",
                               ".track-01_temp1ab.wa\xf0", ".project_temp1.xml\xc3", ".project_temp1a.xml\xf0" })
    {
        const juce::String name { juce::CharPointer_UTF8 (bytes) };
        EXPECT_FALSE (isLoopSaveTemporaryName (name)) << bytes;
        // The working-file check must reject these truncated names as well.
        EXPECT_FALSE (isLoopSaveWorkingFileName (name)) << bytes;
    }
}

TEST (LoopFolder, FailedSaveLeavesTheEarlierSaveWhole)
{
    struct Case
    {
        const char* name;
        std::function<void (ProjectContent&, const juce::File&)> breakIt;
        juce::String failingFile;
        int expectedCount;
    };

    // Each case breaks either the next content or the saved folder. failingFile is the file the
    // error must name, and expectedCount is the count the failed save must report.
    const Case cases[] = {
        { "second WAV has no writer",
          [] (ProjectContent& c, const juce::File&) { c.tracks[1].audio.setSize (0, 0); },
          "track-02.wav", 1 },
        { "second WAV cannot replace a folder",
          [] (ProjectContent&, const juce::File& f) { f.getChildFile ("track-02.wav").deleteFile(); f.getChildFile ("track-02.wav").createDirectory(); },
          "track-02.wav", 3 },
        { "project.xml cannot replace a folder",
          [] (ProjectContent&, const juce::File& f) { f.getChildFile ("project.xml").deleteFile(); f.getChildFile ("project.xml").createDirectory(); },
          "project.xml", 3 },
        { "disk fills on the third track",
          [] (ProjectContent& c, const juce::File&) { c.tracks[2].audio = makeTestAudio (2, 200000); c.tracks[2].lengthSamples = 200000; },
          "track-03.wav", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;

        // The earlier save: three tracks, one with MIDI, plus a stale-looking sidecar.
        ProjectContent earlier;
        earlier.sampleRate = 48000.0;
        earlier.trackCount = 4;
        for (int i = 0; i < 3; ++i)
            earlier.tracks.push_back (makeTrack (i, 1, 50));
        earlier.tracks[0].midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 3.0);
        ASSERT_TRUE (saveProjectToFolder (earlier, temp.folder).ok);
        // A successful three-track save would remove track-04.wav as stale, so finding it intact
        // shows the failure deleted nothing.
        writePlaceholders (temp.folder, { "track-04.wav" });

        ProjectContent next;
        next.sampleRate = 48000.0;
        next.trackCount = 3;
        for (int i = 0; i < 3; ++i)
            next.tracks.push_back (makeTrack (i, 2, 80));
        // Run after the earlier save, so the cases that replace a saved file with a directory act
        // on that save's files. The snapshot is taken afterwards, with the directory included.
        c.breakIt (next, temp.folder);

        std::map<juce::String, juce::MemoryBlock> bytesBefore;
        for (const auto& name : temp.listAll())
            temp.folder.getChildFile (name).loadFileAsData (bytesBefore[name]);

        const auto listing = temp.listAll();
        ProjectFileResult result;
        {
            // The size limit applies only to the disk case, whose enlarged third track makes that
            // WAV's write fail. It ends with the scope, before any file is read back.
            const ScopedFileSizeLimit limit (juce::String (c.name).startsWith ("disk") ? 512 * 1024 : RLIM_INFINITY);
            result = saveProjectToFolder (next, temp.folder);
        }

        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.count, c.expectedCount);
        // The error names the final path of the failing file, not the temporary it was being
        // written through.
        EXPECT_EQ (result.error, "could not write " + temp.folder.getChildFile (c.failingFile).getFullPathName());

        // Nothing replaced, nothing deleted, no temporaries left behind.
        EXPECT_EQ (temp.listAll(), listing);

        for (const auto& name : listing)
        {
            juce::MemoryBlock now;
            temp.folder.getChildFile (name).loadFileAsData (now);
            EXPECT_TRUE (now == bytesBefore[name]) << name;
        }

        // project.xml must still parse, except where the case turned it into a directory.
        EXPECT_TRUE (readProjectFile (temp / "project.xml", 2).ok || c.failingFile == "project.xml");
    }
}

TEST (LoopFolder, AudioFromASourceIsAskedForTrackByTrackAndItsRefusalKeepsTheEarlierLoop)
{
    TempFolder temp;
    const auto content = makeTestContent();
    auto outline = makeTestContent();

    // The outline carries every track but no audio, so the save must take each track's audio from
    // the callback.
    for (auto& track : outline.tracks)
        track.audio.setSize (0, 0);

    std::vector<size_t> asked;
    const auto result = saveProjectToFolder (outline, temp.folder, [&] (size_t entry, juce::AudioBuffer<float>& audio)
    {
        asked.push_back (entry);
        audio.makeCopyOf (content.tracks[entry].audio, true);
        return juce::String();
    });

    ASSERT_TRUE (result.ok) << result.error;
    // The source is asked once for each track, in entry order.
    EXPECT_EQ (asked, (std::vector<size_t> { 0, 1, 2, 3 }));

    for (const auto& in : content.tracks)
    {
        SCOPED_TRACE (in.index);
        juce::AudioBuffer<float> audio;
        juce::String error;
        ASSERT_TRUE (readAudioSidecar (temp / audioSidecarName (in.index), 1 << 20, in.lengthSamples, audio, error)) << error;
        ASSERT_EQ (audio.getNumSamples(), in.lengthSamples);

        for (int c = 0; c < in.audio.getNumChannels(); ++c)
            for (int s = 0; s < in.lengthSamples; s += 97)
                ASSERT_NEAR (audio.getSample (c, s), in.audio.getSample (c, s), 1.0e-6);
    }

    // A source that cannot give a track's audio fails the save, which changes nothing.
    std::map<juce::String, juce::MemoryBlock> bytesBefore;
    for (const auto& name : temp.listAll())
        temp.folder.getChildFile (name).loadFileAsData (bytesBefore[name]);

    // Entries 0 and 1 get cleared audio; entry 2 returns an error. That refusal must fail the
    // whole save, with the callback's text passed through as the error.
    const auto refused = saveProjectToFolder (outline, temp.folder, [] (size_t entry, juce::AudioBuffer<float>& audio)
    {
        audio.setSize (2, 100);
        audio.clear();
        return entry == 2 ? juce::String ("the loop changed") : juce::String();
    });

    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "the loop changed");
    // The same number of entries and the same bytes mean the refused save neither added, removed
    // nor rewrote anything.
    EXPECT_EQ (temp.listAll().size(), bytesBefore.size());

    for (const auto& [name, bytes] : bytesBefore)
    {
        juce::MemoryBlock now;
        temp.folder.getChildFile (name).loadFileAsData (now);
        EXPECT_TRUE (now == bytes) << name;
    }
}

TEST (LoopFolder, SaveRefusesWithoutSampleRateOrFolder)
{
    TempFolder temp;
    auto content = makeTestContent();
    content.sampleRate = 0.0;

    // A zero sample rate is refused before anything is created, so the target folder never
    // appears.
    auto result = saveProjectToFolder (content, temp / "never");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "audio device is not running");
    EXPECT_FALSE ((temp / "never").exists());

    (temp / "a-file").replaceWithText ("x");
    content.sampleRate = 48000.0;
    // A plain file in place of the folder makes creation fail, and that file keeps its contents.
    result = saveProjectToFolder (content, temp / "a-file");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "could not create " + (temp / "a-file").getFullPathName());
    EXPECT_EQ (contentsOf (temp / "a-file"), "x");
}

TEST (LoopFolder, EmptyLoopSavesProjectXmlOnly)
{
    TempFolder temp;
    ProjectContent content;
    content.sampleRate = 44100.0;
    content.trackCount = 2;

    // With no tracks the save writes project.xml alone and reports a count of zero.
    const auto result = saveProjectToFolder (content, temp.folder);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.count, 0);
    EXPECT_EQ (temp.listAll(), juce::StringArray ({ "project.xml" }));
}

//==============================================================================
TEST (LoopLibrary, FoldersSitInTheProductFolder)
{
    // Loops, scratch and recovery are siblings inside one folder named for the product, and
    // snapshot sits inside recovery.
    const auto library = getLoopLibraryFolder();
    EXPECT_EQ (library.getFileName(), "Loops");
    EXPECT_EQ (library.getParentDirectory().getFileName(), "Whirligander");
    EXPECT_EQ (getScratchLoopFolder(), library.getSiblingFile ("scratch"));
    EXPECT_EQ (getRecoveryFolder(), library.getSiblingFile ("recovery"));
    EXPECT_EQ (getRecoverySnapshotFolder(), library.getSiblingFile ("recovery").getChildFile ("snapshot"));

}

TEST (LoopLibrary, DropsFoldersThatAreNotLoops)
{
    TempFolder temp;
    for (auto name : { "a", "b", "c", "d" })
        (temp / name).createDirectory();

    (temp / "a" / "project.xml").replaceWithText ("<x/>");
    (temp / "c" / "project.xml").createDirectory();
    (temp / "d" / "project.xml").replaceWithText ("<x/>");

    juce::Array<juce::File> folders { temp / "a", temp / "b", temp / "c", temp / "d", temp / "missing" };
    // Only a and d have project.xml as a file. b has none, c has a directory of that name, and
    // missing does not exist. Three are removed, and the kept folders stay in their order.
    EXPECT_EQ (removeFoldersWithoutProjectFile (folders), 3);
    EXPECT_EQ (folders, (juce::Array<juce::File> { temp / "a", temp / "d" }));
}
