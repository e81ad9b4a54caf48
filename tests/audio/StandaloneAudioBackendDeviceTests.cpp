/*
 * Checks how the standalone backend picks a driver, device, buffer size and channels, and how it
 * reports them. Each test builds a fixture from a list of named drivers with fake devices, may
 * seed saved settings, then calls initialise and reads the current names, the engine's prepared
 * shape, returned error texts and log lines. A saved choice is tried first, then the preferred
 * driver, then whatever the manager chose. Every outcome is logged, and even a failed open leaves
 * the engine with loop buffers ready. One test uses the real device manager and only requires that
 * the error and the opened device agree.
 */
#include <gtest/gtest.h>
#include "StandaloneBackendFixture.h"

namespace
{
    // The preferred name is read from the backend's constant, so these expectations follow it
    // wherever it is set.
    const juce::String kPreferred = StandaloneAudioBackend::kWindowsPreferredDriverName;

    // The preferred driver is listed last, so picking it cannot be the result of just taking the
    // first driver.
    std::vector<FakeAudioDeviceManager::Driver> threeDrivers()
    {
        return { { "Basic", { makeDevice ("Basic Out") } },
                 { "Studio", { makeDevice ("Studio Out") } },
                 { kPreferred, { makeDevice ("Speakers") } } };
    }
}

//==============================================================================
TEST (StandaloneDriverRestore, SavedPreferredAndFallbackDriversAreChosenAndLogged)
{
    struct Case
    {
        const char* name;
        std::vector<FakeAudioDeviceManager::Driver> drivers;
        juce::String saved, expectedDriver;
        juce::StringArray expectedLines;
    };

    // Each case lists the driver lines in order. A missing saved driver logs its own line before
    // the preferred driver is tried. In the last case neither the saved driver nor the preferred
    // one exists, so the manager's pick, Basic, stands after both misses are logged; the empty
    // driver listed first is not chosen.
    const Case cases[] = {
        { "saved driver exists", threeDrivers(), "Studio", "Studio",
          { "Restoring audio driver: Studio" } },
        { "first start picks the preferred driver", threeDrivers(), {}, kPreferred,
          { "Selecting preferred audio driver: " + kPreferred } },
        { "saved driver gone, preferred exists", threeDrivers(), "Gone", kPreferred,
          { "Saved audio driver unavailable: Gone", "Selecting preferred audio driver: " + kPreferred } },
        { "neither exists: the manager's choice stands",
          { { "Empty", {} }, { "Basic", { makeDevice ("Basic Out") } } }, "Gone", "Basic",
          { "Saved audio driver unavailable: Gone", "Preferred audio driver unavailable: " + kPreferred } },
    };

    for (const auto& c : cases)
    {
        StandaloneBackendFixture f (c.drivers);
        f.backend->setPreferredDriverName (kPreferred);

        if (c.saved.isNotEmpty())
            f.settings->setValue (SettingsKeys::audioDriver, c.saved);

        EXPECT_EQ (f.backend->initialise (0), juce::String()) << c.name;
        EXPECT_EQ (f.backend->getCurrentDriverName(), c.expectedDriver) << c.name;

        juce::StringArray driverLines;
        // Only lines containing "audio driver" are compared, so device and start lines cannot
        // disturb these expectations.
        for (const auto& line : f.lines)
            if (line.contains ("audio driver"))
                driverLines.add (line);

        EXPECT_EQ (driverLines, c.expectedLines) << c.name;
    }
}

TEST (StandaloneDriverRestore, AFirstStartOnThePreferredDriverOpensItsDefaultsWithTwoOutputs)
{
    // The preferred driver's first device has two inputs and four outputs. A first start is
    // expected to open it with exactly two active outputs and no inputs, since initialise asks for
    // zero inputs.
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Basic Out") } },
                                  { kPreferred, { makeDevice ("Speakers", 2, 4), makeDevice ("Headset") } } });
    f.backend->setPreferredDriverName (kPreferred);

    EXPECT_EQ (f.backend->initialise (0), juce::String());
    EXPECT_EQ (f.backend->getCurrentDeviceName(), "Speakers");
    EXPECT_EQ (f.backend->getCurrentOutputDeviceName(), "Speakers");
    EXPECT_EQ (f.device().getNumActiveOutputs(), 2);
    EXPECT_EQ (f.device().getNumActiveInputs(), 0);
}

