/*
 * Tests for ControlsFile, which writes MIDI and key binding maps into one JSON file and reads such
 * files into a Contents holding the raw "midi" and "keyboard" values plus a replacesKeys flag. The
 * vars read are turned into maps with midiBindingsFromVar and keyBindingsFromVar, the same
 * functions as the settings-file form, so round trips are checked through them. Other tests pin
 * the exact bytes written, the default location, which JSON shapes replace the key map, and how
 * damaged, oversized or unreadable files fail with their path while leaving Contents untouched.
 * Size limits are judged by what the bindings would take once stored in the settings file, and
 * failed writes must leave existing files and folders unchanged with nothing extra left behind.
 */
#include <gtest/gtest.h>

#include "controls/ControlsFile.h"
#include "project/ProjectTestSupport.h"
#include "services/AppSettings.h"
#include "support/MidiTriggers.h"
#include "support/TemporaryHome.h"

using ProjectTestSupport::ScopedFileSizeLimit;
using ProjectTestSupport::TempFolder;
using ProjectTestSupport::operator/;

namespace
{
    /** A full set of bindings of both kinds, with texts that JSON must escape. */
    struct Bindings
    {
        MidiBindingMap midi {
            { "global.playAll", makeMidiTrigger (MidiTrigger::Note, 10, 36) },
            { "track.1.gain", makeMidiTrigger (MidiTrigger::Cc, 0, 7, "hw:1,0", "Pad \"Controller\" \\ 2") },
            { "pad.10.hit", makeMidiTrigger (MidiTrigger::Note, 1, 127, "12") },
        };
        KeyBindingMap keys {
            { "global.playAll", { ' ', 0 } },
            { "pad.1.hit", { 'Q', 0 } },
            { "track.1.undo", { 'Z', 2 | 1 } },
        };
    };

    // Returns the whole file as raw bytes, for byte-exact checks and comparisons.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

//==============================================================================
TEST (ControlsFile, WritesBothMapsOnOneLineAndReadsThemBack)
{
    TempFolder temp;
    const auto file = temp / "controls.json";
    const Bindings bindings;

    ASSERT_TRUE (ControlsFile::write (file, bindings.midi, bindings.keys).wasOk());

    // The bytes: UTF-8 without a byte-order mark, one line, no final line break, "midi" first.
    const auto bytes = bytesOf (file);
    // Decoded with an explicit byte count, so the check does not rely on the data being
    // null-terminated.
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (bytes.getData())), bytes.getSize());
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE (static_cast<const juce::uint8*> (bytes.getData())[0], 0xef);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("{\"midi\": {")) << text;
    // "keyboard" must come after a key that lives inside the midi map, so the midi map is written
    // first.
    EXPECT_GT (text.indexOf ("\"keyboard\": {"), text.indexOf ("\"track.1.gain\""));

    // A JSON reader sees the two maps in their settings-file form.
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isObject());
    // Each parsed map, re-serialised, must equal what the settings-file serialisers produce for
    // the same bindings.
    EXPECT_EQ (juce::JSON::toString (parsed["midi"], true), midiBindingsToJson (bindings.midi));
    EXPECT_EQ (juce::JSON::toString (parsed["keyboard"], true), keyBindingsToJson (bindings.keys));

    ControlsFile::Contents contents;
    ASSERT_TRUE (ControlsFile::read (file, contents).wasOk());
    // A file from write always holds both members, so reading it replaces the key map too.
    ASSERT_TRUE (contents.replacesKeys);

    MidiBindingMap midi;
    KeyBindingMap keys;
    midiBindingsFromVar (midi, contents.midi);
    keyBindingsFromVar (keys, contents.keys);
    EXPECT_EQ (midi, bindings.midi);
    EXPECT_EQ (keys, bindings.keys);

    // Writing again replaces the file whole.
    ASSERT_TRUE (ControlsFile::write (file, {}, {}).wasOk());
    // Empty maps give exactly this text, with no trailing line break.
    EXPECT_EQ (file.loadFileAsString(), "{\"midi\": {}, \"keyboard\": {}}");
    // Only the target exists in the folder, so the write left no temporary file.
    EXPECT_EQ (temp.listAll(), juce::StringArray { "controls.json" });
}

TEST (ControlsFile, TheDefaultFileIsInTheDocumentsFolderOrAtHomeWithoutOne)
{
    for (const auto hasDocuments : { true, false })
    {
        SCOPED_TRACE (hasDocuments ? "with Documents" : "without Documents");
        // A fresh temporary home for each pass, so the Documents folder from the first pass cannot
        // affect the second.
        TemporaryHome home;
        const auto documents = home.getFolder().getChildFile ("Documents");

        if (hasDocuments)
        {
            ASSERT_TRUE (documents.createDirectory().wasOk());
        }

        // The file sits in Documents when that folder exists, otherwise directly in the home
        // folder.
        const auto file = ControlsFile::getDefaultFile();
        EXPECT_EQ (file, (hasDocuments ? documents : home.getFolder()).getChildFile ("whirligander-controls.json"));
        // getDefaultFile only computes a path; it must not create Documents.
        EXPECT_EQ (documents.exists(), hasDocuments) << "no folder is made for the user";
    }
}

