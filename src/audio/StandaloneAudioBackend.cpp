/*
 * Drives a juce::AudioDeviceManager for the stand-alone application and connects its audio and
 * MIDI to the loop engine. initialise() restores the saved driver and devices, prepares the engine
 * and its loop buffers, and records the rate and channel count they were prepared for.
 * startAudio() registers this object as the device callback. audioDeviceAboutToStart() then
 * re-prepares those buffers only when that recorded pair changed, applies any calibrated latency,
 * resets the test tone and arms a one-time priority raise. Each audio block clears the outputs and
 * hands them to the calibrator while it measures, otherwise to the engine under its lock, and may
 * then overwrite them with the tone.
 */
#include "audio/StandaloneAudioBackend.h"
#include "engine/LatencyCalibrator.h"
#include "engine/LoopEngine.h"
#include "services/AppSettings.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
 #include <sched.h>
 #include <sys/resource.h>
#endif

namespace
{
    /** The loop buffers fall back to this rate while no device gives one. */
    constexpr double kLoopRateWithoutDevice = 48000.0;

    // An empty list logs as "(none)" rather than as nothing after the colon.
    juce::String joinedOrNone (const juce::StringArray& names)
    {
        return names.isEmpty() ? juce::String ("(none)") : names.joinIntoString (", ");
    }

    juce::String orNone (const juce::String& text)
    {
        return text.isEmpty() ? juce::String ("(none)") : text;
    }

    /** Milliseconds of a block of frames at a rate, with 2 decimals. */
    juce::String blockMilliseconds (int frames, double rate)
    {
        // Example: 256 frames at 48000 Hz gives 256 * 1000 / 48000 = "5.33". Callers only pass a
        // positive rate, so there is no division by zero.
        return juce::String ((double) frames * 1000.0 / rate, 2);
    }

    juce::String channelMode (bool useDefault, const juce::BigInteger& mask)
    {
        // An explicit mask prints in binary with at least one digit: channels 0 and 1 give "11",
        // and an empty mask gives "0".
        return useDefault ? juce::String ("default") : mask.toString (2, 1);
    }
}

//==============================================================================
StandaloneAudioBackend::StandaloneAudioBackend (LoopEngine& engineToFeed, LatencyCalibrator* calibratorToFeed,
                                                juce::PropertiesFile& settingsToRead,
                                                std::unique_ptr<juce::AudioDeviceManager> manager)
    : deviceManager (std::move (manager)),
      engine (engineToFeed),
      calibrator (calibratorToFeed),
      settings (settingsToRead)
{
    // Every member function dereferences deviceManager without a check, so a null manager must be
    // caught here.
    jassert (deviceManager != nullptr);

   #if JUCE_WINDOWS
    // Only Windows gets a preference; elsewhere the name stays empty and restoreAudioDriver()
    // stops after the saved driver.
    preferredDriverName = kWindowsPreferredDriverName;
   #endif
}

std::unique_ptr<StandaloneAudioBackend> StandaloneAudioBackend::create (LoopEngine& engineToFeed,
                                                                        LatencyCalibrator* calibratorToFeed)
{
    auto backend = std::make_unique<StandaloneAudioBackend> (engineToFeed, calibratorToFeed, *getAppSettings(),
                                                             std::make_unique<juce::AudioDeviceManager>());
    // The constructor leaves the raise off; the production backend drives real devices, so it
    // turns the raise on.
    backend->setRaisesCallbackPriority (true);
    return backend;
}

StandaloneAudioBackend::~StandaloneAudioBackend()
{
    // Whoever owned the log sink may already be going away; a stop forced here stays quiet.
    onLog = nullptr;

    // Detaching comes before closing. The manager stops this callback first, calling
    // audioDeviceStopped(), which releases the engine. Only after that is the device torn down.
    deviceManager->removeAudioCallback (this);
    disableMidiInputs();
    deviceManager->closeAudioDevice();
}