TEST (StandaloneDriverRestore, OutsideWindowsNoDriverIsPreferred)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Basic Out") } } });

   #if JUCE_WINDOWS
    EXPECT_EQ (f.backend->getPreferredDriverName(), kPreferred);
   #else
    EXPECT_TRUE (f.backend->getPreferredDriverName().isEmpty());
    EXPECT_EQ (f.backend->initialise (0), juce::String());
    EXPECT_TRUE (f.linesStartingWith ("Preferred audio driver").isEmpty());
    EXPECT_TRUE (f.linesStartingWith ("Selecting preferred").isEmpty());
   #endif
}

//==============================================================================
TEST (StandaloneDeviceRestore, SavedDevicesAndBufferSizeAreOpenedAndTheEngineIsPrepared)
{
    auto out = makeDevice ("Out B", 0, 2);
    out.sampleRates = { 44100.0 };
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A"), out, makeDevice ("Mic B", 4, 0) } } });
    f.settings->setValue (SettingsKeys::outputDevice, "Out B");
    f.settings->setValue (SettingsKeys::inputDevice, "Mic B");
    // The saved buffer size 128 is one the device offers, so it is kept and passed to the engine
    // as its block size.
    f.settings->setValue (SettingsKeys::bufferSize, 128);

    EXPECT_EQ (f.backend->initialise (32), juce::String());
    EXPECT_EQ (f.backend->getCurrentOutputDeviceName(), "Out B");
    EXPECT_EQ (f.backend->getCurrentInputDeviceName(), "Mic B");
    EXPECT_EQ (f.backend->getCurrentBufferSize(), 128);
    EXPECT_EQ (f.backend->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (f.device().getNumActiveInputs(), 4);

    EXPECT_EQ (f.engine.getSampleRate(), 44100.0);
    EXPECT_EQ (f.engine.getBlockSize(), 128);
    EXPECT_EQ (f.engine.getNumChannels(), 2);
    // Loops may hold up to 600 seconds at the opened rate, while each track's buffer starts at 30
    // seconds: 44100 × 30 = 1,323,000 samples.
    EXPECT_EQ (f.engine.getMaxLoopSamples(), 44100 * 600);
    EXPECT_EQ (f.engine.getTrack (1).loopBuffer.getNumSamples(), 44100 * 30);
}

TEST (StandaloneDeviceRestore, AnUnsupportedSavedBufferSizeFallsBackToTheDeviceDefault)
{
    auto device = makeDevice ("Out A");
    device.defaultBufferSize = 512;
    StandaloneBackendFixture f ({ { "Basic", { device } } });
    // 100 is not among the device's buffer sizes, so the device's default of 512 is used instead.
    f.settings->setValue (SettingsKeys::bufferSize, 100);

    EXPECT_EQ (f.backend->initialise (2), juce::String());
    EXPECT_EQ (f.backend->getCurrentBufferSize(), 512);
    EXPECT_EQ (f.engine.getBlockSize(), 512);
}

TEST (StandaloneDeviceRestore, FailuresReturnTheirTextAndStillLeaveTheLoopsReady)
{
    auto busy = makeDevice ("Busy Out");
    busy.openError = "Device busy";

    struct Case
    {
        const char* name;
        std::vector<FakeAudioDeviceManager::Driver> drivers;
        juce::String savedOutput, expectedError;
    };

    // Three ways to fail: a saved name that no longer exists, an open error passed through as it
    // is, and a driver with no devices at all. In every case no device is current, yet the engine
    // is prepared at 48000 × 600 with two-channel loops.
    const Case cases[] = {
        { "saved device gone", { { "Basic", { makeDevice ("Out A") } } }, "Gone Out", "No such device: Gone Out" },
        { "device busy", { { "Basic", { busy } } }, {}, "Device busy" },
        { "no device at all", { { "Basic", {} } }, {}, StandaloneAudioBackend::kNoDeviceError },
    };

    for (const auto& c : cases)
    {
        StandaloneBackendFixture f (c.drivers);

        if (c.savedOutput.isNotEmpty())
            f.settings->setValue (SettingsKeys::outputDevice, c.savedOutput);

        EXPECT_EQ (f.backend->initialise (2), c.expectedError) << c.name;
        EXPECT_TRUE (f.backend->getCurrentDeviceName().isEmpty()) << c.name;
        EXPECT_TRUE (f.backend->getInputChannelNames().isEmpty()) << c.name;
        EXPECT_EQ (f.engine.getMaxLoopSamples(), 48000 * 600) << c.name;
        EXPECT_EQ (f.engine.getTrack (0).loopBuffer.getNumChannels(), 2) << c.name;
    }
}

TEST (StandaloneDeviceRestore, OpeningNoDeviceIsReportedAndLoggedNotSuccess)
{
    // The text "No audio device found" is the one the backend's kNoDeviceError is compared against
    // in the test below.
    StandaloneBackendFixture f (std::vector<FakeAudioDeviceManager::Driver> { { "Basic", {} } });

    EXPECT_EQ (f.backend->initialise (0), "No audio device found");
    EXPECT_TRUE (f.lines.contains ("Audio initialisation opened no device"));
}

TEST (StandaloneDeviceRestore, TheSystemDevicesReportHonestlyWhetherTheyOpenedOne)
{
    // The real driver path: on a machine without a sound card it opens nothing and says so.
    LoopEngine engine;
    engine.setTrackCount (1);
    juce::TemporaryFile file;
    juce::PropertiesFile settings (file.getFile(), {});
    StandaloneAudioBackend backend (engine, nullptr, settings, std::make_unique<juce::AudioDeviceManager>());
    juce::StringArray lines;
    backend.onLog = [&lines] (const juce::String& line) { lines.add (line); };

    const auto error = backend.initialise (0);
    const auto opened = backend.getCurrentDeviceName().isNotEmpty();
    // Whatever the machine has, the returned error must be empty exactly when a device name is
    // current.
    EXPECT_EQ (error.isEmpty(), opened) << "error: " << error << ", device: " << backend.getCurrentDeviceName();
    EXPECT_GT (engine.getMaxLoopSamples(), 0);

    if (backend.getOutputDeviceNames().isEmpty() && backend.getInputDeviceNames().isEmpty())
    {
        EXPECT_EQ (error, StandaloneAudioBackend::kNoDeviceError);
        EXPECT_TRUE (lines.contains ("Audio initialisation opened no device"));
    }

    // Starting, stopping and closing must all be callable whether or not a device opened.
    backend.startAudio();
    backend.stopAudio();
    backend.closeAudio();
}

//==============================================================================
TEST (StandaloneDeviceChoice, ListsAndCurrentNamesComeFromTheCurrentDriver)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A"), makeDevice ("Out B", 0, 2), makeDevice ("Mic", 1, 0) } },
                                  { "Other", { makeDevice ("Elsewhere") } } });

    EXPECT_EQ (f.backend->getDriverNames(), juce::StringArray ({ "Basic", "Other" }));
    ASSERT_EQ (f.backend->initialise (1), juce::String());
    EXPECT_EQ (f.backend->getCurrentDriverName(), "Basic");
    EXPECT_EQ (f.backend->getOutputDeviceNames(), juce::StringArray ({ "Out A", "Out B" }));
    // A device with both inputs and outputs, such as Out A, appears in both lists. Only the
    // current driver's devices are listed, so Elsewhere is missing.
    EXPECT_EQ (f.backend->getInputDeviceNames(), juce::StringArray ({ "Out A", "Mic" }));
    EXPECT_EQ (f.backend->getCurrentOutputDeviceName(), "Out A");
    EXPECT_EQ (f.backend->getCurrentInputDeviceName(), "Out A");
    EXPECT_EQ (f.backend->getCurrentDeviceName(), "Out A");
}

