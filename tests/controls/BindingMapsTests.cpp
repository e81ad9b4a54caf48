/*
 * Tests the free functions over MidiBindingMap and KeyBindingMap: setting, finding, erasing and
 * clearing bindings by action id, writing the maps as one-line JSON and reading them back, and
 * matching an incoming MIDI message or key to the action ids bound to it. The helpers build
 * triggers and list a map's ids in walk order, so each expected array checks order as well as
 * content. The reading cases show that text which fails to parse leaves the map untouched, while
 * any parsed object or array replaces it.
 */
#include <gtest/gtest.h>
#include "controls/BindingMaps.h"
#include "controls/BindingJson.h"

namespace
{
    // Builds a controller trigger; every field other than kind, channel and data byte keeps its
    // MidiTrigger default.
    MidiTrigger cc (int channel, int number)
    {
        MidiTrigger t;
        t.kind = MidiTrigger::Cc;
        t.channel = channel;
        t.dataByte = number;
        return t;
    }

    MidiTrigger note (int number, juce::String device = {})
    {
        MidiTrigger t;
        t.dataByte = number;
        t.device = std::move (device);
        return t;
    }

    // Copies the ids in the map's own walk order, so comparing with a StringArray also checks that
    // order.
    template <typename Map>
    juce::StringArray idsOf (const Map& map)
    {
        juce::StringArray ids;

        for (const auto& entry : map)
            ids.add (entry.first);

        return ids;
    }

    // Depth 3 gives "[[[]]]": empty arrays nested depth levels deep.
    juce::String deeplyNested (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    }
}

//==============================================================================
TEST (BindingMaps, MapsWalkInCodePointOrder)
{
    MidiBindingMap midi;
    for (auto* id : { "track.2.tap", "pad.2.hit", "track.10.tap", "global.playAll", "pad.10.hit", "Track.1.tap" })
        setMidiBinding (midi, id, note (1));

    // The order is by code point: 'T' (84) sorts before 'g' (103), and "pad.10" comes before
    // "pad.2" because '1' is below '2', with no numeric comparison.
    EXPECT_EQ (idsOf (midi), juce::StringArray ({ "Track.1.tap", "global.playAll", "pad.10.hit", "pad.2.hit", "track.10.tap", "track.2.tap" }));

    // The JSON form lists the members in the same order.
    const auto text = midiBindingsToJson (midi);
    EXPECT_LT (text.indexOf ("track.10.tap"), text.indexOf ("track.2.tap"));
    EXPECT_LT (text.indexOf ("global.playAll"), text.indexOf ("pad.10.hit"));
}

TEST (BindingMaps, MidiMapJsonIsOneLineInTheStoredForm)
{
    MidiBindingMap midi;
    setMidiBinding (midi, "track.1.gain", cc (1, 7));

    // The stored form is a single line whose members come in the order device, channel, kind,
    // dataByte, separated by ", " and ": ".
    EXPECT_EQ (midiBindingsToJson (midi),
               "{\"track.1.gain\": {\"device\": \"\", \"channel\": 1, \"kind\": \"cc\", \"dataByte\": 7}}");
    EXPECT_EQ (midiBindingsToJson ({}), "{}");

    KeyBindingMap keys;
    setKeyBinding (keys, "global.playAll", { ' ', 0 });
    EXPECT_EQ (keyBindingsToJson (keys), "{\"global.playAll\": {\"keyCode\": 32, \"modifiers\": 0}}");
}

TEST (BindingMaps, RoundTripThroughJsonText)
{
    MidiBindingMap midi;
    setMidiBinding (midi, "track.1.gain", cc (1, 7));
    setMidiBinding (midi, "pad.1.hit", note (36, "hw:2"));
    // The device name is set on the stored entry after setMidiBinding, so the round trip covers
    // both device and deviceName.
    midi["pad.1.hit"].deviceName = "Drum Pads";
    setMidiBinding (midi, "global.stopAll", note (0));

    MidiBindingMap midiBack;
    ASSERT_TRUE (midiBindingsFromJson (midiBack, midiBindingsToJson (midi)));
    EXPECT_EQ (midiBack, midi);

    KeyBindingMap keys;
    setKeyBinding (keys, "track.1.tap", { 'A', 1 });
    setKeyBinding (keys, "track.2.tap", { 'B', 7 });
    // A key binding with code 0 is kept and round-trips, although findActionsForKey finds nothing
    // for code 0 further down.
    setKeyBinding (keys, "unbound", { 0, 0 });

    KeyBindingMap keysBack;
    ASSERT_TRUE (keyBindingsFromJson (keysBack, keyBindingsToJson (keys)));
    EXPECT_EQ (keysBack, keys);
}

