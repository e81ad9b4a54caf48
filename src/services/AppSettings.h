#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <memory>

//==============================================================================
/** The product's own folder inside the user's application-data folder ("Whirligander").
    On Linux this is ~/.config/Whirligander; the settings file and the developer log live there.
*/
juce::File getProductDataFolder();

/** Largest settings file read, in bytes, and deepest element nesting in it. The file holds
    one level of values; bindings are stored as one-line JSON texts inside them.
*/
inline constexpr juce::int64 kMaxSettingsFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxSettingsXmlDepth = 16;

/** Opens a settings file with the product's options (XML, saved at every change, case-
    sensitive keys). A file the framework's reader could not survive or need not read (larger
    than kMaxSettingsFileBytes, XML nested deeper than kMaxSettingsXmlDepth or with
    declarations, the framework's binary forms) is first set aside: renamed beside itself with
    ".damaged" added (removed when it cannot be renamed), with a log line, so the defaults
    apply. getAppSettings() opens the product's file through this. Any thread.
*/
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file);

/** The bytes a value takes in the settings file, escaped the way the file's XML stores it
    ("&" as "&amp;", characters beyond ASCII as numeric references): text may grow several
    times over when stored. Any thread.
*/
juce::int64 getStoredSettingsValueBytes (const juce::String& value);

/** The one settings file of the process, created on first use and never deleted.
    Every change is written to disk at once. Safe to call from any thread.
*/
juce::PropertiesFile* getAppSettings();

//==============================================================================
/** Names of the settings keys, and readers for the values that are clamped when read. */
namespace SettingsKeys
{
    inline constexpr const char* tracksPerRow            = "tracksPerRow";
    inline constexpr const char* rowHeight               = "rowHeight";
    inline constexpr const char* drumKit                 = "drumKit";
    inline constexpr const char* padSplitOrientation     = "padSplitOrientation";
    inline constexpr const char* padSplitFraction        = "padSplitFraction";
    inline constexpr const char* padGridVisible          = "padGridVisible";
    inline constexpr const char* syncRecord              = "syncRecord";
    inline constexpr const char* immersiveMode           = "immersiveMode";
    inline constexpr const char* showFpsOverlay          = "showFpsOverlay";
    inline constexpr const char* keyboardDefaultsSeeded  = "keyboardDefaultsSeeded";
    inline constexpr const char* midiMappings            = "midiMappings";
    inline constexpr const char* keyboardMappings        = "keyboardMappings";
    inline constexpr const char* latencyCalMsPrefix      = "latencyCalMs_";
    inline constexpr const char* lastProjectFile         = "lastProjectFile";
    inline constexpr const char* recoveryTargetLoop      = "recoveryTargetLoop";
    inline constexpr const char* recoveryWrittenAtMs     = "recoveryWrittenAtMs";
    inline constexpr const char* lastSeenDeviceList      = "lastSeenDeviceList";
    inline constexpr const char* audioDriver             = "audioDriver";
    inline constexpr const char* outputDevice            = "outputDevice";
    inline constexpr const char* inputDevice             = "inputDevice";
    inline constexpr const char* bufferSize              = "bufferSize";
    inline constexpr const char* trackMidiInPrefix       = "trackMidiIn_";
    inline constexpr const char* trackMidiOutPrefix      = "trackMidiOut_";
    inline constexpr const char* trackMidiInChannelPrefix  = "trackMidiInChannel_";
    inline constexpr const char* trackMidiOutChannelPrefix = "trackMidiOutChannel_";
    inline constexpr const char* analyticsEnabled        = "analyticsEnabled";
    inline constexpr const char* analyticsConsentChosen  = "analyticsConsentChosen";
    inline constexpr const char* analyticsInstallId      = "analyticsInstallId";

    /** "latencyCalMs_" + the device name (an empty name gives the bare prefix). */
    juce::String latencyCalibrationKey (const juce::String& deviceName);

    /** "track" + the track number (from 1) + "Source". */
    juce::String trackSourceKey (int trackNumber);
}

/** The drum kit index, clamped to 0..4. */
int readDrumKitSetting (juce::PropertiesFile& settings);

/** Where the pad grid sits (0 bottom, 1 right, 2 top, 3 left), clamped to 0..3. */
int readPadSplitOrientationSetting (juce::PropertiesFile& settings);

/** The share of the window given to the pad grid, clamped to 0.15..0.85. */
double readPadSplitFractionSetting (juce::PropertiesFile& settings);
