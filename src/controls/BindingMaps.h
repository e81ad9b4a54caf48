#pragma once

#include "controls/KeyTrigger.h"
#include "controls/MidiTrigger.h"

#include <map>

//==============================================================================
/** Action id to MIDI binding, ordered by juce::String comparison (case-sensitive, by code
    point: "pad.10.hit" before "pad.2.hit"). Every walk and every JSON form follows that order.
*/
using MidiBindingMap = std::map<juce::String, MidiTrigger>;

/** Action id to key binding, in the same order. */
using KeyBindingMap = std::map<juce::String, KeyTrigger>;

// The functions below take no locks and do no file work: the owner of a map guards it.

//==============================================================================
/** One JSON object with a member per entry (name = action id, value = trigger.toVar()). */
juce::var midiBindingsToVar (const MidiBindingMap& map);
juce::var keyBindingsToVar (const KeyBindingMap& map);

/** Empties the map, then refills it from the members of a JSON object, in the object's order.
    A value that is not an object leaves the map empty.
*/
void midiBindingsFromVar (MidiBindingMap& map, const juce::var& value);
void keyBindingsFromVar (KeyBindingMap& map, const juce::var& value);

/** The map's JSON form as one line of text, at most 15 decimal places. */
juce::String midiBindingsToJson (const MidiBindingMap& map);
juce::String keyBindingsToJson (const KeyBindingMap& map);

/** Parses the text and replaces the map from it; returns false and leaves the map unchanged
    when the text is not JSON.
*/
bool midiBindingsFromJson (MidiBindingMap& map, const juce::String& text);
bool keyBindingsFromJson (KeyBindingMap& map, const juce::String& text);

//==============================================================================
/** The stored trigger of an id, or nullptr when it has none. Valid until the map changes. */
const MidiTrigger* findMidiBinding (const MidiBindingMap& map, const juce::String& id);
const KeyTrigger* findKeyBinding (const KeyBindingMap& map, const juce::String& id);

/** map[id] = trigger; an empty id is ignored. */
void setMidiBinding (MidiBindingMap& map, const juce::String& id, const MidiTrigger& trigger);
void setKeyBinding (KeyBindingMap& map, const juce::String& id, const KeyTrigger& trigger);

/** Removes the id's entry if it has one. */
void eraseMidiBinding (MidiBindingMap& map, const juce::String& id);
void eraseKeyBinding (KeyBindingMap& map, const juce::String& id);

/** Empties the map. */
void clearMidiBindingMap (MidiBindingMap& map);
void clearKeyBindings (KeyBindingMap& map);

//==============================================================================
/** The ids whose trigger matches the message from that device, in map order. Allocates
    only when something matches.
*/
juce::StringArray findMatchingActions (const MidiBindingMap& map,
                                       const juce::MidiMessage& message,
                                       const juce::String& deviceId);

/** The ids whose binding has a non-zero key code equal to keyCode and exactly these
    modifiers, in map order.
*/
juce::StringArray findActionsForKey (const KeyBindingMap& map, int keyCode, int modifiers);
