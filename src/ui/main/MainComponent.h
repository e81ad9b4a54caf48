#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "audio/AudioBackend.h"
#include "audio/StandaloneAudioBackend.h"
#include "controls/ControlRegistry.h"
#include "engine/LatencyCalibrator.h"
#include "engine/LoopEngine.h"
#include "project/LoopLibrary.h"
#include "services/FeedbackClient.h"
#include "services/UsageStatsClient.h"
#include "ui/main/AutosaveWriter.h"
#include "ui/main/ModalScrim.h"
#include "ui/main/ProjectPanel.h"
#include "ui/main/TracksGrid.h"
#include "ui/style/HoldButton.h"
#include "ui/style/IconButton.h"
#include "ui/style/SplitterBar.h"
#include "ui/views/AddTrackPanel.h"
#include "ui/views/FpsOverlay.h"
#include "ui/views/LogoComponent.h"
#include "ui/views/PadGridComponent.h"
#include "ui/views/SettingsPanel.h"
#include "ui/views/ShaderBackground.h"
#include "ui/views/TrackControlComponent.h"

#include <functional>
#include <memory>
#include <vector>

class PrivateTemporaryFolder;

//==============================================================================
/** The whole user interface of the looper, in the plug-in's editor and in the stand-alone
    application alike: the track cards, the pads, the header and transport bar, the developer
    log, and the loop status card.

    It never waits on the audio thread. User commands become atomic requests on the engine,
    which the next audio block consumes; a 33 ms timer reads back what the engine publishes
    (states, positions, meters, events) and shows it. Every action that can be bound to a key
    or a MIDI message is registered in the control registry, which the engine hands incoming
    MIDI to.

    The engine, backend and calibrator are lent by the owner (the plug-in's editor); the
    stand-alone application hands their ownership to the three owned members instead, which
    are declared first so that they are destroyed last.

    Its definitions are split by concern: life cycle (MainComponent.cpp), the timer, status and
    event log (MainComponentTimer.cpp), layout, painting and keys (MainComponentLayout.cpp),
    actions (MainComponentActions.cpp), tracks (MainComponentTracks.cpp), pads and grid
    (MainComponentPads.cpp), and audio devices (MainComponentDevices.cpp).

    Message thread only, except logFromAnyThread.
*/
class MainComponent final : public juce::Component,
                            public juce::Timer,
                            public juce::ComponentListener
{
public:
    /** None of the three may be null; they must outlive the component unless handed over
        with adoptOwnership().
    */
    MainComponent (LoopEngine* engine, AudioBackend* audioBackend, LatencyCalibrator* latencyCalibrator);
    ~MainComponent() override;

    /** The stand-alone application's hand-over: the component owns and destroys these (they
        must be the ones given to the constructor).
    */
    void adoptOwnership (std::unique_ptr<LoopEngine> engineToOwn,
                         std::unique_ptr<LatencyCalibrator> calibratorToOwn,
                         std::unique_ptr<StandaloneAudioBackend> backendToOwn);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void timerCallback() override;
    void componentVisibilityChanged (juce::Component& component) override;

    //==============================================================================
    // Window timer, track status and engine event log

    /** Pushes a status to every card that has an engine track, then collects the ring glows. */
    void refreshTrackControls();

    /** The ring of every card, in this component's coordinates, handed to the background. */
    void collectRingGlows();

    /** Takes the engine's event mailboxes and logs what they held. */
    void logEngineEvents();

    /** The status a card shows for engine track trackIndex at sample rate rate. */
    TrackStatus makeTrackStatus (int trackIndex, double rate) const;

    /** samples / sampleRate with 2 decimals and "s", or "unknown length". */
    static juce::String formatSeconds (int samples, double sampleRate);

    /** samples × 1000 / sampleRate with 2 decimals and " ms", or "unknown". */
    static juce::String formatMilliseconds (double sampleRate, int samples);

    /** The text logged after "Loop n: " for a track event code; empty for none. */
    juce::String describeTrackEvent (int trackIndex, int eventCode, double rate) const;

    void startLatencyCalibration();
    void handleLatencyCalibrationResult();

    /** The calibrated latency stored for a device, in samples at sampleRate; 0 when none. */
    static int getStoredLatencySamples (const juce::String& deviceName, double sampleRate);

    /** Gives a track a silent, Stopped loop of lengthSamples (at most the longest loop). */
    bool restoreMissingTrackAsSilence (int trackIndex, int lengthSamples, int inputSource);

    //==============================================================================
    // Layout, painting, keys and fullscreen

    void setFullscreen (bool on);

    /** The window's one logging entry: the developer log, and the log view when shown. */
    void devLog (const juce::String& text);

    /** devLog from any thread: posted to the message thread, dropped once the window is gone. */
    static void logFromAnyThread (juce::Component::SafePointer<MainComponent> window, const juce::String& text);

    /** The side of the window the pads sit on, as the log names it. */
    static juce::String padSideName (int orientation);

    //==============================================================================
    // Global and pad actions, learn mode

    /** Registers the four global actions. */
    void registerGlobalActions();

    /** Registers pad.1.hit ... pad.16.hit. */
    void registerPadActions();

    /** Writes the default key bindings once per settings file. */
    void seedDefaultKeyBindings();

    /** In learn mode, arms learning for actionId; otherwise runs action. */
    void triggerOrLearn (const juce::String& actionId, std::function<void()> action);

    void keyBindingLearned (const juce::String& actionId, const KeyTrigger& trigger);
    void midiBindingLearned (const juce::String& actionId, const MidiTrigger& trigger);

    /** Turns learn mode on or off, with its banner. */
    void setLearnMode (bool on);

    /** The gear menu: the controls window, learn mode, the settings. */
    void showControlsMenu();

    /** Flips sync record (the action and the toggle's click share it). */
    void toggleSyncRecord();

    //==============================================================================
    // Tracks

    /** Adds or removes cards until there is one per engine track. */
    void syncTrackControls();

    /** Makes, wires and shows the card of existing engine track trackIndex. */
    void addTrackControl (int trackIndex);

    /** Destroys the last card. */
    void removeLastTrackControl();

    /** One more engine track with its card. */
    void addTrack();

    void refreshTrackSourceSelectors (bool fromSettings);
    void refreshTrackMidiSelectors (bool fromSettings);

    /** The cards, the selectors and the layout follow the engine after it changed behind the
        window's back (a restored state).
    */
    void refreshAfterEngineChange();

    /** Records that the loop has changed since it was last saved. */
    void markDirty();

    /** Removes the last engine track and its card; never the only track. */
    void removeLastTrack();

    /** Adds or removes tracks until the engine has max (1, count). */
    void setTrackCount (int count);

    /** Applies the source selection of a card to its track. */
    void setTrackInputSource (int trackIndex);

    /** The display name of an input-source code. */
    juce::String getInputSourceName (int inputSource) const;

    void setTrackMidiInput (int trackIndex, const juce::String& deviceId, int channel);
    void setTrackMidiOutput (int trackIndex, const juce::String& deviceId, int channel);

    //==============================================================================
    // Pads and grid

    void padHit (int padIndex, float velocity);
    void stepDrumKit (int delta);
    void refreshDrumKitLabels();
    void togglePads();
    void placePadsSideways();
    void placePadsVertically();
    void dragPadSplitter (juce::Point<int> position);
    void showGridDensityPopup();
    void applyGridDensity();
    void showBarsPopup (int trackIndex);
    void tagTrackBars (int trackIndex, double bars, int beatsPerBar);

    //==============================================================================
    // Audio devices

    /** Opens the stand-alone application's audio device (with inputs only when the microphone
        may be used), fills the selectors and shows what is missing.
    */
    void startStandaloneAudio (bool microphoneGranted);

    void refreshAudioSettingsSelectors();
    void refreshOutputSelector();
    void refreshInputSelector();
    void updateAudioSetupWarning();
    void selectAudioDriver();
    void selectBufferSize();
    void selectOutputDevice();
    void selectInputDevice();

    /** The toneButton click: the test tone follows the button. */
    void toggleTestTone();

    /** The names of the audio and MIDI devices there are, each list sorted ignoring case. */
    juce::String getDeviceListSignature();

    /** Notices devices plugged in or out since the last run, and offers the settings. */
    void checkDeviceListChanged();

    //==============================================================================
    // Dialogs and the loop workflow

    void setDevLogVisible (bool visible);

    /** Opens the "Controls" window, or brings the open one to the front. */
    void openControlsWindow();

    /** Opens the "Settings" window with the lent controls, or brings the open one to the front. */
    void openSettings();

    /** Launches a dialog window over the scrim, owning its content, and counts it. */
    juce::DialogWindow* launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                      bool resizable);

    /** A dialog window was hidden: forgets it now, deletes it and takes the scrim down later. */
    void dialogClosed (juce::Component::SafePointer<juce::DialogWindow>& window);

    /** Sends the feedback and shows its progress and result in the sheet that asked, while it
        is open.
    */
    void sendFeedback (const juce::String& message, const juce::String& email, bool wantsReply,
                       juce::Component::SafePointer<SettingsPanel> sheet);

    /** Runs the action at once, or after "Continue" while the loop has unsaved changes or holds
        recorded loops.
    */
    void confirmAction (const juce::String& title, const juce::String& message, std::function<void()> action);

    //==============================================================================
    // Saving loops

    /** The engine's loops as they would be saved, with the names of their input sources. */
    ProjectContent captureProjectSnapshot();

    /** The same without the audio, which an autosave copies on its own thread. */
    LoopEngine::ProjectOutline captureProjectOutline();

    /** True when some track holds a loop. */
    bool hasRecordedContent() const;

    /** Writes the loop into folder and makes it the current loop; onDone follows a success.
        The loop is outlined here and written on a thread of its own (see startLoopSave): the
        result, the log line and onDone come on the message thread once the write ended.
    */
    void saveLoopTo (const juce::File& folder, std::function<void()> onDone, bool quiet);

    /** Saves into the current loop's folder, or asks for a name first. */
    void saveCurrentProject (std::function<void()> onDone);

    void promptSaveProjectAs (std::function<void()> onDone);
    void saveProjectAs (const juce::String& text, std::function<void()> onDone);
    void promptRenameProject();
    void renameProject (const juce::String& text, const juce::File& folder, const juce::String& oldName);

    /** The name dialog: onName gets the entered text, trimmed, when it is not blank. */
    void askForName (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                     std::function<void (const juce::String&)> onName);

    //==============================================================================
    // Saves written on their own thread (MainComponentSaving.cpp)

    /** Starts writing the loop into folder on the save's thread; onResult gets the result on
        the message thread when the write has ended (also a save that could not start). finish,
        when set, runs on that thread after a successful write. The status card shows the save
        meanwhile. One save at a time: the callers refuse a second one first.
    */
    void startLoopSave (const juce::File& folder, AutosaveWriter::Completion onResult,
                        AutosaveWriter::Finish finish = {});

    /** True from the start of a save until its result has been delivered. */
    bool isSavingLoop() const noexcept      { return loopSaveWriter.isWriting(); }

    /** While a save runs: logs "<what>: a save is still running; try again when it ends" and
        answers true, so the caller does nothing.
    */
    bool refuseWhileSaving (const juce::String& what);

    /** Waits for a running save to end and delivers its result now. */
    void waitForLoopSave();

    /** The quit's first step: a running save is waited for and its result taken, so no take is
        lost; what was to follow it (an open, a new loop) is dropped, the looper is closing.
    */
    void finishLoopSaveBeforeQuit();

    /** Refreshes the loop status card: the loop's name, and its glow while unsaved. */
    void updateProjectStatus();

    /** True when the current loop is the scratch loop. */
    bool isScratchLoop() const;

    void revealProjectFolder();

    //==============================================================================
    // Opening loops

    /** Replaces the engine's loop with a saved one; false (logged, nothing changed) when it
        cannot be read or would not fit in memory.
    */
    bool loadProject (const juce::File& projectFile, bool makeCurrent);

    /** Empties the engine and makes the scratch folder the current loop. */
    void newScratchLoop();

    /** Empties the engine (two fresh tracks with their slots' settings) and makes projectFile
        the current loop (none when empty), unchanged. Touches no file.
    */
    void startEmptyLoop (const juce::File& projectFile);

    //==============================================================================
    // The library: menus, export, share, import

    /** The library's loop folders, newest (last by name) first. */
    static juce::Array<juce::File> getLibraryLoops();

    void showLibraryMenu();
    void showLoopsMenu();

    /** The plug-in's and the stand-alone looper's loop menus, with their enabled states and
        library lists as they are now.
    */
    juce::PopupMenu makeLibraryMenu();
    juce::PopupMenu makeLoopsMenu();

    /** The plug-in's "Replace from library": asks first while the instance holds loops. */
    void replaceFromLibrary (const juce::File& projectFile);

    void promptExportToLibrary();
    void exportToLibrary (const juce::String& text);
    /** Writes the loop into the staging folder and zips it, both on the save's thread, then
        asks where the zip goes.
    */
    void shareAsZip();

    /** The share's file dialog for the staged zip, offering name + ".zip". */
    void chooseWhereToShare (const juce::String& name, std::shared_ptr<PrivateTemporaryFolder> staging);

    /** The share dialog's answer: the staged zip goes to the chosen file (none: cancelled). */
    void writeSharedZip (const juce::File& chosen, const juce::File& stagedZip);

    void chooseZipToImport (bool loadAfterImport);

    /** The import dialog's answer: the zip is unpacked into the library, and opened on request. */
    void importZipToLibrary (const juce::URL& chosen, bool loadAfterImport);

    //==============================================================================
    // Unsaved changes, autosave and recovery (the stand-alone looper's)

    /** Runs the action now, or after the question that keeps unsaved work. */
    void runAfterUnsavedCheck (std::function<void()> action);
    void promptSaveChanges (std::function<void()> action);
    void promptKeepScratchLoop (std::function<void()> action);

    /** Every 15 s: saves the scratch loop in place, or writes a named loop's recovery copy.
        The loop is outlined here and written on the autosave thread; a tick that finds the
        last write still running leaves this one out.
    */
    void autosaveTick();
    void writeRecoverySnapshot();

    /** The quit's last autosave step: waits for a running write, then runs the step once
        more and waits for it, so nothing recorded since the last tick is lost. Only once the
        autosave has started (the stand-alone looper's start is complete).
    */
    void autosaveBeforeQuit();

    /** The stand-alone looper's close button or quit command: runs the last autosave now and
        quits, or, while the loop still holds takes that are nowhere on disk (the autosave
        failed, or there is nowhere to autosave into), asks first with the unsaved-changes
        question and quits only on its answer. A kill or a hang-up does not come here: it
        cannot wait for an answer.
    */
    void quitAfterUnsavedCheck (std::function<void()> quit);

    /** True while the loop has changes, with recorded takes, that neither a save nor an
        autosave has put on disk.
    */
    bool holdsChangesNowhereOnDisk() const;

    /** Waits for a running autosave write and takes its result. */
    void waitForAutosave();
    void clearRecoverySnapshot();
    void checkRecoverySnapshot();
    void restoreRecoverySnapshot (int result, const juce::File& snapshot);

    /** Start of the stand-alone looper: the last loop (or a scratch loop), the recovery check
        and the autosave.
    */
    void restoreLastProject();

    /** A fresh scratch loop at start-up that keeps the scratch loop on disk, which could not be
        opened. One whose project.xml cannot be read is damaged: it is moved beside itself
        (setLoopFolderAside). One that does not fit now stays where it is, for the next start
        with room, and the session autosaves beside it (startScratchLoopBesideTheKeptOne).
    */
    void startScratchLoopKeepingTheOldOne();

    /** Starts an empty scratch loop in a fresh folder beside the scratch folder ("scratch-2",
        ...), which the settings never name as the last loop: the scratch loop left in the
        scratch folder stays the one the next start opens. When no such folder can be made, an
        unnamed loop starts without autosave, and the log and the status card say so.
    */
    void startScratchLoopBesideTheKeptOne();

    /** At start-up: the loops autosaved in fresh scratch folders by earlier sessions are moved
        into the library under names of their own; empty ones are deleted.
    */
    void keepEarlierSessionsScratchLoops();

    /** The settings are about to stop naming the scratch loop that did not fit at this start:
        it goes into the library, where no later "New" deletes it.
    */
    void keepTheScratchLoopInTheLibrary();

    /** Moves the recovery copy into the library under a name of its own ("Recovered autosave"
        and the time it was written), so that no later recovery copy writes over it: a copy of
        a loop that is not open, of a loop the settings no longer name, or one this session
        neither wrote nor restored. Its settings keys go with it. False when it could not be moved
        (it then stays where it is).
    */
    bool keepRecoveryCopyInLibrary();

    /** The folder the scratch loop of this session autosaves into. */
    juce::File getSessionScratchFolder() const;

    /** The answer to the usage-statistics question (1: yes): switches the statistics and the
        settings toggle, and on yes sends "app_open".
    */
    void usageStatsConsentAnswered (int result);

    /** The usage-statistics question over this window: question icon, "Help improve
        Whirligander?", a message of two paragraphs, "Yes, send stats" (answers 1) and
        "No thanks" (answers 0). Nothing in the looper asks it yet.
    */
    juce::MessageBoxOptions makeUsageStatsConsentOptions();

    /** The question's answer handler: it holds a SafePointer to this window and passes the
        answer to usageStatsConsentAnswered while the window exists; once it is gone, nothing.
    */
    std::function<void (int)> makeUsageStatsConsentHandler();

    //==============================================================================
    /** A timer that calls a function (the stand-alone autosave). */
    struct CallbackTimer final : public juce::Timer
    {
        ~CallbackTimer() override       { callback = nullptr; }
        void timerCallback() override   { if (callback) callback(); }

        std::function<void()> callback;
    };

    //==============================================================================
    std::unique_ptr<LoopEngine> ownedEngine;
    std::unique_ptr<LatencyCalibrator> ownedLatencyCalibrator;
    std::unique_ptr<StandaloneAudioBackend> ownedAudioBackend;
    LoopEngine* engine;
    LatencyCalibrator* latencyCalibrator;
    AudioBackend* audioBackend;
    ControlRegistry controlRegistry;
    ProjectPanel projectPanel;
    ModalScrim modalScrim;
    int openDialogCount = 0;
    bool projectDirty = false;
    juce::Viewport tracksViewport;
    TracksGrid tracksGrid;
    LogoComponent logo;
    juce::Label statusLabel;
    juce::Label latencyLabel;
    juce::TextButton calibrateButton;
    juce::Label calibrateHintLabel;
    juce::Label projectLabel;
    juce::Label driverLabel;
    juce::ComboBox driverBox;
    juce::Label bufferLabel;
    juce::ComboBox bufferBox;
    juce::Label outputLabel;
    juce::ComboBox outputBox;
    juce::Label inputLabel;
    juce::ComboBox inputBox;
    juce::Label tracksPerRowLabel;
    juce::Slider tracksPerRowSlider;
    juce::Label rowHeightLabel;
    juce::Slider rowHeightSlider;
    juce::Label devLogLabel;
    juce::TextEditor devLogView;
    juce::TextButton toneButton;
    std::vector<std::unique_ptr<TrackControlComponent>> trackControls;
    IconButton stopAllButton;
    IconButton playAllButton;
    AddTrackPanel addTrackPanel;
    HoldButton clearAllButton;
    IconButton loopsButton;
    IconButton settingsButton;
    bool learnMode = false;
    juce::TextButton learnBanner;
    bool audioSetupWarningVisible = false;
    juce::TextButton audioSetupBanner;
    IconButton fullscreenButton;
    bool immersiveMode = false;
    IconButton gridLayoutButton;
    bool initialFocusTaken = false;
    juce::ToggleButton syncRecordToggle;
    juce::ToggleButton usageStatsToggle;
    juce::ToggleButton fpsToggle;
    IconButton padsToggleButton;
    PadGridComponent padGrid;
    bool padGridVisible = false;
    int padSplitOrientation = 0;
    float padSplitFraction = 0.4f;
    SplitterBar padSplitter;
    juce::Rectangle<int> padSplitArea;
    juce::TextButton controlsButton;
    juce::Component::SafePointer<juce::DialogWindow> controlsWindow;
    ShaderBackground shaderBackground;
    int shaderRepaintTicks = 0;
    bool useShaderBackground = false;
    FpsOverlay fpsOverlay;
    juce::TextButton devLogButton;
    juce::File currentProjectFile;
    CallbackTimer autosaveTimer;
    AutosaveWriter autosaveWriter { *engine };
    AutosaveWriter loopSaveWriter { *engine };   // the user's saves, exports and shares
    bool loopSaveFollowUpsDropped = false;       // the looper is quitting: the running save's onDone is not run
    juce::File sessionScratchFolder;   // empty: the scratch folder; else a fresh one beside a scratch loop that is kept
    bool autosaveUnavailable = false;  // the session found no folder to autosave its unnamed loop into
    bool scratchLoopKeptForNextStart = false;  // the scratch folder's loop did not fit and the settings name it
    bool restoreQuestionOpen = false;  // "Restore autosave?" is shown: its copy is not written over meanwhile
    bool autosaveFailed = false;       // the last autosave (or recovery copy) could not be written
    juce::File autosavedLoop;          // the loop the last autosave that succeeded wrote, and
    int autosavedChanges = -1;         // the markedChanges it held
    bool recoveryCopyIsThisSessions = false;   // the recovery copy on disk was written or restored by this session
    juce::Component::SafePointer<juce::Component> quitQuestion;   // the unsaved-changes question a quit asked

    // How the start-up moves a damaged scratch loop aside and makes a fresh scratch folder;
    // tests put in ones that fail.
    std::function<juce::File (const juce::File&)> setLoopFolderAside = setFolderAside;
    std::function<bool (const juce::File&)> createLoopFolder = [] (const juce::File& folder) { return folder.createDirectory().wasOk(); };
    int markedChanges = 0;   // counts markDirty calls: an autosave clears the mark only when none came since
    std::unique_ptr<juce::FileChooser> zipChooser;
    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> closingWindows;   // hidden, deletion posted
    std::unique_ptr<FeedbackClient> feedbackClient = std::make_unique<FeedbackClient>();   // tests replace it
    UsageStatsClient usageStats;
    bool suppressAudioSettingsCallbacks = false;
    bool suppressOutputSelectorCallbacks = false;
    bool suppressInputSelectorCallbacks = false;
    bool suppressSelectorCallbacks = false;

    //==============================================================================
    /** The layout's metrics for a width (compact below 780). */
    struct Metrics
    {
        bool compact;
        int margin, gap, headerHeight, logoWidth, bannerHeight, devLogHeight;
        int transportHeight, transportButtonWidth, iconSize, iconGap;

        static Metrics forWidth (int width);
    };

    /** The buffer sizes the buffer selector offers. */
    static constexpr int kBufferSizes[] { 64, 128, 256, 480, 512, 1024 };

