#include <gtest/gtest.h>
#include <sys/stat.h>
#include "project/AudioSidecar.h"
#include "project/CommitRecord.h"
#include "project/LoopFolder.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "services/DevLog.h"
#include "ProjectTestSupport.h"

using namespace ProjectTestSupport;

namespace
{
    /** Untagged tracks only, so MIDI reads back exactly. */
    TrackContent makeTrackWithMidi (int index, int samples, int seed, int note)
    {
        auto t = makeTrack (index, 2, samples);
        t.audio = makeTestAudio (2, samples, seed);
        t.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10.0);
        t.midi.addEvent (juce::MidiMessage::noteOff (1, note), (double) samples - 10.0);
        t.midi.updateMatchedPairs();
        return t;
    }

    /** Three versions of a loop that differ in every file: the first has tracks 1-3 (track 1
        with MIDI), the second tracks 1, 2 and 4 (MIDI on track 2 only), the third track 2 only.
    */
    ProjectContent makeVersion (int version)
    {
        ProjectContent content;
        content.sampleRate = 48000.0;
        content.trackCount = 4;
        const auto seed = version * 100;

        if (version == 1)
        {
            content.tracks.push_back (makeTrackWithMidi (0, 3000, seed, 60));
            content.tracks.push_back (makeTrack (1, 2, 2000));
            content.tracks.push_back (makeTrack (2, 1, 1000));
        }
        else if (version == 2)
        {
            content.tracks.push_back (makeTrack (0, 2, 3500));
            content.tracks.push_back (makeTrackWithMidi (1, 2500, seed, 64));
            content.tracks.push_back (makeTrack (3, 1, 1500));
        }
        else
        {
            content.tracks.push_back (makeTrackWithMidi (1, 900, seed, 67));
        }

        for (auto& t : content.tracks)
            t.audio = makeTestAudio (t.audio.getNumChannels(), t.lengthSamples, seed + t.index);

        return content;
    }

    /** Empty when the folder holds exactly this loop, read back as a loop is opened (every
        track's audio and MIDI); otherwise what differs.
    */
    juce::String differenceFrom (const juce::File& folder, const ProjectContent& content)
    {
        const auto d = readProjectFile (folder.getChildFile ("project.xml"), 2);

        if (! d.ok)
            return d.error;

        if (d.tracks.size() != content.tracks.size())
            return "holds " + juce::String ((int) d.tracks.size()) + " tracks";

        for (size_t i = 0; i < d.tracks.size(); ++i)
        {
            const auto& t = d.tracks[i];
            const auto& in = content.tracks[i];
            juce::AudioBuffer<float> audio;
            juce::String error;

            if (t.index != in.index || t.lengthSamples != in.lengthSamples)
                return "track " + juce::String (t.index) + " is another track";

            if (! readAudioSidecar (folder.getChildFile (t.file), 1 << 20, t.lengthSamples, audio, error))
                return error;

            if (audio.getNumSamples() != in.lengthSamples)
                return t.file + " is of another length";

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < in.lengthSamples; ++s)
                    if (std::abs (audio.getSample (c, s) - in.audio.getSample (juce::jmin (c, in.audio.getNumChannels() - 1), s)) > 1.0e-6f)
                        return t.file + " holds other audio";

            juce::MidiMessageSequence midi;

            if (t.midiFile.isEmpty() != (in.midi.getNumEvents() == 0))
                return "track " + juce::String (t.index) + " has or lacks MIDI";

            if (t.midiFile.isEmpty())
                continue;

            if (! readMidiSidecar (folder.getChildFile (t.midiFile), d.sampleRate, midi, error))
                return error;

            if (midi.getNumEvents() != in.midi.getNumEvents())
                return t.midiFile + " holds other MIDI";

            for (int e = 0; e < midi.getNumEvents(); ++e)
                if (midi.getEventTime (e) != in.midi.getEventTime (e)
                    || midi.getEventPointer (e)->message.getNoteNumber() != in.midi.getEventPointer (e)->message.getNoteNumber())
                    return t.midiFile + " holds other MIDI";
        }

        return {};
    }

    /** Only the loop's own files: project.xml and sidecars, no temporary file, no record. */
    void expectNoLeftovers (const TempFolder& temp)
    {
        for (const auto& name : temp.listAll())
        {
            EXPECT_TRUE (name == "project.xml" || isSidecarFileName (name)) << name;
        }
    }

    /** The user's files (not those named as the loop's own temporaries) hold what they held. */
    void expectUntouched (const TempFolder& temp, const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            if (! name.contains ("_temp"))
            {
                EXPECT_EQ ((temp / name).loadFileAsString(), "kept " + name) << name;
            }
        }
    }

    juce::String recordText (const juce::File& folder)
    {
        return folder.getChildFile (CommitRecord::kFileName).loadFileAsString();
    }
}

