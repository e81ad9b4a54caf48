#pragma once

#include <juce_core/juce_core.h>
#include <memory>

//==============================================================================
/** Reading files that a user's disk or a hostile loop may put in place of the expected ones.

    Only regular files are read: a FIFO would block the reader forever (opening one waits for a
    writer), and a link to a device such as /dev/zero never ends. Links are followed, so a link
    to a regular file reads as that file. Any thread.
*/

/** True when the file is a regular file, following links: not missing, not a folder, a FIFO,
    a socket or a device.
*/
bool isRegularFile (const juce::File& file);

/** Opens a regular file for reading from its start; null when it is anything else or cannot
    be opened.
*/
std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file);

/** Reads a whole regular file of at most maxBytes into out (replaced only on success). Fails
    for anything else, for a larger file (also one that grows past maxBytes while it is read)
    and when reading fails. The result's message names the reason, without the path.
*/
juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out);
