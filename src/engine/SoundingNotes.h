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

//==============================================================================
/** Where a track's recorded notes went: for every channel and note a note-on was recorded
    with, the channel it was rendered on. A note-off goes out where its note-on went, so a
    track's output channel changed while a note sounds never leaves that note hanging. A fixed
    table, so rendering never allocates.
*/
class RenderedNoteChannels
{
public:
    /** The channel (1 to 16) a recorded channel message goes out on. A note-on takes the
        override when it is 1 to 16 (else its own channel) and is remembered; a note-off (or a
        note-on with velocity 0) takes the channel its note-on went out on, when that note-on
        was rendered, and forgets it; other messages take the override as a note-on would.
        Returns 0 for anything that is not a channel message of 2 or 3 bytes.
    */
    int channelFor (const juce::uint8* bytes, int numBytes, int channelOverride) noexcept;

    /** Forgets every note (their note-offs were sent). */
    void clear() noexcept;

private:
    std::array<std::array<juce::uint8, 128>, 16> sentChannel {};
};
