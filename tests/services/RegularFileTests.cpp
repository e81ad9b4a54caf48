#include <gtest/gtest.h>
#include "controls/ControlsFile.h"
#include "project/AudioSidecar.h"
#include "project/LoopZip.h"
#include "project/MidiSidecar.h"
#include "project/ProjectTestSupport.h"
#include "project/ProjectXml.h"
#include "services/AppSettings.h"
#include "services/RegularFile.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ProjectTestSupport;

namespace
{
    /** What a user's disk or a hostile loop can put where a file is expected. Opening the FIFO
        would wait for a writer for ever, and the link to /dev/zero never ends.
    */
    struct NotRegularFiles
    {
        NotRegularFiles()
        {
            mkfifo ((temp / "fifo").getFullPathName().toRawUTF8(), 0600);
            juce::File ("/dev/zero").createSymbolicLink (temp / "zeros", true);
            (temp / "folder").createDirectory();
        }

        std::vector<std::pair<const char*, juce::File>> all() const
        {
            return { { "a FIFO", temp / "fifo" }, { "a link to /dev/zero", temp / "zeros" }, { "a folder", temp / "folder" } };
        }

        TempFolder temp;
    };
}

TEST (RegularFile, OnlyRegularFilesAreReadAndNeverPastTheLimit)
{
    NotRegularFiles odd;
    ASSERT_TRUE ((odd.temp / "fifo").exists());
    ASSERT_TRUE ((odd.temp / "zeros").isSymbolicLink());

    const auto text = odd.temp / "text.txt";
    ASSERT_TRUE (text.replaceWithText ("twelve bytes"));
    ASSERT_TRUE (text.createSymbolicLink (odd.temp / "link-to-text", true));

    for (const auto& [what, file] : odd.all())
    {
        juce::MemoryBlock out ("kept", 4);
        EXPECT_FALSE (isRegularFile (file)) << what;
        EXPECT_EQ (openRegularFile (file), nullptr) << what;
        EXPECT_TRUE (readRegularFile (file, 1024, out).failed()) << what;
        EXPECT_EQ (out, juce::MemoryBlock ("kept", 4)) << what;
    }

    juce::MemoryBlock out;
    EXPECT_TRUE (readRegularFile (odd.temp / "link-to-text", 12, out).wasOk()) << "a link to a regular file reads as that file";
    EXPECT_EQ (out.toString(), "twelve bytes");
    EXPECT_TRUE (readRegularFile (text, 11, out).failed());
    EXPECT_FALSE (isRegularFile (odd.temp / "missing"));
    EXPECT_FALSE (isRegularFile (juce::File()));
}

TEST (RegularFile, AFifoPutInPlaceOfTheFileWhileItIsReadIsRefused)
{
    // Another thread keeps replacing the file by a FIFO and back while it is read, so the file
    // changes between any check of its path and the opening of it. A reader that opened the
    // FIFO would wait there for a writer: the other thread opens the FIFO for writing at every
    // round, without waiting, which lets such a reader go on and read nothing. So the fault
    // shows as a read that succeeded with the wrong bytes, never as a test that hangs.
    TempFolder temp;
    const auto path = temp / "loop.bin";
    const auto fifo = temp / "fifo";
    const auto regular = temp / "regular";
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (regular.replaceWithText ("twelve bytes"));
    ASSERT_TRUE (regular.copyFileTo (path));

    std::atomic<bool> done { false };
    std::thread swapper ([&]
    {
        const auto next = (temp / "next").getFullPathName();

        for (int round = 0; ! done.load(); ++round)
        {
            const auto& source = round % 2 == 0 ? fifo : regular;
            ::unlink (next.toRawUTF8());

            if (::link (source.getFullPathName().toRawUTF8(), next.toRawUTF8()) == 0)
                ::rename (next.toRawUTF8(), path.getFullPathName().toRawUTF8());

            if (const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                ::close (writer);
        }
    });

    int readsOfTheFile = 0;
    int readsOfSomethingElse = 0;

    for (int i = 0; i < 5000; ++i)
    {
        juce::MemoryBlock out;

        if (readRegularFile (path, 1024, out).wasOk())
            ++(out.toString() == "twelve bytes" ? readsOfTheFile : readsOfSomethingElse);

        if (const auto stream = openRegularFile (path); stream != nullptr)
            ++(stream->readEntireStreamAsString() == "twelve bytes" ? readsOfTheFile : readsOfSomethingElse);
    }

    done = true;
    swapper.join();

    EXPECT_EQ (readsOfSomethingElse, 0);
    EXPECT_GT (readsOfTheFile, 0);
}

TEST (RegularFile, EveryReaderOfLocalFilesRefusesWhatIsNoRegularFile)
{
    // Each returns its own error at once: before, the FIFO blocked the reader (the start of
    // the stand-alone looper among them) and the link grew it until it crashed.
    NotRegularFiles odd;

    for (const auto& [what, file] : odd.all())
    {
        SCOPED_TRACE (what);
        const auto path = file.getFullPathName();

        EXPECT_EQ (readProjectFile (file, 2).error, "project file does not exist");

        juce::AudioBuffer<float> audio;
        juce::String error;
        EXPECT_FALSE (readAudioSidecar (file, 48000, 0, audio, error));
        EXPECT_EQ (error, "missing " + path);

        juce::MidiMessageSequence midi;
        EXPECT_FALSE (readMidiSidecar (file, 48000.0, midi, error));
        EXPECT_EQ (error, "missing " + path);

        ControlsFile::Contents contents;
        EXPECT_EQ (ControlsFile::read (file, contents).getErrorMessage(), "Could not read " + path);

        const auto imported = importProjectZip (file, odd.temp / "library");
        EXPECT_FALSE (imported.ok);
        EXPECT_EQ (imported.error, "Zip file does not exist: " + path);
    }
}

TEST (RegularFile, ASettingsFileThatIsNoRegularFileIsSetAsideAndTheDefaultsApply)
{
    for (const auto& [what, name] : { std::pair { "a FIFO", "fifo" }, std::pair { "a link to /dev/zero", "zeros" } })
    {
        SCOPED_TRACE (what);
        NotRegularFiles odd;
        const auto file = odd.temp / name;

        const auto settings = openSettingsFile (file);
        EXPECT_EQ (settings->getIntValue ("tracksPerRow", 4), 4);

        // The odd file is moved beside itself, so the settings can be written again.
        const auto aside = file.getSiblingFile (juce::String (name) + ".damaged");
        EXPECT_FALSE (file.exists() || file.isSymbolicLink());
        EXPECT_TRUE (aside.exists() || aside.isSymbolicLink());
        settings->setValue ("tracksPerRow", 6);
        EXPECT_TRUE (isRegularFile (file));
    }
}