TEST (BindingMaps, ReadingDamagedOrHostileText)
{
    // parses is the reader's expected return value, and sizeAfter is the map's size afterwards.
    struct Case { const char* what; juce::String text; bool parses; int sizeAfter; };

    // The map starts with two entries each time.
    const Case cases[] = {
        { "not JSON",                    "{\"a\": {",                                    false, 2 },
        { "garbage",                     "midi!",                                        false, 2 },
        { "an array empties the map",    "[]",                                           true,  0 },
        { "a bare number is no JSON text", "42",                                        false, 2 },
        { "an empty object",             "{}",                                           true,  0 },
        { "a member that is no object",  "{\"x\": 5}",                                   true,  1 },
        { "later duplicate wins",        "{\"x\": {\"dataByte\": 1}, \"x\": {\"dataByte\": 2}}", true, 1 },
        { "an empty member name",        "{\"\": {\"dataByte\": 1}, \"y\": {}}",          false, 2 },
        { "an array of objects",         "[{\"x\": {}}]",                                true,  0 },
        { "nesting past the limit",      deeplyNested (100000),                          false, 2 },
        { "nesting behind a single-quoted text", "['\"', " + deeplyNested (100000) + "]",  false, 2 },
        { "nesting behind a double-quoted text", "[\"'\", " + deeplyNested (100000) + "]", false, 2 },
    };

    // Each case is read into both map kinds, which must agree. An array of any content empties the
    // map, and an empty member name fails the whole read. The last two cases put a quote of the
    // other kind inside a quoted text before the deep nesting, which must still be caught.
    for (const auto& c : cases)
    {
        // Two starting entries make an untouched map (2) distinguishable from a replaced one (0 or
        // 1).
        MidiBindingMap midi { { "p", note (1) }, { "q", note (2) } };
        EXPECT_EQ (midiBindingsFromJson (midi, c.text), c.parses) << c.what;
        EXPECT_EQ ((int) midi.size(), c.sizeAfter) << c.what;

        KeyBindingMap keys { { "p", { 'P', 0 } }, { "q", { 'Q', 0 } } };
        EXPECT_EQ (keyBindingsFromJson (keys, c.text), c.parses) << c.what;
        EXPECT_EQ ((int) keys.size(), c.sizeAfter) << c.what;
    }

    MidiBindingMap midi;
    // A member that is not an object still becomes an entry holding a default MidiTrigger, and of
    // two members with the same name the later one is kept.
    ASSERT_TRUE (midiBindingsFromJson (midi, "{\"x\": 5, \"y\": {\"dataByte\": 1}, \"y\": {\"dataByte\": 2}}"));
    EXPECT_EQ (midi["x"], MidiTrigger());
    EXPECT_EQ (midi["y"].dataByte, 2);
}

TEST (BindingMaps, NestingWithinTheLimitStillParses)
{
    juce::var result;
    // The limit is inclusive: exactly kMaxNestingDepth levels parse, and one more fails.
    EXPECT_TRUE (BindingJson::parse (deeplyNested (BindingJson::kMaxNestingDepth), result).wasOk());
    EXPECT_TRUE (BindingJson::parse (deeplyNested (BindingJson::kMaxNestingDepth + 1), result).failed());

    // Brackets inside texts of either quote are not nesting; an escaped quote does not end one.
    EXPECT_TRUE (BindingJson::parse ("['" + juce::String::repeatedString ("[", 500) + "\\'\"']", result).wasOk());
    EXPECT_TRUE (result[0].toString().startsWith ("[[[["));

    // In the JSON text each repeat is [{\", so after unescaping the device field holds 500 copies
    // of [{".
    const auto bracketsInText = "{\"id\": {\"device\": \"" + juce::String::repeatedString ("[{\\\"", 500) + "\"}}";
    MidiBindingMap midi;
    ASSERT_TRUE (midiBindingsFromJson (midi, bracketsInText));
    EXPECT_TRUE (midi["id"].device.startsWith ("[{\"[{"));
}

