/*
 * Drives the main window's audio device controls against the stand-alone backend and a fake device
 * manager, checking what they log, show and store in the settings. StandaloneWindow builds the
 * engine, backend and window as the application does, and can rebuild them on the same settings to
 * act as the next run. LogWatch captures log lines only while it lives, so each test opens one
 * just before the step it checks. Tests that need a backend they can steer field by field, such as
 * one that refuses a buffer size, use MainWindowFixture instead. choose drives a combo box
 * synchronously, so a selection has been handled, logged and saved by the time it returns.
 */
#include <gtest/gtest.h>
#include "audio/StandaloneAudioBackend.h"
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "support/FakeAudioDevice.h"
#include "support/MessageLoopPump.h"
#include "ui/MainWindowFixture.h"

namespace
{
    /** A device offering both directions at 48000 Hz, with the buffer sizes of the selector. */
    FakeAudioDeviceSpec makeDevice (const juce::String& name, int numInputs = 2, int numOutputs = 2)
    {
        // Every device offers only 48000 Hz, which fixes the milliseconds logged for a buffer, for
        // example 480 samples / 48000 Hz = 10 ms.
        FakeAudioDeviceSpec spec;
        spec.name = name;
        spec.numInputs = numInputs;
        spec.numOutputs = numOutputs;
        spec.sampleRates = { 48000.0 };
        spec.bufferSizes = { 64, 128, 256, 480, 512, 1024 };
        return spec;
    }

    std::vector<FakeAudioDeviceManager::Driver> twoDrivers()
    {
        // Out B has no inputs and Mic no outputs, so the output selector lists Out A and Out B and
        // the input selector lists Out A and Mic. Studio has a single device with both directions.
        return { { "Basic", { makeDevice ("Out A"), makeDevice ("Out B", 0, 2), makeDevice ("Mic", 1, 0) } },
                 { "Studio", { makeDevice ("Desk") } } };
    }

    /** The stand-alone main window on the real stand-alone backend, whose device manager offers
        only fake drivers, in a home of its own (fresh settings and log).
    */
    struct StandaloneWindow
    {
        explicit StandaloneWindow (std::vector<FakeAudioDeviceManager::Driver> drivers = twoDrivers())
        {
            engine.setTrackCount (2);
            start (std::move (drivers));
        }

        ~StandaloneWindow()
        {
            // The window goes before the backend because it was handed the backend's raw pointer.
            // The home, declared first, is destroyed last, after everything that may have written
            // into it.
            window = nullptr;
            backend = nullptr;
        }

        /** Makes the backend and the window, as the stand-alone application does. */
        void start (std::vector<FakeAudioDeviceManager::Driver> drivers)
        {
            auto deviceManager = std::make_unique<FakeAudioDeviceManager> (std::move (drivers));
            // manager points into the device manager the backend now owns, so it is valid only
            // while that backend lives; each start sets it again.
            manager = deviceManager.get();
            backend = std::make_unique<StandaloneAudioBackend> (engine, &calibrator, *getAppSettings(),
                                                                std::move (deviceManager));
            // The window takes raw pointers to the engine, backend and calibrator, all owned by
            // this struct and outliving it.
            window = std::make_unique<MainComponent> (&engine, backend.get(), &calibrator);
            window->setSize (1280, 800);
        }

        /** Closes the window and its backend, and starts them again on the same settings: the
            next run of the application.
        */
        void restart (std::vector<FakeAudioDeviceManager::Driver> drivers = twoDrivers())
        {
            // The home, engine and calibrator are kept, so the new backend starts from the
            // settings the previous run wrote.
            window = nullptr;
            backend = nullptr;
            start (std::move (drivers));
        }

        MainComponent& w()  { return *window; }

        TemporaryHome home;
        LoopEngine engine;
        LatencyCalibrator calibrator;
        FakeAudioDeviceManager* manager = nullptr;
        std::unique_ptr<StandaloneAudioBackend> backend;
        std::unique_ptr<MainComponent> window;
    };

