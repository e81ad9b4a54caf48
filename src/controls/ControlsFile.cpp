#include "controls/ControlsFile.h"

#include "controls/BindingJson.h"
#include "project/SafeFileWriting.h"
#include "services/AppSettings.h"
#include "services/RegularFile.h"
#include "services/UserFolders.h"

namespace ControlsFile
{

juce::File getDefaultFile()
{
    return getDocumentsOrHomeFolder().getChildFile (kDefaultFileName);
}

juce::String toJson (const MidiBindingMap& midi, const KeyBindingMap& keys)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("midi", midiBindingsToVar (midi));
    object->setProperty ("keyboard", keyBindingsToVar (keys));
    return BindingJson::toOneLine (juce::var (object.release()));
}

juce::Result write (const juce::File& target, const MidiBindingMap& midi, const KeyBindingMap& keys)
{
    const auto failure = juce::Result::fail ("Could not write " + target.getFullPathName());
    const auto text = toJson (midi, keys);

    // The old file is replaced only once the new one is known to be complete: a full disk or a
    // quota shows up as a short write or a failed flush, never as a truncated controls file.
    StagedFileSet staged;
    bool written = false;

    {
        CheckedFileOutputStream out (openFileForOverwrite (staged.getStagingFile (target)));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        written = out.allWritesSucceeded();
    }

    juce::File failedTarget;
    return written && staged.commit (failedTarget) ? juce::Result::ok() : failure;
}

//==============================================================================
juce::Result parse (const juce::String& text, Contents& contents)
{
    juce::var parsed;

    // (juce::var counts arrays as objects too.)
    if (BindingJson::parse (text, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return juce::Result::fail ("not a JSON object");

    const auto midi = parsed.getProperty ("midi", {});
    const auto keyboard = parsed.getProperty ("keyboard", {});

    if (! midi.isVoid() || ! keyboard.isVoid())
    {
        contents.midi = midi;
        contents.replacesKeys = true;
        contents.keys = keyboard;
    }
    else
    {
        contents.midi = parsed;
        contents.replacesKeys = false;
        contents.keys = juce::var();
    }

    return juce::Result::ok();
}

namespace
{
    /** The bytes the maps an import gives take once stored in the settings file (the MIDI
        map, and the key map when it is replaced), as the registry saves them.
    */
    juce::int64 getStoredBytes (const Contents& contents)
    {
        MidiBindingMap midi;
        KeyBindingMap keys;
        midiBindingsFromVar (midi, contents.midi);

        if (contents.replacesKeys)
            keyBindingsFromVar (keys, contents.keys);

        return getStoredSettingsValueBytes (midiBindingsToJson (midi))
             + getStoredSettingsValueBytes (keyBindingsToJson (keys));
    }
}

juce::Result read (const juce::File& file, Contents& contents)
{
    juce::MemoryBlock bytes;

    if (readRegularFile (file, kMaxFileBytes, bytes).failed())
        return juce::Result::fail ("Could not read " + file.getFullPathName());

    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    Contents parsed;

    if (parse (text, parsed).failed())
        return juce::Result::fail ("Could not parse " + file.getFullPathName());

    if (getStoredBytes (parsed) > kMaxStoredBytes)
        return juce::Result::fail ("Too many bindings to import (more than " + juce::String (kMaxStoredBytes)
                                   + " bytes in the settings file): " + file.getFullPathName());

    contents = std::move (parsed);
    return juce::Result::ok();
}

} // namespace ControlsFile