//==============================================================================
TEST (LoopFolderCommit, ASaveStoppedAtAnyStepOpensAsTheWholeOldOrTheWholeNewLoop)
{
    const auto older = makeVersion (1);
    const auto newer = makeVersion (2);
    const auto third = makeVersion (3);

    // The steps of one save: the record, each set-aside and move, the record's removal.
    int steps = 0;
    {
        TempFolder temp;
        ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);
        const ScopedCommitStop never (-1);
        ASSERT_TRUE (saveProjectToFolder (newer, temp.folder).ok);
        steps = ScopedCommitStop::getStepsSeen();
    }

    // track-01.wav and track-02.wav are set aside and replaced, track-02.mid and track-04.wav
    // are new, project.xml is copied aside and replaced.
    ASSERT_EQ (steps, 1 + 2 + 2 + 1 + 1 + 2 + 1);

    for (int stop = 1; stop <= steps; ++stop)
    {
        // As the save was left, and with a lost staged file that makes it impossible to finish.
        for (const auto loseAStagedFile : { false, true })
        {
            SCOPED_TRACE ("stopped after step " + juce::String (stop) + (loseAStagedFile ? ", a staged file lost" : ""));
            TempFolder temp;
            ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);

            {
                const ScopedCommitStop kill (stop);
                EXPECT_FALSE (saveProjectToFolder (newer, temp.folder).ok);
            }

            auto expected = &newer;

            if (loseAStagedFile)
            {
                // A staged file whose target was set aside already: without it the save
                // cannot be finished, and is undone instead.
                CommitRecord record;
                juce::String reason;

                if (! CommitRecord::parse (recordText (temp.folder), record, reason))
                    continue;

                auto lost = false;

                for (const auto& e : record.entries)
                {
                    if (! lost && ! (temp / e.target).exists() && (temp / e.staged).existsAsFile())
                        lost = (temp / e.staged).deleteFile();
                }

                if (! lost)
                    continue;

                expected = &older;
            }

            // Opened: the whole old loop or the whole new one, and nothing of the save left.
            finishInterruptedSave (temp.folder);
            EXPECT_EQ (differenceFrom (temp.folder, *expected), "");
            expectNoLeftovers (temp);

            // Saved again: the next version, whole.
            ASSERT_TRUE (saveProjectToFolder (third, temp.folder).ok);
            EXPECT_EQ (differenceFrom (temp.folder, third), "");
            expectNoLeftovers (temp);
        }
    }
}

TEST (LoopFolderCommit, ASaveFinishesWhatAStoppedSaveBeganBeforeItBegins)
{
    // A save stopped with track-01.wav set aside: the next save (an autosave, say) finds the
    // record without anyone opening the loop first, and never deletes the set-aside take.
    TempFolder temp;
    ASSERT_TRUE (saveProjectToFolder (makeVersion (1), temp.folder).ok);

    {
        const ScopedCommitStop kill (2);
        EXPECT_FALSE (saveProjectToFolder (makeVersion (2), temp.folder).ok);
    }

    ASSERT_FALSE ((temp / "track-01.wav").exists()) << "the take is set aside at step 2";

    ASSERT_TRUE (saveProjectToFolder (makeVersion (3), temp.folder).ok);
    EXPECT_EQ (differenceFrom (temp.folder, makeVersion (3)), "");
    EXPECT_TRUE (getRecentLogText().contains ("Finished a save of " + temp.folder.getFullPathName() + " that was stopped part way"));
    expectNoLeftovers (temp);
}

TEST (LoopFolderCommit, WithoutARecordAMissingTakeComesBackFromWhatTheSaveLeft)
{
    // What a save without a record left: track-01.wav moved aside, the old project.xml
    // naming it, and a half-written staged file of another track.
    TempFolder temp;
    const auto older = makeVersion (1);
    ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);
    const auto aside = temp / ".track-01_temp1a2b3c4d.wav";
    ASSERT_TRUE ((temp / "track-01.wav").moveFileTo (aside));
    ASSERT_TRUE ((temp / ".track-02_temp5e6f.wav").replaceWithText ("half written"));

    finishInterruptedSave (temp.folder);
    EXPECT_EQ (differenceFrom (temp.folder, older), "");
    EXPECT_TRUE (getRecentLogText().contains ("Restored " + (temp / "track-01.wav").getFullPathName()
                                              + " from .track-01_temp1a2b3c4d.wav"));
    expectNoLeftovers (temp);
}