    /** Collects the lines of the log written while it exists, without their time stamps. */
    struct LogWatch final : private juce::Logger
    {
        // Installing itself as the current logger routes every later log line here; the destructor
        // leaves no logger installed.
        LogWatch()              { juce::Logger::setCurrentLogger (this); }
        ~LogWatch() override    { juce::Logger::setCurrentLogger (nullptr); }

        juce::StringArray linesSince() const
        {
            // Reading and adding both take the same lock, since logging can happen on another
            // thread; readers get a copy of the lines.
            const juce::ScopedLock sl (lock);
            return lines;
        }

        bool has (const juce::String& line) const  { return linesSince().contains (line); }

        /** The lines in the given order, others allowed between them. */
        bool hasInOrder (const juce::StringArray& expected) const
        {
            // Matches greedily: next advances on each line equal to the next expected one. For
            // expected {A, C}, the lines A, B, C end at 2 and return true, while C, A give 1 and
            // false. An empty list always matches.
            int next = 0;

            for (const auto& line : linesSince())
                if (next < expected.size() && line == expected[next])
                    ++next;

            return next == expected.size();
        }

        // Counts lines that start with the prefix, so "Selecting" covers every kind of selection
        // that is logged.
        int count (const juce::String& prefix) const
        {
            int n = 0;

            for (const auto& line : linesSince())
                n += line.startsWith (prefix) ? 1 : 0;

            return n;
        }

    private:
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            // Keeps what follows the first double space, taken as the end of the time stamp; a
            // message without one is stored as an empty string.
            lines.add (message.fromFirstOccurrenceOf ("  ", false, false));
        }

        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    juce::StringArray itemsOf (const juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));

        return items;
    }

    /** Chooses the item with that text, as the user does in the open list. */
    void choose (juce::ComboBox& box, const juce::String& text)
    {
        // Selecting by index with a synchronous notification runs the box's change handler before
        // choose returns, as a user's pick would.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.setSelectedItemIndex (i, juce::sendNotificationSync);

        // Text that matches no item is set directly, so the handler sees text outside the list.
        box.setText (text, juce::sendNotificationSync);
    }
}

//==============================================================================
namespace
{
    /** Runs the start sequence with or without the microphone and checks what it did. */
    void checkStartSequence (bool granted)
    {
        StandaloneWindow s;
        const LogWatch log;

        s.w().startStandaloneAudio (granted);

        // With permission the manager is asked for 32 input channels, without it for 0. Each
        // selector lists only devices of its own direction.
        EXPECT_TRUE (log.hasInOrder ({ granted ? "Microphone permission granted"
                                               : "Microphone permission denied; opening output-only audio",
                                       "Initialising audio device manager with " + juce::String (granted ? 32 : 0)
                                           + " input channel(s) and 2 output channel(s)",
                                       "Audio device manager initialised",
                                       "Audio settings populated: drivers Basic, Studio",
                                       "Output selector populated: Out A, Out B",
                                       "Input selector populated: Out A, Mic",
                                       "Audio callback registered" }))
            << log.linesSince().joinIntoString ("\n");

        ASSERT_NE (s.manager->getFakeDevice(), nullptr);
        EXPECT_TRUE (s.manager->getFakeDevice()->isPlaying()) << "audio starts in either case";
        // Out A has two inputs, so granting the microphone opens both; without it none are active,
        // though playback still runs.
        EXPECT_EQ (s.manager->getFakeDevice()->getNumActiveInputs(), granted ? 2 : 0);

        EXPECT_EQ (itemsOf (s.w().driverBox), juce::StringArray ({ "Basic", "Studio" }));
        EXPECT_EQ (s.w().driverBox.getText(), "Basic");
        EXPECT_EQ (itemsOf (s.w().bufferBox), juce::StringArray ({ "64", "128", "256", "480", "512", "1024" }));
        // In a fresh home nothing was chosen before, so every size the device offers is listed and
        // 256 is the one shown.
        EXPECT_EQ (s.w().bufferBox.getText(), "256");
        EXPECT_EQ (s.w().outputBox.getText(), "Out A");

        // Without the microphone there is nothing to record from, and the banner says so.
        EXPECT_EQ (s.w().audioSetupWarningVisible, ! granted);

        if (! granted)
        {
            EXPECT_EQ (s.w().audioSetupBanner.getButtonText(),
                       "Audio setup needed: no input to record from. Tap here to open Settings.");
        }
    }
}

