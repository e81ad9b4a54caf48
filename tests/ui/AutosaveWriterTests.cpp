/*
 * Checks that AutosaveWriter, when it writes into the same folder again, replaces project.xml
 * every time but a take's WAV only when that take changed, when the file may have changed on disk,
 * or when the writer cannot rely on its earlier write. WrittenLoop holds an engine of three
 * tracks, with loops on the first two, and the writer for it. Each case writes once, applies a
 * change, records the inode of every file, and writes again. A file name that is new, or whose
 * inode changed, counts as rewritten. The folder is then read back and compared with the engine's
 * snapshot.
 */
#include <gtest/gtest.h>
#include "project/AudioSidecar.h"
#include "project/ProjectTestSupport.h"
#include "project/ProjectXml.h"
#include "support/LoopFixtures.h"
#include "ui/main/AutosaveWriter.h"

#include <map>
#include <sys/stat.h>

using namespace LoopFixtures;

namespace
{
    /** A loop of two takes (tracks 1 and 2 of three), its autosave writer, and the folder the
        writer writes into.
    */
    struct WrittenLoop
    {
        WrittenLoop()
        {
            // At 48 kHz the two loops of 4800 samples each last 0.1 s. They have different seeds,
            // so their audio differs, and the third track stays empty.
            engine.prepare (48000.0, 512, 2);
            engine.setTrackCount (3);
            engine.prepareLoopBuffers (false);
            giveLoop (engine, 0, 4800, 1);
            giveLoop (engine, 1, 4800, 2);
        }

        ProjectFileResult write (const juce::File& into)
        {
            ProjectFileResult result;
            // start returns as soon as the write is under way. waitUntilDone blocks until the
            // background work is finished, so result already holds the callback's answer when it
            // is returned.
            EXPECT_TRUE (writer.start (engine.makeProjectOutline(), into, [&result] (const ProjectFileResult& r) { result = r; }).wasOk());
            writer.waitUntilDone();
            return result;
        }