//==============================================================================
juce::String StandaloneAudioBackend::initialise (int numInputChannels)
{
    // The driver type must be restored first, because the saved device names below are looked up
    // in the current type.
    restoreAudioDriver();

    juce::AudioDeviceManager::AudioDeviceSetup saved;
    saved.outputDeviceName = settings.getValue (SettingsKeys::outputDevice);
    saved.inputDeviceName = settings.getValue (SettingsKeys::inputDevice);
    // A buffer size or sample rate of 0 lets the device choose its default. A first start has no
    // saved size, so it gets 0.
    saved.bufferSize = settings.getIntValue (SettingsKeys::bufferSize, 0);
    saved.sampleRate = 0.0;
    saved.useDefaultInputChannels = true;
    saved.useDefaultOutputChannels = true;

    // Asks for numInputChannels inputs and 2 outputs, using the saved setup as the preferred
    // options.
    const auto error = deviceManager->initialise (numInputChannels, 2, nullptr, false, {}, &saved);
    auto* device = deviceManager->getCurrentAudioDevice();

    // Only a real device gives a rate, block size and output count. The third argument counts the
    // active output channels, not those requested.
    if (device != nullptr)
        engine.prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                        device->getActiveOutputChannels().countNumberOfSetBits());

    // The loops get their buffers even when no device opened, so that a device chosen later
    // finds them ready (and re-prepares them only when its rate or channels differ).
    engine.prepareLoopBuffers (false);
    // Records what the loop buffers were prepared for. With no device the engine rate is 0, so
    // 48000 is recorded, and a later device at 44100 Hz makes prepareLoopBuffersForDevice()
    // prepare them again.
    loopBufferRate = engine.getSampleRate() > 0.0 ? engine.getSampleRate() : kLoopRateWithoutDevice;
    loopBufferChannels = engine.getLoopChannelCount();

    // The buffers are prepared before this return, so the loops exist even when opening failed.
    if (error.isNotEmpty())
        return error;

    // The device manager reports success when it found no device to open at all.
    if (device == nullptr)
    {
        log ("Audio initialisation opened no device");
        return kNoDeviceError;
    }

    return {};
}

void StandaloneAudioBackend::restoreAudioDriver()
{
    const auto saved = settings.getValue (SettingsKeys::audioDriver);
    const auto& types = deviceManager->getAvailableDeviceTypes();

    const auto typeExists = [&types] (const juce::String& name)
    {
        for (auto* type : types)
            if (type->getTypeName() == name)
                return true;

        return false;
    };

    // An empty value means no driver was ever saved, so the preferred driver is considered.
    if (saved.isNotEmpty())
    {
        if (typeExists (saved))
        {
            log ("Restoring audio driver: " + saved);
            // The false argument means the restore is not recorded as a fresh user choice.
            // setDriver() passes true instead.
            deviceManager->setCurrentAudioDeviceType (saved, false);
            return;
        }

        log ("Saved audio driver unavailable: " + saved);
    }

    // With no saved driver that exists and no preference, the manager keeps its own default type.
    if (preferredDriverName.isEmpty())
        return;

    if (typeExists (preferredDriverName))
    {
        log ("Selecting preferred audio driver: " + preferredDriverName);
        deviceManager->setCurrentAudioDeviceType (preferredDriverName, false);
    }
    else
    {
        log ("Preferred audio driver unavailable: " + preferredDriverName);
    }
}

void StandaloneAudioBackend::startAudio()
{
    // The manager ignores a second registration and calls audioDeviceAboutToStart first when
    // a device is open.
    deviceManager->addAudioCallback (this);
}

void StandaloneAudioBackend::stopAudio()
{
    deviceManager->removeAudioCallback (this);
}

void StandaloneAudioBackend::closeAudio()
{
    deviceManager->closeAudioDevice();
}

void StandaloneAudioBackend::reopenDeviceIfClosed()
{
    // An open device is left alone.
    if (deviceManager->getCurrentAudioDevice() != nullptr)
        return;

    const auto setup = deviceManager->getAudioDeviceSetup();

    // With both names empty there is nothing to reopen, so the manager is not called.
    if (setup.inputDeviceName.isNotEmpty() || setup.outputDeviceName.isNotEmpty())
        deviceManager->setAudioDeviceSetup (setup, false);
}

//==============================================================================
void StandaloneAudioBackend::enableMidiInputs()
{
    const auto devices = juce::MidiInput::getAvailableDevices();

    // Every device found is enabled and given the engine as its callback. The logged count is the
    // number of devices found, not the number that opened.
    for (const auto& info : devices)
    {
        deviceManager->setMidiInputDeviceEnabled (info.identifier, true);
        deviceManager->addMidiInputDeviceCallback (info.identifier, &engine);
    }

    log ("MIDI inputs enabled: " + juce::String (devices.size()));
}

void StandaloneAudioBackend::disableMidiInputs()
{
    // Only removes the engine's callbacks; the devices stay enabled in the manager.
    for (const auto& info : juce::MidiInput::getAvailableDevices())
        deviceManager->removeMidiInputDeviceCallback (info.identifier, &engine);
}

