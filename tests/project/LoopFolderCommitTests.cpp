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

#include <functional>
#include <string>

using namespace ProjectTestSupport;
using ProjectTestSupport::ScopedFileSizeLimit;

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

    /** Versions of a loop that differ in every file: the first has tracks 1-3 (track 1 with
        MIDI), the second tracks 1, 2 and 4 (MIDI on track 2 only), the third track 2 only; the
        fourth has the first's files, of the same lengths, with other audio and MIDI.
    */
    ProjectContent makeVersion (int version)
    {
        ProjectContent content;
        content.sampleRate = 48000.0;
        content.trackCount = 4;
        const auto seed = version * 100;

        if (version == 1 || version == 4)
        {
            content.tracks.push_back (makeTrackWithMidi (0, 3000, seed, version == 1 ? 60 : 62));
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

    /** Deletes the files an undo kept ("name.undone.ext"), which hold only new contents. */
    void removeUndoneKeeps (const TempFolder& temp)
    {
        for (const auto& name : temp.listAll())
            if (name.contains (".undone"))
                (temp / name).deleteFile();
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
                const auto text = recordText (temp.folder);

                if (! CommitRecord::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), record, reason))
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

            // Opened: the whole old loop or the whole new one, and nothing of the save left
            // but the new files an undo keeps.
            finishInterruptedSave (temp.folder);
            EXPECT_EQ (differenceFrom (temp.folder, *expected), "");
            removeUndoneKeeps (temp);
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

//==============================================================================
namespace
{
    /** A fault that makes a save of makeVersion (1) over makeVersion (2) fail part way. */
    struct SaveFault
    {
        const char* what;
        int afterStep;                             ///< the step after which the fault comes in
        std::function<void (const juce::File&)> bringIn, clear;
        int stepsOfRollback;                       ///< the rollback's steps once the fault came
        bool recordRemoved;                        ///< the rollback's last step removes the record
    };

    std::unique_ptr<ScopedFileSizeLimit> fullDisk;

    /** Steps after each of which a commit may be stopped, from after until the last one seen. */
    std::vector<int> stepsAfter (int after)
    {
        std::vector<int> steps;

        for (int n = after + 1; n <= ScopedCommitStop::getStepsSeen(); ++n)
            steps.push_back (n);

        return steps;
    }
}

TEST (LoopFolderCommit, AFailedSaveStoppedAtAnyStepOfItsRollbackOpensAsTheWholeOldLoop)
{
    const auto older = makeVersion (1);
    const auto newer = makeVersion (2);

    // The save's steps: 1 the record, 2-3 track-01.wav set aside and moved in, 4-5 the same
    // for track-02.wav, 6 track-02.mid, 7 track-04.wav, 8-9 project.xml copied aside and
    // moved in.
    const SaveFault faults[] = {
        // No room for the copy of project.xml: the rollback marks the record, puts back the
        // five files and removes the record.
        { "a full disk when project.xml is copied aside", 7,
          [] (const juce::File&) { fullDisk = std::make_unique<ScopedFileSizeLimit> (64); },
          [] (const juce::File&) { fullDisk.reset(); },
          1 + 5 + 1, true },
        // track-02.wav cannot be moved in, nor back until the drive is well again: the record
        // stays, marked, for the next look at the folder.
        { "a rename that fails, and its rename back too", 4,
          [] (const juce::File& folder) { folder.getChildFile ("track-02.wav").createDirectory(); },
          [] (const juce::File& folder) { if (folder.getChildFile ("track-02.wav").isDirectory()) folder.getChildFile ("track-02.wav").deleteRecursively(); },
          1 + 1, false },
    };

    for (const auto& fault : faults)
    {
        // The whole rollback first, to find its steps.
        std::vector<int> stops;
        {
            TempFolder temp;
            ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);

            {
                const ScopedCommitStop never (-1, [&] (int n) { if (n == fault.afterStep) fault.bringIn (temp.folder); });
                EXPECT_FALSE (saveProjectToFolder (newer, temp.folder).ok);
                fault.clear (temp.folder);
                stops = stepsAfter (fault.afterStep);

                // The folder is flushed after the last file went back and before the record goes.
                const auto& events = ScopedCommitStop::getEvents();
                const auto removal = "step " + juce::String (fault.afterStep + fault.stepsOfRollback);

                if (fault.recordRemoved)
                {
                    const auto lastPutBack = events.indexOf ("step " + juce::String (fault.afterStep + fault.stepsOfRollback - 1));
                    const auto flush = events.indexOf ("flush " + temp.folder.getFullPathName() + " with the record", false, lastPutBack);
                    EXPECT_TRUE (flush > lastPutBack && flush < events.indexOf (removal)) << fault.what << ": " << events.joinIntoString (", ");
                }
            }

            EXPECT_EQ ((int) stops.size(), fault.stepsOfRollback) << fault.what;
        }

        stops.push_back (-1);   // not stopped

        for (const auto stop : stops)
        {
            SCOPED_TRACE (juce::String (fault.what) + (stop < 0 ? ", not stopped" : ", stopped after step " + juce::String (stop)));
            TempFolder temp;
            ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);

            {
                const ScopedCommitStop kill (stop, [&] (int n) { if (n == fault.afterStep) fault.bringIn (temp.folder); });
                EXPECT_FALSE (saveProjectToFolder (newer, temp.folder).ok);
                fault.clear (temp.folder);
            }

            finishInterruptedSave (temp.folder);
            EXPECT_EQ (differenceFrom (temp.folder, older), "");
            removeUndoneKeeps (temp);
            expectNoLeftovers (temp);

            ASSERT_TRUE (saveProjectToFolder (makeVersion (3), temp.folder).ok);
            EXPECT_EQ (differenceFrom (temp.folder, makeVersion (3)), "");
        }
    }
}

