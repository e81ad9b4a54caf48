/*
 * Tracks which notes are on per channel in fixed bit tables, and remembers for each recorded
 * channel and note which output channel its note-on was sent on. SoundingNotes keeps numSounding
 * equal to the number of set bits, so isEmpty and addNoteOffs need no scan when nothing sounds.
 * RenderedNoteChannels routes each note-off to the channel of its note-on.
 */
#include "engine/SoundingNotes.h"

void SoundingNotes::noteSent (const juce::uint8* bytes, int numBytes) noexcept
{
    if (numBytes < 3)
        return;

    const auto type = bytes[0] & 0xf0;

    if (type != 0x80 && type != 0x90)
        return;

    auto& channelNotes = notes[(size_t) (bytes[0] & 0x0f)];
    const auto note = (size_t) (bytes[1] & 0x7f);
    const auto starts = type == 0x90 && bytes[2] != 0;

    // Only a change of state moves the count, so a repeated note-on, or a note-off for a silent
    // note, leaves it unchanged.
    if (starts != channelNotes[note])
    {
        channelNotes[note] = starts;
        numSounding += starts ? 1 : -1;
    }
}

void SoundingNotes::blockSent (const juce::MidiBuffer& block) noexcept
{
    for (const auto metadata : block)
        noteSent (metadata.data, metadata.numBytes);
}

bool SoundingNotes::isSounding (int channel, int note) const noexcept
{
    // Channels 1 to 16 map to rows 0 to 15; anything else is not sounding.
    return juce::isPositiveAndBelow (channel - 1, 16)
        && juce::isPositiveAndBelow (note, 128)
        && notes[(size_t) (channel - 1)][(size_t) note];
}

void SoundingNotes::addNoteOffs (juce::MidiBuffer& out, int samplePosition) const
{
    if (numSounding == 0)
        return;

    for (size_t channel = 0; channel < notes.size(); ++channel)
    {
        if (notes[channel].none())
            continue;

        for (size_t note = 0; note < 128; ++note)
        {
            if (notes[channel][note])
            {
                const juce::uint8 noteOff[] { (juce::uint8) (0x80 | channel), (juce::uint8) note, 0 };
                out.addEvent (noteOff, 3, samplePosition);
            }
        }
    }
}

void SoundingNotes::addAll (const SoundingNotes& other) noexcept
{
    // The count is rebuilt from the merged bits rather than added, so a note in both tables counts
    // once: 1 here and 2 there, one of them shared, gives 2.
    numSounding = 0;

    for (size_t channel = 0; channel < notes.size(); ++channel)
    {
        notes[channel] |= other.notes[channel];
        numSounding += (int) notes[channel].count();
    }
}

void SoundingNotes::clear() noexcept
{
    for (auto& channelNotes : notes)
        channelNotes.reset();

    numSounding = 0;
}

//==============================================================================
int RenderedNoteChannels::channelFor (const juce::uint8* bytes, int numBytes, int channelOverride) noexcept
{
    if (numBytes < 2 || numBytes > 3 || bytes[0] < 0x80 || bytes[0] >= 0xf0)
        return 0;

    const auto ownChannel = (bytes[0] & 0x0f) + 1;
    const auto target = juce::isPositiveAndBelow (channelOverride - 1, 16) ? channelOverride : ownChannel;
    const auto type = bytes[0] & 0xf0;

    if ((type != 0x80 && type != 0x90) || numBytes < 3)
        return target;

    // The entry is keyed by the recorded channel and note, not the target, so the note-off finds
    // it whatever the override is now.
    auto& sent = sentChannel[(size_t) ownChannel - 1][(size_t) (bytes[1] & 0x7f)];

    if (type == 0x90 && bytes[2] != 0)
    {
        sent = (juce::uint8) target;
        return target;
    }

    const auto where = sent != 0 ? (int) sent : target;
    sent = 0;
    return where;
}

void RenderedNoteChannels::clear() noexcept
{
    for (auto& channelNotes : sentChannel)
        channelNotes.fill (0);
}
