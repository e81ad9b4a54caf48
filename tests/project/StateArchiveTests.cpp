/*
 * Tests writeStateZip and readStateZip, the pair that turns project content into a zip blob and
 * unpacks it again. Writing is checked for entry order, one shared timestamp, stored rather than
 * compressed entries, an inclusive size limit, an unchanged output buffer on failure, and a moving
 * overload that frees audio as it encodes. Reading is checked for a full round trip into
 * work/project with a copy of the blob at work/state.zip, the default track count, refusal of
 * damaged or hostile archives by error text, empty input, the unpacked-size limit, and failures to
 * create the work folder or the zip copy. Three helpers support this: writeOrFail, zipBytes, which
 * hand-builds arbitrary archives, and readBack.
 */
#include <gtest/gtest.h>
#include "project/AudioSidecar.h"
#include "project/MidiSidecar.h"
#include "project/StateArchive.h"
#include "ProjectTestSupport.h"

using namespace ProjectTestSupport;

namespace
{
    // A failed write is recorded as a test failure with the writer's error, but the buffer is
    // still returned, so the calling test carries on.
    juce::MemoryBlock writeOrFail (const ProjectContent& content)
    {
        juce::MemoryBlock out;
        juce::String error;
        EXPECT_TRUE (writeStateZip (content, out, error)) << error;
        return out;
    }

    // Level 0 stores each entry uncompressed; the archive-bomb test passes 9 to compress. Every
    // entry gets the current time, unlike archives made by writeStateZip.
    juce::MemoryBlock zipBytes (const std::vector<std::pair<juce::String, juce::String>>& entries, int level = 0)
    {
        juce::ZipFile::Builder builder;

        for (const auto& [path, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true),
                              level, path, juce::Time::getCurrentTime());

        juce::MemoryBlock bytes;
        // The stream writes into bytes from its start, and the flush leaves the block sized to
        // what was written before it is returned.
        juce::MemoryOutputStream out (bytes, false);
        builder.writeToStream (out, nullptr);
        out.flush();
        return bytes;
    }

    struct ReadResult
    {
        bool ok = false;
        ProjectDescription description;
        juce::File projectFolder;
        juce::String error;
    };

    // The import limits default to those StateArchive uses, so only the bomb test has to pass its
    // own.
    ReadResult readBack (const juce::MemoryBlock& blob, const juce::File& workFolder,
                         const ZipImportLimits& limits = StateArchive::makeImportLimits())
    {
        ReadResult r;
        r.ok = readStateZip (blob.getData(), (int) blob.getSize(), workFolder, r.description,
                             r.projectFolder, r.error, limits);
        return r;
    }
}

