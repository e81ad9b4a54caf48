/*
 * Builds the looper's main window and tears it down. The constructor wires the audio backend's log
 * and latency callbacks and attaches the control registry to the engine. It then loads stored key
 * and MIDI bindings and makes sure the engine has tracks. Setup helpers then build each group of
 * controls from stored settings. The destructor first lets running saves end, then deletes open
 * dialogs, stops and closes audio, and detaches the registry. adoptOwnership hands the component
 * the same engine, calibrator and backend it was built on, so they are destroyed with it.
 */
#include "ui/main/MainComponent.h"
#include "engine/DrumKits.h"
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "ui/style/JuceCompat.h"
#include "IconData.h"

namespace
{
    // Shared colours: label text for setUpLabel, transport-bar icons, and header icons.
    const juce::Colour kLabelText { 0xffc9d1d9 };
    const juce::Colour kTransportIcon { 0xffa8c0d8 };
    const juce::Colour kHeaderIcon { 0xffd7d8e2 };

    // Sets the text without notification, so no label listener runs while the window is being
    // built.
    void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, kLabelText);
    }

    // An empty noChoices keeps the combo box's own text for an empty list; the bufferBox passes
    // one.
    void setUpComboBox (juce::ComboBox& box, const juce::String& nothingSelected, const juce::String& noChoices,
                        std::function<void()> onChange)
    {
        box.setTextWhenNothingSelected (nothingSelected);

        if (noChoices.isNotEmpty())
            box.setTextWhenNoChoicesAvailable (noChoices);

        box.onChange = std::move (onChange);
    }

    // Icon buttons are drawn flat, with their tooltip set alongside the icon.
    void setUpIconButton (IconButton& button, const char* svg, int svgSize, juce::Colour colour,
                          const juce::String& tooltip)
    {
        button.setIcon (svg, svgSize, colour);
        button.setFlat (true);
        button.setTooltip (tooltip);
    }
}

//==============================================================================
MainComponent::MainComponent (LoopEngine* engineToUse, AudioBackend* backendToUse, LatencyCalibrator* calibratorToUse)
    : engine (engineToUse),
      latencyCalibrator (calibratorToUse),
      audioBackend (backendToUse)
{
    // All three objects are required; they stay borrowed until adoptOwnership hands them over.
    jassert (engine != nullptr && audioBackend != nullptr && latencyCalibrator != nullptr);
    auto& settings = *getAppSettings();

    // The log callback holds a SafePointer rather than this, so a log line that arrives after the
    // component is deleted finds the pointer null.
    audioBackend->onLog = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& text)
    {
        logFromAnyThread (safeThis, text);
    };
    // Captures nothing, so the latency lookup does not depend on this component's lifetime.
    audioBackend->latencyLookup = [] (const juce::String& deviceName, double sampleRate)
    {
        return getStoredLatencySamples (deviceName, sampleRate);
    };

    // The engine is given the registry before any bindings are loaded; the destructor sets it back
    // to null before the registry's actions are removed.
    engine->setControlRegistry (&controlRegistry);

    controlRegistry.loadMidiBindings (settings, SettingsKeys::midiMappings);
    // Learned MIDI and key bindings come back through these callbacks; each callback is installed
    // right after its stored bindings are loaded.
    controlRegistry.setOnMidiLearned ([this] (juce::String id, MidiTrigger trigger) { midiBindingLearned (id, trigger); });
    controlRegistry.loadKeyBindings (settings, SettingsKeys::keyboardMappings);
    controlRegistry.setOnKeyLearned ([this] (juce::String id, KeyTrigger trigger) { keyBindingLearned (id, trigger); });
    seedDefaultKeyBindings();

    setWantsKeyboardFocus (true);
    registerGlobalActions();
    registerPadActions();

    addAndMakeVisible (projectPanel);
    addChildComponent (modalScrim);
    // Passing false keeps the viewport from deleting tracksGrid, which is a member of this
    // component; only the vertical scroll bar is shown.
    tracksViewport.setViewedComponent (&tracksGrid, false);
    tracksViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (tracksViewport);
    addAndMakeVisible (logo);

    setUpLabelsAndDeviceControls();

    toneButton.setButtonText ("Tone");
    toneButton.setClickingTogglesState (true);
    toneButton.onClick = [this] { toggleTestTone(); };
    addAndMakeVisible (toneButton);

    // An engine that already holds tracks gets a control for each one; an empty engine gets two
    // new tracks, with a control added only for each track the engine accepted.
    if (engine->getNumTracks() > 0)
    {
        syncTrackControls();
    }
    else
    {
        for (int i = 0; i < 2; ++i)
            if (engine->addTrack())
                addTrackControl (i);
    }

    setUpHeaderAndTransport();
    setUpPadGrid();
    setUpToggles();

    updateProjectStatus();
    setSize (980, 760);
    updateProjectStatus();

    devLog ("Main component created");
    // A 33 ms timer ticks about 30 times a second.
    startTimer (33);

    if (useShaderBackground)
        shaderBackground.attachTo (*this);
}

