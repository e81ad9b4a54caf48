/*
 * Packs a loop's project into an in-memory zip of uncompressed entries and unpacks such a blob
 * into a project on disk. writeArchive encodes project.xml, then each track's WAV and, when it has
 * MIDI events, a MIDI file into StoredEntries, which keeps the archive's exact length so that
 * maxBytes is checked after every entry. The two writeStateZip forms differ only in whether each
 * track's audio is freed once encoded. readStateZip writes the blob through a checked stream into
 * a hidden temporary file, renames it to state.zip, imports it under the given limits, then reads
 * project.xml with one track as the default.
 */
#include "project/StateArchive.h"
#include "project/AudioSidecar.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "services/FolderCreation.h"

#include <memory>
#include <vector>

namespace
{
    /** Bytes a stored entry of this name and payload takes in the archive: its local header,
        its data, and its central directory record.
    */
    juce::int64 storedEntryBytes (const juce::String& path, size_t payloadBytes)
    {
        // Each name is stored twice, in the local header (30 fixed bytes) and in the central
        // directory record (46 fixed bytes); for example, a 10-byte name with a 1000-byte payload
        // takes 30 + 10 + 1000 + 46 + 10 = 1096 bytes.
        const auto nameBytes = (juce::int64) path.getNumBytesAsUTF8();
        return 30 + nameBytes + (juce::int64) payloadBytes + 46 + nameBytes;
    }

    // The fixed end-of-central-directory record, counted once per archive by getArchiveBytes.
    constexpr juce::int64 kEndOfArchiveBytes = 22;

    //==============================================================================
    /** The entries of an archive being assembled. Each encoded block is kept here until the
        archive has been written, since the builder only reads it then.
    */
    class StoredEntries
    {
    public:
        explicit StoredEntries (juce::Time entryTime) : time (entryTime) {}

        /** Adds a block as a stored entry at the archive's time. */
        void addMemoryZipEntry (std::unique_ptr<juce::MemoryBlock> block, const juce::String& path)
        {
            // The length is counted before the entry is added, so tooLarge sees the archive as it
            // will be written.
            archiveBytes += storedEntryBytes (path, block->getSize());
            // The stream reads the block's memory without copying it; moving the unique_ptr into
            // blocks afterwards leaves that memory where it is.
            auto stream = std::make_unique<juce::MemoryInputStream> (block->getData(), block->getSize(), false);
            // Compression level 0 stores the data as is, which is what storedEntryBytes assumes;
            // the builder takes the released stream.
            builder.addEntry (stream.release(), 0, path, time);
            blocks.push_back (std::move (block));
        }

        /** The exact length of the archive with the entries added so far. */
        juce::int64 getArchiveBytes() const noexcept { return archiveBytes + kEndOfArchiveBytes; }

        /** Writes the archive into a block of exactly the right size; false when the writer
            failed or wrote something of another length.
        */
        bool writeTo (juce::MemoryBlock& archive)
        {
            const auto expected = getArchiveBytes();
            juce::MemoryBlock assembled;
            // Sized ahead so the writer need not grow it; the stream writes from the start, not
            // after these bytes.
            assembled.setSize ((size_t) expected + 1);

            {
                // Scoped so the stream is gone, and the block trimmed to what it wrote, before the
                // size is compared.
                juce::MemoryOutputStream stream (assembled, false);

                if (! builder.writeToStream (stream, nullptr))
                    return false;
            }

            // Any difference between the counted and written length refuses the archive rather
            // than returning something unexpected.
            if ((juce::int64) assembled.getSize() != expected)
                return false;

            archive.swapWith (assembled);
            return true;
        }

    private:
        const juce::Time time;
        juce::ZipFile::Builder builder;
        std::vector<std::unique_ptr<juce::MemoryBlock>> blocks;
        juce::int64 archiveBytes = 0;
    };

    juce::String entryPath (const juce::String& fileName)
    {
        return juce::String (StateArchive::kFolderName) + "/" + fileName;
    }
}

//==============================================================================
ZipImportLimits StateArchive::makeImportLimits()
{
    ZipImportLimits limits;
    // Four entries for each track slot plus one.
    limits.maxEntries = 4 * kMaxTrackSlots + 1;
    limits.maxUnpackedBytes = kMaxStateBytes;
    return limits;
}