TEST (StandaloneStart, WithTheMicrophoneTheDeviceOpensWithInputsTheListsFillAndAudioStarts)
{
    checkStartSequence (true);
}

TEST (StandaloneStart, WithoutTheMicrophoneTheDeviceOpensOutputOnlyAndTheBannerSaysSo)
{
    checkStartSequence (false);
}

TEST (StandaloneStart, AFailedStartIsShownAndAudioIsStillStarted)
{
    // A driver with no devices at all, so initialisation fails.
    StandaloneWindow s (std::vector<FakeAudioDeviceManager::Driver> { { "Empty", {} } });
    const LogWatch log;

    s.w().startStandaloneAudio (true);

    const juce::String failure = "Audio init failed: " + juce::String (StandaloneAudioBackend::kNoDeviceError);
    EXPECT_EQ (s.w().statusLabel.getText(), failure);
    EXPECT_TRUE (log.has (failure));
    EXPECT_FALSE (log.has ("Audio device manager initialised"));
    EXPECT_TRUE (log.has ("Audio callback registered"));

    // With no device at all, the output and input checks are skipped.
    EXPECT_TRUE (s.w().audioSetupWarningVisible);
    EXPECT_EQ (s.w().audioSetupBanner.getButtonText(),
               "Audio setup needed: no audio device is running. Tap here to open Settings.");
    EXPECT_TRUE (log.has ("Audio config warning: no audio device is running"));
}

//==============================================================================
TEST (DeviceSelectors, ChoicesAreMadeRememberedAndOpenedAgainOnTheNextRun)
{
    StandaloneWindow s;
    s.w().startStandaloneAudio (true);
    auto& settings = *getAppSettings();

    {
        const LogWatch log;
        // Each choice is checked inside its own LogWatch, so lines from an earlier choice cannot
        // satisfy the next check.
        choose (s.w().outputBox, "Out B");
        EXPECT_TRUE (log.hasInOrder ({ "Selecting output device: Out B", "Output device changed" }));
        EXPECT_EQ (settings.getValue (SettingsKeys::outputDevice), "Out B");
        EXPECT_EQ (s.backend->getCurrentOutputDeviceName(), "Out B");
    }

    {
        const LogWatch log;
        choose (s.w().inputBox, "Mic");
        EXPECT_TRUE (log.hasInOrder ({ "Selecting input device: Mic", "Input device changed" }));
        EXPECT_EQ (settings.getValue (SettingsKeys::inputDevice), "Mic");
        EXPECT_EQ (s.w().inputBox.getText(), "Mic");
    }

    {
        const LogWatch log;
        choose (s.w().bufferBox, "128");
        // 128 samples at 48000 Hz is 2.666… ms, logged rounded to two places as 2.67.
        EXPECT_TRUE (log.hasInOrder ({ "Requesting buffer size: 128 samples", "Buffer size accepted: 128 samples, 2.67 ms" }));
        EXPECT_EQ (settings.getIntValue (SettingsKeys::bufferSize), 128);
    }

    // Choosing what is already in use does nothing, and says nothing.
    {
        const LogWatch log;
        choose (s.w().outputBox, "Out B");
        choose (s.w().inputBox, "Mic");
        choose (s.w().bufferBox, "128");
        choose (s.w().driverBox, "Basic");
        EXPECT_EQ (log.count ("Selecting"), 0) << log.linesSince().joinIntoString ("\n");
        EXPECT_EQ (log.count ("Requesting"), 0);
    }

    // After the restart the saved output, input and buffer size are reopened, instead of the Out A
    // and 256 a fresh start shows.
    s.restart();
    s.w().startStandaloneAudio (true);
    EXPECT_EQ (s.backend->getCurrentOutputDeviceName(), "Out B");
    EXPECT_EQ (s.backend->getCurrentInputDeviceName(), "Mic");
    EXPECT_EQ (s.backend->getCurrentBufferSize(), 128);
    EXPECT_EQ (s.w().outputBox.getText(), "Out B");
    EXPECT_EQ (s.w().inputBox.getText(), "Mic");
    EXPECT_EQ (s.w().bufferBox.getText(), "128");
}