MainComponent::~MainComponent()
{
    // A running save and a running autosave end first, with their results taken, while
    // everything they use is here.
    finishLoopSaveBeforeQuit();
    waitForAutosave();

    // Dialogs go first, open or closing, so that no control they borrowed and no member their
    // panels use is destroyed while they exist.
    for (auto* window : { &settingsWindow, &controlsWindow })
    {
        if (auto* dialog = window->getComponent())
        {
            // The listener is removed first, so deleting the dialog does not call back into this
            // component while it is being destroyed.
            dialog->removeComponentListener (this);
            delete dialog;
        }
    }

    // deleteAndZero deletes only windows that still exist; those already gone are null.
    for (auto& closing : closingWindows)
        closing.deleteAndZero();

    devLog ("Shutting down audio device");
    // Audio stops, then MIDI inputs, then the device closes, all before the engine's registry is
    // cleared below.
    audioBackend->stopAudio();
    audioBackend->disableMidiInputs();
    audioBackend->closeAudio();

    engine->setControlRegistry (nullptr);
    controlRegistry.removeAllActions();
    stopTimer();
}

void MainComponent::adoptOwnership (std::unique_ptr<LoopEngine> engineToOwn,
                                    std::unique_ptr<LatencyCalibrator> calibratorToOwn,
                                    std::unique_ptr<StandaloneAudioBackend> backendToOwn)
{
    // Each pointer must be the one the constructor was given; the component then owns it.
    jassert (engineToOwn.get() == engine && calibratorToOwn.get() == latencyCalibrator
             && backendToOwn.get() == audioBackend);

    ownedEngine = std::move (engineToOwn);
    ownedLatencyCalibrator = std::move (calibratorToOwn);
    ownedAudioBackend = std::move (backendToOwn);
}

//==============================================================================
void MainComponent::setUpLabelsAndDeviceControls()
{
    auto& settings = *getAppSettings();

    statusLabel.setText ("Initializing audio...", juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centred);
    setUpLabel (latencyLabel, "Latency: waiting for audio device", juce::Justification::centred);

    calibrateButton.setButtonText ("Calibrate Latency");
    calibrateButton.onClick = [this] { startLatencyCalibration(); };
    setUpLabel (calibrateHintLabel, "Calibrate latency by playing the output into the mic.", juce::Justification::centred);

    setUpLabel (projectLabel, "Loop: Unsaved", juce::Justification::centred);
    projectLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (projectLabel);

    // Only the stand-alone looper makes the project panel clickable, to reveal the loop's folder;
    // in a plugin the panel is display only.
    if (! audioBackend->isPlugin())
    {
        projectPanel.onClick = [this] { revealProjectFolder(); };
        projectPanel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    const auto centredRight = juce::Justification::centredRight;
    setUpLabel (driverLabel, "Driver", centredRight);
    // The suppress flags let code refill these boxes without changing the device; driver and
    // buffer share one flag, while output and input each have their own.
    setUpComboBox (driverBox, "Audio driver", "No drivers", [this] { if (! suppressAudioSettingsCallbacks) selectAudioDriver(); });
    setUpLabel (bufferLabel, "Buffer", centredRight);
    setUpComboBox (bufferBox, "Buffer", {}, [this] { if (! suppressAudioSettingsCallbacks) selectBufferSize(); });
    setUpLabel (outputLabel, "Output", centredRight);
    setUpComboBox (outputBox, "Audio output", "No outputs", [this] { if (! suppressOutputSelectorCallbacks) selectOutputDevice(); });
    setUpLabel (inputLabel, "Input", centredRight);
    setUpComboBox (inputBox, "Audio input", "No inputs", [this] { if (! suppressInputSelectorCallbacks) selectInputDevice(); });

    setUpLabel (tracksPerRowLabel, "Tracks/Row", centredRight);
    tracksPerRowSlider.setSliderStyle (juce::Slider::IncDecButtons);
    tracksPerRowSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 60, 26);
    // Range 1 to 12 in steps of 1, default 4. The value is set without notification, so
    // applyGridDensity does not run during construction.
    tracksPerRowSlider.setRange (1.0, 12.0, 1.0);
    tracksPerRowSlider.setValue (settings.getIntValue (SettingsKeys::tracksPerRow, 4), juce::dontSendNotification);
    tracksPerRowSlider.onValueChange = [this] { applyGridDensity(); };

    setUpLabel (rowHeightLabel, "Row Height", centredRight);
    rowHeightSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    rowHeightSlider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 60, 26);
    // Range 230 to 600 in steps of 10, default 400. The slider holds any stored value to that
    // range, for example 700 becomes 600.
    rowHeightSlider.setRange (230.0, 600.0, 10.0);
    rowHeightSlider.setValue (settings.getIntValue (SettingsKeys::rowHeight, 400), juce::dontSendNotification);
    rowHeightSlider.onValueChange = [this] { applyGridDensity(); };

    setUpLabel (devLogLabel, "Dev Log", juce::Justification::centredLeft);
    addAndMakeVisible (devLogLabel);
    devLogView.setMultiLine (true);
    devLogView.setReadOnly (true);
    devLogView.setScrollbarsShown (true);
    devLogView.setCaretVisible (false);
    devLogView.setFont (JuceCompat::makeFont (13.0f));
    devLogView.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff101217));
    devLogView.setColour (juce::TextEditor::textColourId, juce::Colour (0xffd5dde8));
    devLogView.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3d4656));
    // The log view starts with the recent log text but stays hidden until the Dev Log button is
    // toggled on.
    devLogView.setText (getRecentLogText(), false);
    addAndMakeVisible (devLogView);
    setDevLogVisible (false);
}