private:
    void clearAllTracks();
    void syncRecordClicked();
    void usageStatsClicked();
    void fpsToggleClicked();
    void setTrackFlag (int trackIndex, std::atomic<bool> LoopEngine::Track::* flag);
    void toggleTrackMute (int trackIndex);
    void setTrackGain (int trackIndex, float gain);
    void registerTrackActions (int trackIndex);
    void afterDeviceChange (bool outputChanged);
    void selectDevice (const juce::String& kind, const juce::String& name, const juce::String& current,
                       const std::function<juce::String (const juce::String&)>& change,
                       const std::function<void()>& refreshOnFailure,
                       const std::function<void()>& onChanged);
    void refreshDeviceSelector (juce::ComboBox& box, bool& suppressFlag, juce::StringArray names,
                                const juce::String& current, const juce::String& logPrefix);
    void setTrackMidiRouting (int trackIndex, const juce::String& deviceId, int channel, bool output);
    void setPadSide (int orientation);
    void setCurrentProjectFile (const juce::File& projectFile);
    void startAutosaveWrite (const juce::File& folder, AutosaveWriter::Completion onDone);
    void autosaveEnded (bool written, const juce::File& loop, int changes);
    void addLibraryItems (juce::PopupMenu& menu, const juce::String& noneText, std::function<void (const juce::File&)> onChoose);
    static juce::String makeTimeStampName();
    static juce::File findFreeLibraryFolder (const juce::String& name);
    void setUpLabelsAndDeviceControls();
    void setUpHeaderAndTransport();
    void setUpPadGrid();
    void setUpToggles();
    void layoutHeader (juce::Rectangle<int>& area, const Metrics& metrics);
    void layoutTransport (juce::Rectangle<int>& area, const Metrics& metrics);
    void layoutPads (juce::Rectangle<int>& area);
    void layoutTrackGrid (const Metrics& metrics);
    void layoutHeaderIcons (const Metrics& metrics);
    void updateStatusTexts (double rate, int block);

    /** Each track's state when its events were last logged, to tell a stop that ended a take. */
    std::vector<int> lastSeenTrackStates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