TEST (StandaloneDeviceChoice, DeviceAndBufferChangesReturnTheManagersAnswer)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A"), makeDevice ("Out B", 0, 2), makeDevice ("Mic", 1, 0) } } });
    ASSERT_EQ (f.backend->initialise (2), juce::String());

    EXPECT_EQ (f.backend->setOutputDevice ("Out B"), juce::String());
    EXPECT_EQ (f.backend->getCurrentOutputDeviceName(), "Out B");
    EXPECT_EQ (f.backend->setOutputDevice ("Nowhere"), "No such device: Nowhere");

    EXPECT_EQ (f.backend->setInputDevice ("Mic"), juce::String());
    EXPECT_EQ (f.backend->getCurrentInputDeviceName(), "Mic");
    EXPECT_EQ (f.backend->setInputDevice ("Nothing"), "No such device: Nothing");

    ASSERT_EQ (f.backend->setOutputDevice ("Out A"), juce::String());

    struct Case { int requested, expected; };
    // Supported sizes are applied as asked. The unsupported 999 is expected to settle at 256, and
    // the device itself must report the same size as the backend.
    for (auto c : { Case { 128, 128 }, Case { 64, 64 }, Case { 999, 256 }, Case { 512, 512 } })
    {
        EXPECT_EQ (f.backend->setBufferSize (c.requested), juce::String()) << c.requested;
        EXPECT_EQ (f.backend->getCurrentBufferSize(), c.expected) << c.requested;
        EXPECT_EQ (f.device().getCurrentBufferSizeSamples(), c.expected) << c.requested;
    }

    EXPECT_EQ (f.backend->getCurrentSampleRate(), 48000.0);
}

