#pragma once

#include <array>

//==============================================================================
/** One pad of a built-in drum kit: its label, the MIDI note a hit records and sends, and the
    compiled-in bytes of its one-shot WAV file.
*/
struct DrumPad
{
    const char* name;       ///< UTF-8 text shown on the pad
    int midiNote;           ///< the note a hit on this pad records into loops and sends as MIDI
    const char* wavData;    ///< a complete WAV file, compiled into the program
    int wavBytes;           ///< the number of bytes at wavData
};

/** Number of pads of every kit. */
constexpr int kNumDrumPads = 16;

/** Number of built-in kits. */
constexpr int kNumDrumKits = 5;

//==============================================================================
/** A built-in drum kit: a name and sixteen pads in pad order. */
struct DrumKit
{
    const char* name;
    std::array<DrumPad, kNumDrumPads> pads;
};

/** The five built-in kits, indexed 0 to 4; the index is what the "drumKit" setting stores.

    The table refers to the compiled-in samples, so it is filled during static initialisation:
    do not read it from another static initialiser.
*/
extern const std::array<DrumKit, kNumDrumKits> kDrumKits;