void MainComponent::setUpHeaderAndTransport()
{
    clearAllButton.setIcon (IconData::clear_svg, IconData::clear_svgSize, kTransportIcon);
    clearAllButton.setFlat (true);
    clearAllButton.setButtonText ("Clear All");
    clearAllButton.setTooltip ("Clear all tracks (hold)");
    // Clearing every track runs on a hold, not a click, as the tooltip says.
    clearAllButton.onHold = [this] { clearAllTracks(); };
    addAndMakeVisible (clearAllButton);

    setUpIconButton (settingsButton, IconData::settings_svg, IconData::settings_svgSize, kHeaderIcon, "Controls and settings");
    settingsButton.setShowsMenuArrow (true);
    settingsButton.onClick = [this] { showControlsMenu(); };
    addAndMakeVisible (settingsButton);

    setUpIconButton (padsToggleButton, IconData::pads_svg, IconData::pads_svgSize, kHeaderIcon, "Show / hide drum pads");
    padsToggleButton.setClickingTogglesState (true);
    padsToggleButton.onClick = [this] { togglePads(); };
    addAndMakeVisible (padsToggleButton);
}

void MainComponent::setUpPadGrid()
{
    auto& settings = *getAppSettings();

    padGrid.onPadHit = [this] (int pad, float velocity) { padHit (pad, velocity); };
    padGrid.onKitStep = [this] (int delta) { stepDrumKit (delta); };
    padGrid.setHeaderVisible();
    // The stored kit is set on the engine's drums before refreshDrumKitLabels runs, so the labels
    // show that kit.
    engine->drums.setKit (readDrumKitSetting (settings));
    refreshDrumKitLabels();
    // Added hidden; its visibility is set from the stored setting at the end of this method.
    addChildComponent (padGrid);

    padSplitOrientation = readPadSplitOrientationSetting (settings);
    // The stored fraction is read as a double and kept as a float.
    padSplitFraction = (float) readPadSplitFractionSetting (settings);

    padGrid.setSwapIcons();
    padSplitter.onDrag = [this] (juce::Point<int> position) { dragPadSplitter (position); };
    addChildComponent (padSplitter);
    padGrid.onStackVertically = [this] { placePadsVertically(); };
    padGrid.onPlaceSideBySide = [this] { placePadsSideways(); };

    // Pads default to hidden. The toggle is set without notification, so togglePads does not run
    // here.
    padGridVisible = settings.getBoolValue (SettingsKeys::padGridVisible, false);
    padsToggleButton.setToggleState (padGridVisible, juce::dontSendNotification);
    padGrid.setVisible (padGridVisible);
}