        /** Each file of the folder, by name, with the inode that tells a rewritten one. */
        std::map<juce::String, ino_t> filesIn (const juce::File& from) const
        {
            std::map<juce::String, ino_t> files;

            for (const auto& file : from.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            {
                // lstat does not follow symlinks, which matches the search above; the inode is
                // what shows that a file was replaced.
                struct stat info {};
                ::lstat (file.getFullPathName().toRawUTF8(), &info);
                files[file.getFileName()] = info.st_ino;
            }

            return files;
        }

        /** A block of the engine's own, with a steady input. */
        void runBlock()
        {
            juce::AudioBuffer<float> inputs (2, 512), outputs (2, 512);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (inputs.getWritePointer (c), 0.125f, 512);

            const juce::ScopedLock sl (engine.lock);
            // Requests are applied before process, under the engine's lock, in the same order the
            // audio thread uses.
            engine.applyRequests();
            engine.process (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, 512, nullptr);
        }

        LoopEngine engine;
        AutosaveWriter writer { engine };
        ProjectTestSupport::TempFolder temp;
        const juce::File folder = temp / "loop";
    };
}

TEST (AutosaveWriter, RewritesTheTakesThatChangedOrThatMayHaveChangedUnderItAndProjectXmlAlways)
{
    using Change = std::function<void (WrittenLoop&)>;
    struct Case { const char* name; Change change; juce::StringArray rewritten; };

    const juce::StringArray all { "project.xml", "track-01.wav", "track-02.wav" };
    const Case cases[] = {
        { "nothing", [] (WrittenLoop&) {}, { "project.xml" } },
        { "a mute", [] (WrittenLoop& l) { l.engine.getTrack (0).muted.exchange (true); }, { "project.xml" } },
        { "a new take on track 2", [] (WrittenLoop& l) { giveLoop (l.engine, 1, 4800, 5); }, { "project.xml", "track-02.wav" } },
        { "a take on track 3", [] (WrittenLoop& l) { giveLoop (l.engine, 2, 2400, 6); }, { "project.xml", "track-03.wav" } },
        { "an overdub pass on track 1", [] (WrittenLoop& l)
          {
              // One block in Overdub mixes the 0.125 input into track 1, which changes its audio.
              l.engine.getTrack (0).state.exchange (LoopEngine::Overdub);
              l.runBlock();
          }, { "project.xml", "track-01.wav" } },
        { "an undo of track 1's overdub", [] (WrittenLoop& l)
          {
              auto& track = l.engine.getTrack (0);
              track.state.exchange (LoopEngine::Overdub);
              l.runBlock();
              // This write happens inside the change, so the folder already holds the overdubbed
              // audio. The undo then has to bring the earlier take back into the file.
              l.write (l.folder);
              track.state.exchange (LoopEngine::Playing);
              track.undoRequest.exchange (true);
              l.runBlock();
          }, { "project.xml", "track-01.wav" } },
        { "track 1's file grown under it", [] (WrittenLoop& l)
          {
              // A FileOutputStream appends, so the file gains one byte while keeping its name.
              juce::FileOutputStream (l.folder.getChildFile ("track-01.wav")).writeByte (0);
          }, { "project.xml", "track-01.wav" } },
        { "track 2's file removed", [] (WrittenLoop& l) { l.folder.getChildFile ("track-02.wav").deleteFile(); },
          { "project.xml", "track-02.wav" } },
        { "a write into another folder", [] (WrittenLoop& l) { EXPECT_TRUE (l.write (l.temp / "elsewhere").ok); }, all },
        { "a failed write", [] (WrittenLoop& l)
          {
              // Track 1 gets a new take, replaced again as the write starts: the write fails.
              l.engine.getTrack (0).takeId.exchange (l.engine.newTakeId());
              // The hook runs after start has built the outline and before the write runs. Giving
              // the track a new take at that moment makes the write fail, and after that the next
              // write replaces every file.
              l.writer.testHooks.startThread = [&l] (std::function<void()> run)
              {
                  l.engine.getTrack (0).takeId.exchange (l.engine.newTakeId());
                  return std::thread (std::move (run));
              };

              EXPECT_FALSE (l.write (l.folder).ok);
              l.writer.testHooks.startThread = nullptr;
          }, all },
        { "the folder changed by the writer's owner", [] (WrittenLoop& l) { l.writer.forgetWrittenFiles(); }, all },
        { "a stopped save's leftover in the folder", [] (WrittenLoop& l)
          {
              EXPECT_TRUE (l.folder.getChildFile (".track-02_temp1a2b.wav").replaceWithText ("part of a take"));
          }, all },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh loop in its own temporary folder, so the cases cannot affect one
        // another.
        WrittenLoop loop;
        ASSERT_TRUE (loop.write (loop.folder).ok);
        c.change (loop);
        // The inodes are recorded after the change, so any file the change itself wrote counts as
        // the starting point.
        const auto before = loop.filesIn (loop.folder);

        const auto result = loop.write (loop.folder);
        ASSERT_TRUE (result.ok) << result.error;

        juce::StringArray rewritten;

        // std::map iterates in name order, so the collected names come out sorted, like the
        // expected lists.
        for (const auto& [name, inode] : loop.filesIn (loop.folder))
            if (before.count (name) == 0 || before.at (name) != inode)
                rewritten.add (name);

        EXPECT_EQ (rewritten, c.rewritten) << rewritten.joinIntoString (", ");

        // What the folder holds is the loop as it is now, whatever was left as it was.
        const auto snapshot = loop.engine.makeProjectSnapshot();
        const auto description = readProjectFile (loop.folder.getChildFile ("project.xml"), 2);
        ASSERT_EQ (description.tracks.size(), snapshot.tracks.size());

        for (size_t i = 0; i < snapshot.tracks.size(); ++i)
        {
            const auto& track = snapshot.tracks[i];
            juce::AudioBuffer<float> audio;
            juce::String error;
            ASSERT_TRUE (readAudioSidecar (loop.folder.getChildFile (description.tracks[i].file), track.lengthSamples,
                                           track.lengthSamples, audio, error)) << error;
            EXPECT_EQ (description.tracks[i].muted, track.muted);

            // Every 97th sample of each channel is compared. The tolerance is two 24-bit steps,
            // because the WAV files hold 24-bit samples.
            for (int ch = 0; ch < track.audio.getNumChannels(); ++ch)
                for (int s = 0; s < track.lengthSamples; s += 97)
                    ASSERT_NEAR (audio.getSample (ch, s), track.audio.getSample (ch, s), 2 * kSampleStep)
                        << "track " << track.index + 1 << " channel " << ch << " sample " << s;
        }
    }
}
