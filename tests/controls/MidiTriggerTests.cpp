/*
 * Checks the MIDI binding type: which incoming messages a trigger matches, how one is learned from
 * a message, how it describes itself, how a message becomes a value from 0 to 1, and how it is
 * written to and read from JSON. Most tests are tables of cases run in one loop, and each row
 * carries a label or its JSON text so a failure names its row. Expected triggers are built with
 * makeMidiTrigger and compared whole, so a stray field anywhere fails the test.
 */
#include <gtest/gtest.h>
#include "controls/MidiTrigger.h"
#include "support/MidiTriggers.h"

#include <cmath>
#include <limits>

namespace
{
    // Builds a three-byte channel message from raw bytes: the high nibble of the status is the
    // kind (0x90 note-on, 0x80 note-off, 0xB0 controller) and the low nibble is the channel minus
    // one, so 0x99 is channel 10.
    juce::MidiMessage bytes (int status, int data1, int data2)
    {
        return juce::MidiMessage (status, data1, data2);
    }
}

//==============================================================================
TEST (MidiTrigger, MatchingFollowsDeviceChannelKindAndDataRules)
{
    // An empty deviceId stands for a message with no device, which a device-bound trigger rejects.
    struct Case { const char* what; MidiTrigger trigger; juce::MidiMessage message; const char* deviceId; bool expected; };

    // Channel 0 binds to any channel, and 1 to 16 must equal the status nibble plus one. Channel
    // 17 matches nothing, not even 0x9F, which is channel 16. A controller matches at any value
    // including 0, but a note-on with velocity 0 does not. Kind 2 is neither Note nor Cc and
    // matches nothing. Device ids compare case by case, and a trigger with an empty device accepts
    // any device.
    const Case cases[] = {
        { "note-on, any channel, any device",        makeMidiTrigger (MidiTrigger::Note, 0, 36), bytes (0x90, 36, 100), "",    true },
        { "note-on with velocity 0 never matches",   makeMidiTrigger (MidiTrigger::Note, 0, 36), bytes (0x90, 36, 0),   "",    false },
        { "note-off never matches a Note",           makeMidiTrigger (MidiTrigger::Note, 0, 36), bytes (0x80, 36, 64),  "",    false },
        { "note-off never matches a Cc",             makeMidiTrigger (MidiTrigger::Cc, 0, 36),   bytes (0x80, 36, 64),  "",    false },
        { "other note number",                       makeMidiTrigger (MidiTrigger::Note, 0, 36), bytes (0x90, 37, 100), "",    false },
        { "channel 10 binding, message on 10",       makeMidiTrigger (MidiTrigger::Note, 10, 36), bytes (0x99, 36, 100), "",   true },
        { "channel 10 binding, message on 1",        makeMidiTrigger (MidiTrigger::Note, 10, 36), bytes (0x90, 36, 100), "",   false },
        { "stored channel 17 never matches",         makeMidiTrigger (MidiTrigger::Note, 17, 36), bytes (0x9F, 36, 100), "",   false },
        { "controller with any value",               makeMidiTrigger (MidiTrigger::Cc, 1, 7),    bytes (0xB0, 7, 0),    "",    true },
        { "controller number differs",               makeMidiTrigger (MidiTrigger::Cc, 1, 7),    bytes (0xB0, 8, 10),   "",    false },
        { "Cc binding ignores a note",               makeMidiTrigger (MidiTrigger::Cc, 0, 7),    bytes (0x90, 7, 100),  "",    false },
        { "Note binding ignores a controller",       makeMidiTrigger (MidiTrigger::Note, 0, 7),  bytes (0xB0, 7, 100),  "",    false },
        { "unknown kind never matches",              makeMidiTrigger (2, 0, 7),                  bytes (0xB0, 7, 100),  "",    false },
        { "device id is case-sensitive",             makeMidiTrigger (MidiTrigger::Note, 0, 36, "A"), bytes (0x90, 36, 1), "a", false },
        { "same device id",                          makeMidiTrigger (MidiTrigger::Note, 0, 36, "A"), bytes (0x90, 36, 1), "A", true },
        { "device binding ignores host MIDI",        makeMidiTrigger (MidiTrigger::Note, 0, 36, "A"), bytes (0x90, 36, 1), "",  false },
        { "empty device matches any device",         makeMidiTrigger (MidiTrigger::Note, 0, 36), bytes (0x90, 36, 1),   "B",   true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.trigger.matches (c.message, c.deviceId), c.expected) << c.what;
}

TEST (MidiTrigger, ShortAndSystemMessagesNeverMatchOrCrash)
{
    // Channel 0 and data byte 0 are the widest bindings, so a match here could only come from
    // reading data bytes the message does not have.
    const auto note0 = makeMidiTrigger (MidiTrigger::Note, 0, 0);
    const auto cc0 = makeMidiTrigger (MidiTrigger::Cc, 0, 0);

    // A clock has only a status byte, a program change one data byte, and a sysex message a
    // variable body; none carries the two data bytes of a note or controller.
    const juce::MidiMessage clock (0xF8);
    const juce::MidiMessage programChange (0xC0, 5);
    const auto sysex = juce::MidiMessage::createSysExMessage ("\x01\x02", 2);

    for (const auto* m : { &clock, &programChange, &sysex })
    {
        EXPECT_FALSE (note0.matches (*m, {}));
        EXPECT_FALSE (cc0.matches (*m, {}));
    }
}

TEST (MidiTrigger, FromMessageTakesDeviceChannelKindAndDataByte)
{
    // 0x99 gives channel 10 and note 36; the velocity is not kept, and both the device id and the
    // device name are.
    const auto note = MidiTrigger::fromMessage (bytes (0x99, 36, 100), "id-1", "Pad Box");
    EXPECT_EQ (note, makeMidiTrigger (MidiTrigger::Note, 10, 36, "id-1", "Pad Box"));

    // 0xB3 gives channel 4 and controller 64; the value 127 is dropped.
    const auto cc = MidiTrigger::fromMessage (bytes (0xB3, 64, 127), {}, {});
    EXPECT_EQ (cc, makeMidiTrigger (MidiTrigger::Cc, 4, 64));

    // A system message has no channel nibble, so the learned channel is 0, which is any channel.
    const auto system = MidiTrigger::fromMessage (juce::MidiMessage (0xF8), {}, {});
    EXPECT_EQ (system.channel, 0);

    // What it learns from a note-on matches that note-on again, and the learned controller
    // matches the same controller at any value.
    EXPECT_TRUE (note.matches (bytes (0x99, 36, 1), "id-1"));
    // The learned controller has an empty device, so any device id, here "any", is accepted.
    EXPECT_TRUE (cc.matches (bytes (0xB3, 64, 0), "any"));
}

TEST (MidiTrigger, DescriptionTexts)
{
    struct Case { MidiTrigger trigger; const char* expected; };

    // Form is kind, data byte, "ch" with the channel or "any", then in brackets the device name,
    // else "device" and the id, else "any device". Kind 5 is unknown and gives an empty text.
    const Case cases[] = {
        { makeMidiTrigger (MidiTrigger::Note, 10, 36),                    "Note 36 ch 10 (any device)" },
        { makeMidiTrigger (MidiTrigger::Cc, 0, 7, "12"),                  "CC 7 ch any (device 12)" },
        { makeMidiTrigger (MidiTrigger::Cc, 3, 1, "12", "Foot Switch"),   "CC 1 ch 3 (Foot Switch)" },
        { makeMidiTrigger (MidiTrigger::Note, 0, 0),                      "Note 0 ch any (any device)" },
        { makeMidiTrigger (5, 1, 1),                                      "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.trigger.describe(), juce::String (c.expected));
}

TEST (MidiTrigger, ValueFromMessage)
{
    struct Case { juce::MidiMessage message; float expected; };

    // Controllers and note-ons give their third byte divided by 127; a note-off and a program
    // change both give 1.
    const Case cases[] = {
        { bytes (0xB0, 7, 64),   64.0f / 127.0f },
        { bytes (0xB0, 7, 127),  1.0f },
        { bytes (0xB0, 7, 0),    0.0f },
        { bytes (0x90, 36, 127), 1.0f },
        { bytes (0x90, 36, 1),   1.0f / 127.0f },
        { bytes (0x80, 36, 64),  1.0f },
        { juce::MidiMessage (0xC0, 5), 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (MidiTrigger::valueFromMessage (c.message), c.expected);

    // 64 / 127 is about 0.504, which tells it apart from a division by 128, which would give
    // exactly 0.5.
    EXPECT_NEAR (MidiTrigger::valueFromMessage (bytes (0xB0, 7, 64)), 0.504f, 0.001f);
}

//==============================================================================
TEST (MidiTriggerJson, RoundTripsAndOmitsAnEmptyDeviceName)
{
    const auto plain = makeMidiTrigger (MidiTrigger::Cc, 1, 7);
    const auto v = plain.toVar();
    // Members come out in the order device, channel, kind, dataByte, and the kind is written as
    // its lower-case name.
    EXPECT_EQ (juce::JSON::toString (v, true), "{\"device\": \"\", \"channel\": 1, \"kind\": \"cc\", \"dataByte\": 7}");
    EXPECT_FALSE (v.hasProperty ("deviceName"));
    EXPECT_EQ (MidiTrigger::fromVar (v), plain);

    // Channel 16 and data byte 127 are the top values, and the quotes in the name test escaping
    // through a full text round trip.
    const auto named = makeMidiTrigger (MidiTrigger::Note, 16, 127, "hw:1", "Keys \"88\"");
    const auto text = juce::JSON::toString (named.toVar(), true);
    EXPECT_EQ (MidiTrigger::fromVar (juce::JSON::parse (text)), named);
}

TEST (MidiTriggerJson, ReadsDamagedAndOddMembers)
{
    struct Case { const char* json; MidiTrigger expected; };

    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();

    // A value that is not an object gives the default trigger. Kind is Cc only for the exact
    // string "cc", so "CC" and the number 1 give Note. Numbers are read with conversion: "12"
    // becomes 12, 3.9 becomes 3 and -2.5 becomes -2, 17 is kept as it is, and values past the int
    // range clamp to its ends. Null and arrays read as 0, a numeric device becomes its text, and
    // unknown members are ignored.
    const Case cases[] = {
        { "[1, 2]",                                        MidiTrigger() },
        { "[{\"kind\": \"cc\"}]",                        MidiTrigger() },
        { "{}",                                            MidiTrigger() },
        { "{\"kind\": \"CC\", \"dataByte\": 5}",           makeMidiTrigger (MidiTrigger::Note, 0, 5) },
        { "{\"kind\": 1, \"dataByte\": 5}",                makeMidiTrigger (MidiTrigger::Note, 0, 5) },
        { "{\"kind\": \"cc\", \"channel\": \"12\"}",       makeMidiTrigger (MidiTrigger::Cc, 12, 0) },
        { "{\"channel\": 3.9, \"dataByte\": -2.5}",        makeMidiTrigger (MidiTrigger::Note, 3, -2) },
        { "{\"channel\": 17}",                             makeMidiTrigger (MidiTrigger::Note, 17, 0) },
        { "{\"channel\": 1e300, \"dataByte\": -1e300}",    makeMidiTrigger (MidiTrigger::Note, intMax, intMin) },
        { "{\"channel\": 99999999999999}",                 makeMidiTrigger (MidiTrigger::Note, intMax, 0) },
        { "{\"channel\": null, \"dataByte\": [7]}",        MidiTrigger() },
        { "{\"device\": 12, \"extra\": true}",             makeMidiTrigger (MidiTrigger::Note, 0, 0, "12") },
    };

    for (const auto& c : cases)
    {
        juce::var parsed;
        // Asserting the parse first makes sure a failure below lies in fromVar and not in the
        // test's own JSON.
        ASSERT_TRUE (juce::JSON::parse (c.json, parsed).wasOk()) << c.json;
        EXPECT_EQ (MidiTrigger::fromVar (parsed), c.expected) << c.json;
    }
}

TEST (MidiTriggerJson, KindNames)
{
    EXPECT_EQ (MidiTrigger::kindName (MidiTrigger::Cc), "cc");
    EXPECT_EQ (MidiTrigger::kindName (MidiTrigger::Note), "note");
    // Any kind other than Cc is named "note", so an unknown 7 cannot produce a third name.
    EXPECT_EQ (MidiTrigger::kindName (7), "note");
    EXPECT_TRUE (MidiTrigger::isCcKindName ("cc"));
    EXPECT_FALSE (MidiTrigger::isCcKindName ("CC"));
    EXPECT_FALSE (MidiTrigger::isCcKindName ("note"));
}