//==============================================================================
void StandaloneAudioBackend::logAvailableDrivers()
{
    const auto& types = deviceManager->getAvailableDeviceTypes();

    juce::StringArray typeNames;

    for (auto* type : types)
        typeNames.add (type->getTypeName());

    log ("Available audio drivers: " + joinedOrNone (typeNames));

    for (auto* type : types)
    {
        // A device type only lists names after a scan, so each type is scanned before it is
        // queried.
        type->scanForDevices();
        log ("Driver " + type->getTypeName() + " outputs: " + joinedOrNone (type->getDeviceNames (false)));
        log ("Driver " + type->getTypeName() + " inputs: " + joinedOrNone (type->getDeviceNames (true)));
    }
}

void StandaloneAudioBackend::logDeviceSetup()
{
    // The setup holds what was requested, where 0 means the device's default. The block under the
    // open device below reports what is actually running.
    const auto setup = deviceManager->getAudioDeviceSetup();
    const auto rate = setup.sampleRate;
    const auto size = setup.bufferSize;

    log ("Selected audio driver: " + orNone (deviceManager->getCurrentAudioDeviceType()));
    log ("Selected output device: " + orNone (setup.outputDeviceName));
    log ("Selected input device: " + orNone (setup.inputDeviceName));
    // Example: a rate of 0 logs "default", and 44100 logs "44100 Hz".
    log ("Selected sample rate: " + (rate > 0.0 ? juce::String (rate) + " Hz" : juce::String ("default")));
    log ("Selected buffer size: " + (size > 0 ? juce::String (size) + " samples" : juce::String ("default")));
    log ("Selected callback latency: "
         + (rate > 0.0 && size > 0 ? blockMilliseconds (size, rate) + " ms" : juce::String ("unknown")));
    log ("Selected channel mode: input " + channelMode (setup.useDefaultInputChannels, setup.inputChannels)
         + ", output " + channelMode (setup.useDefaultOutputChannels, setup.outputChannels));

    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        const auto deviceRate = device->getCurrentSampleRate();
        const auto deviceSize = device->getCurrentBufferSizeSamples();

        log ("Open device: " + device->getName()
             + ", active inputs " + juce::String (device->getActiveInputChannels().countNumberOfSetBits())
             + ", active outputs " + juce::String (device->getActiveOutputChannels().countNumberOfSetBits())
             + ", callback latency "
             + (deviceRate > 0.0 && deviceSize >= 1 ? blockMilliseconds (deviceSize, deviceRate) + " ms"
                                                    : juce::String ("unknown"))
             + ", x-runs " + juce::String (juce::jmax (0, device->getXRunCount())));
    }
}

//==============================================================================
juce::StringArray StandaloneAudioBackend::getDriverNames()
{
    juce::StringArray names;

    for (auto* type : deviceManager->getAvailableDeviceTypes())
        names.add (type->getTypeName());

    return names;
}

juce::String StandaloneAudioBackend::getCurrentDriverName()
{
    return deviceManager->getCurrentAudioDeviceType();
}

void StandaloneAudioBackend::setDriver (const juce::String& name)
{
    // Passes true, so the new type is treated as the user's own choice, unlike the restore.
    deviceManager->setCurrentAudioDeviceType (name, true);
}

juce::StringArray StandaloneAudioBackend::getDeviceNamesOfCurrentType (bool wantInputNames)
{
    // Null when no driver type is selected, which gives an empty list. A scan comes first so newly
    // attached devices appear.
    if (auto* type = deviceManager->getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        return type->getDeviceNames (wantInputNames);
    }

    return {};
}

juce::StringArray StandaloneAudioBackend::getOutputDeviceNames()   { return getDeviceNamesOfCurrentType (false); }
juce::StringArray StandaloneAudioBackend::getInputDeviceNames()    { return getDeviceNamesOfCurrentType (true); }

juce::String StandaloneAudioBackend::getCurrentOutputDeviceName()
{
    return deviceManager->getAudioDeviceSetup().outputDeviceName;
}

juce::String StandaloneAudioBackend::getCurrentInputDeviceName()
{
    return deviceManager->getAudioDeviceSetup().inputDeviceName;
}

juce::String StandaloneAudioBackend::setOutputDevice (const juce::String& name)
{
    auto setup = deviceManager->getAudioDeviceSetup();
    setup.outputDeviceName = name;
    // Resets to the default channels, so the new device starts with its own channel choice rather
    // than the previous device's mask. The manager's error text is returned, empty on success.
    setup.useDefaultOutputChannels = true;
    return deviceManager->setAudioDeviceSetup (setup, true);
}