//==============================================================================
TEST (StateArchiveWrite, EntriesInOrderStoredWithOneTime)
{
    const auto content = makeTestContent();
    const auto blob = writeOrFail (content);

    juce::MemoryInputStream stream (blob, false);
    juce::ZipFile zip (stream);

    // Entries run with project.xml first, then each track's wav followed by its mid when it has
    // one. Tracks 1 and 10 have no MIDI, so they give only a wav.
    const juce::StringArray expected { "project/project.xml",
                                       "project/track-01.wav",
                                       "project/track-03.wav", "project/track-03.mid",
                                       "project/track-06.wav", "project/track-06.mid",
                                       "project/track-10.wav" };
    ASSERT_EQ (zip.getNumEntries(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        EXPECT_EQ (entry->filename, expected[i]);
        // Every entry carries the first entry's timestamp.
        EXPECT_EQ (entry->fileTime, zip.getEntry (0)->fileTime) << entry->filename;
    }

    // A stored archive is its entries plus headers: nothing is compressed.
    juce::int64 payload = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        payload += zip.getEntry (i)->uncompressedSize;

    // A stored blob is larger than its payload by its headers and names alone. If the entries were
    // compressed, this data would shrink below the payload and fail the first bound; the 1024-byte
    // margin leaves no room for anything beyond headers.
    EXPECT_GT ((juce::int64) blob.getSize(), payload);
    EXPECT_LT ((juce::int64) blob.getSize(), payload + 1024);
}

TEST (StateArchiveWrite, OneAudioOnlyTrackGivesTwoEntries)
{
    ProjectContent content;
    // Track index 0 is named track-01, and with no MIDI it gives no mid entry, so only two entries
    // are written.
    content.trackCount = 1;
    content.sampleRate = 44100.0;
    content.tracks.push_back (makeTrack (0, 2, 300));

    const auto blob = writeOrFail (content);
    juce::MemoryInputStream stream (blob, false);
    juce::ZipFile zip (stream);

    ASSERT_EQ (zip.getNumEntries(), 2);
    EXPECT_EQ (zip.getEntry (0)->filename, "project/project.xml");
    EXPECT_EQ (zip.getEntry (1)->filename, "project/track-01.wav");
}

TEST (StateArchiveWrite, FailuresLeaveTheOutputAsItWas)
{
    auto badAudio = makeTestContent();
    // Emptying the second track's buffer leaves it with no channels. The error names it track 3,
    // its own number rather than its position in the vector.
    badAudio.tracks[1].audio.setSize (0, 0);

    auto noRate = makeTestContent();
    noRate.sampleRate = 0.0;

    auto nanRate = makeTestContent();
    nanRate.sampleRate = std::nan ("");

    struct Case { const char* name; const ProjectContent* content; juce::int64 maxBytes; juce::String error; };
    const auto content = makeTestContent();
    // The size of a successful write is measured first, so the limit cases can sit exactly at it
    // and one byte under it.
    const auto fullSize = (juce::int64) writeOrFail (content).getSize();

    // A NaN rate is refused with the same text as a zero rate. The 64-byte limit is smaller than
    // project.xml alone.
    const Case cases[] = {
        { "no sample rate", &noRate, StateArchive::kMaxStateBytes, "no sample rate; nothing to persist" },
        { "rate not a number", &nanRate, StateArchive::kMaxStateBytes, "no sample rate; nothing to persist" },
        { "track without channels", &badAudio, StateArchive::kMaxStateBytes, "could not encode audio for track 3" },
        { "one byte over the limit", &content, fullSize - 1, "state too large to save" },
        { "limit smaller than project.xml", &content, 64, "state too large to save" },
    };

    for (const auto& c : cases)
    {
        // The output starts as eight known bytes, so any change made by a failing write would
        // show.
        juce::MemoryBlock out ("previous", 8);
        juce::String error;
        EXPECT_FALSE (writeStateZip (*c.content, out, error, c.maxBytes)) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
        EXPECT_EQ (out, juce::MemoryBlock ("previous", 8)) << c.name;
    }

    juce::MemoryBlock exact;
    juce::String error;
    // The limit is inclusive: a blob of exactly maxBytes is accepted, while one byte less fails.
    EXPECT_TRUE (writeStateZip (content, exact, error, fullSize)) << "the limit itself fits: " << error;
    EXPECT_EQ ((juce::int64) exact.getSize(), fullSize);
}

//==============================================================================
TEST (StateArchiveRead, RoundTripGivesTheLoopBackInAProjectFolder)
{
    TempFolder temp;
    const auto content = makeTestContent();
    const auto work = temp / "work";
    const auto r = readBack (writeOrFail (content), work);

    ASSERT_TRUE (r.ok) << r.error;
    // The reader unpacks into a project folder inside the work folder and keeps the blob there as
    // state.zip.
    EXPECT_EQ (r.projectFolder, work / "project");
    EXPECT_TRUE ((work / "state.zip").existsAsFile());
    EXPECT_EQ (r.description.trackCount, 12);
    EXPECT_EQ (r.description.sampleRate, 48000.0);
    EXPECT_EQ (r.description.beatsPerBar, 4);
    ASSERT_EQ (r.description.tracks.size(), content.tracks.size());

    for (size_t i = 0; i < content.tracks.size(); ++i)
    {
        const auto& written = content.tracks[i];
        const auto& read = r.description.tracks[i];
        // The trace names the track index, so a failure in the loop says which track it came from.
        SCOPED_TRACE (written.index);

        EXPECT_EQ (read.index, written.index);
        EXPECT_EQ (read.lengthSamples, written.lengthSamples);
        EXPECT_EQ (read.inputSource, written.inputSource);
        EXPECT_EQ (read.gain, written.gain);
        EXPECT_EQ (read.muted, written.muted);
        EXPECT_EQ (read.midiInDeviceId, written.midiInDeviceId);
        EXPECT_EQ (read.midiInChannel, written.midiInChannel);
        EXPECT_EQ (read.midiOutDeviceId, written.midiOutDeviceId);
        EXPECT_EQ (read.midiOutChannel, written.midiOutChannel);
        EXPECT_EQ (read.beats, written.beats);
        EXPECT_EQ (read.file, audioSidecarName (written.index));
        EXPECT_EQ (read.midiFile, written.midi.getNumEvents() > 0 ? midiSidecarName (written.index) : juce::String());

        juce::AudioBuffer<float> audio;
        juce::String error;
        ASSERT_TRUE (readAudioSidecar (r.projectFolder / read.file, 1 << 20, 0, audio, error)) << error;
        ASSERT_EQ (audio.getNumSamples(), written.lengthSamples);

        // Every 97th sample is compared on each read channel. A channel beyond the written ones is
        // compared with the last written channel. The tolerance of 1/8388607 is about one 24-bit
        // step.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int s = 0; s < audio.getNumSamples(); s += 97)
                ASSERT_NEAR (audio.getSample (c, s), written.audio.getSample (juce::jmin (c, written.audio.getNumChannels() - 1), s),
                             1.0 / 8388607.0);

        if (read.midiFile.isNotEmpty())
        {
            juce::MidiMessageSequence midi;
            ASSERT_TRUE (readMidiSidecar (r.projectFolder / read.midiFile, 48000.0, midi, error)) << error;
            ASSERT_EQ (midi.getNumEvents(), written.midi.getNumEvents());

            // MIDI timestamps may move by up to 25 on the round trip, which the message calls
            // within a tick.
            for (int e = 0; e < midi.getNumEvents(); ++e)
                EXPECT_NEAR (midi.getEventPointer (e)->message.getTimeStamp(),
                             written.midi.getEventPointer (e)->message.getTimeStamp(), 25.0) << "within a tick";
        }
    }
}

TEST (StateArchiveRead, AProjectWithoutTrackCountHasOneSlot)
{
    TempFolder temp;
    // The XML gives no trackCount attribute, so the reader falls back to one slot and no tracks.
    const auto xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<whirligander-project version=\"1\" sampleRate=\"48000.0\"><tracks/></whirligander-project>\n");
    const auto r = readBack (zipBytes ({ { "project/project.xml", xml } }), temp / "work");

    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.description.trackCount, 1);
    EXPECT_TRUE (r.description.tracks.empty());
}

