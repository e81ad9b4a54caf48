#include "project/LoopZip.h"
#include "project/LoopFolder.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "project/ZipEntrySpans.h"
#include "services/FolderCreation.h"
#include "services/RegularFile.h"
#include "services/Utf8Check.h"

#include <cstring>

namespace
{
    /** Longest entry name, in bytes, and most folder levels an entry may have. The framework
        walks a path one level at a time (recursively, re-reading the whole path each step), so
        an entry name of tens of thousands of levels would exhaust the stack; loop folders are
        shallow.
    */
    constexpr int kMaxEntryNameBytes = 4096;
    constexpr int kMaxEntryLevels = 32;

    /** True when the name holds no control characters (C0, DEL or C1). */
    bool hasNoControlCharacters (const juce::String& name)
    {
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || (*p >= 0x7f && *p < 0xa0))
                return false;

        return true;
    }

    /** Why an entry name cannot be unpacked, or an empty string when it can: it must be clean
        text, relative, without ".." steps, a drive or a leading "~" (which the framework
        resolves against home folders), and of moderate length and depth.
    */
    juce::String checkEntryName (const juce::String& entryName, int index)
    {
        const auto* raw = entryName.toRawUTF8();
        const auto numBytes = std::strlen (raw);

        if (numBytes > (size_t) kMaxEntryNameBytes)
            return "Zip entry " + juce::String (index + 1) + " has a name longer than "
                   + juce::String (kMaxEntryNameBytes) + " bytes";

        // Paths are made from entry names only after this: the framework's path functions
        // assume well-formed text.
        if (! isWellFormedUtf8 (raw, numBytes) || ! hasNoControlCharacters (entryName))
            return "Zip entry " + juce::String (index + 1) + " has a name that is not plain text";

        const auto path = entryName.replaceCharacter ('\\', '/');

        if (path.isEmpty() || path.startsWithChar ('/') || path.startsWithChar ('~') || path.containsChar (':'))
            return "Zip entry leads outside the loop folder: " + entryName;

        auto parts = juce::StringArray::fromTokens (path, "/", {});

        // A folder entry ("Loop/", as zip tools write one for every folder) ends in a slash:
        // its empty last part names nothing.
        if (path.endsWithChar ('/'))
            parts.remove (parts.size() - 1);

        if (parts.size() > kMaxEntryLevels)
            return "Zip entry lies too deep: " + entryName;

        // ".." leads out; names made only of dots are read as path steps by some of the
        // framework's path functions and not by others, so such a file could not be removed.
        // (An empty part, "a//b", counts among them.)
        for (const auto& part : parts)
            if (part.containsOnly ("."))
                return "Zip entry leads outside the loop folder: " + entryName;

        return {};
    }

    /** Why the archive's entries cannot be where it says, or an empty string: each entry's
        data must lie in the archive once. Entries that share one compressed stream, or whose
        data overlap, let a few kilobytes declare gigabytes. spans are read from the stream
        the framework reads the zip through.
    */
    juce::String checkEntriesApart (const juce::ZipFile& zip, const std::vector<ZipEntrySpans::Span>& spans)
    {
        // Found as the framework finds them, so the same entries; an archive that reads
        // otherwise the second time (changed meanwhile) is not trusted.
        if ((int) spans.size() != zip.getNumEntries())
            return "Zip changed while it was read";

        const auto [first, second] = ZipEntrySpans::findOverlap (spans);

        if (first > 0)
            return "Zip entries " + juce::String (first) + " and " + juce::String (second)
                 + " share their compressed data (the mark of a zip bomb)";

        return {};
    }

    /** Why the archive is refused before anything is written, or an empty string; declared
        is set to the bytes its entries declare. Refusals of single entries read "Extraction
        failed: " followed by the reason.
    */
    juce::String checkEntries (const juce::ZipFile& zip, const std::vector<ZipEntrySpans::Span>& spans,
                               const ZipImportLimits& limits, juce::int64& declared)
    {
        if (zip.getNumEntries() > limits.maxEntries)
            return "Zip has too many entries (more than " + juce::String (limits.maxEntries) + ")";

        juce::int64 total = 0;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);

            // The name is checked first: nothing else, not even a message, uses it before.
            if (const auto refusal = checkEntryName (entry->filename, i); refusal.isNotEmpty())
                return "Extraction failed: " + refusal;

            if (entry->isSymbolicLink)
                return "Extraction failed: Zip contains a symbolic link: " + entry->filename;

            total += entry->uncompressedSize;
        }

        if (const auto refusal = checkEntriesApart (zip, spans); refusal.isNotEmpty())
            return refusal;

        if (total > limits.maxUnpackedBytes)
            return "Zip unpacks to more than " + juce::String (limits.maxUnpackedBytes) + " bytes";

        declared = total;
        return {};
    }

    /** Writes one entry below the staging folder, counting what it unpacks against the limit.
        Returns the failure text, or an empty string.
    */
    juce::String extractEntry (juce::ZipFile& zip, int index, const juce::File& staging,
                               juce::int64& bytesLeft)
    {
        const auto* entry = zip.getEntry (index);
        const auto entryPath = entry->filename.replaceCharacter ('\\', '/');
        const auto target = staging.getChildFile (entryPath);

        if (! target.isAChildOf (staging))
            return "Entry " + entryPath + " is outside the target directory";

        if (entryPath.endsWithChar ('/'))
            return createFolder (target).failed() ? "Failed to create target folder: " + target.getFullPathName()
                                                     : juce::String();

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return "Failed to open the zip file for reading";

        if (target.isDirectory() || (target.existsAsFile() && ! target.deleteFile()))
            return "Failed to write to target file: " + target.getFullPathName();

        if (createFolder (target.getParentDirectory()).failed())
            return "Failed to create target folder: " + target.getParentDirectory().getFullPathName();

        auto file = std::make_unique<juce::FileOutputStream> (target);

        if (file->failedToOpen())
            return "Failed to write to target file: " + target.getFullPathName();

        CheckedFileOutputStream out (std::move (file));
        juce::HeapBlock<char> buffer (65536);
        juce::int64 written = 0;

        for (;;)
        {
            const auto numRead = in->read (buffer, 65536);

            if (numRead <= 0)
                break;

            bytesLeft -= numRead;
            written += numRead;

            if (bytesLeft < 0 || written > entry->uncompressedSize)
                return "Entry " + entryPath + " unpacks to more than the archive says";

            if (! out.write (buffer, (size_t) numRead))
                return "Failed to write to target file: " + target.getFullPathName();
        }

        if (! out.allWritesSucceeded())
            return "Failed to write to target file: " + target.getFullPathName();

        if (written != entry->uncompressedSize)
            return "Entry " + entryPath + " is damaged";

        target.setLastModificationTime (entry->fileTime);
        return {};
    }

    /** True when a part of the relative path (with "/" separators) is a file a save keeps
        for itself: a loop's commit record and the like (isLoopSaveWorkingFileName), or
        anything inside a folder of such a name. A shared loop never carries them: a record
        from elsewhere would be acted on as this loop's own at its first read.
    */
    bool isSaveWorkingPath (const juce::String& relativePath)
    {
        for (const auto& part : juce::StringArray::fromTokens (relativePath, "/", {}))
            if (isLoopSaveWorkingFileName (part))
                return true;

        return false;
    }

    juce::File findLoopFolder (const juce::File& staging)
    {
        if (staging.getChildFile ("project.xml").existsAsFile())
            return staging;

        for (const auto& child : staging.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                         juce::File::FollowSymlinks::no))
            if (child.isDirectory() && child.getChildFile ("project.xml").existsAsFile())
                return child;

        return {};
    }
}

