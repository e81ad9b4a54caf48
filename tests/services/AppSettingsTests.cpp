/*
 * Tests for the settings store, each run inside a TemporaryHome, reached through getAppSettings
 * for the shared instance or through openSettingsFile for a given path. They check the defaults of
 * an empty folder and the clamping done by the read helpers. They check that every setValue
 * reaches an XML file at once. A damaged or hostile file is renamed with a .damaged suffix,
 * logged, and replaced by defaults, while saving keeps working. A last group pins the per-device
 * key helpers and the version and link constants.
 */
#include <gtest/gtest.h>
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "services/Version.h"
#include "support/TemporaryHome.h"

TEST (AppSettings, AFreshUserFolderGivesEveryDefault)
{
    TemporaryHome home;
    auto& settings = *getAppSettings();

    // getIntValue and getBoolValue return their second argument when the key is absent, so each
    // default passed here doubles as the expected value.
    EXPECT_EQ (settings.getIntValue (SettingsKeys::tracksPerRow, 4), 4);
    EXPECT_EQ (settings.getIntValue (SettingsKeys::rowHeight, 400), 400);
    // The read helpers take no default argument, so 0, 0 and 0.4 are their own fallbacks for an
    // absent key.
    EXPECT_EQ (readDrumKitSetting (settings), 0);
    EXPECT_EQ (readPadSplitOrientationSetting (settings), 0);
    EXPECT_DOUBLE_EQ (readPadSplitFractionSetting (settings), 0.4);
    EXPECT_FALSE (settings.getBoolValue (SettingsKeys::padGridVisible, false));
    EXPECT_TRUE (settings.getBoolValue (SettingsKeys::syncRecord, true));
    EXPECT_FALSE (settings.getBoolValue (SettingsKeys::immersiveMode, false));
    EXPECT_FALSE (settings.getBoolValue (SettingsKeys::showFpsOverlay, false));
    // The mapping keys must be absent altogether, not merely stored as empty text.
    EXPECT_FALSE (settings.containsKey (SettingsKeys::midiMappings));
    EXPECT_FALSE (settings.containsKey (SettingsKeys::keyboardMappings));
    EXPECT_FALSE (settings.getBoolValue (SettingsKeys::analyticsEnabled, false));
}

TEST (AppSettings, StoredValuesOutsideTheirRangeAreClampedWhenRead)
{
    TemporaryHome home;
    auto& settings = *getAppSettings();

    // Values are stored as text, as they would sit in the file, so the helpers must parse before
    // clamping: drumKit to 0..4, padSplitOrientation to 0..3 and padSplitFraction to 0.15..0.85.
    // In-range values such as "3" and "0.5" come back unchanged.
    struct Case { const char* key; juce::String stored; double expected; };
    const Case cases[] = {
        { SettingsKeys::drumKit, "9", 4 },
        { SettingsKeys::drumKit, "-2", 0 },
        { SettingsKeys::drumKit, "3", 3 },
        { SettingsKeys::padSplitOrientation, "7", 3 },
        { SettingsKeys::padSplitOrientation, "-1", 0 },
        { SettingsKeys::padSplitFraction, "0.95", 0.85 },
        { SettingsKeys::padSplitFraction, "0.01", 0.15 },
        { SettingsKeys::padSplitFraction, "0.5", 0.5 },
    };

    for (const auto& c : cases)
    {
        settings.setValue (c.key, c.stored);
        const auto key = juce::String (c.key);
        // Picks the helper that matches the key and widens its result to double, so a single
        // EXPECT_DOUBLE_EQ serves both the int and the double helpers.
        const double read = key == SettingsKeys::drumKit ? (double) readDrumKitSetting (settings)
                          : key == SettingsKeys::padSplitOrientation ? (double) readPadSplitOrientationSetting (settings)
                          : readPadSplitFractionSetting (settings);
        EXPECT_DOUBLE_EQ (read, c.expected) << c.key << " stored as " << c.stored;
    }
}

TEST (AppSettings, EveryCallGivesTheSameFileAndEveryChangeIsOnDiskAtOnce)
{
    TemporaryHome home;
    auto* first = getAppSettings();
    // Pointer equality shows that repeated calls hand back one shared instance rather than
    // reopening the file.
    EXPECT_EQ (first, getAppSettings());

    const auto expectedFile = home.getProductFolder().getChildFile ("Whirligander.settings");
    EXPECT_EQ (first->getFile(), expectedFile);

    // No explicit save follows, so the file existing straight afterwards shows that setValue
    // writes through.
    first->setValue (SettingsKeys::tracksPerRow, 7);
    ASSERT_TRUE (expectedFile.existsAsFile());

    // Read back by the framework's own reader, as a new process would.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile reread (expectedFile, options);
    EXPECT_EQ (reread.getIntValue (SettingsKeys::tracksPerRow), 7);
    EXPECT_TRUE (expectedFile.loadFileAsString().contains ("<PROPERTIES>"));
}

TEST (AppSettings, AnUnreadableFileReadsAsEmpty)
{
    TemporaryHome home;
    const auto file = home.getProductFolder().getChildFile ("Whirligander.settings");
    file.getParentDirectory().createDirectory();
    // The closing of the tag is cut off, so the reader cannot take the value 9 from it.
    file.replaceWithText ("<PROPERTIES><VALUE name=\"tracksPerRow\" val=\"9\"");

    auto& settings = *getAppSettings();
    EXPECT_EQ (settings.getIntValue (SettingsKeys::tracksPerRow, 4), 4);
}