TEST (DeviceSelectors, ADriverChangeRefillsEveryListAndKeepsTheLoops)
{
    StandaloneWindow s;
    s.w().startStandaloneAudio (true);
    // A playing 4800-sample loop on the first track is compared after the driver change.
    s.engine.getTrack (0).lengthSamples = 4800;
    s.engine.getTrack (0).state = LoopEngine::Playing;
    const LogWatch log;

    choose (s.w().driverBox, "Studio");

    EXPECT_TRUE (log.has ("Selecting audio driver: Studio"));
    EXPECT_EQ (getAppSettings()->getValue (SettingsKeys::audioDriver), "Studio");
    EXPECT_EQ (s.w().driverBox.getText(), "Studio");
    // Studio offers only Desk, which has both directions, so both lists hold just it.
    EXPECT_EQ (itemsOf (s.w().outputBox), juce::StringArray ({ "Desk" }));
    EXPECT_EQ (itemsOf (s.w().inputBox), juce::StringArray ({ "Desk" }));
    EXPECT_TRUE (log.has ("Output selector populated: Desk"));
    EXPECT_EQ (s.engine.getTrack (0).lengthSamples.load(), 4800) << "the loops follow the new device";
    EXPECT_EQ (s.engine.getTrack (0).state.load(), (int) LoopEngine::Playing);
}

namespace
{
    /** Chooses a listed device that cannot be opened, in the output or the input selector. */
    void checkFailedDeviceChange (bool output)
    {
        // makeDevice gives the busy card both inputs and outputs, so it is listed in either
        // selector; only opening it fails.
        auto busy = makeDevice ("Busy Card");
        busy.openError = "Device is busy";
        StandaloneWindow s (std::vector<FakeAudioDeviceManager::Driver> { { "Basic", { makeDevice ("Out A"), busy } } });
        s.w().startStandaloneAudio (true);
        // kind names the log lines: lower case in the selection line and capitalised in the
        // failure line.
        auto& box = output ? s.w().outputBox : s.w().inputBox;
        const juce::String kind = output ? "Output" : "Input";
        const LogWatch log;

        choose (box, "Busy Card");

        EXPECT_TRUE (log.hasInOrder ({ "Selecting " + kind.toLowerCase() + " device: Busy Card",
                                       kind + " device change failed: Device is busy" }))
            << log.linesSince().joinIntoString ("\n");
        // After the failure the box is set back to the name the backend reports in use.
        EXPECT_EQ (box.getText(), output ? s.backend->getCurrentOutputDeviceName() : s.backend->getCurrentInputDeviceName())
            << "the selector shows the device in use";
        EXPECT_NE (box.getText(), "Busy Card");
        // A failed change stores nothing, and this fresh home holds no earlier choice, so the key
        // is absent.
        EXPECT_FALSE (getAppSettings()->containsKey (output ? SettingsKeys::outputDevice : SettingsKeys::inputDevice));
    }
}

TEST (DeviceSelectors, AnOutputThatFailsIsLoggedAndTheSelectorShowsTheOutputInUse)
{
    checkFailedDeviceChange (true);
}

TEST (DeviceSelectors, AnInputThatFailsIsLoggedAndTheSelectorShowsTheInputInUse)
{
    checkFailedDeviceChange (false);
}