TEST (StandaloneDeviceChoice, SwitchingTheDriverOpensItsDevice)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A") } }, { "Other", { makeDevice ("Elsewhere") } } });
    ASSERT_EQ (f.backend->initialise (0), juce::String());

    // Switching the driver opens that driver's first device, with no separate call to choose one.
    f.backend->setDriver ("Other");
    EXPECT_EQ (f.backend->getCurrentDriverName(), "Other");
    EXPECT_EQ (f.backend->getCurrentDeviceName(), "Elsewhere");
    EXPECT_EQ (f.backend->getOutputDeviceNames(), juce::StringArray ({ "Elsewhere" }));
}

TEST (StandaloneDeviceChoice, ClosingAndReopening)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A") } } });
    ASSERT_EQ (f.backend->initialise (0), juce::String());

    f.backend->closeAudio();
    EXPECT_TRUE (f.backend->getCurrentDeviceName().isEmpty());

    f.backend->reopenDeviceIfClosed();
    EXPECT_EQ (f.backend->getCurrentDeviceName(), "Out A");

    // A second reopen while the device is already open must keep the same device.
    f.backend->reopenDeviceIfClosed();
    EXPECT_EQ (f.backend->getCurrentDeviceName(), "Out A");
}

TEST (StandaloneDeviceChoice, InputChannelNamesListTheActiveInputs)
{
    auto named = makeDevice ("Named", 4, 2);
    // An empty channel name is expected to become "Input N" with its one-based index, so index 1
    // gives "Input 2".
    named.inputChannelNames = { "Mic L", "", "Line 3", "Line 4" };

    struct Case { FakeAudioDeviceSpec device; int requested; juce::StringArray expected; };
    // Only active inputs are named: asking for 2 of 4 gives two names, asking for 32 gives all
    // four, and an output-only device gives none.
    const Case cases[] = {
        { makeDevice ("Unnamed", 4, 2), 2, { "Input 1", "Input 2" } },
        { named, 32, { "Mic L", "Input 2", "Line 3", "Line 4" } },
        { makeDevice ("Output only", 0, 2), 32, {} },
    };

    for (const auto& c : cases)
    {
        StandaloneBackendFixture f ({ { "Basic", { c.device } } });
        ASSERT_EQ (f.backend->initialise (c.requested), juce::String()) << c.device.name;
        EXPECT_EQ (f.backend->getInputChannelNames(), c.expected) << c.device.name;
    }
}

