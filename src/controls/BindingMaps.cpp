/*
 * Converts the action-id-to-trigger maps for MIDI and keys to and from JSON, and looks up, sets
 * and matches their entries. One template per operation serves both map types. Saving goes from
 * the map to a DynamicObject to one line of text. Loading goes from text through
 * BindingJson::parse to a var, then into a freshly cleared map, so a failed parse stops before the
 * map is touched. Every walk follows the map's key order, so the ids a match returns come out in
 * that order.
 */
#include "controls/BindingMaps.h"
#include "controls/BindingJson.h"

namespace
{
    template <typename Map>
    juce::var mapToVar (const Map& map)
    {
        // The unique_ptr owns the object until the var takes it, so a throw while filling it still
        // frees it.
        auto object = std::make_unique<juce::DynamicObject>();

        // Action ids are never empty, and JSON cannot name an empty member.
        for (const auto& [id, trigger] : map)
            if (id.isNotEmpty())
                object->setProperty (id, trigger.toVar());

        return juce::var (object.release());
    }

    template <typename Trigger, typename Map>
    void mapFromVar (Map& map, const juce::var& value)
    {
        // Cleared first, so a value that is not an object leaves an empty map rather than the old
        // bindings. For example, the valid JSON text "[1]" makes the FromJson functions return
        // true with an empty map.
        map.clear();

        // Members with an empty name are dropped, which keeps a loaded map under the same rule as
        // setBinding and mapToVar.
        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
                if (property.name.toString().isNotEmpty())
                    map[property.name.toString()] = Trigger::fromVar (property.value);
    }

    template <typename Map>
    void setBinding (Map& map, const juce::String& id, const typename Map::mapped_type& trigger)
    {
        if (id.isNotEmpty())
            map[id] = trigger;
    }

    template <typename Map>
    const typename Map::mapped_type* findBinding (const Map& map, const juce::String& id)
    {
        const auto it = map.find (id);
        // The pointer aims into the map's node, so it stays valid until that entry is erased or
        // the map is cleared or replaced.
        return it != map.end() ? &it->second : nullptr;
    }
}

//==============================================================================
juce::var midiBindingsToVar (const MidiBindingMap& map)     { return mapToVar (map); }
juce::var keyBindingsToVar (const KeyBindingMap& map)       { return mapToVar (map); }

void midiBindingsFromVar (MidiBindingMap& map, const juce::var& value)  { mapFromVar<MidiTrigger> (map, value); }
void keyBindingsFromVar (KeyBindingMap& map, const juce::var& value)    { mapFromVar<KeyTrigger> (map, value); }

juce::String midiBindingsToJson (const MidiBindingMap& map)  { return BindingJson::toOneLine (midiBindingsToVar (map)); }
juce::String keyBindingsToJson (const KeyBindingMap& map)    { return BindingJson::toOneLine (keyBindingsToVar (map)); }

bool midiBindingsFromJson (MidiBindingMap& map, const juce::String& text)
{
    juce::var parsed;

    // A failure returns before the map is touched. A success replaces the whole map, even when the
    // JSON holds no object.
    if (BindingJson::parse (text, parsed).failed())
        return false;

    midiBindingsFromVar (map, parsed);
    return true;
}

bool keyBindingsFromJson (KeyBindingMap& map, const juce::String& text)
{
    juce::var parsed;

    if (BindingJson::parse (text, parsed).failed())
        return false;

    keyBindingsFromVar (map, parsed);
    return true;
}

//==============================================================================
const MidiTrigger* findMidiBinding (const MidiBindingMap& map, const juce::String& id)  { return findBinding (map, id); }
const KeyTrigger* findKeyBinding (const KeyBindingMap& map, const juce::String& id)     { return findBinding (map, id); }

void setMidiBinding (MidiBindingMap& map, const juce::String& id, const MidiTrigger& trigger)  { setBinding (map, id, trigger); }
void setKeyBinding (KeyBindingMap& map, const juce::String& id, const KeyTrigger& trigger)     { setBinding (map, id, trigger); }

void eraseMidiBinding (MidiBindingMap& map, const juce::String& id)  { map.erase (id); }
void eraseKeyBinding (KeyBindingMap& map, const juce::String& id)    { map.erase (id); }

void clearMidiBindingMap (MidiBindingMap& map)  { map.clear(); }
void clearKeyBindings (KeyBindingMap& map)      { map.clear(); }

//==============================================================================
juce::StringArray findMatchingActions (const MidiBindingMap& map,
                                       const juce::MidiMessage& message,
                                       const juce::String& deviceId)
{
    juce::StringArray ids;

    // Each trigger decides its own match from the message and device id. With no match, the array
    // stays empty.
    for (const auto& [id, trigger] : map)
        if (trigger.matches (message, deviceId))
            ids.add (id);

    return ids;
}

juce::StringArray findActionsForKey (const KeyBindingMap& map, int keyCode, int modifiers)
{
    juce::StringArray ids;

    for (const auto& [id, trigger] : map)
        if (trigger.matches (keyCode, modifiers))
            ids.add (id);

    return ids;
}