void MainComponent::setUpToggles()
{
    auto& settings = *getAppSettings();

    controlsButton.setButtonText ("Controls (keys + MIDI)...");
    controlsButton.onClick = [this] { openControlsWindow(); };

    learnBanner.setClickingTogglesState (false);
    learnBanner.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    learnBanner.onClick = [this] { setLearnMode (false); };
    addChildComponent (learnBanner);

    audioSetupBanner.setClickingTogglesState (false);
    audioSetupBanner.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffb9822f));
    audioSetupBanner.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    audioSetupBanner.onClick = [this] { openSettings(); };
    addChildComponent (audioSetupBanner);

    setUpIconButton (fullscreenButton, IconData::fullscreen_svg, IconData::fullscreen_svgSize, kHeaderIcon,
                     "Fullscreen: hide the header and transport bars");
    fullscreenButton.onClick = [this] { setFullscreen (! immersiveMode); };
    addAndMakeVisible (fullscreenButton);

    setUpIconButton (gridLayoutButton, IconData::grid_svg, IconData::grid_svgSize, kHeaderIcon,
                     "Grid layout: row height and tracks per row");
    gridLayoutButton.onClick = [this] { showGridDensityPopup(); };
    addAndMakeVisible (gridLayoutButton);

    syncRecordToggle.setButtonText ("Sync record (start on first sound)");
    syncRecordToggle.setToggleState (settings.getBoolValue (SettingsKeys::syncRecord, true), juce::dontSendNotification);
    // The engine's syncRecord flag starts from the toggle's stored state, which defaults to true.
    engine->syncRecord.exchange (syncRecordToggle.getToggleState());
    syncRecordToggle.onClick = [this] { syncRecordClicked(); };

    usageStatsToggle.setButtonText ("Send anonymous usage stats");
    usageStatsToggle.setToggleState (usageStats.isEnabled(), juce::dontSendNotification);
    usageStatsToggle.onClick = [this] { usageStatsClicked(); };
    usageStats.track ("app_open");

    immersiveMode = settings.getBoolValue (SettingsKeys::immersiveMode, false);
    fullscreenButton.setToggleState (immersiveMode, juce::dontSendNotification);

    // In immersive mode the button shows the exit icon and its tooltip; otherwise it keeps the
    // fullscreen icon set above.
    if (immersiveMode)
    {
        fullscreenButton.setIcon (IconData::fullscreen_exit_svg, IconData::fullscreen_exit_svgSize, kHeaderIcon);
        fullscreenButton.setTooltip ("Exit fullscreen (Esc)");
    }

    // The FPS overlay and its toggle both start from the same stored setting.
    const auto showFps = settings.getBoolValue (SettingsKeys::showFpsOverlay, false);
    addChildComponent (fpsOverlay);
    fpsOverlay.setVisible (showFps);
    fpsToggle.setButtonText ("Show FPS counter");
    fpsToggle.setToggleState (showFps, juce::dontSendNotification);
    fpsToggle.onClick = [this] { fpsToggleClicked(); };

    devLogButton.setButtonText ("Dev Log");
    devLogButton.setClickingTogglesState (true);
    devLogButton.onClick = [this]
    {
        setDevLogVisible (devLogButton.getToggleState());
        // resized runs after the visibility change, so the layout makes room for the log or takes
        // it back.
        resized();
    };

    setUpIconButton (stopAllButton, IconData::stop_svg, IconData::stop_svgSize, kTransportIcon, "Stop all tracks");
    stopAllButton.setButtonText ("Stop All");
    // Stop All and Play All hand triggerOrLearn an action id and a lambda whose only effect is to
    // raise an atomic request flag on the engine.
    stopAllButton.onClick = [this] { triggerOrLearn ("global.stopAll", [this] { engine->stopAllRequest.exchange (true); }); };
    addAndMakeVisible (stopAllButton);

    setUpIconButton (playAllButton, IconData::play_svg, IconData::play_svgSize, kTransportIcon, "Play all tracks");
    playAllButton.setButtonText ("Play All");
    playAllButton.onClick = [this] { triggerOrLearn ("global.playAll", [this] { engine->playAllRequest.exchange (true); }); };
    addAndMakeVisible (playAllButton);

    addTrackPanel.onClick = [this] { addTrack(); };
    // The add-track panel is a child of tracksGrid rather than of this component, so it scrolls
    // with the tracks.
    tracksGrid.addAndMakeVisible (addTrackPanel);

    // The tooltip and the menu depend on the backend: in a plugin, the library menu; in the
    // stand-alone looper, the loops menu.
    setUpIconButton (loopsButton, IconData::project_svg, IconData::project_svgSize, kHeaderIcon,
                     audioBackend->isPlugin() ? "Loops: replace from library, export, import..."
                                              : "Loops: new, open, save, rename, share...");
    loopsButton.setShowsMenuArrow (true);
    loopsButton.onClick = [this]
    {
        if (audioBackend->isPlugin())
            showLibraryMenu();
        else
            showLoopsMenu();
    };
    addAndMakeVisible (loopsButton);
}
