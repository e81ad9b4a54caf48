/*
 * Reads raw MIDI bytes to build, match and value bindings, and converts bindings to and from their
 * JSON object form. The MidiBytes helpers read bytes by index and give 0 past the end of the
 * message, so every status and data test here also works on short messages. fromMessage and
 * matches read the status byte the same way, so a controller or a note-on with a non-zero velocity
 * that was learned matches later messages with the same channel, kind and data byte. toVar and
 * fromVar share the identifiers below, so member names are the same in both directions.
 */
#include "controls/MidiTrigger.h"
#include "controls/BindingJson.h"

//==============================================================================
namespace MidiBytes
{

int byteAt (const juce::MidiMessage& message, int index) noexcept
{
    // Returning 0 past the end makes a message without a velocity byte count as velocity 0, so it
    // is never a note-on with velocity.
    return index < message.getRawDataSize() ? (int) message.getRawData()[index] : 0;
}

bool isNoteOnWithVelocity (const juce::MidiMessage& message) noexcept
{
    return (byteAt (message, 0) & 0xF0) == 0x90 && byteAt (message, 2) != 0;
}

bool isController (const juce::MidiMessage& message) noexcept
{
    return (byteAt (message, 0) & 0xF0) == 0xB0;
}

} // namespace MidiBytes

//==============================================================================
namespace
{
    const juce::Identifier deviceId ("device");
    const juce::Identifier deviceNameId ("deviceName");
    const juce::Identifier channelId ("channel");
    const juce::Identifier kindId ("kind");
    const juce::Identifier dataByteId ("dataByte");
}

MidiTrigger MidiTrigger::fromMessage (const juce::MidiMessage& message,
                                      const juce::String& deviceIdentifier,
                                      const juce::String& name)
{
    const auto status = MidiBytes::byteAt (message, 0);

    MidiTrigger trigger;
    trigger.device = deviceIdentifier;
    trigger.deviceName = name;
    // Channel messages carry the channel in the low nibble, so 0x99 gives channel 10. System
    // messages (0xF0 and up) have no channel and give 0, which means any channel.
    trigger.channel = status < 0xF0 ? (status & 0x0F) + 1 : 0;
    // Only 0xB0 to 0xBF give Cc; note-offs, pitch bends and every other status are stored as Note.
    trigger.kind = (status & 0xF0) == 0xB0 ? Cc : Note;
    trigger.dataByte = MidiBytes::byteAt (message, 1);
    return trigger;
}

bool MidiTrigger::matches (const juce::MidiMessage& message, const juce::String& deviceIdentifier) const
{
    if (device.isNotEmpty() && device != deviceIdentifier)
        return false;

    const auto status = MidiBytes::byteAt (message, 0);

    // A system message skips the channel test, so it passes whatever channel is bound.
    if (channel != 0 && status < 0xF0 && channel != (status & 0x0F) + 1)
        return false;

    if (kind == Note)
    {
        if (! MidiBytes::isNoteOnWithVelocity (message))
            return false;
    }
    else if (kind == Cc)
    {
        if (! MidiBytes::isController (message))
            return false;
    }
    else
    {
        return false;
    }

    // For example, a Note 36 binding matches 0x90 36 100 but not 0x90 37 100.
    return MidiBytes::byteAt (message, 1) == dataByte;
}

juce::String MidiTrigger::describe() const
{
    juce::String prefix;

    if (kind == Note)       prefix = "Note ";
    else if (kind == Cc)    prefix = "CC ";
    else                    return {};

    const auto channelText = channel != 0 ? juce::String (channel) : juce::String ("any");
    // The display name is preferred, then the raw identifier; an empty identifier means the
    // binding takes any device.
    const auto deviceText = deviceName.isNotEmpty() ? deviceName
                          : device.isNotEmpty()     ? "device " + device
                                                    : juce::String ("any device");

    return prefix + juce::String (dataByte) + " ch " + channelText + " (" + deviceText + ")";
}

juce::var MidiTrigger::toVar() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (deviceId, device);

    // "deviceName" is left out when empty, and fromVar then reads it back as an empty text.
    if (deviceName.isNotEmpty())
        object->setProperty (deviceNameId, deviceName);

    object->setProperty (channelId, channel);
    object->setProperty (kindId, kindName (kind));
    object->setProperty (dataByteId, dataByte);
    return juce::var (object.release());
}

MidiTrigger MidiTrigger::fromVar (const juce::var& value)
{
    MidiTrigger trigger;
    const auto* object = value.getDynamicObject();

    if (object == nullptr)
        return trigger;

    const auto readText = [object] (const juce::Identifier& name)
    {
        return object->hasProperty (name) ? object->getProperty (name).toString() : juce::String();
    };

    trigger.device = readText (deviceId);
    trigger.deviceName = readText (deviceNameId);
    trigger.channel = BindingJson::readInt (object->getProperty (channelId));
    trigger.dataByte = BindingJson::readInt (object->getProperty (dataByteId));

    const auto& kindValue = object->getProperty (kindId);
    // A kind that is not a string, or any text but "cc", reads back as Note.
    trigger.kind = kindValue.isString() && isCcKindName (kindValue.toString()) ? Cc : Note;
    return trigger;
}

juce::String MidiTrigger::kindName (int kindValue)
{
    return kindValue == Cc ? "cc" : "note";
}

bool MidiTrigger::isCcKindName (const juce::String& name)
{
    return name == "cc";
}

float MidiTrigger::valueFromMessage (const juce::MidiMessage& message)
{
    float value = 1.0f;

    if (MidiBytes::isController (message))
        value = (float) MidiBytes::byteAt (message, 2) / 127.0f;
    else if (MidiBytes::isNoteOnWithVelocity (message))
        value = (float) MidiBytes::byteAt (message, 2) / 127.0f;

    // A malformed data byte above 127 would give more than 1 (255 / 127 is about 2.0), so the
    // result is clamped into [0, 1]; a value of 64 gives about 0.504.
    return juce::jlimit (0.0f, 1.0f, value);
}

bool MidiTrigger::operator== (const MidiTrigger& other) const
{
    return device == other.device && deviceName == other.deviceName && channel == other.channel
        && kind == other.kind && dataByte == other.dataByte;
}
