// The track card's three selectors: the input source, which the owner fills, and the MIDI
// input and output routing, one item per device and channel.

#include "ui/views/TrackControlComponent.h"

// The source box's onChange is the owner's callback; the MIDI boxes turn their selected id into a
// device id and channel through the item arrays that fillMidiRoutingCombo fills.
void TrackControlComponent::setUpSelectors (std::function<void()> onSourceChanged)
{
    sourceBox.setTextWhenNothingSelected ("Source");
    sourceBox.setTextWhenNoChoicesAvailable ("No inputs");
    sourceBox.onChange = std::move (onSourceChanged);
    addAndMakeVisible (sourceBox);

    // Item ids are index + 1, so "(none)" (id 1) gives index 0, an empty device id and channel 0,
    // while no selection (id 0) gives -1 and calls nothing.
    const auto routeOnChange = [] (juce::ComboBox& box, const juce::StringArray& ids, const juce::Array<int>& channels,
                                   const std::function<void (const juce::String&, int)>& callback)
    {
        const auto index = box.getSelectedId() - 1;

        if (callback != nullptr && juce::isPositiveAndBelow (index, ids.size()))
            callback (ids[index], index < channels.size() ? channels[index] : 0);
    };

    midiInBox.setTextWhenNothingSelected ("MIDI In");
    midiInBox.setTextWhenNoChoicesAvailable ("No MIDI in");
    // The arrays and the callback are read when the selection changes, so a later refill or a
    // newly set callback is the one used.
    midiInBox.onChange = [this, routeOnChange]
    {
        routeOnChange (midiInBox, midiInItemIds, midiInItemChannels, onMidiInputChanged);
    };
    addAndMakeVisible (midiInBox);

    midiOutBox.setTextWhenNothingSelected ("MIDI Out");
    midiOutBox.setTextWhenNoChoicesAvailable ("No MIDI out");
    midiOutBox.onChange = [this, routeOnChange]
    {
        routeOnChange (midiOutBox, midiOutItemIds, midiOutItemChannels, onMidiOutputChanged);
    };
    addAndMakeVisible (midiOutBox);
}

//==============================================================================
void TrackControlComponent::setMidiInputDevices (const juce::StringArray& deviceNames, const juce::StringArray& deviceIds)
{
    // Channel 0 of each input device is labelled "any".
    fillMidiRoutingCombo (midiInBox, midiInItemIds, midiInItemChannels, deviceNames, deviceIds, "any");
}

void TrackControlComponent::setMidiOutputDevices (const juce::StringArray& deviceNames, const juce::StringArray& deviceIds)
{
    fillMidiRoutingCombo (midiOutBox, midiOutItemIds, midiOutItemChannels, deviceNames, deviceIds, "as recorded");
}

void TrackControlComponent::selectMidiInput (const juce::String& deviceId, int channel)
{
    selectMidiRoutingItem (midiInBox, midiInItemIds, midiInItemChannels, deviceId, channel);
}

void TrackControlComponent::selectMidiOutput (const juce::String& deviceId, int channel)
{
    selectMidiRoutingItem (midiOutBox, midiOutItemIds, midiOutItemChannels, deviceId, channel);
}

void TrackControlComponent::fillMidiRoutingCombo (juce::ComboBox& combo, juce::StringArray& itemIds,
                                                  juce::Array<int>& itemChannels, const juce::StringArray& deviceNames,
                                                  const juce::StringArray& deviceIds, const juce::String& defaultText)
{
    // The combo and both arrays are rebuilt together, keeping item id i + 1 paired with itemIds[i]
    // and itemChannels[i].
    combo.clear (juce::dontSendNotification);
    itemIds.clear();
    itemChannels.clear();

    combo.addItem ("(none)", 1);
    itemIds.add ({});
    itemChannels.add (0);

    // Names and ids pair by position; anything extra on the longer list is ignored.
    const auto devices = juce::jmin (deviceNames.size(), deviceIds.size());
    auto nextId = 2;

    for (int device = 0; device < devices; ++device)
    {
        // Seventeen items per device, channel 0 with defaultText and then 1 ... 16: two devices
        // give 1 + 34 = 35 items with ids 1 ... 35.
        for (int channel = 0; channel <= 16; ++channel)
        {
            combo.addItem (deviceNames[device] + " / " + (channel == 0 ? defaultText : juce::String (channel)), nextId++);
            itemIds.add (deviceIds[device]);
            itemChannels.add (channel);
        }
    }
}

void TrackControlComponent::selectMidiRoutingItem (juce::ComboBox& combo, const juce::StringArray& itemIds,
                                                   const juce::Array<int>& itemChannels, const juce::String& deviceId,
                                                   int channel)
{
    // The first match wins; an unknown device or channel falls back to "(none)".
    for (int i = 0; i < itemIds.size(); ++i)
    {
        if (itemIds[i] == deviceId && (i < itemChannels.size() ? itemChannels[i] : 0) == channel)
        {
            // Without notification, onChange, and so the owner's callback, does not fire for a
            // choice made in code.
            combo.setSelectedId (i + 1, juce::dontSendNotification);
            return;
        }
    }

    combo.setSelectedId (1, juce::dontSendNotification);
}
