#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>

//==============================================================================
/** The notes that were sent and not yet ended, by channel (1 to 16) and note number: a fixed
    table, so following the notes and ending them never allocates.
*/
class SoundingNotes
{
public:
    /** Follows one sent message: a note-on with velocity above 0 starts its note, a note-off
        (or a note-on with velocity 0) ends it; anything else is ignored.
    */
    void noteSent (const juce::uint8* bytes, int numBytes) noexcept;

    /** Follows every message of a sent block. */
    void blockSent (const juce::MidiBuffer& block) noexcept;

    bool isEmpty() const noexcept                  { return numSounding == 0; }
    int getNumSounding() const noexcept            { return numSounding; }
    bool isSounding (int channel, int note) const noexcept;

    /** Adds a note-off (velocity 0) for every sounding note to the buffer at the given sample
        position, in channel and note order. Allocates only if the buffer lacks room.
    */
    void addNoteOffs (juce::MidiBuffer& out, int samplePosition) const;

    /** Takes on the other table's notes as well. */
    void addAll (const SoundingNotes& other) noexcept;

    /** Forgets every note. */
    void clear() noexcept;

private:
    std::array<std::bitset<128>, 16> notes;
    int numSounding = 0;
};
