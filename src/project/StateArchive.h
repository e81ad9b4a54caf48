#pragma once

#include "project/LoopZip.h"
#include "project/ProjectRecords.h"

//==============================================================================
/** The plug-in state as the host keeps it: one in-memory zip laid out like a loop folder.

    Entries, all stored without compression and carrying one modification time:
    "project/project.xml", then for each track in order "project/track-NN.wav" and, when the
    track holds MIDI, "project/track-NN.mid". Plain stateless functions on the caller's thread
    (the host's thread that asks for or delivers the state).
*/
namespace StateArchive
{
    /** Name of the folder inside the archive that holds the loop. */
    inline constexpr const char* kFolderName = "project";

    /** Largest archive handed to a host. Hosts take the state size as a signed 32-bit count
        and the zip's size and offset fields are 32 bits wide, so anything longer would be
        handed over broken.
    */
    inline constexpr juce::int64 kMaxStateBytes = 0x7fffffff;

    /** What a state archive may unpack to. Its entries are stored, so an honest archive never
        unpacks to more than its own size; a deflated one that would is refused.
    */
    ZipImportLimits makeImportLimits();
}

/** Packs a loop into a state archive in out. False with a text in error: "no sample rate;
    nothing to persist", "could not encode audio for track " + n, "could not encode MIDI for
    track " + n, "state too large to save" (the archive would pass maxBytes) or "could not
    assemble state zip". out is only touched by the last step (emptied, then filled); every
    earlier failure leaves it as it was. The encoded tracks are held in memory until the
    archive is written, so the loop is held about twice while saving.
*/
bool writeStateZip (const ProjectContent& content, juce::MemoryBlock& out, juce::String& error,
                    juce::int64 maxBytes = StateArchive::kMaxStateBytes);

/** The same, for a caller that gives the content up: each track's audio is freed as soon as it
    is encoded, so the loop is not held a third time while the archive is assembled. The
    content is spent afterwards: do not read its audio again.
*/
bool writeStateZip (ProjectContent&& content, juce::MemoryBlock& out, juce::String& error,
                    juce::int64 maxBytes = StateArchive::kMaxStateBytes);

/** Unpacks a state archive: writes the bytes to workFolder/"state.zip", extracts the loop
    into workFolder and reads its project.xml (1 track slot when it names none). On success
    description is that loop and projectFolder the extracted loop folder holding the sidecars.

    False with a text in error: "empty state blob" (nothing created), "could not create work
    folder " + path, "could not write temp zip " + path, or the texts of the zip import and
    the project.xml reader for damaged or foreign archives. description is changed only once
    the import succeeded. The files stay in workFolder either way: removing it is the caller's.
*/
bool readStateZip (const void* data, int size, const juce::File& workFolder,
                   ProjectDescription& description, juce::File& projectFolder, juce::String& error,
                   const ZipImportLimits& limits = StateArchive::makeImportLimits());
