/*
 * Tests how ControlRegistry keeps its MIDI and key bindings in a juce::PropertiesFile. Saving
 * writes the one-line JSON form to disk and loading reads it back. Stored text that cannot be read
 * leaves the bindings as they were, and the var form edits the MIDI map directly. SettingsFileTest
 * gives each test its own file in a fresh temporary folder and can open further readers of it, so
 * a test sees what reached disk rather than what is held in memory.
 */
#include <gtest/gtest.h>
#include "controls/ControlRegistry.h"
#include "services/AppSettings.h"

#include <atomic>
#include <thread>

namespace
{
    /** A settings file in a fresh temporary folder, removed afterwards. */
    class SettingsFileTest : public ::testing::Test
    {
    protected:
        SettingsFileTest()
        {
            folder.createDirectory();
            settings = open();
        }

        // The file object is released before the folder goes, so anything it writes on destruction
        // lands before the delete.
        ~SettingsFileTest() override
        {
            settings.reset();
            folder.deleteRecursively();
        }

        std::unique_ptr<juce::PropertiesFile> open() const
        {
            juce::PropertiesFile::Options options;
            // -1 turns off automatic saving, so whatever storedOnDisk finds was written by an
            // explicit save such as the registry's own.
            options.millisecondsBeforeSaving = -1;
            return std::make_unique<juce::PropertiesFile> (file, options);
        }

        /** The text under a key as a new reader of the file on disk sees it. */
        juce::String storedOnDisk (const juce::String& key) const
        {
            // A new PropertiesFile loads the file afresh, so this sees only what was written to
            // disk.
            return open()->getValue (key);
        }

        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("whirligander-controls-" + juce::Uuid().toString()) };
        const juce::File file { folder.getChildFile ("settings.xml") };
        std::unique_ptr<juce::PropertiesFile> settings;
    };

    MidiTrigger controllerBinding (int channel, int number, juce::String device = {})
    {
        MidiTrigger t;
        t.kind = MidiTrigger::Cc;
        t.channel = channel;
        t.dataByte = number;
        t.device = std::move (device);
        return t;
    }
}

//==============================================================================
TEST_F (SettingsFileTest, SaveWritesOneLineJsonToDiskAndLoadReadsItBack)
{
    ControlRegistry registry;
    registry.setMidiBinding ("track.1.gain", controllerBinding (1, 7));
    registry.getKeyBindings()["global.playAll"] = { ' ', 0 };

    registry.saveMidiBindings (*settings, SettingsKeys::midiMappings);
    registry.saveKeyBindings (*settings, SettingsKeys::keyboardMappings);

    // These literal key names must be the texts of SettingsKeys::midiMappings and
    // SettingsKeys::keyboardMappings for the reads to find the values.
    EXPECT_EQ (storedOnDisk ("midiMappings"),
               "{\"track.1.gain\": {\"device\": \"\", \"channel\": 1, \"kind\": \"cc\", \"dataByte\": 7}}");
    EXPECT_EQ (storedOnDisk ("keyboardMappings"), "{\"global.playAll\": {\"keyCode\": 32, \"modifiers\": 0}}");

    ControlRegistry reloaded;
    const auto reread = open();
    reloaded.loadMidiBindings (*reread, SettingsKeys::midiMappings);
    reloaded.loadKeyBindings (*reread, SettingsKeys::keyboardMappings);
    EXPECT_EQ (reloaded.getMidiBindings(), registry.getMidiBindings());
    EXPECT_EQ (reloaded.getKeyBindings(), registry.getKeyBindings());
}

