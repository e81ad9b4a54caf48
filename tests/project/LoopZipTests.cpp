/*
 * Tests the loop zip export and import by their results: exportProjectZip packs a saved loop
 * folder under the folder's own name, and importProjectZip and importLoopIntoLibrary unpack a zip
 * into a library folder under a free name. Each test builds its input in a TempFolder, either a
 * real saved loop from makeLoopFolder or a crafted archive from writeZip or the raw byte builders.
 * It then compares the returned ok, error and file against exact expected values. Failure cases
 * also compare folder listings before and after, so a refused export or import must leave no zip,
 * staging folder or partial loop behind.
 */
#include <gtest/gtest.h>
#include "project/AudioSidecar.h"
#include "project/LoopFolder.h"
#include "project/LoopZip.h"
#include "project/LoopZipChoosers.h"
#include "project/ProjectXml.h"
#include "ProjectTestSupport.h"

#include <algorithm>

using namespace ProjectTestSupport;

namespace
{
    // Lists entry names in archive order, including folder entries such as "Loop/" when the tool
    // that wrote the zip made them; callers sort the result when order does not matter.
    juce::StringArray entryNames (const juce::File& zipFile)
    {
        juce::ZipFile zip (zipFile);
        juce::StringArray names;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.add (zip.getEntry (i)->filename);
        return names;
    }

    /** A saved loop folder named name inside parent. */
    juce::File makeLoopFolder (const juce::File& parent, const juce::String& name)
    {
        const auto folder = parent.getChildFile (name);
        auto content = makeTestContent();
        // EXPECT rather than ASSERT because gtest's fatal assertions can only return from void
        // functions; a failed save still returns the folder, and the caller's later checks then
        // fail.
        EXPECT_TRUE (saveProjectToFolder (content, folder).ok);
        return folder;
    }

    // Takes the array by value so the caller's copy keeps archive order; sort (false) is
    // case-sensitive, so uppercase names sort before lowercase ones.
    juce::StringArray sorted (juce::StringArray names)
    {
        names.sort (false);
        return names;
    }
}

//==============================================================================
TEST (LoopZipExport, PacksEveryFileUnderTheLoopName)
{
    TempFolder temp;
    // The eight expected entries are the seven files the test content saves plus extra/notes.txt,
    // each under the folder name MyLoop; the extra folder gets no entry of its own.
    const auto loop = makeLoopFolder (temp.folder, "MyLoop");
    (loop / "extra").createDirectory();
    (loop / "extra" / "notes.txt").replaceWithText ("notes");

    const auto zipFile = temp / "out.zip";
    const auto result = exportProjectZip (loop, zipFile);
    ASSERT_TRUE (result.ok) << result.error;
    // result.file is the zip actually written, which here must be the path that was asked for.
    EXPECT_EQ (result.file, zipFile);

    // Sorted on both sides, so the check does not depend on the order the exporter walks the
    // folder in.
    EXPECT_EQ (sorted (entryNames (zipFile)),
               juce::StringArray ({ "MyLoop/extra/notes.txt", "MyLoop/project.xml", "MyLoop/track-01.wav",
                                    "MyLoop/track-03.mid", "MyLoop/track-03.wav", "MyLoop/track-06.mid",
                                    "MyLoop/track-06.wav", "MyLoop/track-10.wav" }));

    // Reads one entry back to show its bytes are stored unchanged, not just listed. Afterwards
    // temp must hold only MyLoop and out.zip, hence the count of two.
    juce::ZipFile zip (zipFile);
    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (*zip.getEntry ("MyLoop/project.xml")));
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->readEntireStreamAsString(), (loop / "project.xml").loadFileAsString());

    // No temporaries beside the zip.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST (LoopZipExport, ReplacesAnExistingZipAndSkipsSymbolicLinks)
{
    TempFolder temp;
    // Groove holds the seven saved files; the two links added inside it must not raise that count.
    const auto loop = makeLoopFolder (temp.folder, "Groove");
    (temp / "secret.txt").replaceWithText ("not part of the loop");
    (temp / "outside").createDirectory();
    (temp / "outside" / "private.wav").replaceWithText ("private");
    // The second argument lets createSymbolicLink replace an existing link. One link points at a
    // file and one at a folder, both outside the loop.
    ASSERT_TRUE ((temp / "secret.txt").createSymbolicLink (loop / "linked.txt", true));
    ASSERT_TRUE ((temp / "outside").createSymbolicLink (loop / "linked-folder", true));

    const auto zipFile = temp / "Groove.zip";
    // A stale file already sits at the target; the export must replace it rather than fail.
    ASSERT_TRUE (zipFile.replaceWithText ("an older zip"));

    const auto result = exportProjectZip (loop, zipFile);
    ASSERT_TRUE (result.ok) << result.error;

    const auto names = entryNames (zipFile);
    // Seven is the count for the saved loop alone, so neither link, nor anything reachable through
    // linked-folder, was packed.
    EXPECT_EQ (names.size(), 7);
    EXPECT_FALSE (names.joinIntoString (" ").contains ("linked"));
}