//==============================================================================
TEST (ControlsFile, AnObjectWithMidiOrKeyboardReplacesBothMapsAndAnyOtherIsABareMidiMap)
{
    struct Case
    {
        const char* text;
        bool replacesKeys;
        int midiEntries;        // entries the MIDI map gets from contents.midi
        int keyEntries;         // entries the key map gets from contents.keys, when replaced
    };

    // replacesKeys turns on when "midi" or "keyboard" holds a non-null value, even one of the
    // wrong type like [] or 7, which then gives no entries. Otherwise the whole object is a bare
    // MIDI map, so the null case yields the two entries "midi" and "keyboard".
    const Case cases[] = {
        { "{}",                                                         false, 0, 0 },
        { "{\"keyboard\": {}}",                                         true,  0, 0 },
        { "{\"midi\": {}}",                                             true,  0, 0 },
        { "{\"midi\": {\"a\": {\"kind\": \"cc\"}}, \"keyboard\": {\"b\": {\"keyCode\": 65}}}", true, 1, 1 },
        { "{\"midi\": [], \"keyboard\": 7}",                            true,  0, 0 },
        { "{\"keyboard\": {\"b\": {\"keyCode\": 65}}}",                 true,  0, 1 },
        // The older form: a bare MIDI map, also when "midi" and "keyboard" are only null.
        { "{\"track.1.tap\": {\"dataByte\": 60}, \"pad.1.hit\": {}}",   false, 2, 0 },
        { "{\"midi\": null, \"keyboard\": null}",                       false, 2, 0 },
    };

    for (const auto& c : cases)
    {
        ControlsFile::Contents contents;
        ASSERT_TRUE (ControlsFile::parse (c.text, contents).wasOk()) << c.text;
        EXPECT_EQ (contents.replacesKeys, c.replacesKeys) << c.text;

        // Seeded with "old" so the counts show replacement rather than merging: the bare-map case
        // gives 2, not 3, and a key-only object still empties the MIDI map.
        MidiBindingMap midi { { "old", {} } };
        midiBindingsFromVar (midi, contents.midi);
        EXPECT_EQ ((int) midi.size(), c.midiEntries) << c.text;

        if (contents.replacesKeys)
        {
            // The seeded key entry is dropped just the same when the key map is replaced.
            KeyBindingMap keys { { "old", { 'X', 0 } } };
            keyBindingsFromVar (keys, contents.keys);
            EXPECT_EQ ((int) keys.size(), c.keyEntries) << c.text;
        }
    }
}

TEST (ControlsFile, DamagedAndHostileFilesFailWithTheirPathAndChangeNothing)
{
    TempFolder temp;
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = temp / name;
        // (replaceWithData deletes a file that is to become empty.)
        if (bytes.isEmpty())
            file.create();
        else
            file.replaceWithData (bytes.getData(), bytes.getSize());

        return file;
    };
    // Converts text to its UTF-8 bytes without a terminating null.
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    juce::MemoryBlock garbage (4096);
    // A fixed seed gives the same 4096 bytes on every run.
    juce::Random random (7);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    // 100000 levels of nesting must fail as a parse error like any other malformed text.
    const auto deepNesting = juce::String::repeatedString ("{\"a\":", 100000) + "1" + juce::String::repeatedString ("}", 100000);
    // The repeated x's alone reach kMaxFileBytes, so the whole file is over the limit and is
    // refused as unreadable before any parsing.
    const auto huge = "{\"midi\": {}, \"pad\": \"" + juce::String::repeatedString ("x", (int) ControlsFile::kMaxFileBytes) + "\"}";

    struct Case
    {
        const char* what;
        juce::File file;
        const char* error;
    };

    // Every message is one of these prefixes followed by the full path; folder.json is only a path
    // here and becomes a directory just below, before any read.
    const Case cases[] = {
        { "not JSON",                   write ("words.json", text ("midi keyboard")),                     "Could not parse " },
        { "cut off",                    write ("cut.json", text ("{\"midi\": {\"a\": {\"kind\": \"cc\"")), "Could not parse " },
        { "an array",                   write ("array.json", text ("[{\"midi\": {}}]")),                  "Could not parse " },
        { "a number",                   write ("number.json", text ("42")),                               "Could not parse " },
        { "empty",                      write ("empty.json", {}),                                         "Could not parse " },
        { "random bytes",               write ("random.json", garbage),                                   "Could not parse " },
        { "nested 100000 deep",         write ("deep.json", text (deepNesting)),                          "Could not parse " },
        { "larger than allowed",        write ("huge.json", text (huge)),                                 "Could not read " },
        { "a folder",                   temp / "folder.json",                                             "Could not read " },
        { "missing",                    temp / "missing.json",                                            "Could not read " },
    };
    (temp / "folder.json").createDirectory();

    for (const auto& c : cases)
    {
        ControlsFile::Contents contents;
        // A sentinel value that reveals whether a failed read wrote into Contents.
        contents.midi = juce::var ("untouched");

        const auto result = ControlsFile::read (c.file, contents);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), c.error + c.file.getFullPathName()) << c.what;
        EXPECT_EQ (contents.midi, juce::var ("untouched")) << c.what;
        // A failed read also leaves replacesKeys false.
        EXPECT_FALSE (contents.replacesKeys) << c.what;
    }
}