juce::String StandaloneAudioBackend::setInputDevice (const juce::String& name)
{
    auto setup = deviceManager->getAudioDeviceSetup();
    setup.inputDeviceName = name;
    setup.useDefaultInputChannels = true;
    return deviceManager->setAudioDeviceSetup (setup, true);
}

int StandaloneAudioBackend::getCurrentBufferSize()
{
    return deviceManager->getAudioDeviceSetup().bufferSize;
}

double StandaloneAudioBackend::getCurrentSampleRate()
{
    return deviceManager->getAudioDeviceSetup().sampleRate;
}

juce::String StandaloneAudioBackend::setBufferSize (int size)
{
    auto setup = deviceManager->getAudioDeviceSetup();
    // Every other field of the setup is kept, so the same devices reopen with only the new size.
    setup.bufferSize = size;
    return deviceManager->setAudioDeviceSetup (setup, true);
}

void StandaloneAudioBackend::setTestToneEnabled (bool on)
{
    // An atomic write, because the audio thread reads this flag on every block.
    toneEnabled.exchange (on);
}

juce::String StandaloneAudioBackend::getCurrentDeviceName()
{
    if (auto* device = deviceManager->getCurrentAudioDevice())
        return device->getName();

    return {};
}

juce::StringArray StandaloneAudioBackend::getInputChannelNames()
{
    juce::StringArray names;

    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        const auto channelNames = device->getInputChannelNames();
        const auto active = device->getActiveInputChannels();

        // Inactive channels are skipped, so positions in the result do not match device channel
        // numbers. Example: channel 0 unnamed and channel 1 named "B", both active, give "Input
        // 1", "B".
        for (int i = 0; i < channelNames.size(); ++i)
            if (active[i])
                names.add (channelNames[i].isNotEmpty() ? channelNames[i] : "Input " + juce::String (i + 1));
    }

    return names;
}

//==============================================================================
void StandaloneAudioBackend::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The engine must take the new device first, so the loop-buffer check below reads the new rate
    // and channel count.
    engine.deviceAboutToStart (device);
    prepareLoopBuffersForDevice();

    const auto deviceName = device != nullptr ? device->getName() : juce::String();
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;

    if (latencyLookup)
    {
        const auto calibrated = latencyLookup (deviceName, rate);

        // Only a positive calibrated value overrides; otherwise the engine keeps the latency it
        // already has.
        if (calibrated > 0)
            engine.setLatencySamples (calibrated);
    }

    tonePhase = 0.0;
    // Example: 220 Hz at 48000 Hz advances 2π·220/48000 ≈ 0.0288 radians per frame. A rate of 0
    // leaves the step at 0, which keeps the tone silent.
    tonePhaseStep = rate > 0.0 ? juce::MathConstants<double>::twoPi * kToneHz / rate : 0.0;
    // Arms the one-time raise; the first block of this start consumes it.
    callbackPriorityPending.store (raisesCallbackPriority);

    const auto latency = engine.getLatencySamples();

    log ("Audio device starting: " + (device != nullptr ? deviceName : juce::String ("none"))
         + ", " + juce::String (rate) + " Hz, block " + juce::String (engine.getBlockSize())
         + ", round-trip latency " + juce::String (latency) + " samples ("
         + (rate > 0.0 ? juce::String ((double) latency * 1000.0 / rate, 1) : juce::String ("?")) + " ms)");
}

void StandaloneAudioBackend::prepareLoopBuffersForDevice()
{
    // Buffers with fewer channels than the device's outputs would be read past their end, so
    // a device that starts with another rate or channel count gets them prepared again,
    // keeping every loop.
    const auto rate = engine.getSampleRate() > 0.0 ? engine.getSampleRate() : kLoopRateWithoutDevice;
    const auto channels = engine.getLoopChannelCount();

    // Same rate and channel count as last time: the existing buffers fit and nothing is redone.
    if (rate == loopBufferRate && channels == loopBufferChannels)
        return;

    engine.prepareLoopBuffers (true);
    loopBufferRate = rate;
    loopBufferChannels = channels;
}

void StandaloneAudioBackend::audioDeviceStopped()
{
    engine.release();
    log ("Audio device stopped");
}