TEST (DeviceSelectors, ABufferOfFourHundredEightySamplesAtFortyEightKilohertzIsTenMilliseconds)
{
    StandaloneWindow s;
    s.w().startStandaloneAudio (true);
    const LogWatch log;

    choose (s.w().bufferBox, "480");

    EXPECT_TRUE (log.hasInOrder ({ "Requesting buffer size: 480 samples", "Buffer size accepted: 480 samples, 10.00 ms" }))
        << log.linesSince().joinIntoString ("\n");
    // The fake device itself now runs at 480 samples, not only the selector.
    EXPECT_EQ (s.manager->getFakeDevice()->getCurrentBufferSizeSamples(), 480);
    EXPECT_EQ (s.w().bufferBox.getText(), "480");
    EXPECT_EQ (getAppSettings()->getIntValue (SettingsKeys::bufferSize), 480);
}

TEST (DeviceSelectors, ARejectedBufferSizeIsLoggedAndTheSelectorShowsTheSizeInUse)
{
    MainWindowFixture f;
    // The fixture's backend is set by hand: a 256-sample buffer at 48000 Hz and an error to return
    // when a buffer size is requested.
    f.backend.controlsDevice = true;
    f.backend.bufferSize = 256;
    f.backend.sampleRate = 48000.0;
    f.backend.bufferSizeError = "The device refused the size";
    auto& w = f.open();
    // Fills the selectors from the backend, so the box shows 256 before the request.
    w.refreshAudioSettingsSelectors();
    const LogWatch log;

    choose (w.bufferBox, "1024");

    EXPECT_TRUE (log.hasInOrder ({ "Requesting buffer size: 1024 samples", "Buffer size change failed: The device refused the size" }));
    EXPECT_EQ (w.bufferBox.getText(), "256");
    EXPECT_FALSE (f.settings().containsKey (SettingsKeys::bufferSize));
}

//==============================================================================
TEST (AudioSetupBanner, SaysWhatIsMissingAndGoesWhenNothingIs)
{
    struct Case
    {
        const char* name;
        juce::String device, output;
        juce::StringArray inputChannels;
        juce::String expected;   // empty: no banner
    };

    // Each case breaks one or more of device, output and inputs. Several missing pieces are joined
    // with commas in one message, and a missing device gives its own message.
    const Case cases[] = {
        { "no device", "", "Speakers", { "In 1" }, "Audio setup needed: no audio device is running. Tap here to open Settings." },
        { "nothing to play or record", "Card", "", {}, "Audio setup needed: no output selected, no input to record from. Tap here to open Settings." },
        { "no output", "Card", "", { "In 1" }, "Audio setup needed: no output selected. Tap here to open Settings." },
        { "all there", "Card", "Speakers", { "In 1" }, "" },
    };

    MainWindowFixture f;
    f.backend.controlsDevice = true;
    auto& w = f.open();

    for (const auto& c : cases)
    {
        // The fake backend's fields are read at each updateAudioSetupWarning call, so changing
        // them and calling again is enough to move the banner.
        f.backend.deviceName = c.device;
        f.backend.currentOutput = c.output;
        f.backend.inputChannels = c.inputChannels;

        w.updateAudioSetupWarning();

        EXPECT_EQ (w.audioSetupWarningVisible, c.expected.isNotEmpty()) << c.name;
        EXPECT_EQ (w.audioSetupBanner.isVisible(), c.expected.isNotEmpty()) << c.name;

        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (w.audioSetupBanner.getButtonText(), c.expected) << c.name;
            EXPECT_FALSE (w.audioSetupBanner.getBounds().isEmpty()) << c.name << ": the banner is given room";
        }

        // Putting things right takes the banner away at the next check.
        f.backend.deviceName = "Card";
        f.backend.currentOutput = "Speakers";
        f.backend.inputChannels = { "In 1" };
        w.updateAudioSetupWarning();
        EXPECT_FALSE (w.audioSetupWarningVisible) << c.name;
        EXPECT_FALSE (w.audioSetupBanner.isVisible()) << c.name;
    }
}

