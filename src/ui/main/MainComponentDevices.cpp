/*
 * Opens the standalone audio device and keeps the driver, buffer, output and input selectors
 * matching what audioBackend reports. Each output or input pick goes through selectDevice. That
 * path skips empty or unchanged choices, asks the backend, and on failure refills the box so it
 * shows the device really in use. On success it stores the choice in settings and refreshes the
 * selectors that depend on it. updateAudioSetupWarning turns a missing device, output or input
 * into a banner. checkDeviceListChanged compares a sorted signature of device names with the one
 * stored on its previous call, and opens Settings when they differ.
 */
#include "ui/main/MainComponent.h"
#include "services/AppSettings.h"

namespace
{
    juce::String joinedOrNone (const juce::StringArray& names)
    {
        // Gives log lines "(none)" instead of an empty string when no names are left.
        return names.isEmpty() ? juce::String ("(none)") : names.joinIntoString (", ");
    }

    /** Fills a selector with the non-empty names (ids from 1 in list order) and shows current. */
    void fillDeviceBox (juce::ComboBox& box, const juce::StringArray& names, const juce::String& current)
    {
        // Cleared without notification so that refilling does not count as a user pick.
        box.clear (juce::dontSendNotification);

        // Ids are list position plus one, because ComboBox ids must be non-zero. Skipping an empty
        // name leaves a gap, so {"A", "", "B"} gives ids 1 and 3.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                box.addItem (names[i], i + 1);

        // The current name is set as text, so it shows even if it is not among the items.
        if (current.isNotEmpty())
            box.setText (current, juce::dontSendNotification);
    }

    /** One list of the device-list signature: sorted ignoring case, joined with "|". */
    juce::String sortedList (juce::StringArray names)
    {
        // Sorting ignoring case makes the signature depend on which devices exist, not on the
        // order the system lists them. {"b", "A"} becomes "A|b" either way.
        names.sort (true);
        return names.joinIntoString ("|");
    }

    juce::StringArray midiDeviceNames (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;

        for (const auto& device : devices)
            names.add (device.name);

        return names;
    }
}

//==============================================================================
void MainComponent::startStandaloneAudio (bool microphoneGranted)
{
    devLog (microphoneGranted ? "Microphone permission granted"
                              : "Microphone permission denied; opening output-only audio");

    // 32 input channels are asked for when the microphone is allowed, and none when it is not.
    // Output is fixed at 2 channels.
    const auto inputs = microphoneGranted ? 32 : 0;
    devLog ("Initialising audio device manager with " + juce::String (inputs) + " input channel(s) and 2 output channel(s)");

    const auto error = audioBackend->initialise (inputs);

    // On failure the selectors, MIDI inputs and last project are left as they are, but the steps
    // below still run.
    if (error.isNotEmpty())
    {
        statusLabel.setText ("Audio init failed: " + error, juce::dontSendNotification);
        devLog ("Audio init failed: " + error);
    }
    else
    {
        devLog ("Audio device manager initialised");
        audioBackend->logDeviceSetup();
        audioBackend->logAvailableDrivers();
        refreshAudioSettingsSelectors();
        refreshOutputSelector();
        refreshInputSelector();
        // Passes true here and false from afterDeviceChange; the flag is forwarded unchanged to
        // the track selector refreshers.
        refreshTrackSourceSelectors (true);
        audioBackend->enableMidiInputs();
        refreshTrackMidiSelectors (true);
        restoreLastProject();
    }

    // Audio starts on both branches, so an output-only or failed setup still gets a callback
    // registered and the warning below explains what is missing.
    audioBackend->startAudio();
    devLog ("Audio callback registered");
    updateAudioSetupWarning();
    // Runs last so the device list it stores reflects the freshly opened devices.
    checkDeviceListChanged();
}

//==============================================================================
void MainComponent::refreshAudioSettingsSelectors()
{
    juce::StringArray drivers;

    {
        // Holds suppressAudioSettingsCallbacks true only inside this block and restores its
        // earlier value at the closing brace, so both boxes are refilled under one suppression.
        const juce::ScopedValueSetter<bool> suppress (suppressAudioSettingsCallbacks, true);
        drivers = audioBackend->getDriverNames();
        fillDeviceBox (driverBox, drivers, audioBackend->getCurrentDriverName());

        bufferBox.clear (juce::dontSendNotification);

        for (int i = 0; i < (int) std::size (kBufferSizes); ++i)
            bufferBox.addItem (juce::String (kBufferSizes[i]), i + 1);

        // A size of 0 or less means no running device, and the box is then left with no text.
        if (const auto size = audioBackend->getCurrentBufferSize(); size > 0)
            bufferBox.setText (juce::String (size), juce::dontSendNotification);
    }

    // Empty driver names are dropped only for the log; fillDeviceBox already skipped them in the
    // box.
    drivers.removeEmptyStrings();
    devLog ("Audio settings populated: drivers " + joinedOrNone (drivers));
}