void StandaloneAudioBackend::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                               float* const* outputs, int numOutputs, int numFrames,
                                                               const juce::AudioIODeviceCallbackContext&)
{
    // Keeps denormal arithmetic from slowing the block on near-silent signals.
    const juce::ScopedNoDenormals noDenormals;

    // Steady blocks only do the cheap load. The exchange lets exactly one block clear the flag and
    // perform the raise.
    if (callbackPriorityPending.load() && callbackPriorityPending.exchange (false))
        raiseCallbackThreadPriority();

    // Null outputs count as zero channels, so every loop below that writes outputs is skipped.
    if (outputs == nullptr)
        numOutputs = 0;

    // Starts each block from silence, so neither the calibrator nor the engine leaves stale
    // samples in the outputs.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numFrames);

    // While a measurement runs it gets the whole block: no engine, no tone.
    if (calibrator != nullptr && calibrator->state.load() == LatencyCalibrator::Measuring)
    {
        calibrator->processBlock (inputs, numInputs, outputs, numOutputs, numFrames);
        return;
    }

    {
        // The lock spans both calls, so requests queued from other threads take effect between
        // blocks and never during processing.
        const LoopEngine::AudioBlockLock sl (engine);
        engine.applyRequests();
        engine.process (inputs, numInputs, outputs, numOutputs, numFrames, nullptr);
        // Counts engine blocks only; blocks given to a measurement are not counted.
        engine.processedBlocks.fetch_add (1);
    }

    // Runs after the engine so the tone overwrites its output. A zero step, meaning no device
    // rate, keeps it silent.
    if (toneEnabled.load() && tonePhaseStep > 0.0)
        writeTone (outputs, numOutputs, numFrames);
}

void StandaloneAudioBackend::raiseCallbackThreadPriority()
{
    // The device's thread may start at ordinary priority (ALSA's does): a thread of the copy
    // or the window that holds the engine lock could then be preempted by anything, and the
    // block waits for it. At real-time priority the lock's priority inheritance lifts that
    // holder, and ordinary threads no longer delay the block.
    auto error = 0;

   #if JUCE_LINUX || JUCE_BSD
    int policy = 0;
    sched_param current {};

    // A thread that is already FIFO or round-robin counts as real-time and is left as it is.
    if (pthread_getschedparam (pthread_self(), &policy, &current) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR))
    {
        callbackPriority.store (CallbackPriority::realTime);
        return;
    }

    // A limit below the priority asked for (a user in an audio group often has one) still
    // gives real-time priority, at that limit.
    auto priority = juce::jmin (kCallbackRealTimePriority, sched_get_priority_max (SCHED_FIFO));
    rlimit limit {};

    // Example: with kCallbackRealTimePriority 70 and an RLIMIT_RTPRIO of 50, the request is 50. A
    // limit of 0 or an unlimited one leaves 70, already capped at the FIFO maximum.
    if (getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0
        && (rlim_t) priority > limit.rlim_cur)
        priority = (int) limit.rlim_cur;

    // The result is kept at least at the FIFO minimum.
    const sched_param wanted { juce::jmax (priority, sched_get_priority_min (SCHED_FIFO)) };
    error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &wanted);
   #else
    // Other platforms report ordinary priority, with this as the reason.
    error = ENOTSUP;
   #endif

    callbackPriorityError.store (error);
    callbackPriority.store (error == 0 ? CallbackPriority::realTime : CallbackPriority::ordinary);

    // Said once for the backend's life: the first block after a start, not a steady one.
    if (error != 0 && ! callbackPriorityProblemLogged.exchange (true))
        log (getCallbackPriorityProblem());
}

juce::String StandaloneAudioBackend::getCallbackPriorityProblem() const
{
    // Both notTried and realTime count as no problem.
    if (callbackPriority.load() != CallbackPriority::ordinary)
        return {};

    return "Audio callback runs at ordinary priority: real-time priority not granted ("
         + juce::String (std::strerror (callbackPriorityError.load())) + ")";
}

void StandaloneAudioBackend::writeTone (float* const* outputs, int numOutputs, int numFrames) noexcept
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    for (int k = 0; k < numFrames; ++k)
    {
        // The peak amplitude is kToneLevel, 0.12, on every output channel.
        const auto value = (float) (std::sin (tonePhase) * kToneLevel);
        tonePhase += tonePhaseStep;

        // Wrapping keeps the phase within one turn, so precision does not degrade over long runs.
        if (tonePhase >= twoPi)
            tonePhase -= twoPi;

        // The tone replaces whatever the engine wrote.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                outputs[c][k] = value;
    }
}