//==============================================================================
ProjectFileResult exportProjectZip (const juce::File& projectFolder, const juce::File& zipFile)
{
    ProjectFileResult result;

    if (! projectFolder.isDirectory())
    {
        result.error = "Project folder does not exist: " + projectFolder.getFullPathName();
        return result;
    }

    // What is shared is the whole earlier loop or the whole new one, never a save stopped half way.
    finishInterruptedSave (projectFolder);

    if (! projectFolder.getChildFile ("project.xml").existsAsFile())
    {
        result.error = "Folder is not a project (no project.xml): " + projectFolder.getFullPathName();
        return result;
    }

    // Links are never followed: a shared loop must not carry files from elsewhere on disk.
    juce::ZipFile::Builder builder;

    for (const auto& file : projectFolder.findChildFiles (juce::File::findFiles, true, "*",
                                                          juce::File::FollowSymlinks::no))
    {
        bool linked = false;

        for (auto f = file; f != projectFolder && ! linked; f = f.getParentDirectory())
            linked = f.isSymbolicLink();

        const auto relative = file.getRelativePathFrom (projectFolder).replaceCharacter ('\\', '/');

        // Nor does it carry what a save keeps beside the loop's files.
        if (linked || isSaveWorkingPath (relative))
            continue;

        builder.addFile (file, 9, projectFolder.getFileName() + "/" + relative);
    }

    juce::TemporaryFile temporary (zipFile, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    {
        auto file = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);

        if (file->failedToOpen())
        {
            result.error = "Could not open output: " + zipFile.getFullPathName();
            return result;
        }

        CheckedFileOutputStream out (std::move (file));
        written = builder.writeToStream (out, nullptr) && out.allWritesSucceeded();
    }

    if (! written || zipFile.isDirectory() || ! temporary.overwriteTargetFileWithTemporary())
    {
        result.error = "Failed to write zip: " + zipFile.getFullPathName();
        return result;
    }

    result.ok = true;
    result.file = zipFile;
    return result;
}