//==============================================================================
TEST (ControlsFile, WhatIsAcceptedStillFitsTheSettingsFileOnceStored)
{
    // Ampersands take five bytes each in the settings file's XML: a file well under the import
    // limit could fill the settings file past what it may hold, and the next start would set
    // the whole settings file aside. The stored size decides, not the imported one.
    TempFolder temp;
    // Builds a file with one binding whose id is the given number of ampersands, under "midi" or
    // "keyboard" with a matching minimal entry.
    const auto fileOf = [&temp] (const char* name, int ampersands, const char* member)
    {
        const auto id = juce::String::repeatedString ("&", ampersands);
        const auto file = temp / name;
        file.replaceWithText (juce::String ("{\"") + member + "\": {\"" + id + "\": "
                              + (juce::String (member) == "midi" ? "{\"channel\": 1, \"kind\": \"note\", \"dataByte\": 36}"
                                                                 : "{\"keyCode\": 65, \"modifiers\": 0}")
                              + "}}");
        return file;
    };

    struct Case { const char* what; juce::File file; bool accepted; };
    // At five stored bytes per ampersand, 10000 give 50000 bytes, under the 65536-byte limit,
    // while 400000 give 2000000, though each file itself stays under kMaxFileBytes.
    const Case cases[] = {
        { "MIDI ids that grow past the limit when stored",  fileOf ("midi-big.json", 400000, "midi"),     false },
        { "key ids that grow past the limit when stored",   fileOf ("keys-big.json", 400000, "keyboard"), false },
        { "ids that still fit when stored",                  fileOf ("fits.json", 10000, "midi"),          true },
    };

    for (const auto& c : cases)
    {
        // Confirms each file passes the import size limit, so only the stored size can reject it.
        ASSERT_LT (c.file.getSize(), ControlsFile::kMaxFileBytes) << c.what;

        ControlsFile::Contents contents;
        contents.midi = juce::var ("untouched");
        const auto result = ControlsFile::read (c.file, contents);
        EXPECT_EQ (result.wasOk(), c.accepted) << c.what;

        if (! c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), "Too many bindings to import (more than 65536 bytes in the settings file): "
                                                 + c.file.getFullPathName()) << c.what;
            // A rejected import leaves Contents untouched, as a failed read does.
            EXPECT_EQ (contents.midi, juce::var ("untouched")) << c.what;
            continue;
        }

        // Stored as the main window stores them, the bindings leave a settings file that the
        // next start reads whole.
        MidiBindingMap midi;
        midiBindingsFromVar (midi, contents.midi);
        ASSERT_EQ (midi.size(), 1u);

        const auto settingsFile = temp / "Whirligander.settings";
        // Written through one settings file object, then read back through a fresh one opened on
        // the same path.
        openSettingsFile (settingsFile)->setValue ("midiMappings", midiBindingsToJson (midi));
        EXPECT_EQ (openSettingsFile (settingsFile)->getValue ("midiMappings"), midiBindingsToJson (midi)) << c.what;
        // The settings file still exists, so it was read whole rather than set aside.
        EXPECT_TRUE (settingsFile.existsAsFile()) << "not set aside: " << c.what;
    }
}