TEST (BindingMaps, TextsBeyondTheFirst65536CharactersReadBack)
{
    // The framework writes such a character as two escaped halves and reads each half alone.
    MidiTrigger trigger;
    // The device, the device name and the id below each hold a character above U+FFFF that takes
    // four UTF-8 bytes.
    trigger.device = juce::String (juce::CharPointer_UTF8 ("pads \xf0\x9f\x8e\xb9"));
    trigger.deviceName = juce::String (juce::CharPointer_UTF8 ("\xf3\x95\x91\x9a keys"));
    const MidiBindingMap written { { juce::String (juce::CharPointer_UTF8 ("pad.\xf0\x9f\x8e\xb9")), trigger } };

    const auto json = midiBindingsToJson (written);
    // Such a character is written as an escaped surrogate pair rather than as raw UTF-8.
    EXPECT_TRUE (json.contains ("\\ud83c\\udfb9")) << json;

    MidiBindingMap read;
    ASSERT_TRUE (midiBindingsFromJson (read, json));
    EXPECT_EQ (read, written);

    // Unpaired halves read as the replacement character, never as broken text.
    ASSERT_TRUE (midiBindingsFromJson (read, "{\"a\\ud83c\": {\"device\": \"\\udfb9\\\\ud83c\"}}"));
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read.begin()->first, juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd")));
    EXPECT_EQ (read.begin()->second.device, juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd\\ud83c")));
}

TEST (BindingMaps, FindSetEraseAndClear)
{
    MidiBindingMap midi;
    setMidiBinding (midi, "", note (1));
    EXPECT_TRUE (midi.empty());

    setMidiBinding (midi, "a", note (1));
    setMidiBinding (midi, "a", note (2));
    ASSERT_NE (findMidiBinding (midi, "a"), nullptr);
    EXPECT_EQ (findMidiBinding (midi, "a")->dataByte, 2);
    EXPECT_EQ (findMidiBinding (midi, "b"), nullptr);

    eraseMidiBinding (midi, "b");
    eraseMidiBinding (midi, "a");
    EXPECT_TRUE (midi.empty());

    KeyBindingMap keys;
    setKeyBinding (keys, "", { 'A', 0 });
    EXPECT_TRUE (keys.empty());

    setKeyBinding (keys, "x", { 'X', 2 });
    setKeyBinding (keys, "y", { 'Y', 0 });
    ASSERT_NE (findKeyBinding (keys, "x"), nullptr);
    EXPECT_EQ (*findKeyBinding (keys, "x"), (KeyTrigger { 'X', 2 }));
    eraseKeyBinding (keys, "x");
    EXPECT_EQ (findKeyBinding (keys, "x"), nullptr);

    clearKeyBindings (keys);
    setMidiBinding (midi, "z", note (3));
    clearMidiBindingMap (midi);
    EXPECT_TRUE (keys.empty());
    EXPECT_TRUE (midi.empty());
}

TEST (BindingMaps, FindMatchingActionsReturnsEveryMatchInOrder)
{
    MidiBindingMap midi;
    setMidiBinding (midi, "track.2.gain", cc (1, 7));
    // A binding on channel 0 matches the channel 1 message below, while one on channel 2 does not.
    setMidiBinding (midi, "track.10.gain", cc (0, 7));
    setMidiBinding (midi, "global.playAll", cc (1, 7));
    setMidiBinding (midi, "other", cc (2, 7));
    setMidiBinding (midi, "pad.1.hit", note (7));

    // 0xB0 is a controller message on channel 1 for controller 7 with value 90. The matches come
    // back in the map's code-point order, not in the order they were set.
    EXPECT_EQ (findMatchingActions (midi, juce::MidiMessage (0xB0, 7, 90), {}),
               juce::StringArray ({ "global.playAll", "track.10.gain", "track.2.gain" }));
    // 0x80 is a note-off on channel 1 for note 7, and it matches nothing, not even pad.1.hit bound
    // with note (7).
    EXPECT_EQ (findMatchingActions (midi, juce::MidiMessage (0x80, 7, 90), {}), juce::StringArray());
}

TEST (BindingMaps, KeysMatchCodeAndExactModifiers)
{
    KeyBindingMap keys;
    setKeyBinding (keys, "shift", { 'A', 1 });
    setKeyBinding (keys, "shiftAgain", { 'A', 1 });
    setKeyBinding (keys, "shiftCtrl", { 'A', 3 });
    setKeyBinding (keys, "plain", { 'A', 0 });
    setKeyBinding (keys, "none", { 0, 1 });

    // Modifiers must be equal, not merely included: a press with modifiers 1 does not reach the
    // binding with 3.
    EXPECT_EQ (findActionsForKey (keys, 'A', 1), juce::StringArray ({ "shift", "shiftAgain" }));
    EXPECT_EQ (findActionsForKey (keys, 'A', 3), juce::StringArray ({ "shiftCtrl" }));
    EXPECT_EQ (findActionsForKey (keys, 'A', 0), juce::StringArray ({ "plain" }));
    // Code 0 finds nothing, even though "none" is bound with code 0 and modifiers 1.
    EXPECT_EQ (findActionsForKey (keys, 0, 1), juce::StringArray());
    EXPECT_EQ (findActionsForKey (keys, 'B', 0), juce::StringArray());
}

TEST (KeyTriggerJson, ReadsObjectsAndRejectsOtherShapes)
{
    struct Case { const char* json; KeyTrigger expected; };

    // Missing fields read as 0, a numeric string converts, a fraction is truncated (65.7 gives
    // 65), and any value that is not an object gives { 0, 0 }.
    const Case cases[] = {
        { "{\"keyCode\": 65, \"modifiers\": 3}", { 65, 3 } },
        { "{\"modifiers\": 3}",                  { 0, 3 } },
        { "{\"keyCode\": \"66\"}",               { 66, 0 } },
        { "{\"keyCode\": 65.7}",                 { 65, 0 } },
        { "[65, 3]",                             { 0, 0 } },
        { "65",                                  { 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyTrigger::fromVar (juce::JSON::parse (c.json)), c.expected) << c.json;

    EXPECT_EQ (juce::JSON::toString (KeyTrigger { 'Z', 4 }.toVar(), true), "{\"keyCode\": 90, \"modifiers\": 4}");
}