void MainComponent::refreshOutputSelector()
{
    refreshDeviceSelector (outputBox, suppressOutputSelectorCallbacks, audioBackend->getOutputDeviceNames(),
                           audioBackend->getCurrentOutputDeviceName(), "Output selector populated: ");
}

void MainComponent::refreshInputSelector()
{
    refreshDeviceSelector (inputBox, suppressInputSelectorCallbacks, audioBackend->getInputDeviceNames(),
                           audioBackend->getCurrentInputDeviceName(), "Input selector populated: ");
}

void MainComponent::refreshDeviceSelector (juce::ComboBox& box, bool& suppressFlag, juce::StringArray names,
                                           const juce::String& current, const juce::String& logPrefix)
{
    {
        // Same scoped suppression as for the driver and buffer boxes, but using whichever flag the
        // caller owns, so outputs and inputs do not share one flag.
        const juce::ScopedValueSetter<bool> suppress (suppressFlag, true);
        fillDeviceBox (box, names, current);
    }

    names.removeEmptyStrings();
    devLog (logPrefix + joinedOrNone (names));
}

//==============================================================================
void MainComponent::afterDeviceChange (bool outputChanged)
{
    // Loop buffers are rebuilt only when the output side may have changed; selectInputDevice does
    // not come through here.
    if (outputChanged)
        engine->prepareLoopBuffers (true);

    audioBackend->logDeviceSetup();
    refreshAudioSettingsSelectors();
    refreshOutputSelector();
    refreshInputSelector();
    refreshTrackSourceSelectors (false);
    refreshTrackMidiSelectors (false);
}

void MainComponent::selectAudioDriver()
{
    const auto name = driverBox.getText();

    // An empty text or the driver already in use means there is nothing to change, which also
    // stops a refill from retriggering it.
    if (name.isEmpty() || name == audioBackend->getCurrentDriverName())
        return;

    devLog ("Selecting audio driver: " + name);
    audioBackend->setDriver (name);
    getAppSettings()->setValue (SettingsKeys::audioDriver, name);
    afterDeviceChange (true);
    updateAudioSetupWarning();
}

void MainComponent::selectBufferSize()
{
    // Keeps only the leading digits, so "256 samples" gives 256 and text with no leading digits
    // gives 0, which the check below rejects.
    const auto size = bufferBox.getText().initialSectionContainingOnly ("0123456789").getIntValue();

    if (size <= 0 || size == audioBackend->getCurrentBufferSize())
        return;

    devLog ("Requesting buffer size: " + juce::String (size) + " samples");
    const auto error = audioBackend->setBufferSize (size);

    if (error.isNotEmpty())
    {
        devLog ("Buffer size change failed: " + error);
    }
    else
    {
        // The device may settle on a different size than requested, so the actual size is what
        // gets logged and saved.
        const auto actual = audioBackend->getCurrentBufferSize();
        devLog ("Buffer size accepted: " + juce::String (actual) + " samples, "
                + formatMilliseconds (audioBackend->getCurrentSampleRate(), actual));
        getAppSettings()->setValue (SettingsKeys::bufferSize, actual);
        audioBackend->logDeviceSetup();
    }

    // Runs on both outcomes, so after a failed request the box shows the size really in use again.
    refreshAudioSettingsSelectors();
}

void MainComponent::selectOutputDevice()
{
    // The three closures supply the backend call, the refill done on failure, and the work done
    // after success. Saving reads the device name back from the backend rather than using the box
    // text.
    selectDevice ("output", outputBox.getText(), audioBackend->getCurrentOutputDeviceName(),
                  [this] (const juce::String& name) { return audioBackend->setOutputDevice (name); },
                  [this] { refreshOutputSelector(); },
                  [this]
                  {
                      getAppSettings()->setValue (SettingsKeys::outputDevice, audioBackend->getCurrentOutputDeviceName());
                      afterDeviceChange (true);
                  });
}

