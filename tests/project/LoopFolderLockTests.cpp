#include <gtest/gtest.h>
#include "project/LoopFolder.h"
#include "project/SafeFileWriting.h"
#include "services/DevLog.h"
#include "LoopVersions.h"
#include "ProjectTestSupport.h"

#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

using namespace ProjectTestSupport;

namespace
{
    constexpr int kEventTimeoutMs = 60000;

    /** The reader program (LoopLibraryReader.cpp) running on a library as a process of its own:
        it reads once each time it is asked, and ends with this object.
    */
    class LibraryReaderProcess
    {
    public:
        LibraryReaderProcess (const juce::File& library, const juce::File& work)
        {
            const auto fifo = work.getChildFile ("requests");

            // Held open for reading and writing, so that opening it waits for no one, and the
            // reader sees its end only once this object closes it.
            if (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0)
                requests = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

            started = requests >= 0
                   && process.start (juce::StringArray { WHIRLIGANDER_LOOP_READER, library.getFullPathName(),
                                                         fifo.getFullPathName(), work.getChildFile ("reader").getFullPathName() },
                                     juce::ChildProcess::wantStdOut);
        }

        ~LibraryReaderProcess()
        {
            if (requests >= 0)
                ::close (requests);

            if (started && ! process.waitForProcessToFinish (kEventTimeoutMs))
                process.kill();
        }

        bool isRunning() const  { return started; }

        /** Asks for one read of the library and waits for its line; empty when the reader
            ended instead.
        */
        juce::String readOnce()
        {
            if (! started || ::write (requests, "r", 1) != 1)
                return {};

            juce::MemoryOutputStream line;

            for (char c; process.readProcessOutput (&c, 1) == 1 && c != '\n';)
                line.writeByte (c);

            return line.toString();
        }

    private:
        int requests = -1;
        bool started = false;
        juce::ChildProcess process;
    };

    /** Every file in the folder with its size: what a reader must leave as it found it. */
    juce::StringArray listWithSizes (const juce::File& folder)
    {
        juce::StringArray entries;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                       juce::File::FollowSymlinks::no))
            entries.add (file.getFileName() + " " + juce::String (file.getSize()));

        entries.sort (false);
        return entries;
    }

    /** While it lives, each commit waits at every step from a given one on for the loop to be
        read, by the reader process and by this process, and checks that the folder is as the
        step left it.
    */
    class ReadsDuringCommits
    {
    public:
        ReadsDuringCommits (LibraryReaderProcess& readerToUse, const juce::File& loopToRead)
        {
            reader = &readerToUse;
            loop = loopToRead;
            StagedFileSet::setStepObserverForTesting (readDuringStep);
        }

        ~ReadsDuringCommits()
        {
            StagedFileSet::setStepObserverForTesting (nullptr);
            reader = nullptr;
        }

        /** The next commit is read from this step on; returns how many reads the last one had. */
        static int readFromStep (int step)
        {
            firstStep = step;
            return std::exchange (reads, 0);
        }

    private:
        static bool readDuringStep (int step)
        {
            if (step < firstStep)
                return false;

            SCOPED_TRACE ("a read after commit step " + juce::String (step));
            const auto before = listWithSizes (loop).joinIntoString ("\n");
            const auto line = reader->readOnce();
            finishInterruptedSave (loop);

            EXPECT_TRUE (line.startsWith ("listed 1;")) << "the loop is listed throughout: " << line;
            EXPECT_EQ (listWithSizes (loop).joinIntoString ("\n"), before) << "the folder is read as it stands";
            ++reads;
            return false;
        }

        static inline LibraryReaderProcess* reader = nullptr;
        static inline juce::File loop;
        static inline int firstStep = 1;
        static inline int reads = 0;
    };
}

//==============================================================================
TEST (LoopFolderLock, AnotherProcessReadingTheLibraryWhileALoopIsSavedAgainAndAgainChangesNothing)
{
    // The other process lists, opens and exports the library during each commit, arriving
    // first after one step (the first, the second, ... the ninth, each commit has at least
    // nine) and reading again after every later one; and again after each save. The saves go
    // through both loop shapes at every first step, replacing, adding and removing takes and
    // MIDI.
    constexpr int kFirstSteps = 9;
    TempFolder temp;
    const auto library = temp / "Loops";
    const auto loop = library.getChildFile ("Shared loop");
    ASSERT_TRUE (saveProjectToFolder (LoopVersions::makeLoop (1), loop).ok);

    LibraryReaderProcess reader (library, temp.folder);
    ASSERT_TRUE (reader.isRunning());
    ASSERT_EQ (reader.readOnce(), "listed 1; opened version 1; exported version 1");

    const ReadsDuringCommits readsDuringCommits (reader, loop);

    for (int version = 2; version < 2 + 2 * kFirstSteps; ++version)
    {
        const auto firstStep = version / 2;
        SCOPED_TRACE ("save of version " + juce::String (version) + ", read from commit step " + juce::String (firstStep));
        ReadsDuringCommits::readFromStep (firstStep);
        const auto saved = saveProjectToFolder (LoopVersions::makeLoop (version), loop);
        const auto expected = "version " + juce::String (saved.ok ? version : version - 1);

        // No save fails for a reader, and what a save reports is what the folder holds: the
        // whole new loop, or after a failure the whole old one, no take lost.
        EXPECT_TRUE (saved.ok) << saved.error;
        EXPECT_EQ (LoopVersions::describe (loop), expected);
        EXPECT_GT (ReadsDuringCommits::readFromStep (1), 0) << "the loop was read during the commit";
        EXPECT_EQ (reader.readOnce(), "listed 1; opened " + expected + "; exported " + expected);
    }

    EXPECT_TRUE (getRecentLogText().contains ("A save of " + loop.getFullPathName() + " is running; the folder is read as it stands"));
}