TEST (LoopZipExport, RefusesWhatIsNotALoop)
{
    TempFolder temp;
    (temp / "empty").createDirectory();
    (temp / "file").replaceWithText ("x");
    const auto loop = makeLoopFolder (temp.folder, "Loop");

    // Each case pairs a folder and a zip target with the exact error text expected.
    struct Case { juce::File folder, zip; juce::String error; };
    // A plain file is reported like a missing folder. A folder without project.xml is refused
    // before any output is opened. A target inside a missing folder cannot be opened, and a target
    // that is an existing folder fails only when the zip is written.
    const Case cases[] = {
        { temp / "missing", temp / "a.zip", "Project folder does not exist: " + (temp / "missing").getFullPathName() },
        { temp / "file", temp / "a.zip", "Project folder does not exist: " + (temp / "file").getFullPathName() },
        { temp / "empty", temp / "a.zip", "Folder is not a project (no project.xml): " + (temp / "empty").getFullPathName() },
        { loop, temp / "no" / "such" / "a.zip", "Could not open output: " + (temp / "no" / "such" / "a.zip").getFullPathName() },
        { loop, temp / "empty", "Failed to write zip: " + (temp / "empty").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        // listAll is taken before each call and compared after it, so a refused export must not
        // leave a partial zip or a temporary beside it.
        const auto listing = temp.listAll();
        const auto result = exportProjectZip (c.folder, c.zip);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (temp.listAll(), listing);
    }
}

TEST (LoopZipExport, FullDiskKeepsTheEarlierZip)
{
    TempFolder temp;
    const auto loop = makeLoopFolder (temp.folder, "Loop");
    // A megabyte of seeded random bytes barely compresses, so the zip must grow past the 256 KiB
    // limit set below.
    juce::MemoryBlock noise (1 << 20);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE ((loop / "noise.bin").replaceWithData (noise.getData(), noise.getSize()));
    ASSERT_TRUE ((temp / "Loop.zip").replaceWithText ("the earlier zip"));

    // Declared outside the block so the result outlives the limit; the checks then run with the
    // limit already gone.
    ProjectFileResult result;
    {
        const ScopedFileSizeLimit limit (256 * 1024);
        result = exportProjectZip (loop, temp / "Loop.zip");
    }

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Failed to write zip: " + (temp / "Loop.zip").getFullPathName());
    // The test requires the earlier zip to survive byte for byte, and the count of two (Loop and
    // Loop.zip) allows no temporary left over from the failed write.
    EXPECT_EQ ((temp / "Loop.zip").loadFileAsString(), "the earlier zip");
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

//==============================================================================
TEST (LoopZipImport, ExportedLoopImportsWholeUnderAFreeName)
{
    TempFolder source, library;
    const auto loop = makeLoopFolder (source.folder, "Groove");
    ASSERT_TRUE (exportProjectZip (loop, source / "Groove.zip").ok);

    (library / "Groove").createDirectory();
    (library / "Groove_2").replaceWithText ("a file takes the name too");

    // Groove is taken by a folder and Groove_2 by a plain file, so the first free name is
    // Groove_3: a name held by a file counts as taken too.
    const auto result = importProjectZip (source / "Groove.zip", library.folder);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.file, library / "Groove_3");
    // 3 + 7: the two names already taken and the new folder, plus the seven loop files listed
    // inside it.
    EXPECT_EQ (library.listAll().size(), 3 + 7);

    const auto d = readProjectFile (result.file.getChildFile ("project.xml"), 2);
    ASSERT_TRUE (d.ok) << d.error;
    // The test content saves four takes, the same four wav files the export entries list.
    ASSERT_EQ (d.tracks.size(), 4u);

    juce::AudioBuffer<float> audio;
    juce::String error;
    // The second take must decode to its full 96000 samples, so the imported audio is whole and
    // not just present.
    ASSERT_TRUE (readAudioSidecar (result.file.getChildFile (d.tracks[1].file), 1 << 20, d.tracks[1].lengthSamples, audio, error)) << error;
    EXPECT_EQ (audio.getNumSamples(), 96000);

    // project.xml and one take's audio and MIDI must match the source folder byte for byte.
    for (const auto& name : { "project.xml", "track-03.wav", "track-03.mid" })
        EXPECT_EQ (result.file.getChildFile (name).loadFileAsString(), loop.getChildFile (name).loadFileAsString()) << name;
}

TEST (LoopZipImport, NamesTheLoopByItsFolderOrTheZip)
{
    struct Case
    {
        const char* zipName;
        std::vector<std::pair<juce::String, juce::String>> entries;
        juce::String expectedFolder;
    };

    const auto xml = minimalProjectXml();
    // A loop at the zip root takes the zip's name without .zip, inner dots kept ("beat.take2");
    // the bare name ".zip" is kept whole. A project.xml one level down names the folder after that
    // level. A backslash separates levels like a slash, so "Win\project.xml" imports as Win.
    const Case cases[] = {
        { "Jam Night.zip", { { "project.xml", xml }, { "track-01.wav", "x" } }, "Jam Night" },
        { "beat.take2.zip", { { "project.xml", xml } }, "beat.take2" },
        { ".zip", { { "project.xml", xml } }, ".zip" },
        { "x.zip", { { "readme.txt", "x" }, { "Inner/project.xml", xml }, { "Inner/deep/file.txt", "y" } }, "Inner" },
        { "win.zip", { { "Win\\project.xml", xml } }, "Win" },
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE adds the zip name to any failure inside this loop iteration.
        SCOPED_TRACE (c.zipName);
        TempFolder temp;
        (temp / "lib").createDirectory();
        ASSERT_TRUE (writeZip (temp / c.zipName, c.entries));

        const auto result = importProjectZip (temp / c.zipName, temp / "lib");
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.file, temp / "lib" / c.expectedFolder);
        EXPECT_TRUE (result.file.getChildFile ("project.xml").existsAsFile());
        // Whatever else the zip holds, exactly one item, the loop folder, lands in lib.
        EXPECT_EQ ((temp / "lib").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

TEST (LoopZipImport, IntoTheLibraryALoopAtTheRootIsNamedAfterTheChosenFile)
{
    // The zip imported is a temporary copy of the one the user chose, under another name.
    const auto xml = minimalProjectXml();

    struct Case
    {
        juce::String chosen;
        std::vector<std::pair<juce::String, juce::String>> entries;
        juce::String expectedFolder;
    };

    // A slash in the chosen name is dropped ("odd/name.zip" gives "oddname"). An empty chosen name
    // falls back to the copy's own name without .zip. A loop inside a folder takes that folder's
    // name, not the chosen one.
    const Case cases[] = {
        { "Jam Night.zip", { { "project.xml", xml } }, "Jam Night" },
        { "beat.take2.zip", { { "project.xml", xml } }, "beat.take2" },
        { "odd/name.zip", { { "project.xml", xml } }, "oddname" },
        { "", { { "project.xml", xml } }, "temp_1f2e3d.whirly_import" },
        { "Jam Night.zip", { { "Inner/project.xml", xml } }, "Inner" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        TempFolder temp;
        // The copy's name differs from every chosen name, so a result named after the chosen file
        // cannot come from the copy.
        const auto copy = temp / "temp_1f2e3d.whirly_import.zip";
        ASSERT_TRUE (writeZip (copy, c.entries));

        const auto result = importLoopIntoLibrary (copy, c.chosen, temp / "lib");
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.file, temp / "lib" / c.expectedFolder);
        EXPECT_TRUE (readProjectFile (result.file / "project.xml", 2).ok);
    }
}

TEST (LoopZipImport, IntoTheLibraryALoopThatCannotBeReadLeavesNothing)
{
    // Each zip holds a project.xml where the import looks for one, but it is not XML, has a
    // different root element, or declares a trackCount the reader refuses.
    const std::pair<const char*, std::vector<std::pair<juce::String, juce::String>>> cases[] = {
        { "not XML at the root", { { "project.xml", "<<<not xml" }, { "track-01.wav", "RIFF" } } },
        { "another XML in a folder", { { "Loop/project.xml", "<?xml version=\"1.0\"?><html/>" } } },
        { "too many tracks", { { "project.xml", "<whirligander-project version=\"1\" sampleRate=\"48000.0\" "
                                                "trackCount=\"129\"><tracks/></whirligander-project>" } } },
    };

    for (const auto& [what, entries] : cases)
    {
        SCOPED_TRACE (what);
        TempFolder temp;
        (temp / "lib").createDirectory();
        ASSERT_TRUE (writeZip (temp / "copy.zip", entries));

        const auto result = importLoopIntoLibrary (temp / "copy.zip", "Chosen.zip", temp / "lib");
        EXPECT_FALSE (result.ok);
        // Only the start of the error is fixed; the reader's own reason follows inside the
        // parentheses.
        EXPECT_TRUE (result.error.startsWith ("Zip holds a project.xml that is not a readable loop (")) << result.error;
        // A failed import returns an empty File and, by the recursive search below, leaves nothing
        // at any depth in lib.
        EXPECT_EQ (result.file, juce::File());
        EXPECT_TRUE ((temp / "lib").findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
    }
}

TEST (LoopZipImport, TwoLoopsInOneZipImportOne)
{
    TempFolder temp;
    const auto xml = minimalProjectXml();
    ASSERT_TRUE (writeZip (temp / "two.zip", { { "A/project.xml", xml }, { "B/project.xml", xml } }));
    (temp / "lib").createDirectory();

    const auto result = importProjectZip (temp / "two.zip", temp / "lib");
    ASSERT_TRUE (result.ok) << result.error;
    // Either folder may be chosen; the test fixes only that exactly one loop is imported.
    EXPECT_TRUE (result.file.getFileName() == "A" || result.file.getFileName() == "B");
    EXPECT_EQ ((temp / "lib").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

namespace
{
    /** Runs a command in a folder and says whether it finished well. */
    bool runIn (const juce::File& folder, const juce::String& command)
    {
        juce::ChildProcess process;

        // Runs through sh -c so the command can use cd and &&; the folder path is wrapped in
        // double quotes so spaces in it survive.
        if (! process.start (juce::StringArray { "sh", "-c", "cd \"" + folder.getFullPathName() + "\" && " + command }))
            return false;

        // Reads all output before asking for the exit code, so the child has finished and cannot
        // stall on a full pipe.
        process.readAllProcessOutput();
        return process.getExitCode() == 0;
    }
}

TEST (LoopZipImport, OrdinaryZipsWithFolderEntriesImport)
{
    // Zip tools write an entry for every folder ("Loop/", "Loop/extra/"): they create their
    // folder and nothing else. Names made only of dots stay refused.
    TempFolder source;
    const auto loop = makeLoopFolder (source.folder, "Loop");
    (loop / "extra").createDirectory();
    (loop / "extra" / "notes.txt").replaceWithText ("chords");

    // Needs the zip tool and python3 on the path; without them the test stops at these assertions.
    ASSERT_TRUE (runIn (source.folder, "zip -qr zip-tool.zip Loop"));
    // os.walk with z.write(root) stores an entry for every folder, Loop itself included, before
    // that folder's files.
    ASSERT_TRUE (runIn (source.folder, "python3 -c \"import os, zipfile\n"
                                       "z = zipfile.ZipFile('python.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                                       "for root, dirs, files in os.walk('Loop'):\n"
                                       "    z.write(root)\n"
                                       "    [z.write(os.path.join(root, f)) for f in files]\n"
                                       "z.close()\""));
    ASSERT_TRUE (exportProjectZip (loop, source / "juce.zip").ok);

    for (const auto* zip : { "zip-tool.zip", "python.zip", "juce.zip" })
    {
        SCOPED_TRACE (zip);
        TempFolder library;

        // Only the two outside tools must have written folder entries; the JUCE export is checked
        // only for its import result.
        if (juce::String (zip) != "juce.zip")
        {
            EXPECT_TRUE (entryNames (source / zip).contains ("Loop/")) << "the tool writes folder entries";
        }

        const auto result = importProjectZip (source / zip, library.folder);
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.file, library / "Loop");
        // All three zips must import to the same tree, so folder entries create their folder and
        // nothing more.
        EXPECT_EQ (library.listAll(), (juce::StringArray { "Loop", "Loop/extra", "Loop/extra/notes.txt", "Loop/project.xml",
                                                           "Loop/track-01.wav", "Loop/track-03.mid",
                                                           "Loop/track-03.wav", "Loop/track-06.mid", "Loop/track-06.wav",
                                                           "Loop/track-10.wav" }));
        EXPECT_TRUE (readProjectFile (result.file / "project.xml", 2).ok);
    }

    const auto xml = minimalProjectXml();
    // Folder entries that climb with .., stand for the current folder, or hold an empty step are
    // refused, and the error repeats the whole entry name.
    const std::pair<const char*, juce::String> dotFolders[] = {
        { "dots-folder.zip", "Loop/../" }, { "dot-folder.zip", "./" }, { "empty-step.zip", "Loop//x.txt" },
    };

    for (const auto& [zip, name] : dotFolders)
    {
        TempFolder library;
        // The extra entry is given empty data, as a folder entry would have.
        ASSERT_TRUE (writeZip (source / zip, { { "Loop/project.xml", xml }, { name, "" } }));
        const auto result = importProjectZip (source / zip, library.folder);
        EXPECT_EQ (result.error, "Extraction failed: Zip entry leads outside the loop folder: " + name) << zip;
        // The refusal leaves the library empty, with no partly unpacked Loop.
        EXPECT_TRUE (library.listAll().isEmpty()) << zip;
    }
}

namespace
{
    /** What a save keeps beside a loop's files: a record that undoes a save which put
        track-01.wav in place and track-09.wav, which is gone (its first read would delete the
        take), a draft and set-aside
        records, a folder of such a name, and the save's temporaries, in other letter cases
        too. Relative to the loop folder; each file holds "kept " and its name, the record
        its text.
    */
    const juce::StringArray kSaveWorkingFiles { ".whirligander-commit", ".WHIRLIGANDER-COMMIT.new", ".whirligander-commit.unusable",
                                                ".Whirligander-Commit(2).unusable", ".whirligander-commit(3).unusable/inside.txt",
                                                ".track-01_temp1a2b.wav", ".TRACK-03_TEMPFF.MID", ".project_tempAB.XML",
                                                "extra/.track-06_temp9.wav" };

    // Written only into the file named exactly .whirligander-commit; every other name, including
    // the differently cased record names, gets its "kept" text.
    const juce::String kTakeDeletingRecord ("whirligander commit record 1\ntrack-01.wav\t.track-01_temp1.wav\t-\t-\n"
                                            "track-09.wav\t.track-09_temp1.wav\t-\t-\nend\n");

    // Makes each parent folder first, because two names (the "(3).unusable" folder and extra/)
    // hold a folder part.
    void writeSaveWorkingFiles (const juce::File& loop)
    {
        for (const auto& name : kSaveWorkingFiles)
        {
            const auto file = loop.getChildFile (name);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            // The last three arguments ask for 8-bit text with no byte-order mark and \n line
            // endings.
            ASSERT_TRUE (file.replaceWithText (name == ".whirligander-commit" ? kTakeDeletingRecord : "kept " + name, false, false, "\n"));
        }
    }
}

TEST (LoopZipImport, LeavesOutCommitRecordsAndSaveTemporariesInAnyLetterCase)
{
    // A plain zip of a folder carries every hidden file in it.
    TempFolder source;
    const auto loop = makeLoopFolder (source.folder, "Loop");
    writeSaveWorkingFiles (loop);
    ASSERT_TRUE ((loop / "extra" / "notes.txt").replaceWithText ("chords"));
    // zip -r carries hidden files, so the archive holds the record and every temporary.
    ASSERT_TRUE (runIn (source.folder, "zip -qr carried.zip Loop"));
    // Guards the premise: without the record in the zip, the test could not show that the import
    // leaves it out.
    ASSERT_TRUE (entryNames (source / "carried.zip").contains ("Loop/.whirligander-commit"));

    TempFolder library;
    const auto result = importLoopIntoLibrary (source / "carried.zip", "carried.zip", library.folder);
    ASSERT_TRUE (result.ok) << result.error;

    const juce::StringArray loopFiles { "Loop", "Loop/extra", "Loop/extra/notes.txt", "Loop/project.xml", "Loop/track-01.wav",
                                        "Loop/track-03.mid", "Loop/track-03.wav", "Loop/track-06.mid", "Loop/track-06.wav",
                                        "Loop/track-10.wav" };
    // None of the working files survive, not even extra/.track-06_temp9.wav deeper in the tree,
    // while notes.txt beside it stays.
    EXPECT_EQ (library.listAll(), loopFiles);

    // Its first read finds nothing to act on: the take stays.
    finishInterruptedSave (result.file);
    // Had the record been imported, finishing the save could have deleted or replaced files; the
    // listing and track-01.wav's bytes are unchanged.
    EXPECT_EQ (library.listAll(), loopFiles);
    EXPECT_EQ ((result.file / "track-01.wav").loadFileAsString(), (loop / "track-01.wav").loadFileAsString());
}

TEST (LoopZipExport, LeavesOutCommitRecordsAndSaveTemporariesInAnyLetterCase)
{
    TempFolder temp;
    const auto loop = makeLoopFolder (temp.folder, "Loop");
    writeSaveWorkingFiles (loop);
    ASSERT_TRUE ((loop / "extra" / "notes.txt").replaceWithText ("chords"));

    // The export would act on a record (as any read of the loop does); what it leaves stays.
    ASSERT_TRUE ((loop / ".whirligander-commit").deleteFile());

    const auto zipFile = temp / "out.zip";
    // The commit record was removed first, so this export only has to leave out the remaining
    // records, drafts and temporaries.
    const auto result = exportProjectZip (loop, zipFile);
    ASSERT_TRUE (result.ok) << result.error;

    // The "(3).unusable" folder and its inside.txt are left out as a whole; from extra/ only
    // notes.txt is packed.
    EXPECT_EQ (sorted (entryNames (zipFile)),
               juce::StringArray ({ "Loop/extra/notes.txt", "Loop/project.xml", "Loop/track-01.wav",
                                    "Loop/track-03.mid", "Loop/track-03.wav", "Loop/track-06.mid",
                                    "Loop/track-06.wav", "Loop/track-10.wav" }));
}

namespace
{
    /** Fifield's overlapping construction in small: entry 1 is stored, and its data are entry
        2's local header and data, so entry 2's bytes count twice.
    */
    juce::MemoryBlock overlappingZip()
    {
        const std::string data (1000, 'x');
        // The inner entry's last field, 30 + 6, is where its local header starts: right after the
        // outer local header, which is the fixed 30 bytes of a zip local header plus the six-byte
        // name "Loop/a".
        const ZipHeader inner { "Loop/b", 0, data.size(), data.size(), 0, 30 + 6 };
        // The outer entry's stored size spans the inner local header, its name and its data, so
        // the outer entry's bytes are exactly the inner entry's.
        const auto innerBytes = 30 + inner.name.size() + data.size();
        const ZipHeader outer { "Loop/a", 0, innerBytes, innerBytes, 0, 0 };

        juce::MemoryOutputStream zip;
        // The two local headers are written back to back; only the inner entry's data follows,
        // since the outer entry's data is the inner header itself.
        writeZipHeader (zip, outer, false);
        writeZipHeader (zip, inner, false);
        zip.write (data.data(), data.size());

        // The central directory starts here; its two records are written with the flag set to true
        // and point back to the local headers.
        const auto directoryStart = (int) zip.getPosition();
        writeZipHeader (zip, outer, true);
        writeZipHeader (zip, inner, true);
        // The end record declares two entries and where the directory begins.
        writeZipEnd (zip, 2, directoryStart);
        return zip.getMemoryBlock();
    }
}

TEST (LoopZipImport, ZipsThatWouldFillTheDiskAreRefusedAndLeaveNothing)
{
    TempFolder temp;
    constexpr size_t kRun = 1 << 20;

    // 200 entries that share one deflated megabyte: 200 MB declared by a few kilobytes.
    const auto shared = sharedStreamZip (200, kRun);
    // Guards the premise that the archive is tiny next to the 200 megabytes its entries declare.
    ASSERT_LT (shared.getSize(), (size_t) 64 * 1024);
    ASSERT_TRUE ((temp / "shared.zip").replaceWithData (shared.getData(), shared.getSize()));

    const auto overlapping = overlappingZip();
    ASSERT_TRUE ((temp / "overlapping.zip").replaceWithData (overlapping.getData(), overlapping.getSize()));

    // Three entries of kRun bytes each, so few.zip declares 3145728 bytes in all.
    const auto few = zerosZip (3, kRun);
    ASSERT_TRUE ((temp / "few.zip").replaceWithData (few.getData(), few.getSize()));

    const auto lib = temp / "lib";
    // Makes a callback that reports a fixed byte count whatever folder it is asked about.
    const auto bytes = [] (juce::int64 count) { return [count] (const juce::File&) { return count; }; };

    struct Case
    {
        const char* what;
        const char* zip;
        juce::int64 limit;
        std::function<juce::int64 (const juce::File&)> free, reserved;
        juce::String error;
    };

    // Worked numbers for few.zip's 3145728 declared bytes: a 2 MiB limit is exceeded outright.
    // With 2097152 free and 0 kept, an import may use 2097152; with 4194304 free and 2097152 kept,
    // it may use 4194304 - 2097152 = 2097152. Both fall below 3145728, so both fail.
    const Case cases[] = {
        { "entries sharing one stream", "shared.zip", ZipImportLimits().maxUnpackedBytes, {}, {},
          "Zip entries 2 and 3 share their compressed data (the mark of a zip bomb)" },
        { "an entry inside another", "overlapping.zip", ZipImportLimits().maxUnpackedBytes, {}, {},
          "Zip entries 1 and 2 share their compressed data (the mark of a zip bomb)" },
        { "declares more than the limit", "few.zip", 2 * kRun, {}, {},
          "Zip unpacks to more than 2097152 bytes" },
        { "declares more than the disk has free", "few.zip", ZipImportLimits().maxUnpackedBytes, bytes (2 * kRun), bytes (0),
          "Zip unpacks to more than the 2097152 bytes an import may use (of 2097152 free, 0 are kept free) in "
              + lib.getFullPathName() },
        { "would take what is kept free", "few.zip", ZipImportLimits().maxUnpackedBytes, bytes (4 * kRun), bytes (2 * kRun),
          "Zip unpacks to more than the 2097152 bytes an import may use (of 4194304 free, 2097152 are kept free) in "
              + lib.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty lib, so the count of zero below shows that this case left
        // nothing.
        lib.deleteRecursively();
        lib.createDirectory();

        ZipImportLimits limits;
        limits.maxUnpackedBytes = c.limit;
        limits.getFreeBytes = c.free;
        limits.getReservedBytes = c.reserved;

        const auto result = importProjectZip (temp / c.zip, lib, limits);
        EXPECT_FALSE (result.ok) << c.what;
        EXPECT_EQ (result.error, c.error) << c.what;
        EXPECT_EQ (lib.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << c.what;
    }

    // With room for it beyond what is kept free, the same small archive unpacks.
    lib.deleteRecursively();
    lib.createDirectory();
    ZipImportLimits roomy;
    // 5 MiB + 4096 free minus 2 MiB kept leaves 3145728 + 4096 bytes, room for the three megabyte
    // entries.
    roomy.getFreeBytes = bytes (5 * kRun + 4096);
    roomy.getReservedBytes = bytes (2 * kRun);
    const auto result = importProjectZip (temp / "few.zip", lib, roomy);
    ASSERT_TRUE (result.ok) << result.error;
    // copy-2 must be unpacked at its full size, not cut short.
    EXPECT_EQ ((result.file / "copy-2").getSize(), (juce::int64) kRun);
}

TEST (LoopZipImport, KeepsAShareOfTheVolumeFreeWithinAFloorAndACap)
{
    constexpr juce::int64 kMiB = 1 << 20, kGiB = kMiB << 10;
    // A zero-sized or 1 GiB volume keeps 256 MiB, the floor; 10 GiB keeps 512 MiB, a twentieth;
    // 1024 GiB keeps 4 GiB, the cap.
    const std::pair<juce::int64, juce::int64> cases[] = {
        { 0, 256 * kMiB }, { kGiB, 256 * kMiB }, { 10 * kGiB, 512 * kMiB }, { 1024 * kGiB, 4 * kGiB },
    };

    for (const auto& [volume, reserve] : cases)
        EXPECT_EQ (getImportFreeSpaceReserve (volume), reserve) << volume;
}

//==============================================================================
TEST (LoopZipImport, RefusesBadAndHostileArchivesLeavingNothingBehind)
{
    TempFolder temp;
    const auto lib = temp / "lib";
    const auto xml = minimalProjectXml();

    (temp / "text.zip").replaceWithText ("this is plain text with a zip name");
    (temp / "folder.zip").createDirectory();
    // An empty zip; its error below matches that of a plain text file named .zip.
    ASSERT_TRUE (writeZip (temp / "empty.zip", {}));
    // project.xml two levels down is deeper than the import looks, so this zip counts as having no
    // project.xml.
    ASSERT_TRUE (writeZip (temp / "deep.zip", { { "a/b/project.xml", xml } }));
    ASSERT_TRUE (writeZip (temp / "noproject.zip", { { "Loop/track-01.wav", "x" } }));
    ASSERT_TRUE (writeZip (temp / "dotdot.zip", { { "Loop/project.xml", xml }, { "../escaped.txt", "gotcha" } }));
    ASSERT_TRUE (writeZip (temp / "nested-dotdot.zip", { { "Loop/project.xml", xml }, { "Loop/../../escaped.txt", "gotcha" } }));
    ASSERT_TRUE (writeZip (temp / "backslash.zip", { { "Loop/project.xml", xml }, { "..\\escaped.txt", "gotcha" } }));
    ASSERT_TRUE (writeZip (temp / "absolute.zip", { { "Loop/project.xml", xml }, { "/tmp/escaped.txt", "gotcha" } }));
    ASSERT_TRUE (writeZip (temp / "drive.zip", { { "Loop/project.xml", xml }, { "C:/escaped.txt", "gotcha" } }));

    // A symbolic-link entry, as another tool would store it.
    (temp / "src").createDirectory();
    (temp / "src" / "project.xml").replaceWithText (xml);
    // The link target lies outside temp; this case is checked only by its error text, since the
    // escape checks below look for escaped.txt.
    ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (temp / "src" / "passwd", true));
    {
        juce::ZipFile::Builder builder;
        // Compression level 9 makes the builder deflate the entry rather than store it.
        builder.addFile (temp / "src" / "project.xml", 9, "Loop/project.xml");
        builder.addFile (temp / "src" / "passwd", 9, "Loop/track-01.wav");
        juce::FileOutputStream out (temp / "symlink.zip");
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    // Deflated data overwritten with junk: the entry cannot unpack to its stated size.
    ASSERT_TRUE (writeZip (temp / "damaged.zip", { { "Loop/project.xml", xml },
                                                   { "Loop/track-01.wav", juce::String::repeatedString ("abcdefgh", 20000) } }));
    {
        juce::MemoryBlock bytes;
        (temp / "damaged.zip").loadFileAsData (bytes);
        const juce::String name ("Loop/track-01.wav");
        auto* begin = static_cast<char*> (bytes.getData());
        // std::search finds the first copy of the name, which is in the local header, since local
        // headers come before the central directory; the deflated data starts just after it.
        auto* data = std::search (begin, begin + bytes.getSize(), name.toRawUTF8(), name.toRawUTF8() + name.length()) + name.length();
        // Guards against the overwrite running past the end of the file.
        ASSERT_LT (data + 60, begin + bytes.getSize());
        std::fill (data + 5, data + 60, (char) 0xff);
        (temp / "damaged.zip").replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Entry names no path may be made from: not UTF-8 (the framework's path walk never ends on
    // them), control characters, a home folder, thousands of levels.
    const auto project = minimalProjectXml().toStdString();
    const std::pair<const char*, std::string> rawNames[] = {
        { "not-utf8.zip", "p\xDF" "oject/project.xml" },
        { "overlong.zip", "Loop/\xC0\xAF" "escaped.txt" },
        { "control.zip", "Loop/\x01" "escaped.txt" },
        { "newline.zip", "Loop/a\nb.txt" },
    };

    for (const auto& [zip, name] : rawNames)
    {
        // rawStoredZip writes each name's bytes unchanged, so the import sees them exactly as
        // given.
        const auto bytes = rawStoredZip ({ { "Loop/project.xml", project }, { name, "x" } });
        ASSERT_TRUE ((temp / zip).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // 20000 steps of "a/" make a 40000-byte name, far past the 4096-byte name limit in the
    // expected error.
    const auto deepName = juce::String::repeatedString ("a/", 20000);

    ASSERT_TRUE (writeZip (temp / "home.zip", { { "Loop/project.xml", xml }, { "~/escaped.txt", "gotcha" } }));
    ASSERT_TRUE (writeZip (temp / "dots.zip", { { "Loop/project.xml", xml }, { "Loop/...................", "x" } }));
    ASSERT_TRUE (writeZip (temp / "thousands-deep.zip", { { "Loop/project.xml", xml }, { deepName + "x", "x" } }));
    // Forty levels under a name of modest length, so the depth check, not the length check,
    // refuses it.
    ASSERT_TRUE (writeZip (temp / "many-levels.zip", { { "Loop/project.xml", xml },
                                                       { juce::String::repeatedString ("a/", 40) + "x", "x" } }));

    struct Case { const char* zip; juce::String error; };
    // Name errors report the entry's number or echo its name; missing.zip and folder.zip share one
    // message, as do a text file and an empty zip.
    const Case cases[] = {
        { "not-utf8.zip", "Extraction failed: Zip entry 2 has a name that is not plain text" },
        { "overlong.zip", "Extraction failed: Zip entry 2 has a name that is not plain text" },
        { "control.zip", "Extraction failed: Zip entry 2 has a name that is not plain text" },
        { "newline.zip", "Extraction failed: Zip entry 2 has a name that is not plain text" },
        { "home.zip", "Extraction failed: Zip entry leads outside the loop folder: ~/escaped.txt" },
        { "dots.zip", "Extraction failed: Zip entry leads outside the loop folder: Loop/..................." },
        { "thousands-deep.zip", "Extraction failed: Zip entry 2 has a name longer than 4096 bytes" },
        { "many-levels.zip", "Extraction failed: Zip entry lies too deep: " + juce::String::repeatedString ("a/", 40) + "x" },
        { "missing.zip", "Zip file does not exist: " + (temp / "missing.zip").getFullPathName() },
        { "folder.zip", "Zip file does not exist: " + (temp / "folder.zip").getFullPathName() },
        { "text.zip", "Zip contains no entries" },
        { "empty.zip", "Zip contains no entries" },
        { "deep.zip", "Zip does not contain a project.xml" },
        { "noproject.zip", "Zip does not contain a project.xml" },
        { "dotdot.zip", "Extraction failed: Zip entry leads outside the loop folder: ../escaped.txt" },
        { "nested-dotdot.zip", "Extraction failed: Zip entry leads outside the loop folder: Loop/../../escaped.txt" },
        { "backslash.zip", "Extraction failed: Zip entry leads outside the loop folder: ..\\escaped.txt" },
        { "absolute.zip", "Extraction failed: Zip entry leads outside the loop folder: /tmp/escaped.txt" },
        { "drive.zip", "Extraction failed: Zip entry leads outside the loop folder: C:/escaped.txt" },
        { "symlink.zip", "Extraction failed: Zip contains a symbolic link: Loop/track-01.wav" },
        { "damaged.zip", "Extraction failed: Entry Loop/track-01.wav is damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zip);
        // lib is rebuilt for every case, so the count of zero belongs to this case alone.
        lib.deleteRecursively();
        lib.createDirectory();

        const auto result = importProjectZip (temp / c.zip, lib);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (lib.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
        // Both places the escaping names aim at are checked, inside temp and under /tmp.
        EXPECT_FALSE ((temp / "escaped.txt").exists());
        EXPECT_FALSE (juce::File ("/tmp/escaped.txt").exists());
    }
}

TEST (LoopZipImport, LimitsEntryCountAndUnpackedSize)
{
    TempFolder temp;
    const auto xml = minimalProjectXml();
    std::vector<std::pair<juce::String, juce::String>> many { { "Loop/project.xml", xml } };
    // With project.xml this makes 21 entries, one more than the limit of 20 set below.
    for (int i = 0; i < 20; ++i)
        many.push_back ({ "Loop/file" + juce::String (i), "x" });
    ASSERT_TRUE (writeZip (temp / "many.zip", many));
    ASSERT_TRUE (writeZip (temp / "big.zip", { { "Loop/project.xml", xml },
                                              { "Loop/track-01.wav", juce::String::repeatedString ("0", 1 << 20) } }));
    (temp / "lib").createDirectory();

    ZipImportLimits fewEntries;
    fewEntries.maxEntries = 20;
    auto result = importProjectZip (temp / "many.zip", temp / "lib", fewEntries);
    EXPECT_EQ (result.error, "Zip has too many entries (more than 20)");

    ZipImportLimits smallSize;
    // The megabyte of "0" characters exceeds the 524288-byte limit named in the error.
    smallSize.maxUnpackedBytes = 1 << 19;
    result = importProjectZip (temp / "big.zip", temp / "lib", smallSize);
    EXPECT_EQ (result.error, "Zip unpacks to more than 524288 bytes");
    EXPECT_EQ ((temp / "lib").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    // The defaults hold a full loop of long 96 kHz stereo tracks.
    const ZipImportLimits defaults;
    // Room for a wav and a mid in every track slot plus project.xml; the size factors include
    // 96000 for 96 kHz and 2 for stereo.
    EXPECT_GE (defaults.maxEntries, 2 * kMaxTrackSlots + 1);
    EXPECT_GE (defaults.maxUnpackedBytes, (juce::int64) kMaxTrackSlots * 600 * 96000 * 2 * 3);

    // Under the default limits the same 21-entry zip imports.
    EXPECT_TRUE (importProjectZip (temp / "many.zip", temp / "lib").ok);
}

TEST (LoopZipImport, FullDiskIsAFailureAndLeavesNoStaging)
{
    TempFolder temp;
    // The one-megabyte take cannot be written under the 256 KiB limit set below.
    ASSERT_TRUE (writeZip (temp / "big.zip", { { "Loop/project.xml", minimalProjectXml() },
                                              { "Loop/track-01.wav", juce::String::repeatedString ("0", 1 << 20) } }));
    (temp / "lib").createDirectory();

    ProjectFileResult result;
    {
        const ScopedFileSizeLimit limit (256 * 1024);
        result = importProjectZip (temp / "big.zip", temp / "lib");
    }

    EXPECT_FALSE (result.ok);
    // Only the start is fixed; the path of the file whose write failed follows it.
    EXPECT_TRUE (result.error.startsWith ("Extraction failed: Failed to write to target file: ")) << result.error;
    // The failed write leaves no staging folder and no partial loop in lib.
    EXPECT_EQ ((temp / "lib").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (LoopZipImport, UnwritableDestinationIsReported)
{
    TempFolder temp;
    ASSERT_TRUE (writeZip (temp / "a.zip", { { "project.xml", minimalProjectXml() } }));
    (temp / "file").replaceWithText ("x");

    // The destination is a plain file, so no staging folder can be made inside it.
    const auto result = importProjectZip (temp / "a.zip", temp / "file");
    EXPECT_FALSE (result.ok);
    // The error names the staging path inside the destination, starting with kImportStagingPrefix;
    // anything after that prefix is not fixed.
    EXPECT_TRUE (result.error.startsWith ("Could not create staging folder: " + (temp / "file" / kImportStagingPrefix).getFullPathName()))
        << result.error;
}

//==============================================================================
TEST (LoopZipChoosers, AreMadeForZipFiles)
{
    TempFolder temp;
    // Both choosers must be created, and neither has a result before it is shown.
    const auto exportChooser = makeExportZipChooser (temp / "Groove.zip");
    const auto importChooser = makeImportZipChooser (temp.folder);
    ASSERT_NE (exportChooser, nullptr);
    ASSERT_NE (importChooser, nullptr);
    EXPECT_TRUE (exportChooser->getResults().isEmpty());
    EXPECT_TRUE (importChooser->getResults().isEmpty());
}