TEST (LoopFolderCommit, ADamagedOrHostileRecordTouchesNothingOutsideTheLoopsOwnFiles)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };

    const juce::String header ("whirligander commit record 1\n");
    const auto line = [] (const char* a, const char* b, const char* c, const char* d)
    {
        return juce::String (a) + "\t" + b + "\t" + c + "\t" + d + "\n";
    };

    const Case cases[] = {
        { "garbage",                   "\x01\x02 not a record at all" },
        { "cut short",                 header + line ("track-01.wav", ".track-01_temp1.wav", ".track-01_temp2.wav", "-") },
        { "a path out of the folder",  header + line ("../victim.wav", ".track-01_temp1.wav", ".track-01_temp2.wav", "-") + "end\n" },
        { "an absolute path",          header + line ("track-01.wav", "/tmp/victim.wav", "-", "-") + "end\n" },
        { "a keep name out of it",     header + line ("track-01.wav", ".track-01_temp1.wav", ".track-01_temp2.wav", "../victim.wav") + "end\n" },
        { "the user's own files",      header + line ("notes.txt", ".notes", "notes.bak", "-") + "end\n" },
        { "a keep name of the user's", header + line ("track-01.wav", ".track-01_temp1.wav", ".track-01_temp2.wav", "notes.txt") + "end\n" },
        { "a temporary of another",    header + line ("track-01.wav", ".track-02_temp1.wav", "-", "-") + "end\n" },
        { "a name twice",              header + line ("track-01.wav", ".track-01_temp1.wav", ".track-01_temp1.wav", "-") + "end\n" },
        { "three names on a line",     header + "track-01.wav\t.track-01_temp1.wav\t-\nend\n" },
        { "far too long",              header + juce::String::repeatedString (line ("a", "b", "c", "d"), 200000) + "end\n" },
    };

    const auto older = makeVersion (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto loop = temp / "Loop";
        ASSERT_TRUE (saveProjectToFolder (older, loop).ok);

        // Files the record may name: the user's, in and beside the loop, and copies of the
        // loop's own temporaries' names holding something else.
        const juce::StringArray userFiles { "victim.wav", "Loop/notes.txt", "Loop/.notes", "Loop/notes.bak",
                                            "Loop/.track-01_temp1.wav", "Loop/.track-02_temp1.wav" };

        for (const auto& name : userFiles)
            ASSERT_TRUE ((temp / name).replaceWithText ("kept " + name));

        ASSERT_TRUE ((loop / CommitRecord::kFileName).replaceWithText (c.text, false, false, "\n"));
        finishInterruptedSave (loop);

        expectUntouched (temp, userFiles);

        EXPECT_EQ (differenceFrom (loop, older), "");
        EXPECT_FALSE ((loop / CommitRecord::kFileName).exists());
        EXPECT_EQ ((loop / (juce::String (CommitRecord::kFileName) + ".unusable")).loadFileAsString(), c.text);
        EXPECT_TRUE (getRecentLogText().contains ("The commit record in " + loop.getFullPathName() + " was set aside unused"));

        // And the loop saves again as ever, leaving the user's files alone.
        ASSERT_TRUE (saveProjectToFolder (makeVersion (2), loop).ok);
        EXPECT_EQ (differenceFrom (loop, makeVersion (2)), "");

        expectUntouched (temp, userFiles);
    }
}

TEST (LoopFolderCommit, AFifoInPlaceOfTheRecordIsSetAsideNotWaitedFor)
{
    // Opening a FIFO to read it waits for a writer: the open of the loop would never end.
    TempFolder temp;
    const auto older = makeVersion (1);
    ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);
    ASSERT_EQ (mkfifo ((temp / CommitRecord::kFileName).getFullPathName().toRawUTF8(), 0600), 0);

    finishInterruptedSave (temp.folder);

    EXPECT_FALSE ((temp / CommitRecord::kFileName).exists());
    EXPECT_TRUE ((temp / (juce::String (CommitRecord::kFileName) + ".unusable")).exists());
    EXPECT_TRUE (getRecentLogText().contains ("The commit record in " + temp.folder.getFullPathName()
                                              + " was set aside unused: the record could not be read (not a regular file)"));
    EXPECT_EQ (differenceFrom (temp.folder, older), "");
}

//==============================================================================
TEST (LoopFolderCommit, AnUnreadableWavIsKeptBesideTheLoopNeverReplaced)
{
    TempFolder temp;
    ASSERT_TRUE (saveProjectToFolder (makeVersion (1), temp.folder).ok);

    // Its header zeroed, its audio intact: the loop holds silence in its place, which this
    // save writes.
    juce::MemoryBlock damaged;
    const auto wav = temp / "track-01.wav";
    ASSERT_TRUE (wav.loadFileAsData (damaged));
    std::memset (damaged.getData(), 0, 44);
    ASSERT_TRUE (wav.replaceWithData (damaged.getData(), damaged.getSize()));

    // A name taken already is not overwritten either.
    ASSERT_TRUE ((temp / "track-01.unreadable.wav").replaceWithText ("an earlier one"));

    ASSERT_TRUE (saveProjectToFolder (makeVersion (2), temp.folder).ok);
    EXPECT_EQ (differenceFrom (temp.folder, makeVersion (2)), "");

    juce::MemoryBlock kept;
    ASSERT_TRUE ((temp / "track-01.unreadable(2).wav").loadFileAsData (kept));
    EXPECT_TRUE (kept == damaged);
    EXPECT_EQ ((temp / "track-01.unreadable.wav").loadFileAsString(), "an earlier one");
    EXPECT_TRUE (getRecentLogText().contains ("Could not read " + wav.getFullPathName()
                                              + "; kept it as track-01.unreadable(2).wav"));

    // Once kept, it stays through later saves.
    ASSERT_TRUE (saveProjectToFolder (makeVersion (3), temp.folder).ok);
    EXPECT_TRUE ((temp / "track-01.unreadable(2).wav").existsAsFile());
}
