#pragma once

#include "controls/BindingMaps.h"

//==============================================================================
/** The controls file: both binding maps in one JSON file, to carry them between machines.

    The file is one JSON object {"midi": <MIDI binding map>, "keyboard": <key binding map>},
    the maps in their settings-file form, written on one line as UTF-8 without a byte-order
    mark or a final line break. An older form, a bare MIDI binding map, is still read.

    These functions take no locks: the caller reads and replaces the registry's maps.
    Message thread or any single thread.
*/
namespace ControlsFile
{
    /** The name offered for a new file. */
    inline constexpr const char* kDefaultFileName = "whirligander-controls.json";

    /** Files larger than this are refused unread; a full set of bindings takes a few kB. */
    inline constexpr juce::int64 kMaxFileBytes = 1024 * 1024;

    /** Most bytes the bindings of one import may take once stored in the settings file (both
        maps together). The settings file is read at every start and every opening of the
        plug-in's editor, and the framework's XML reader grows a value's text by every escaped
        character it meets, so its time rises with the square of a stored map's length: at this
        limit the file still opens in a few milliseconds (at 1 MiB it took over a second). It
        holds some 300 plain MIDI bindings, or every action of 8 tracks and 16 pads bound to
        keys and to a controller with long names about three times over.
    */
    inline constexpr juce::int64 kMaxStoredBytes = 64 * 1024;

    /** "whirligander-controls.json" in the user's Documents folder, or in the home folder when
        there is no Documents folder (see getDocumentsOrHomeFolder); creates no folder.
    */
    juce::File getDefaultFile();

    /** The file's text for these maps. */
    juce::String toJson (const MidiBindingMap& midi, const KeyBindingMap& keys);

    /** Writes the maps to target. The text goes to a hidden file beside the target first, and
        only when every byte of it reached the disk does it replace the target. On failure the
        target is left as it was, no temporary file remains, and the result's error is
        "Could not write " and the target's full path.
    */
    juce::Result write (const juce::File& target, const MidiBindingMap& midi, const KeyBindingMap& keys);

    //==============================================================================
    /** What an imported file replaces. */
    struct Contents
    {
        /** The new MIDI bindings in their JSON form (anything but an object means none). */
        juce::var midi;

        /** Whether the key bindings are replaced too; the older form leaves them alone. */
        bool replacesKeys = false;

        /** The new key bindings in their JSON form, when replacesKeys. */
        juce::var keys;
    };

    /** Reads a controls file's text. An object with a "midi" or a "keyboard" member that is not
        void replaces both maps from those members (a missing member empties its map); any
        other object is the older form and replaces the MIDI map only. Text that is not JSON,
        or JSON that is not an object, fails and leaves contents untouched.
    */
    juce::Result parse (const juce::String& text, Contents& contents);

    /** Reads a controls file. Fails with "Could not read " and the full path when the file
        cannot be read or is larger than kMaxFileBytes, with "Could not parse " and the full
        path when parse() fails, and with "Too many bindings to import (more than " +
        kMaxStoredBytes + " bytes in the settings file): " and the full path when its bindings
        would take more than kMaxStoredBytes once stored (escaping may make them several times
        larger there); contents are then untouched.
    */
    juce::Result read (const juce::File& file, Contents& contents);
}