void MainComponent::selectInputDevice()
{
    // The loop buffers follow the outputs only, so an input change leaves them alone.
    selectDevice ("input", inputBox.getText(), audioBackend->getCurrentInputDeviceName(),
                  [this] (const juce::String& name) { return audioBackend->setInputDevice (name); },
                  [this] { refreshInputSelector(); },
                  [this]
                  {
                      getAppSettings()->setValue (SettingsKeys::inputDevice, audioBackend->getCurrentInputDeviceName());
                      audioBackend->logDeviceSetup();
                      refreshInputSelector();
                      refreshTrackSourceSelectors (false);
                      refreshTrackMidiSelectors (false);
                      refreshAudioSettingsSelectors();
                  });
}

// kind is only used in log text. Its first letter is uppercased for sentence starts, so "output"
// logs "Output device changed".
void MainComponent::selectDevice (const juce::String& kind, const juce::String& name, const juce::String& current,
                                  const std::function<juce::String (const juce::String&)>& change,
                                  const std::function<void()>& refreshOnFailure,
                                  const std::function<void()>& onChanged)
{
    // Returning early keeps a refill of the box from being taken as a new selection.
    if (name.isEmpty() || name == current)
        return;

    devLog ("Selecting " + kind + " device: " + name);
    const auto error = change (name);

    if (error.isNotEmpty())
    {
        devLog (kind.substring (0, 1).toUpperCase() + kind.substring (1) + " device change failed: " + error);
        refreshOnFailure();
    }
    else
    {
        devLog (kind.substring (0, 1).toUpperCase() + kind.substring (1) + " device changed");
        onChanged();
    }

    // Runs on success and failure alike, since either can leave the setup incomplete.
    updateAudioSetupWarning();
}

//==============================================================================
void MainComponent::updateAudioSetupWarning()
{
    // When this component does not drive the audio device, no warning is raised and the banner
    // state is left untouched.
    if (! audioBackend->controlsAudioDevice())
        return;

    juce::StringArray reasons;

    // With no device running the other two checks are skipped, so only one reason shows.
    if (audioBackend->getCurrentDeviceName().isEmpty())
    {
        reasons.add ("no audio device is running");
    }
    else
    {
        if (audioBackend->getCurrentOutputDeviceName().isEmpty())
            reasons.add ("no output selected");

        if (audioBackend->getInputChannelNames().isEmpty())
            reasons.add ("no input to record from");
    }

    // The banner text is only replaced when there is something to say. When all reasons clear, the
    // old text stays but the banner is hidden.
    if (! reasons.isEmpty())
    {
        audioSetupBanner.setButtonText ("Audio setup needed: " + reasons.joinIntoString (", ") + ". Tap here to open Settings.");
        devLog ("Audio config warning: " + reasons.joinIntoString (", "));
    }

    // resized runs only when visibility flips, because layoutHeader reserves banner space from
    // audioSetupWarningVisible.
    if (audioSetupWarningVisible != ! reasons.isEmpty())
    {
        audioSetupWarningVisible = ! reasons.isEmpty();
        resized();
    }
}

juce::String MainComponent::getDeviceListSignature()
{
    // Four sections with fixed labels, for example "audioOut:A|B;audioIn:Mic;midiIn:;midiOut:". An
    // empty list still keeps its label.
    return "audioOut:" + sortedList (audioBackend->getOutputDeviceNames())
         + ";audioIn:" + sortedList (audioBackend->getInputDeviceNames())
         + ";midiIn:" + sortedList (midiDeviceNames (juce::MidiInput::getAvailableDevices()))
         + ";midiOut:" + sortedList (midiDeviceNames (juce::MidiOutput::getAvailableDevices()));
}

void MainComponent::checkDeviceListChanged()
{
    if (! audioBackend->controlsAudioDevice())
        return;

    auto& settings = *getAppSettings();
    const auto signature = getDeviceListSignature();
    const auto previous = settings.getValue (SettingsKeys::lastSeenDeviceList);
    // The new signature is stored before the comparison, so a change opens Settings once and not
    // on every later call.
    settings.setValue (SettingsKeys::lastSeenDeviceList, signature);

    // With nothing stored yet, as on a first run, there is no earlier list to compare with, so
    // Settings is not opened.
    if (previous.isEmpty() || previous == signature)
        return;

    devLog ("Device list changed since last run");
    devLog ("  was: " + previous);
    devLog ("  now: " + signature);

    // Opening is posted to the message loop and guarded by a SafePointer, so it happens after the
    // current setup finishes and is skipped if the component is gone.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis != nullptr)
            safeThis->openSettings();
    });
}
