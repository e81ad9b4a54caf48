#include "services/AppSettings.h"

juce::File getProductDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Whirligander");
}

juce::PropertiesFile* getAppSettings()
{
    // Built once, thread-safely, and deliberately never deleted: callers may still hold the
    // pointer while statics are being destroyed at exit.
    static juce::PropertiesFile* const settings = []
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Whirligander";
        options.filenameSuffix = ".settings";
        options.folderName = "Whirligander";
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = 0;
        options.ignoreCaseOfKeyNames = false;
        options.commonToAllUsers = false;
        options.processLock = nullptr;

        // JUCE's Linux default would be ~/Whirligander; the file belongs beside the log in the
        // application-data folder on every platform.
        const auto file = getProductDataFolder().getChildFile (options.applicationName + options.filenameSuffix);
        return new juce::PropertiesFile (file, options);
    }();

    return settings;
}

juce::String SettingsKeys::latencyCalibrationKey (const juce::String& deviceName)
{
    return juce::String (latencyCalMsPrefix) + deviceName;
}

juce::String SettingsKeys::trackSourceKey (int trackNumber)
{
    return "track" + juce::String (trackNumber) + "Source";
}

int readDrumKitSetting (juce::PropertiesFile& settings)
{
    return juce::jlimit (0, 4, settings.getIntValue (SettingsKeys::drumKit, 0));
}

int readPadSplitOrientationSetting (juce::PropertiesFile& settings)
{
    return juce::jlimit (0, 3, settings.getIntValue (SettingsKeys::padSplitOrientation, 0));
}

double readPadSplitFractionSetting (juce::PropertiesFile& settings)
{
    return juce::jlimit (0.15, 0.85, settings.getDoubleValue (SettingsKeys::padSplitFraction, 0.4));
}