TEST (StateArchiveRead, DamagedAndHostileBlobsAreRefusedWithTheirTexts)
{
    const auto real = writeOrFail (makeTestContent());
    // Cutting the blob in half drops the zip's central directory at its end, so it reads as an
    // archive with no entries, just like plain text.
    const juce::MemoryBlock truncated (real.getData(), real.getSize() / 2);
    const juce::MemoryBlock garbage ("this is not a zip at all, just text", 35);
    const auto noProject = zipBytes ({ { "project/track-01.wav", "RIFF" } });
    // project.xml counts only at project/project.xml; a deeper path is treated as absent.
    const auto deepProject = zipBytes ({ { "a/b/project.xml", minimalProjectXml() } });
    // Both the escaping name and the absolute name must be refused before anything is written
    // outside the loop folder.
    const auto escaping = zipBytes ({ { "project/project.xml", minimalProjectXml() }, { "../evil.txt", "x" } });
    const auto absolute = zipBytes ({ { "project/project.xml", minimalProjectXml() }, { "/tmp/evil.txt", "x" } });
    const auto notXml = zipBytes ({ { "project/project.xml", "<<<not xml" } });
    // A declared trackCount of 129 is refused with a too-many-tracks error.
    const auto tooManyTracks = zipBytes ({ { "project/project.xml",
        "<whirligander-project version=\"1\" sampleRate=\"48000.0\" trackCount=\"129\"><tracks/></whirligander-project>" } });

    struct Case { const char* name; const juce::MemoryBlock* blob; juce::String errorStart; };
    const Case cases[] = {
        { "garbage", &garbage, "Zip contains no entries" },
        { "truncated", &truncated, "Zip contains no entries" },
        { "no project.xml", &noProject, "Zip does not contain a project.xml" },
        { "project.xml too deep", &deepProject, "Zip does not contain a project.xml" },
        { "entry leading out", &escaping, "Extraction failed: Zip entry leads outside the loop folder: ../evil.txt" },
        { "absolute entry", &absolute, "Extraction failed: Zip entry leads outside the loop folder: /tmp/evil.txt" },
        { "project.xml not XML", &notXml, "not a Whirligander project XML" },
        { "too many tracks", &tooManyTracks, "too many tracks" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto work = temp / "work";
        ProjectDescription description;
        description.trackCount = 77;
        juce::File projectFolder;
        juce::String error;

        EXPECT_FALSE (readStateZip (c.blob->getData(), (int) c.blob->getSize(), work, description,
                                    projectFolder, error)) << c.name;
        // Only the start of each error is fixed, so texts carrying details after it still match.
        EXPECT_TRUE (error.startsWith (c.errorStart)) << c.name << ": " << error;
        EXPECT_EQ (projectFolder, juce::File()) << c.name;
        // An escaping entry would have landed beside the temp folder, so its absence there is
        // checked.
        EXPECT_FALSE ((temp.folder.getParentDirectory() / "evil.txt").exists()) << c.name;

        // Nothing is extracted when the import refuses; only the caller's work folder with the
        // copied blob remains, for the caller to delete.
        const auto left = temp.listAll();
        // Blobs refused before extraction leave only the work folder and its state.zip. Blobs
        // refused after extraction, such as bad XML or too many tracks, leave project/project.xml
        // as well.
        EXPECT_TRUE (left == juce::StringArray ({ "work", "work/state.zip" })
                     || left.contains ("work/project/project.xml")) << c.name << ": " << left.joinIntoString (", ");
    }
}

TEST (StateArchiveRead, NoBytesCreateNothing)
{
    TempFolder temp;
    const auto work = temp / "work";
    ProjectDescription description;
    juce::File projectFolder;
    juce::String error;
    const char byte = 'P';

    // A zero size with a valid pointer and a null pointer with a nonzero size are both refused
    // with one text. Neither creates the work folder, so the check comes before any disk work.
    EXPECT_FALSE (readStateZip (&byte, 0, work, description, projectFolder, error));
    EXPECT_EQ (error, "empty state blob");
    EXPECT_FALSE (readStateZip (nullptr, 10, work, description, projectFolder, error));
    EXPECT_EQ (error, "empty state blob");
    EXPECT_FALSE (work.exists());
}

TEST (StateArchiveRead, AnArchiveUnpackingPastItsLimitIsRefused)
{
    TempFolder temp;
    const auto zeros = juce::String::repeatedString ("0", 200000);
    // 200000 zeros compress at level 9 to well under 10000 bytes, so the archive is small while
    // its unpacked size is large.
    const auto bomb = zipBytes ({ { "project/project.xml", minimalProjectXml() }, { "project/track-01.wav", zeros } }, 9);
    ASSERT_LT (bomb.getSize(), 10000u);

    ZipImportLimits limits;
    // The limit is four times the archive's own size, which the unpacked zeros far exceed.
    // Extraction must stop before the project folder is created.
    limits.maxUnpackedBytes = (juce::int64) bomb.getSize() * 4;
    const auto r = readBack (bomb, temp / "work", limits);

    EXPECT_FALSE (r.ok);
    EXPECT_TRUE (r.error.startsWith ("Zip unpacks to more than")) << r.error;
    EXPECT_FALSE ((temp / "work/project").exists());

    // The default limit equals the write limit, since a stored archive unpacks to at most its own
    // size.
    EXPECT_EQ (StateArchive::makeImportLimits().maxUnpackedBytes, StateArchive::kMaxStateBytes)
        << "a stored archive never unpacks to more than its own size";
}

TEST (StateArchiveRead, AWorkFolderThatCannotBeMadeIsReported)
{
    TempFolder temp;
    // A plain file stands where the work folder's parent should be, so the work folder cannot be
    // created.
    const auto blocker = temp / "file";
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    const auto work = blocker / "work";
    const auto r = readBack (writeOrFail (makeTestContent()), work);

    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "could not create work folder " + work.getFullPathName());
}

