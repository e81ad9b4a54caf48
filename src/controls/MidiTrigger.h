#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** One MIDI binding: the note or controller, channel and device that fire an action.

    A plain value type, copied by value. A default trigger is a Note binding for note 0 on any
    channel of any device. No function here takes a lock or touches a file.
*/
struct MidiTrigger
{
    enum Kind
    {
        Note = 0,   // a note-on with a non-zero velocity
        Cc = 1      // a controller, any value
    };

    /** Identifier of the input device that must send the message; empty means any device
        (host MIDI always arrives with an empty identifier).
    */
    juce::String device;

    /** The device's display name, kept only for describe(). */
    juce::String deviceName;

    /** 0 means any channel, otherwise 1 to 16. */
    int channel = 0;

    /** A Kind value; any other number never matches. */
    int kind = Note;

    /** The note number or controller number (data byte 1). */
    int dataByte = 0;

    //==============================================================================
    /** Makes the binding a learned message stands for: its device, its channel (0 for system
        messages), Cc for a controller and Note for anything else, and its data byte 1.
        Any thread; allocates nothing when the device texts are empty.
    */
    static MidiTrigger fromMessage (const juce::MidiMessage& message,
                                    const juce::String& deviceId,
                                    const juce::String& deviceName);

    /** True when the message comes from the bound device (or the binding takes any device),
        is on the bound channel (or the binding or the message has no channel), is of the bound
        kind and carries the bound data byte. Note-offs and note-ons with velocity 0 never match.
        Any thread, real-time safe.
    */
    bool matches (const juce::MidiMessage& message, const juce::String& deviceId) const;

    /** The text shown to the user, e.g. "Note 36 ch 10 (any device)" or "CC 7 ch any (device 12)";
        empty for an unknown kind.
    */
    juce::String describe() const;

    /** The JSON object {"device", ["deviceName",] "channel", "kind", "dataByte"}, members in
        this order; "deviceName" only when it is not empty.
    */
    juce::var toVar() const;

    /** Reads the form written by toVar(). A value that is not an object gives the default
        trigger; missing members give empty texts and zeros; "kind" is Cc only for exactly "cc".
        Numbers are truncated toward zero and clamped to the int range; no other range test is made.
    */
    static MidiTrigger fromVar (const juce::var& value);

    /** "cc" for Cc, "note" for every other value. */
    static juce::String kindName (int kind);

    /** True exactly for "cc" (case-sensitive). */
    static bool isCcKindName (const juce::String& name);

    /** The value a Value action gets from a message, in [0, 1]: controller value / 127,
        note-on velocity / 127, and 1 for anything else. Any thread, real-time safe.
    */
    static float valueFromMessage (const juce::MidiMessage& message);

    bool operator== (const MidiTrigger& other) const;
    bool operator!= (const MidiTrigger& other) const { return ! operator== (other); }
};

//==============================================================================
namespace MidiBytes
{
    /** The byte at index, or 0 when the message is shorter. */
    int byteAt (const juce::MidiMessage& message, int index) noexcept;

    /** A note-on (0x90 to 0x9F) whose velocity is not 0. */
    bool isNoteOnWithVelocity (const juce::MidiMessage& message) noexcept;

    /** A controller message (0xB0 to 0xBF). */
    bool isController (const juce::MidiMessage& message) noexcept;
}