//==============================================================================
juce::int64 getImportFreeSpaceReserve (juce::int64 volumeBytes)
{
    constexpr juce::int64 kFloor = (juce::int64) 256 << 20, kCap = (juce::int64) 4 << 30;
    return juce::jlimit (kFloor, kCap, juce::jmax ((juce::int64) 0, volumeBytes) / 20);
}

ProjectFileResult importProjectZip (const juce::File& zipFile, const juce::File& destinationFolder,
                                    const ZipImportLimits& limits, const juce::String& rootLoopName)
{
    ProjectFileResult result;

    // A FIFO or a device is no zip: reading one would block or never end. The entries are
    // read through the one stream opened and checked here, never by opening the path again.
    auto zipStream = openRegularFile (zipFile);

    if (zipStream == nullptr)
    {
        result.error = "Zip file does not exist: " + zipFile.getFullPathName();
        return result;
    }

    // Where the entries lie is read from that stream first, as the framework then reads it.
    const auto spans = ZipEntrySpans::read (*zipStream);
    zipStream->setPosition (0);
    juce::ZipFile zip (zipStream.release(), true);

    if (zip.getNumEntries() == 0)
    {
        result.error = "Zip contains no entries";
        return result;
    }

    juce::int64 declared = 0;

    if (const auto refusal = checkEntries (zip, spans, limits, declared); refusal.isNotEmpty())
    {
        result.error = refusal;
        return result;
    }

    const auto staging = destinationFolder.getChildFile (kImportStagingPrefix + juce::Uuid().toDashedString());

    if (destinationFolder.getFullPathName().isEmpty() || createFolder (staging).failed())
    {
        result.error = "Could not create staging folder: " + staging.getFullPathName();
        return result;
    }

    // The disk is never filled: what the entries declare must fit in the free space less a
    // reserve, and the unpacking stops there whatever they declared.
    const auto freeBytes = limits.getFreeBytes != nullptr ? limits.getFreeBytes (staging) : staging.getBytesFreeOnVolume();
    const auto reserved = limits.getReservedBytes != nullptr ? limits.getReservedBytes (staging)
                                                             : getImportFreeSpaceReserve (staging.getVolumeTotalSize());
    const auto usable = juce::jmax ((juce::int64) 0, freeBytes - reserved);

    if (declared > usable)
    {
        staging.deleteRecursively();
        result.error = "Zip unpacks to more than the " + juce::String (usable) + " bytes an import may use (of "
                     + juce::String (freeBytes) + " free, " + juce::String (reserved) + " are kept free) in "
                     + destinationFolder.getFullPathName();
        return result;
    }

    juce::int64 bytesLeft = juce::jmin (limits.maxUnpackedBytes, usable);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (isSaveWorkingPath (zip.getEntry (i)->filename.replaceCharacter ('\\', '/')))
            continue;

        if (const auto failure = extractEntry (zip, i, staging, bytesLeft); failure.isNotEmpty())
        {
            staging.deleteRecursively();
            result.error = "Extraction failed: " + failure;
            return result;
        }
    }

    const auto loopFolder = findLoopFolder (staging);

    if (loopFolder == juce::File())
    {
        staging.deleteRecursively();
        result.error = "Zip does not contain a project.xml";
        return result;
    }

    auto name = loopFolder != staging ? loopFolder.getFileName()
                                      : rootLoopName.isNotEmpty() ? rootLoopName : zipFile.getFileNameWithoutExtension();

    if (name.isEmpty())
        name = "imported_project";

    auto target = destinationFolder.getChildFile (name);

    for (int k = 2; target.exists(); ++k)
        target = destinationFolder.getChildFile (name + "_" + juce::String (k));

    const bool moved = loopFolder.moveFileTo (target);

    if (staging.exists())
        staging.deleteRecursively();

    if (! moved)
    {
        result.error = "Could not move imported project into place: " + target.getFullPathName();
        return result;
    }

    result.ok = true;
    result.file = target;
    return result;
}

ProjectFileResult importLoopIntoLibrary (const juce::File& zipFile, const juce::String& chosenFileName,
                                         const juce::File& library, const ZipImportLimits& limits)
{
    // The name without its extension, as for a zip file of that name; a name from elsewhere
    // (a URL) is made a legal file name first.
    const auto chosen = juce::File::createLegalFileName (chosenFileName);
    const auto rootLoopName = chosen.isEmpty() ? juce::String() : library.getChildFile (chosen).getFileNameWithoutExtension();

    auto result = importProjectZip (zipFile, library, limits, rootLoopName);

    if (! result.ok)
        return result;

    // A loop whose project.xml cannot be read would stay in the library and never open.
    const auto loop = readProjectFile (result.file.getChildFile ("project.xml"), 2);

    if (! loop.ok)
    {
        result.file.deleteRecursively();
        result = {};
        result.error = "Zip holds a project.xml that is not a readable loop (" + loop.error + ")";
    }

    return result;
}