TEST (ControlsFile, ImportsThatWouldSlowEveryStartAreRefusedAndAFullSetIsNot)
{
    // The framework's XML reader slows with the square of an escaped value's length: files of
    // a few hundred kilobytes took seconds to read at every start once imported.
    TempFolder temp;
    const auto midiFile = [&temp] (const char* name, const MidiBindingMap& midi, const KeyBindingMap& keys = {})
    {
        const auto file = temp / name;
        // Built with ControlsFile::write, so every file has the normal two-member form.
        EXPECT_TRUE (ControlsFile::write (file, midi, keys).wasOk());
        return file;
    };

    MidiBindingMap escaped { { "global.playAll", makeMidiTrigger (MidiTrigger::Cc, 1, 7, "hw:1,0",
                                                                  juce::String::repeatedString ("<a", 200000)) } };
    MidiBindingMap plain, fullSet;
    KeyBindingMap fullKeys;

    // Plain text, but 6000 bindings together pass the stored-size limit; notes wrap at 128 through
    // i % 128.
    for (int i = 0; i < 6000; ++i)
        plain["track." + juce::String (i + 1) + ".tap"] = makeMidiTrigger (MidiTrigger::Note, 1, i % 128, "hw:1,0", "Pad");

    // Every action of 8 tracks, 16 pads and the global ones, on a controller with long names.
    juce::StringArray actions { "global.playAll", "global.stopAll", "global.toggleFullscreen", "global.toggleSyncRecord" };
    for (int pad = 1; pad <= 16; ++pad)
        actions.add ("pad." + juce::String (pad) + ".hit");
    for (int track = 1; track <= 8; ++track)
        for (const auto* action : { "tap", "stop", "clear", "muteToggle", "undo", "gain" })
            actions.add ("track." + juce::String (track) + "." + action);

    // 4 global, 16 pad and 48 track actions give 68, each bound to a controller and a key;
    // channels stay in 1 to 16 through 1 + i % 16, and keys cycle through 'A' to 'Z' with
    // modifiers 0 to 7.
    for (int i = 0; i < actions.size(); ++i)
    {
        fullSet[actions[i]] = makeMidiTrigger (MidiTrigger::Cc, 1 + i % 16, i % 128,
                                               "usb-Some_Vendor_Controller_Mk2-00:1,0", "Some Vendor \"Controller\" Mk2 MIDI 1");
        fullKeys[actions[i]] = { 'A' + i % 26, i % 8 };
    }

    struct Case { const char* what; juce::File file; bool accepted; };
    const Case cases[] = {
        { "one device name of 400 kB of escapes", midiFile ("escaped.json", escaped), false },
        { "6000 plain bindings", midiFile ("plain.json", plain), false },
        { "every action bound both ways", midiFile ("full.json", fullSet, fullKeys), true },
    };

    for (const auto& c : cases)
    {
        ControlsFile::Contents contents;
        const auto result = ControlsFile::read (c.file, contents);
        // The error message is printed on failure to show why an accepted case was refused.
        EXPECT_EQ (result.wasOk(), c.accepted) << c.what << ": " << result.getErrorMessage();

        if (! c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), "Too many bindings to import (more than 65536 bytes in the settings file): "
                                                 + c.file.getFullPathName()) << c.what;
        }
    }
}

//==============================================================================
TEST (ControlsFile, AWriteThatFailsReportsItAndLeavesTheOldFileAsItWas)
{
    TempFolder temp;
    const Bindings bindings;
    const auto existing = temp / "controls.json";
    const auto folder = temp / "folder.json";
    folder.createDirectory();
    (folder / "inside.txt").replaceWithText ("kept");

    struct Case
    {
        const char* what;
        juce::File target;
        // A file size limit for the process while the write runs; RLIM_INFINITY means none.
        rlim_t fileSizeLimit;
    };

    const Case cases[] = {
        { "the disk fills",             existing,                           64 },
        { "the folder is missing",      temp / "missing" / "controls.json", RLIM_INFINITY },
        { "the target is a folder",     folder,                             RLIM_INFINITY },
    };

    for (const auto& c : cases)
    {
        // Reset before each case so every case compares against the same prior bytes.
        existing.replaceWithText ("{\"midi\": {}, \"keyboard\": {\"old\": {\"keyCode\": 65, \"modifiers\": 0}}}");
        const auto before = bytesOf (existing);

        // Starts as ok and is overwritten inside the block, so the limit ends before the checks
        // that read files.
        juce::Result result = juce::Result::ok();
        {
            const ScopedFileSizeLimit limit (c.fileSizeLimit);
            result = ControlsFile::write (c.target, bindings.midi, bindings.keys);
        }

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), "Could not write " + c.target.getFullPathName()) << c.what;
        // The existing file keeps its bytes even in the case whose write targeted it directly.
        EXPECT_EQ (bytesOf (existing), before) << c.what;
        // Writing over a folder must not disturb what is inside it.
        EXPECT_EQ ((folder / "inside.txt").loadFileAsString(), "kept") << c.what;

        // No temporary file is left behind.
        EXPECT_EQ (temp.listAll(), (juce::StringArray { "controls.json", "folder.json", "folder.json/inside.txt" })) << c.what;
    }
}