TEST (AudioSetupBanner, IsNeverShownInThePlugIn)
{
    MainWindowFixture f;
    // With controlsDevice false, neither call shows the banner, logs a warning or stores a device
    // list.
    f.backend.controlsDevice = false;
    auto& w = f.open();
    const LogWatch log;

    w.updateAudioSetupWarning();
    w.checkDeviceListChanged();

    EXPECT_FALSE (w.audioSetupWarningVisible);
    EXPECT_FALSE (w.audioSetupBanner.isVisible());
    EXPECT_EQ (log.count ("Audio config warning"), 0);
    EXPECT_FALSE (f.settings().containsKey (SettingsKeys::lastSeenDeviceList));
}

//==============================================================================
TEST (DeviceListCheck, TheSignatureListsEachKindSortedIgnoringCase)
{
    MainWindowFixture f;
    f.backend.controlsDevice = true;
    auto& w = f.open();

    // Mixed case and order show the sorting: ignoring case, b comes before Headphones and speakers
    // comes last.
    f.backend.outputs = { "speakers", "Headphones", "b" };
    f.backend.inputs = {};
    const auto first = w.getDeviceListSignature();

    f.backend.outputs = { "Headphones", "b", "speakers" };
    EXPECT_EQ (w.getDeviceListSignature(), first) << "the order of the lists does not matter";
    // Each kind is labelled in a fixed order (audio outputs, audio inputs, MIDI inputs, MIDI
    // outputs) with semicolons between kinds and bars between names; an empty list still keeps its
    // label.
    EXPECT_TRUE (first.startsWith ("audioOut:b|Headphones|speakers;audioIn:;midiIn:")) << first;
    EXPECT_TRUE (first.contains (";midiOut:")) << first;
}

TEST (DeviceListCheck, AFirstRunStoresTheListAndAChangedOneIsReportedWithTheSettings)
{
    MainWindowFixture f;
    f.backend.controlsDevice = true;
    f.backend.outputs = { "Speakers" };
    f.backend.inputs = { "Mic" };
    auto& w = f.open();

    {
        const LogWatch log;
        // With no list stored yet, the first check stores the current signature and reports
        // nothing.
        w.checkDeviceListChanged();
        EXPECT_EQ (f.settings().getValue (SettingsKeys::lastSeenDeviceList), w.getDeviceListSignature());
        EXPECT_EQ (log.count ("Device list changed"), 0);
    }

    const auto before = w.getDeviceListSignature();
    f.backend.inputs = { "Mic", "USB Interface" };
    const auto after = w.getDeviceListSignature();

    int settingsOpened = 0;
    {
        const LogWatch log;
        w.checkDeviceListChanged();
        // The change is logged with the old and new signatures on indented lines, and the new one
        // replaces the stored list.
        EXPECT_TRUE (log.hasInOrder ({ "Device list changed since last run", "  was: " + before, "  now: " + after }))
            << log.linesSince().joinIntoString ("\n");
        EXPECT_EQ (f.settings().getValue (SettingsKeys::lastSeenDeviceList), after);

        // The sheet opens by a posted message, after the check has returned; a window closed
        // before then opens nothing.
        EXPECT_EQ (w.settingsWindow.getComponent(), nullptr);
        // The count is read while the window still exists, because w is left dangling once
        // f.window is reset; the posted message then finds no window to open a sheet in.
        settingsOpened = w.openDialogCount;
        f.window = nullptr;
        dispatchPendingMessages();
    }

    EXPECT_EQ (settingsOpened, 0);
}

//==============================================================================
TEST (TestTone, TheToneButtonSwitchesTheBackendsToneAndSaysSoEvenInThePlugIn)
{
    MainWindowFixture f;
    // Setting plugin to true shows the tone button also works in the plug-in's window.
    f.backend.plugin = true;
    auto& w = f.open();
    const LogWatch log;

    w.toneButton.triggerClick();
    // The click reaches the button's handler through the message queue, so the queue is pumped
    // before the backend is checked.
    dispatchPendingMessages();
    EXPECT_TRUE (f.backend.toneOn);
    EXPECT_TRUE (log.has ("Tone enabled"));

    w.toneButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (f.backend.toneOn);
    EXPECT_TRUE (log.has ("Tone disabled"));
}