//==============================================================================
TEST (StandaloneDeviceLog, TheSetupIsLoggedWithAndWithoutAnOpenDevice)
{
    auto device = makeDevice ("Out A");
    // A negative x-run count is expected to be logged as 0 in the open-device line.
    device.xRuns = -1;
    StandaloneBackendFixture f ({ { "Basic", { device } } });

    f.backend->logDeviceSetup();
    // Before initialise there is no driver or device, so each setting is logged as none, default
    // or unknown.
    EXPECT_EQ (f.lines, juce::StringArray ({ "Selected audio driver: (none)",
                                             "Selected output device: (none)",
                                             "Selected input device: (none)",
                                             "Selected sample rate: default",
                                             "Selected buffer size: default",
                                             "Selected callback latency: unknown",
                                             "Selected channel mode: input default, output default" }));

    ASSERT_EQ (f.backend->initialise (2), juce::String());
    f.lines.clear();
    f.backend->logDeviceSetup();
    // The callback latency is the buffer's duration: 256 / 48000 s ≈ 5.33 ms.
    EXPECT_EQ (f.lines, juce::StringArray ({ "Selected audio driver: Basic",
                                             "Selected output device: Out A",
                                             "Selected input device: Out A",
                                             "Selected sample rate: 48000 Hz",
                                             "Selected buffer size: 256 samples",
                                             "Selected callback latency: 5.33 ms",
                                             "Selected channel mode: input default, output default",
                                             "Open device: Out A, active inputs 2, active outputs 2, callback latency 5.33 ms, x-runs 0" }));
}

TEST (StandaloneDeviceLog, ChosenChannelsAreLoggedAsBitMasks)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A", 4, 4) } } });
    ASSERT_EQ (f.backend->initialise (4), juce::String());

    auto setup = f.backend->getDeviceManager().getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // Bit 2 alone is logged as "100" and bits 0 and 1 as "11", highest bit first, with no leading
    // zeros.
    setup.inputChannels.setBit (2);
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    ASSERT_EQ (f.backend->getDeviceManager().setAudioDeviceSetup (setup, true), juce::String());

    f.lines.clear();
    f.backend->logDeviceSetup();
    EXPECT_TRUE (f.lines.contains ("Selected channel mode: input 100, output 11")) << f.lines.joinIntoString ("\n");
}

TEST (StandaloneDeviceLog, AvailableDriversAreListedWithTheirDevices)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A"), makeDevice ("Mic", 1, 0) } },
                                  { "Empty", {} } });

    f.backend->logAvailableDrivers();
    // A driver with no devices is logged with "(none)" for both outputs and inputs.
    EXPECT_EQ (f.lines, juce::StringArray ({ "Available audio drivers: Basic, Empty",
                                             "Driver Basic outputs: Out A",
                                             "Driver Basic inputs: Out A, Mic",
                                             "Driver Empty outputs: (none)",
                                             "Driver Empty inputs: (none)" }));
}

TEST (StandaloneDeviceLog, EveryMidiInputIsCountedAndLinesWithoutASinkAreDropped)
{
    StandaloneBackendFixture f ({ { "Basic", { makeDevice ("Out A") } } });

    f.backend->enableMidiInputs();
    // The count covers every MIDI input the system reports, so the expected line is built from the
    // same query.
    EXPECT_EQ (f.lines, juce::StringArray ({ "MIDI inputs enabled: " + juce::String (juce::MidiInput::getAvailableDevices().size()) }));
    f.backend->disableMidiInputs();

    // Without a sink the log lines are dropped: logging the drivers afterwards must not add
    // anything.
    f.backend->onLog = nullptr;
    f.backend->logAvailableDrivers();
    EXPECT_EQ (f.lines.size(), 1);
}
