#pragma once

#include "project/ProjectRecords.h"

#include <functional>

//==============================================================================
/** Limits on what an imported zip may unpack to. The defaults hold 128 ten-minute stereo
    tracks at 96 kHz in 24 bits with their MIDI files, with room to spare.
*/
struct ZipImportLimits
{
    int maxEntries = 4096;
    juce::int64 maxUnpackedBytes = (juce::int64) kMaxTrackSlots
                                   * ((juce::int64) 600 * 96000 * 2 * 3 + 64 * 1024 * 1024);

    /** The bytes free where the zip is unpacked; empty asks the system. Whatever the other
        limits allow, an import never unpacks more than this less the bytes it keeps free.
    */
    std::function<juce::int64 (const juce::File& folder)> getFreeBytes;

    /** The bytes an import leaves free where the zip is unpacked; empty gives
        getImportFreeSpaceReserve of the size of that volume.
    */
    std::function<juce::int64 (const juce::File& folder)> getReservedBytes;
};

/** The free space an import leaves on a volume of volumeBytes (0 when unknown): 5 % of it, at
    least 256 MiB and at most 4 GiB. The system, the log and the settings file need room to go
    on working, and the imported loop must still be saveable, which writes as much again beside
    it; the floor covers that on small volumes, the share follows the point where systems
    start to warn of a nearly full disk, and the cap keeps large volumes from holding back
    more than the largest loops need.
*/
juce::int64 getImportFreeSpaceReserve (juce::int64 volumeBytes);

/** Packs every file of a loop folder (subfolders included; symbolic links, commit records
    and the temporary files of saves skipped: isLoopSaveWorkingFileName) into a zip under a top folder of the loop's name, each
    entry deflated at level 9. The archive is written beside zipFile and replaces it only once
    complete. On success file = zipFile.
    Message thread (any single thread works).
*/
ProjectFileResult exportProjectZip (const juce::File& projectFolder, const juce::File& zipFile);

/** Unpacks a loop zip into a staging folder inside destinationFolder, finds the loop in it
    (project.xml at the root or in a top-level folder) and moves it into destinationFolder
    under a free name ("name", "name_2", ...). A loop folder in the zip gives its own name; a
    loop at the zip's root is named rootLoopName, or when that is empty after the zip's file
    name without its extension. On success file = the new loop folder.

    Archives with symbolic links, entry names that are not well-formed UTF-8 or hold control
    characters, entries leading outside the staging folder (a leading "~" included) or lying
    more than 32 levels deep, entries that share or overlap their data in the archive (the
    mark of a zip bomb), more entries than the limits allow, or whose entries declare more
    bytes than the limits allow or than the destination has free beyond its reserve, are
    refused before anything is written; refusals of an entry read "Extraction failed: " and
    why. Folder entries
    ("Loop/", as zip tools write them) create their folder. Entries a save keeps for itself
    (isLoopSaveWorkingFileName: commit records, save temporaries), and whatever lies in a
    folder of such a name, are not unpacked. While unpacking, an entry that
    gives more than it declared, or an archive that gives more than those limits, is stopped
    there. Every entry is checked as it is written, so a full disk is reported as a failure.
    The staging folder is removed on every path. Any single thread.
*/
ProjectFileResult importProjectZip (const juce::File& zipFile, const juce::File& destinationFolder,
                                    const ZipImportLimits& limits = {}, const juce::String& rootLoopName = {});

/** importProjectZip into the loop library, for a zip the user chose: a loop at the zip's root
    is named after chosenFileName (the chosen file's name, which the copy being imported need
    not have) without its extension, and the import counts as done only once the new loop's
    project.xml reads back as a loop. When it does not, the new folder is removed again and
    error = "Zip holds a project.xml that is not a readable loop (" + the reader's reason + ")".
    Any single thread.
*/
ProjectFileResult importLoopIntoLibrary (const juce::File& zipFile, const juce::String& chosenFileName,
                                         const juce::File& library, const ZipImportLimits& limits = {});

/** The prefix of the staging folders importProjectZip makes inside its destination. */
inline constexpr const char* kImportStagingPrefix = "__whirly_import_staging_";