TEST (StateArchiveRead, AStateZipThatCannotBeWrittenIsReported)
{
    TempFolder temp;
    const auto work = temp / "work";
    // A folder named state.zip, with a file inside it, blocks writing the blob's copy.
    ASSERT_TRUE ((work / "state.zip/occupied").create().wasOk());
    const auto r = readBack (writeOrFail (makeTestContent()), work);

    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "could not write temp zip " + (work / "state.zip").getFullPathName());
}

TEST (StateArchiveWrite, ContentGivenUpGivesTheSameArchiveAndLosesItsAudio)
{
    auto content = makeTestContent();
    const auto kept = writeOrFail (content);

    juce::MemoryBlock given;
    juce::String error;
    // Passing the content by move uses the overload that frees each track's audio once it is
    // encoded. The loop below reads the moved-from content on purpose to check this.
    ASSERT_TRUE (writeStateZip (std::move (content), given, error)) << error;
    EXPECT_EQ (given.getSize(), kept.getSize());

    for (const auto& track : content.tracks)
        EXPECT_EQ (track.audio.getNumSamples(), 0) << "freed once encoded";

    juce::MemoryInputStream a (kept, false), b (given, false);
    juce::ZipFile keptZip (a), givenZip (b);
    ASSERT_EQ (keptZip.getNumEntries(), givenZip.getNumEntries());

    // Every entry after project.xml must match byte for byte between the kept and the moved write.
    for (int i = 1; i < keptZip.getNumEntries(); ++i)
    {
        std::unique_ptr<juce::InputStream> x (keptZip.createStreamForEntry (i)), y (givenZip.createStreamForEntry (i));
        juce::MemoryBlock xb, yb;
        x->readIntoMemoryBlock (xb);
        y->readIntoMemoryBlock (yb);
        EXPECT_EQ (xb, yb) << keptZip.getEntry (i)->filename;
    }
}