TEST (AppSettings, AFileTheReaderCouldNotSurviveIsSetAsideAndTheDefaultsUsed)
{
    // One hundred thousand nested elements, far deeper than any real settings file.
    const auto deep = juce::String::repeatedString ("<a>", 100000);

    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "nested deep", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"tracksPerRow\" val=\"9\"/>" + deep },
        { "quote walked around", "<PROPERTIES><VALUE name=\"tracksPerRow\" val=\"9\"/><a \" >" + deep },
        { "entity declaration", "<!DOCTYPE PROPERTIES [<!ENTITY x \"9\">]><PROPERTIES><VALUE name=\"tracksPerRow\" val=\"&x;\"/></PROPERTIES>" },
        { "binary form", juce::String ("PROP") + juce::String::repeatedString ("\x7f", 16) },
        { "compressed binary form", "CPRP" + juce::String::repeatedString ("x", 16) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        const auto file = home.getProductFolder().getChildFile ("Whirligander.settings");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (c.text));

        // openSettingsFile works on an explicit path, so each case gets its own file and log
        // message without touching the shared instance.
        const auto settings = openSettingsFile (file);
        EXPECT_EQ (settings->getIntValue (SettingsKeys::tracksPerRow, 4), 4);
        // The returned object stays bound to the original path even though the damaged file has
        // been moved away.
        EXPECT_EQ (settings->getFile(), file);

        // The damaged file is kept beside, byte for byte, and the move is logged.
        const auto aside = file.getSiblingFile ("Whirligander.settings.damaged");
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (aside.loadFileAsString(), c.text);
        // The log line names both full paths, so a user can find the kept copy.
        EXPECT_TRUE (getRecentLogText().contains ("Settings file " + file.getFullPathName()
                                                   + " could not be read safely; moved to " + aside.getFullPathName()));

        // Saving works again, into a fresh file.
        settings->setValue (SettingsKeys::tracksPerRow, 6);
        // Reopening the path reads 6, which shows the setValue above created a fresh file where
        // the damaged one had been.
        EXPECT_EQ (openSettingsFile (file)->getIntValue (SettingsKeys::tracksPerRow, 4), 6);
    }
}

TEST (AppSettings, ASoundFileIsKeptAndASecondDamagedOneIsSetAsideBesideTheFirst)
{
    TemporaryHome home;
    const auto file = home.getProductFolder().getChildFile ("Whirligander.settings");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // A sound file whose value holds escaped quotes and bracket nesting inside an attribute must
    // load normally and stay in place.
    const juce::String sound ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"tracksPerRow\" val=\"9\"/>\n"
                              "  <VALUE name=\"midiMappings\" val=\"{&quot;a&quot;: [[[1]]]}\"/>\n</PROPERTIES>\n");
    ASSERT_TRUE (file.replaceWithText (sound));
    EXPECT_EQ (openSettingsFile (file)->getIntValue (SettingsKeys::tracksPerRow, 4), 9);
    EXPECT_TRUE (file.existsAsFile());

    // Only 17 nested elements, left unclosed, are still enough for the file to be set aside.
    const auto deep = juce::String::repeatedString ("<a>", 17);

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>" + deep));
        EXPECT_EQ (openSettingsFile (file)->getIntValue (SettingsKeys::tracksPerRow, 4), 4);
    }

    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Whirligander.settings*damaged").size(), 2);
}

TEST (AppSettings, ADeeplyNestedFileAtStartUpGivesTheDefaults)
{
    TemporaryHome home;
    const auto file = home.getProductFolder().getChildFile ("Whirligander.settings");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 200000)));

    // The startup path through getAppSettings goes through the same guard as openSettingsFile.
    EXPECT_EQ (readDrumKitSetting (*getAppSettings()), 0);
    EXPECT_TRUE (file.getSiblingFile ("Whirligander.settings.damaged").existsAsFile());
}

TEST (AppSettings, KeyNamesAreCaseSensitiveAndPerDeviceKeysAppendTheName)
{
    TemporaryHome home;
    auto& settings = *getAppSettings();
    settings.setValue ("rowHeight", 300);
    // Lookups are case-sensitive, so "RowHeight" does not find "rowHeight".
    EXPECT_FALSE (settings.containsKey ("RowHeight"));

    // The device name is appended as given, even when empty, which leaves just the prefix and its
    // underscore.
    EXPECT_EQ (SettingsKeys::latencyCalibrationKey (""), "latencyCalMs_");
    EXPECT_EQ (SettingsKeys::latencyCalibrationKey ("USB Audio"), "latencyCalMs_USB Audio");
    EXPECT_EQ (SettingsKeys::trackSourceKey (3), "track3Source");
}

TEST (Version, ConstantsAreTheReleasedTexts)
{
    // Only the version text is pinned exactly. The links are checked by shape: an https licence
    // page, and a privacy page under the website address.
    EXPECT_STREQ (kAppVersion, "0.367");
    EXPECT_TRUE (juce::String (kLicenceUrl).startsWith ("https://") && juce::String (kLicenceUrl).endsWith ("/eula.html"));
    EXPECT_TRUE (juce::String (kPrivacyUrl).startsWith (kWebsiteUrl) && juce::String (kPrivacyUrl).endsWith ("/privacy.html"));
}
