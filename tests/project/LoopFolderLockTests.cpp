#include <gtest/gtest.h>
#include "project/LoopFolder.h"
#include "project/SafeFileWriting.h"
#include "services/DevLog.h"
#include "LoopVersions.h"
#include "ProjectTestSupport.h"

#include <fcntl.h>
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

    /** While it lives, every step of every commit waits for the loop to be read, by this
        process and by the reader process, and checks that the folder is as the step left it.
    */
    class ReadAtEveryCommitStep
    {
    public:
        ReadAtEveryCommitStep (LibraryReaderProcess& readerToUse, const juce::File& loopToRead)
        {
            reader = &readerToUse;
            loop = loopToRead;
            reads = 0;
            StagedFileSet::setStepObserverForTesting (readDuringStep);
        }

        ~ReadAtEveryCommitStep()
        {
            StagedFileSet::setStepObserverForTesting (nullptr);
            reader = nullptr;
        }

        static int getReads()  { return reads; }

    private:
        static bool readDuringStep (int step)
        {
            SCOPED_TRACE ("a read after commit step " + juce::String (step));
            const auto before = listWithSizes (loop);

            finishInterruptedSave (loop);
            const auto line = reader->readOnce();

            EXPECT_TRUE (line.startsWith ("listed 1;")) << "the loop is listed throughout: " << line;
            EXPECT_EQ (listWithSizes (loop).joinIntoString ("\n"), before.joinIntoString ("\n")) << "the folder is read as it stands";
            ++reads;
            return false;
        }

        static inline LibraryReaderProcess* reader = nullptr;
        static inline juce::File loop;
        static inline int reads = 0;
    };
}

//==============================================================================
TEST (LoopFolderLock, AnotherProcessReadingTheLibraryWhileALoopIsSavedAgainAndAgainChangesNothing)
{
    // The other process lists, opens and exports the library at every step of every commit,
    // and again after each save. Seven saves go through both loop shapes, replacing, adding
    // and removing takes and MIDI.
    constexpr int kSaves = 7;
    TempFolder temp;
    const auto library = temp / "Loops";
    const auto loop = library.getChildFile ("Shared loop");
    ASSERT_TRUE (saveProjectToFolder (LoopVersions::makeLoop (1), loop).ok);

    LibraryReaderProcess reader (library, temp.folder);
    ASSERT_TRUE (reader.isRunning());
    ASSERT_EQ (reader.readOnce(), "listed 1; opened version 1; exported version 1");

    const ReadAtEveryCommitStep readAtEveryStep (reader, loop);

    for (int version = 2; version <= kSaves + 1; ++version)
    {
        SCOPED_TRACE ("save of version " + juce::String (version));
        const auto saved = saveProjectToFolder (LoopVersions::makeLoop (version), loop);
        const auto expected = "version " + juce::String (saved.ok ? version : version - 1);

        // No save fails for a reader, and what a save reports is what the folder holds: the
        // whole new loop, or after a failure the whole old one, no take lost.
        EXPECT_TRUE (saved.ok) << saved.error;
        EXPECT_EQ (LoopVersions::describe (loop), expected);
        EXPECT_EQ (reader.readOnce(), "listed 1; opened " + expected + "; exported " + expected);
    }

    EXPECT_GE (ReadAtEveryCommitStep::getReads(), kSaves * 7) << "reads came during every commit";
    EXPECT_TRUE (getRecentLogText().contains ("A save of " + loop.getFullPathName() + " is running; the folder is read as it stands"));
}