TEST_F (SettingsFileTest, StoredTextCases)
{
    struct Case { const char* what; const char* stored; int bindingsAfter; };

    // Each registry starts with one MIDI and one key binding.
    const Case cases[] = {
        { "empty text changes nothing",             "",                       1 },
        { "unparsable text changes nothing",        "{\"track.1.tap\": {",    1 },
        { "an array empties the map",               "[]",                     0 },
        { "a bare number changes nothing",          "17",                     1 },
        { "hostile nesting changes nothing",        nullptr,                  1 },
        { "an object replaces the map",             "{\"a\": {}, \"b\": {}}", 2 },
    };

    for (const auto& c : cases)
    {
        // A null stored text marks the hostile case: 50000 repeats of {"a": that open objects and
        // never close them.
        const auto text = c.stored != nullptr ? juce::String (c.stored)
                                              : juce::String::repeatedString ("{\"a\":", 50000);
        // The text is set in memory only, and the loads below read it from the same object.
        settings->setValue ("midiMappings", text);
        settings->setValue ("keyboardMappings", text);

        // Each case starts a new registry with one "old" binding of each kind, so a count of 1
        // afterwards means unchanged, and 0 or 2 means replaced.
        ControlRegistry registry;
        registry.setMidiBinding ("old", controllerBinding (1, 1));
        registry.getKeyBindings()["old"] = { 'O', 0 };

        registry.loadMidiBindings (*settings, "midiMappings");
        registry.loadKeyBindings (*settings, "keyboardMappings");

        EXPECT_EQ (registry.getNumMidiBindings(), c.bindingsAfter) << c.what;
        EXPECT_EQ ((int) registry.getKeyBindings().size(), c.bindingsAfter) << c.what;
    }
}

TEST_F (SettingsFileTest, ControlsWindowEditsThroughTheVarForm)
{
    ControlRegistry registry;
    registry.setMidiBinding ("a", controllerBinding (1, 1));
    // The empty id is ignored, leaving one binding.
    registry.setMidiBinding ("", controllerBinding (1, 2));
    EXPECT_EQ (registry.getNumMidiBindings(), 1);

    // The var replaces the whole map, and the missing channel reads as 0.
    registry.setMidiBindingsFromVar (juce::JSON::parse ("{\"b\": {\"kind\": \"cc\", \"dataByte\": 9, \"device\": \"x\"}}"));
    ASSERT_EQ (registry.getNumMidiBindings(), 1);
    EXPECT_EQ (registry.getMidiBindings().at ("b"), controllerBinding (0, 9, "x"));

    // With stored text, a bare number changes nothing; here, a var that is not an object empties
    // the map.
    registry.setMidiBindingsFromVar ("not an object");
    EXPECT_EQ (registry.getNumMidiBindings(), 0);

    registry.setMidiBinding ("c", controllerBinding (1, 1));
    registry.setMidiBinding ("d", controllerBinding (1, 1));
    registry.removeMidiBinding ("c");
    EXPECT_EQ (registry.getNumMidiBindings(), 1);
    registry.clearMidiBindings();
    EXPECT_EQ (registry.getNumMidiBindings(), 0);
}

//==============================================================================
namespace
{
    /** A settings file that stops inside every change, with its own lock held, until it is let
        go: a slow disk as a save sees it.
    */
    struct HeldSettingsFile final : juce::PropertiesFile
    {
        using juce::PropertiesFile::PropertiesFile;

        // Tells the audio thread that the save has reached the file, then blocks for up to 10
        // seconds until letGo before passing the change on.
        void propertyChanged() override
        {
            held = true;
            reached.signal();

            // The bound only ends a run in which the MIDI is stuck behind the save, which the
            // test then reports.
            letGo.wait (10000);
            held = false;
            juce::PropertiesFile::propertyChanged();
        }

        // letGo resets only by hand, so once signalled it stays signalled, and any further change
        // in the same save passes straight through.
        juce::WaitableEvent reached, letGo { true };
        std::atomic<bool> held { false };
    };
}

TEST_F (SettingsFileTest, MidiNeverWaitsForTheSettingsFileWrite)
{
    // The save below stops inside the settings file. Meanwhile MIDI must still get through the
    // registry at once.
    ControlRegistry registry;
    registry.setMidiBinding ("track.1.gain", controllerBinding (1, 7));

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    HeldSettingsFile slowDisk (file, options);
    std::atomic<bool> midiWhileFileHeld { false };

    // If handleIncomingMidi waited on a lock the save holds, it would only return after the 10
    // second bound, when held is already false again.
    std::thread audio ([&]
    {
        slowDisk.reached.wait();
        registry.handleIncomingMidi (juce::MidiMessage (0xB0, 1, 1), {}, {});
        midiWhileFileHeld = slowDisk.held.load();
        slowDisk.letGo.signal();
    });

    // Blocks this thread inside propertyChanged until the audio thread signals letGo.
    registry.saveMidiBindings (slowDisk, "midiMappings");
    audio.join();

    EXPECT_TRUE (midiWhileFileHeld.load()) << "MIDI waited for the settings file";
    EXPECT_TRUE (storedOnDisk ("midiMappings").contains ("track.1.gain"));
}