TEST (LoopFolderCommit, AnUndoByRecoveryStoppedAtAnyStepOpensAsTheWholeOldLoop)
{
    // makeVersion (4) replaces each of makeVersion (1)'s files: 1 the record, then two steps
    // each for track-01.wav, track-01.mid, track-02.wav, track-03.wav and project.xml.
    const auto older = makeVersion (1);
    const auto newer = makeVersion (4);

    struct Case
    {
        const char* what;
        int saveStoppedAfter;
        bool loseStagedFileSetAside;     ///< the staged file of the file just set aside is lost
        bool fullDiskAtProjectXml;       ///< project.xml cannot be copied aside, so the save rolls back
    };

    const Case cases[] = {
        { "track-01.wav set aside, its new take lost",  2,  true,  false },
        { "track-01.mid set aside, its new MIDI lost",  4,  true,  false },
        { "track-02.wav set aside, its new take lost",  6,  true,  false },
        { "track-03.wav set aside, its new take lost",  8,  true,  false },
        { "a rollback stopped as it began",             10, false, true },
        { "a rollback stopped part way",                13, false, true },
    };

    for (const auto& c : cases)
    {
        for (int recoveryStop = 1;; ++recoveryStop)
        {
            SCOPED_TRACE (juce::String (c.what) + ", the undo stopped after its step " + juce::String (recoveryStop));
            TempFolder temp;
            ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);

            {
                const ScopedCommitStop kill (c.saveStoppedAfter, [&c] (int n)
                {
                    if (c.fullDiskAtProjectXml && n == 9)
                        fullDisk = std::make_unique<ScopedFileSizeLimit> (64);
                });

                EXPECT_FALSE (saveProjectToFolder (newer, temp.folder).ok);
                fullDisk.reset();
            }

            if (c.loseStagedFileSetAside)
            {
                CommitRecord record;
                juce::String reason;
                const auto text = recordText (temp.folder);
                ASSERT_TRUE (CommitRecord::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), record, reason)) << reason;
                auto lost = false;

                for (const auto& e : record.entries)
                    if (! (temp / e.target).exists() && (temp / e.staged).existsAsFile())
                        lost = (temp / e.staged).deleteFile();

                ASSERT_TRUE (lost);
            }

            {
                const ScopedCommitStop kill (recoveryStop);
                finishInterruptedSave (temp.folder);

                if (ScopedCommitStop::getStepsSeen() < recoveryStop)
                {
                    // Not stopped: the undo took fewer steps. The loop is whole already.
                    EXPECT_EQ (differenceFrom (temp.folder, older), "");
                    EXPECT_GE (recoveryStop, 3) << "the undo has steps of its own";
                    break;
                }
            }

            finishInterruptedSave (temp.folder);
            EXPECT_EQ (differenceFrom (temp.folder, older), "");

            // New contents an undo found at a target are kept aside, never deleted.
            removeUndoneKeeps (temp);
            expectNoLeftovers (temp);
        }
    }
}

