#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "services/RegularFile.h"
#include "services/Utf8Check.h"
#include "services/XmlTextGuard.h"

#include <cstring>

namespace
{
    juce::PropertiesFile::Options makeSettingsOptions()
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
        return options;
    }

    /** True when the framework may read the file: none there, or XML text of a sane size that
        its recursive parser survives. The framework's binary forms are refused too: this
        system never writes them, and the compressed one can unpack to any size.
    */
    bool isSafeSettingsFile (const juce::File& file)
    {
        if (! file.exists())
            return true;

        // Only a regular file is read, and never past the limit: a FIFO would block the start
        // for ever and a link to a device never end.
        if (! isRegularFile (file) || file.getSize() > kMaxSettingsFileBytes)
            return false;

        juce::MemoryBlock bytes;

        // A file that cannot be opened reads as empty to the framework too; one that grew past
        // the limit while it was read is refused.
        if (readRegularFile (file, kMaxSettingsFileBytes, bytes).failed())
            return file.getSize() <= kMaxSettingsFileBytes;

        if (bytes.isEmpty())
            return true; // empty: the framework reads it as empty

        const auto* data = static_cast<const char*> (bytes.getData());

        if (bytes.getSize() >= 4 && (std::memcmp (data, "PROP", 4) == 0 || std::memcmp (data, "CPRP", 4) == 0))
            return false;

        // A zero byte ends the text for everything but the parser's blind steps, which would
        // walk on into what no check has seen (UTF-16, which this system never writes, too).
        if (std::memchr (data, 0, bytes.getSize()) != nullptr)
            return false;

        // The framework's reader parses the file's bytes as UTF-8 as they are, unconverted, so
        // it is those bytes that must be well-formed.
        if (! isWellFormedUtf8 (data, bytes.getSize()))
            return false;

        return isSafeXmlText (juce::String::fromUTF8 (data, (int) bytes.getSize()), kMaxSettingsXmlDepth);
    }

    /** Moves an unsafe settings file out of the way, keeping it beside itself for inspection.
        Returns false when it could neither be moved nor removed.
    */
    bool setAsideSettingsFile (const juce::File& file)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (false);

        if (file.moveFileTo (aside))
        {
            writeDevLog ("Settings file " + file.getFullPathName() + " could not be read safely; moved to "
                         + aside.getFullPathName() + ", using default settings");
            return true;
        }

        if (file.deleteRecursively())
        {
            writeDevLog ("Settings file " + file.getFullPathName()
                         + " could not be read safely and was removed; using default settings");
            return true;
        }

        writeDevLog ("Settings file " + file.getFullPathName()
                     + " could not be read safely nor set aside; using default settings, which will not be saved");
        return false;
    }
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file)
{
    const auto options = makeSettingsOptions();

    if (! isSafeSettingsFile (file) && ! setAsideSettingsFile (file))
        return std::make_unique<juce::PropertiesFile> (juce::File(), options);

    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::int64 getStoredSettingsValueBytes (const juce::String& value)
{
    // Written by the framework's own XML writer, as the settings file is, so the count is
    // exact whatever the text holds.
    juce::XmlElement element ("VALUE");
    element.setAttribute ("val", value);
    juce::MemoryOutputStream out;
    element.writeTo (out, juce::XmlElement::TextFormat().withoutHeader().singleLine());
    return (juce::int64) out.getDataSize();
}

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
        // JUCE's Linux default would be ~/Whirligander; the file belongs beside the log in the
        // application-data folder on every platform.
        const auto options = makeSettingsOptions();
        const auto file = getProductDataFolder().getChildFile (options.applicationName + options.filenameSuffix);
        return openSettingsFile (file).release();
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