//==============================================================================
namespace
{
    /** The writer behind both forms of writeStateZip. With releasable (the same content, the
        caller's to give up), each track's audio is freed as soon as it has been encoded.
    */
    bool writeArchive (const ProjectContent& content, ProjectContent* releasable, juce::MemoryBlock& out,
                       juce::String& error, juce::int64 maxBytes)
    {
        // Written negated so a NaN rate is refused along with zero and negative ones.
        if (! (content.sampleRate > 0.0))
        {
            error = "no sample rate; nothing to persist";
            return false;
        }

        StoredEntries entries (juce::Time::getCurrentTime());

        auto tooLarge = [&entries, maxBytes, &error]
        {
            if (entries.getArchiveBytes() <= maxBytes)
                return false;

            error = "state too large to save";
            return true;
        };

        auto xml = std::make_unique<juce::MemoryBlock>();
        encodeProjectXml (content, *xml);
        entries.addMemoryZipEntry (std::move (xml), entryPath ("project.xml"));

        if (tooLarge())
            return false;

        for (size_t i = 0; i < content.tracks.size(); ++i)
        {
            const auto& track = content.tracks[i];
            // Indexes are zero-based; messages number tracks from 1.
            const auto number = juce::String (track.index + 1);

            auto wav = std::make_unique<juce::MemoryBlock>();

            if (! encodeWav (*wav, track.audio, content.sampleRate))
            {
                error = "could not encode audio for track " + number;
                return false;
            }

            entries.addMemoryZipEntry (std::move (wav), entryPath (audioSidecarName (track.index)));

            // content and releasable are the same object here, so track.audio is now empty; only
            // track.midi and track.beats are read after this.
            if (releasable != nullptr)
                releasable->tracks[i].audio = juce::AudioBuffer<float>();

            if (tooLarge())
                return false;

            if (track.midi.getNumEvents() > 0)
            {
                // Tracks with fewer than one beat get a MIDI file with tempo and meter given as
                // zero.
                const auto tagged = track.beats >= 1;
                auto midi = std::make_unique<juce::MemoryBlock>();

                if (! encodeMidiFile (*midi, track.midi, content.sampleRate,
                                      tagged ? content.bpm : 0.0, tagged ? content.beatsPerBar : 0))
                {
                    error = "could not encode MIDI for track " + number;
                    return false;
                }

                entries.addMemoryZipEntry (std::move (midi), entryPath (midiSidecarName (track.index)));

                if (tooLarge())
                    return false;
            }
        }

        if (! entries.writeTo (out))
        {
            error = "could not assemble state zip";
            return false;
        }

        return true;
    }
}

bool writeStateZip (const ProjectContent& content, juce::MemoryBlock& out, juce::String& error,
                    juce::int64 maxBytes)
{
    return writeArchive (content, nullptr, out, error, maxBytes);
}

bool writeStateZip (ProjectContent&& content, juce::MemoryBlock& out, juce::String& error,
                    juce::int64 maxBytes)
{
    // The rvalue binds both as the content to read and as the content whose audio may be released.
    return writeArchive (content, &content, out, error, maxBytes);
}

//==============================================================================
bool readStateZip (const void* data, int size, const juce::File& workFolder,
                   ProjectDescription& description, juce::File& projectFolder, juce::String& error,
                   const ZipImportLimits& limits)
{
    if (data == nullptr || size <= 0)
    {
        error = "empty state blob";
        return false;
    }

    // An empty path is refused before createFolder could act on it.
    if (workFolder.getFullPathName().isEmpty() || createFolder (workFolder).failed())
    {
        error = "could not create work folder " + workFolder.getFullPathName();
        return false;
    }

    const auto zipFile = workFolder.getChildFile ("state.zip");

    {
        // The blob goes into a hidden sibling first and is renamed over state.zip only when every
        // byte was written; on failure the temporary file is removed with this object.
        juce::TemporaryFile temporary (zipFile, juce::TemporaryFile::useHiddenFile);
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        auto written = false;

        if (! stream->failedToOpen())
        {
            CheckedFileOutputStream checked (std::move (stream));
            written = checked.write (data, (size_t) size) && checked.allWritesSucceeded();
        }

        if (! written || ! temporary.overwriteTargetFileWithTemporary())
        {
            error = "could not write temp zip " + zipFile.getFullPathName();
            return false;
        }
    }

    const auto imported = importProjectZip (zipFile, workFolder, limits);

    if (! imported.ok)
    {
        error = imported.error;
        return false;
    }

    // One track is the default for plug-in state when the root gives no trackCount.
    description = readProjectFile (imported.file.getChildFile ("project.xml"), 1);

    if (! description.ok)
    {
        error = description.error;
        return false;
    }

    // projectFolder is set only on success; every failure leaves it untouched.
    projectFolder = imported.file;
    return true;
}