TEST (LoopFolderCommit, ARecoveryStoppedAtAnyStepNeverLeavesTheFolderWithoutProjectXml)
{
    const auto older = makeVersion (1);
    const auto newer = makeVersion (2);
    constexpr int kSaveSteps = 10;

    for (int saveStop = 1; saveStop < kSaveSteps; ++saveStop)
    {
        for (int recoveryStop = 1;; ++recoveryStop)
        {
            SCOPED_TRACE ("the save stopped after step " + juce::String (saveStop) + ", its completion after step "
                          + juce::String (recoveryStop));
            TempFolder temp;
            ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);

            {
                const ScopedCommitStop kill (saveStop);
                EXPECT_FALSE (saveProjectToFolder (newer, temp.folder).ok);
            }

            {
                const ScopedCommitStop kill (recoveryStop);
                finishInterruptedSave (temp.folder);

                if (ScopedCommitStop::getStepsSeen() < recoveryStop)
                    break;
            }

            const auto description = readProjectFile (temp / "project.xml", 2);
            EXPECT_TRUE (description.ok) << description.error;

            finishInterruptedSave (temp.folder);
            EXPECT_EQ (differenceFrom (temp.folder, newer), "");
            expectNoLeftovers (temp);
        }
    }
}

TEST (LoopFolderCommit, WithoutAUsableRecordOnlyALeftoverThatFitsIsPutBackAndEveryOtherIsKept)
{
    const auto older = makeVersion (1);

    // What a stopped save of makeVersion (1)'s folder may leave without a usable record: one of
    // the loop's files set aside (dated 5 s before project.xml), and a staged file (dated 5 s
    // after it) taken from another version's loop, or a WAV of 2 channels and 1000 samples
    // (version kStereoWav). Each staged file is kept; one half-written (kHalfWritten), which
    // holds nothing that could be put back, goes.
    constexpr int kStereoWav = -1, kHalfWritten = -2;

    struct Case
    {
        const char* what;
        const char* setAside;      ///< the loop's file set aside, or empty
        int version;               ///< where the staged file comes from (0: none)
        const char* file;          ///< which of that loop's files it is
        const char* stagedAs;      ///< its leftover name; it must be kept
        bool damagedRecord = false;
    };

    const Case cases[] = {
        { "the take set aside, a newer take of another length staged",     "track-01.wav", 2, "track-01.wav", ".track-01_temp2b.wav" },
        { "the take set aside, a newer take of another channel count staged", "track-03.wav", kStereoWav, "", ".track-03_temp2b.wav" },
        { "the take set aside, a take of the same length written after project.xml", "track-01.wav", 4, "track-01.wav", ".track-01_temp2b.wav" },
        { "the MIDI set aside, MIDI of the same length written after project.xml", "track-01.mid", 4, "track-01.mid", ".track-01_temp2b.mid" },
        { "a damaged record, the take set aside, a take of another length", "track-01.wav", 2, "track-01.wav", ".track-01_temp2b.wav", true },
        { "a take of a track the loop does not have",                       "",             2, "track-04.wav", ".track-04_temp2b.wav" },
        { "a half-written staged file",                                     "",             kHalfWritten, "", ".track-02_temp5e6f.wav" },
        { "a whole take staged by a save stopped before its record",       "",             4, "track-02.wav", ".track-02_temp2b.wav" },
        { "project.xml set aside, no other copy",                           "project.xml",  0, "", "" },
        { "project.xml set aside, another loop's staged",                   "project.xml",  2, "project.xml", ".project_temp2b.xml" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        ASSERT_TRUE (saveProjectToFolder (older, temp.folder).ok);
        const auto written = (temp / "project.xml").getLastModificationTime();
        const auto dated = [&written] (const juce::File& file, int seconds)
        {
            return file.setLastModificationTime (written + juce::RelativeTime::seconds (seconds));
        };

        if (*c.setAside != 0)
        {
            const juce::String name (c.setAside);
            const auto aside = temp / ("." + name.upToLastOccurrenceOf (".", false, false) + "_temp1a"
                                       + name.fromLastOccurrenceOf (".", true, false));
            ASSERT_TRUE ((temp / name).moveFileTo (aside));
            ASSERT_TRUE (dated (aside, -5));
        }

        const auto staged = temp / c.stagedAs;
        TempFolder other;

        if (c.version > 0)
        {
            ASSERT_TRUE (saveProjectToFolder (makeVersion (c.version), other.folder).ok);
            ASSERT_TRUE ((other / c.file).copyFileTo (staged));
        }
        else if (c.version == kStereoWav)
        {
            ASSERT_TRUE (writeWavFile (staged, makeTestAudio (2, 1000, 9), 48000.0));
        }
        else if (c.version == kHalfWritten)
        {
            ASSERT_TRUE (staged.replaceWithText ("half written"));
        }

        if (c.version != 0)
        {
            ASSERT_TRUE (dated (staged, 5));
        }

        if (c.damagedRecord)
        {
            ASSERT_TRUE ((temp / CommitRecord::kFileName).replaceWithText ("whirligander commit record 1\ngarbage"));
        }

        juce::MemoryBlock stagedBytes;
        staged.loadFileAsData (stagedBytes);

        // Read twice, as a start and a later look at the library would: the loop is whole,
        // and the leftover that was not put back stays as it was.
        for (int read = 0; read < 2; ++read)
        {
            finishInterruptedSave (temp.folder);
            EXPECT_EQ (differenceFrom (temp.folder, older), "");

            juce::MemoryBlock kept;

            if (c.version == kHalfWritten)
            {
                EXPECT_FALSE (staged.exists());
            }
            else if (c.version != 0)
            {
                EXPECT_TRUE (staged.loadFileAsData (kept) && kept == stagedBytes);
            }
        }

        ASSERT_TRUE (saveProjectToFolder (makeVersion (3), temp.folder).ok);
        EXPECT_EQ (differenceFrom (temp.folder, makeVersion (3)), "");
    }
}

TEST (LoopFolderCommit, ASaveIntoANewFolderFlushesItIntoItsParent)
{
    TempFolder temp;
    const auto loop = temp / "Library/New Loop";
    const ScopedCommitStop never (-1);
    ASSERT_TRUE (saveProjectToFolder (makeVersion (1), loop).ok);

    const auto& events = ScopedCommitStop::getEvents();
    EXPECT_TRUE (events.contains ("flush " + temp.folder.getFullPathName())) << events.joinIntoString (", ");
    EXPECT_TRUE (events.contains ("flush " + loop.getParentDirectory().getFullPathName())) << events.joinIntoString (", ");
}

TEST (LoopFolderCommit, ADamagedOrHostileRecordTouchesNothingOutsideTheLoopsOwnFiles)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const std::string header ("whirligander commit record 1\n");
    const auto line = [] (const std::string& a, const std::string& b, const std::string& c, const std::string& d)
    {
        return a + "\t" + b + "\t" + c + "\t" + d + "\n";
    };

    // One entry more than a save of a loop folder can have, every one of the loop's own names.
    std::string tooManyEntries = header;

    for (int i = 1; i <= CommitRecord::kMaxEntries + 1; ++i)
    {
        const auto n = juce::String (i).paddedLeft ('0', 3).toStdString();
        tooManyEntries += line ("track-" + n + ".wav", ".track-" + n + "_temp1.wav", "-", "-");
    }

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
        { "a name twice, other case",  header + line ("track-01.wav", ".track-01_temp1.wav", ".TRACK-01_TEMP1.WAV", "-") + "end\n" },
        { "three names on a line",     header + "track-01.wav\t.track-01_temp1.wav\t-\nend\n" },
        { "far too long",              header + juce::String::repeatedString (line ("a", "b", "c", "d"), 200000).toStdString() + "end\n" },
        { "more entries than a loop",  tooManyEntries + "end\n" },
        { "a name ending in a lead byte", header + line ("track-01.wav", ".track-01_temp1.wa\xc3", "-", "-") + "end\n" },
        { "a carriage return",         header + "track-01.wav\t.track-01_temp1.wav\t-\t-\r\nend\n" },
        { "a NUL in a name",           header + line ("track-01.wav", std::string (".track-01_temp1.wav\0x", 21), "-", "-") + "end\n" },
        { "no newline at the end",     header + line ("track-01.wav", ".track-01_temp1.wav", "-", "-") + "end" },
        { "an empty line",             header + "\n" + line ("track-01.wav", ".track-01_temp1.wav", "-", "-") + "end\n" },
        { "bytes that are not UTF-8", header + "a.wav\x89-\t-\nend\n" },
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

        ASSERT_TRUE ((loop / CommitRecord::kFileName).replaceWithData (c.bytes.data(), c.bytes.size()));
        finishInterruptedSave (loop);

        expectUntouched (temp, userFiles);

        EXPECT_EQ (differenceFrom (loop, older), "");
        EXPECT_FALSE ((loop / CommitRecord::kFileName).exists());
        juce::MemoryBlock setAside;
        EXPECT_TRUE ((loop / (juce::String (CommitRecord::kFileName) + ".unusable")).loadFileAsData (setAside));
        EXPECT_TRUE (setAside.matches (c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE (getRecentLogText().contains ("The commit record in " + loop.getFullPathName() + " was set aside unused"));

        // And the loop saves again as ever, leaving the user's files alone.
        ASSERT_TRUE (saveProjectToFolder (makeVersion (2), loop).ok);
        EXPECT_EQ (differenceFrom (loop, makeVersion (2)), "");

        expectUntouched (temp, userFiles);
    }
}

TEST (LoopFolderCommit, AFolderOrALinkInPlaceOfTheRecordOrItsDraftIsSetAsideUnread)
{
    // What a zip or another program may leave at the record's names. A record that would be
    // acted on (it undoes a save that put track-01.wav in place and track-09.wav, which is
    // gone: the take would go) lies beside the loop, so that a link to it is followed only
    // if links are.
    const juce::String hostile ("whirligander commit record 1\ntrack-01.wav\t.track-01_temp1.wav\t-\t-\n"
                                "track-09.wav\t.track-09_temp1.wav\t-\t-\nend\n");
    const juce::String record (CommitRecord::kFileName), draft = record + ".new";

    struct Case
    {
        const char* what;
        juce::String name;
        std::function<bool (const juce::File& at, const juce::File& beside)> make;
        bool isFolder, isLink;
    };

    const auto aFolder = [] (const juce::File& at, const juce::File&)
    {
        return at.createDirectory().wasOk() && at.getChildFile ("inside.txt").replaceWithText ("inside");
    };
    const auto aLinkToTheRecord = [] (const juce::File& at, const juce::File& beside)
    {
        return beside.getChildFile ("record.txt").createSymbolicLink (at, true);
    };
    const auto aLinkToNowhere = [] (const juce::File& at, const juce::File& beside)
    {
        return beside.getChildFile ("nowhere").createSymbolicLink (at, true);
    };
    const auto aLinkToAFolder = [] (const juce::File& at, const juce::File& beside)
    {
        return beside.getChildFile ("elsewhere").createDirectory().wasOk()
            && beside.getChildFile ("elsewhere").createSymbolicLink (at, true);
    };

    const Case cases[] = {
        { "the record is a folder",             record, aFolder,          true,  false },
        { "the record links to a record",       record, aLinkToTheRecord, false, true },
        { "the record links nowhere",           record, aLinkToNowhere,   false, true },
        { "the record links to a folder",       record, aLinkToAFolder,   false, true },
        { "the draft is a folder",              draft,  aFolder,          true,  false },
        { "the draft links to a folder",        draft,  aLinkToAFolder,   false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto loop = temp / "Loop";
        const auto older = makeVersion (1);
        ASSERT_TRUE (saveProjectToFolder (older, loop).ok);
        ASSERT_TRUE ((temp / "record.txt").replaceWithText (hostile, false, false, "\n"));
        ASSERT_TRUE (c.make (loop / c.name, temp.folder));

        finishInterruptedSave (loop);

        EXPECT_EQ (differenceFrom (loop, older), "");
        EXPECT_FALSE ((loop / c.name).exists() || (loop / c.name).isSymbolicLink());
        const auto aside = loop / (c.name + ".unusable");
        EXPECT_EQ (aside.isSymbolicLink(), c.isLink);
        EXPECT_EQ (aside.isDirectory() && ! aside.isSymbolicLink(), c.isFolder);
        EXPECT_EQ ((temp / "record.txt").loadFileAsString(), hostile);

        // Every later save of the loop works.
        EXPECT_TRUE (saveProjectToFolder (makeVersion (2), loop).ok);
        EXPECT_EQ (differenceFrom (loop, makeVersion (2)), "");
        EXPECT_TRUE (saveProjectToFolder (makeVersion (3), loop).ok);
        EXPECT_EQ (differenceFrom (loop, makeVersion (3)), "");
    }
}

TEST (LoopFolderCommit, UndoingAnEntryKeepsWhatIsAtItsTarget)
{
    // Records whose undo would delete a take, or move another file over it: the take is kept
    // beside the loop instead, under a name a second undo does not take either. Each record
    // is undone because one of its new files (track-09.wav) is gone.
    const juce::String header ("whirligander commit record 1\n");
    const juce::String gone ("track-09.wav\t.track-09_temp1.wav\t-\t-\n");

    struct Case
    {
        const char* what;
        juce::String record;
        juce::String setAsideContents;   // written at ".track-01_temp2.wav" when not empty
    };

    const Case cases[] = {
        { "a target said to be new", header + "track-01.wav\t.track-01_temp1.wav\t-\t-\n" + gone + "end\n", {} },
        { "a target with a set-aside file", header + "track-01.wav\t.track-01_temp1.wav\t.track-01_temp2.wav\t-\n" + gone + "end\n",
          "not the take" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        ASSERT_TRUE (saveProjectToFolder (makeVersion (1), temp.folder).ok);

        juce::MemoryBlock firstTake;
        ASSERT_TRUE ((temp / "track-01.wav").loadFileAsData (firstTake));

        for (const auto* keep : { "track-01.undone.wav", "track-01.undone(2).wav" })
        {
            SCOPED_TRACE (keep);

            // What the first round put back, or the first take again where it left nothing.
            if (! (temp / "track-01.wav").existsAsFile())
            {
                ASSERT_TRUE ((temp / "track-01.wav").replaceWithData (firstTake.getData(), firstTake.getSize()));
            }

            juce::MemoryBlock take;
            ASSERT_TRUE ((temp / "track-01.wav").loadFileAsData (take));

            if (c.setAsideContents.isNotEmpty())
            {
                ASSERT_TRUE ((temp / ".track-01_temp2.wav").replaceWithText (c.setAsideContents));
            }

            ASSERT_TRUE ((temp / CommitRecord::kFileName).replaceWithText (c.record, false, false, "\n"));
            finishInterruptedSave (temp.folder);
            EXPECT_FALSE ((temp / CommitRecord::kFileName).exists());
            EXPECT_TRUE (getRecentLogText().contains ("Undid a save of " + temp.folder.getFullPathName()));

            juce::MemoryBlock kept;
            EXPECT_TRUE ((temp / keep).loadFileAsData (kept));
            EXPECT_TRUE (kept == take);
        }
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
