/*
 * Drives a main window opened by MainWindowFixture against its engine and settings store. The
 * tests check that clicks, key presses, learned MIDI, sliders and combo boxes reach the engine,
 * the settings and the log. Each test builds a fresh fixture, calls open() to create the window,
 * then acts on window members directly. Where the engine must react, it calls processBlock() or
 * the engine's process() under its lock. Asynchronous work is flushed with
 * dispatchPendingMessages() or runMessageLoopUntil() before results are read. Log checks use
 * contains() when the line may be older and endsWith() when it must be the latest one.
 */
#include <gtest/gtest.h>
#include "controls/BindingMaps.h"
#include "engine/DrumKits.h"
#include "engine/MidiOutputSink.h"
#include "services/DevLog.h"
#include "support/MessageLoopPump.h"
#include "ui/MainWindowFixture.h"
#include "ui/UiTestHarness.h"

#include <thread>

namespace
{
    /** A click on a component's centre, as the mouse delivers it. */
    void click (juce::Component& target)
    {
        // Both events use the same local centre point, so the pair reads as a press and release
        // with no movement.
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        target.mouseDown (UiTest::makeMouseEvent (target, centre));
        target.mouseUp (UiTest::makeMouseEvent (target, centre));
    }

    /** A note-on sent by a device while the engine's lock is held, as the audio thread does. */
    void sendNoteFromAudioThread (LoopEngine& engine, int note)
    {
        // A separate thread makes the registry see a caller other than the message thread, as the
        // audio callback is; join() returns only after the handler has finished on that thread.
        std::thread audio ([&engine, note]
        {
            // Holding engine.lock mirrors the audio callback, so anything the handler did inline
            // would run while the lock is held.
            const juce::ScopedLock sl (engine.lock);

            // With no registry the note is dropped and the thread simply ends.
            if (auto* registry = engine.getControlRegistry())
                registry->handleIncomingMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), "dev-1", "Keys");
        });
        audio.join();
    }
}

//==============================================================================
TEST (MainWindowKeysSeeding, DefaultKeysAreSeededOncePerSettingsFile)
{
    // The fixture argument is the engine's starting track count; a later test starts at 1, adds
    // three and expects 4.
    MainWindowFixture f (2);
    f.open();

    const auto& keys = f.window->controlRegistry.getKeyBindings();
    // Twenty-four defaults are seeded, among them pad 12 but not pad 13.
    EXPECT_EQ (keys.size(), 24u);
    EXPECT_EQ (findKeyBinding (keys, "global.playAll")->keyCode, ' ');
    EXPECT_EQ (findKeyBinding (keys, "global.stopAll")->keyCode, juce::KeyPress::backspaceKey);
    EXPECT_EQ (findKeyBinding (keys, "global.toggleFullscreen")->keyCode, juce::KeyPress::F11Key);
    EXPECT_EQ (findKeyBinding (keys, "track.9.tap")->keyCode, '9');
    EXPECT_EQ (findKeyBinding (keys, "pad.12.hit")->keyCode, 'V');
    EXPECT_EQ (findKeyBinding (keys, "pad.13.hit"), nullptr);
    // The seeded mark and the mappings are both written to settings when the window opens.
    EXPECT_TRUE (f.settings().getBoolValue (SettingsKeys::keyboardDefaultsSeeded));
    EXPECT_TRUE (f.settings().getValue (SettingsKeys::keyboardMappings).contains ("\"pad.1.hit\""));

    // The user removes a default; the next window does not bring it back.
    eraseKeyBinding (f.window->controlRegistry.getKeyBindings(), "global.playAll");
    // Saving and then resetting the window pointer destroys this window, so the next open() builds
    // a new one from the same settings.
    f.window->controlRegistry.saveKeyBindings (f.settings(), SettingsKeys::keyboardMappings);
    f.window = nullptr;

    // The seeded mark is already set, so defaults are not applied again and the erased binding
    // stays gone.
    f.open();
    EXPECT_EQ (findKeyBinding (f.window->controlRegistry.getKeyBindings(), "global.playAll"), nullptr);
}

TEST (MainWindowKeysSeeding, StoredBindingsWithoutTheMarkGetTheDefaultsOnTheirIds)
{
    MainWindowFixture f (2);
    // Stored mappings without the seeded mark; the keyCode 75 for track.12.tap is checked below as
    // 'K'.
    f.settings().setValue (SettingsKeys::keyboardMappings,
                           "{\"global.playAll\":{\"keyCode\":80,\"modifiers\":0},\"track.12.tap\":{\"keyCode\":75,\"modifiers\":2}}");
    f.open();

    const auto& keys = f.window->controlRegistry.getKeyBindings();
    EXPECT_EQ (findKeyBinding (keys, "global.playAll")->keyCode, ' ') << "the default replaces it";
    ASSERT_NE (findKeyBinding (keys, "track.12.tap"), nullptr) << "other bindings stay";
    EXPECT_EQ (findKeyBinding (keys, "track.12.tap")->keyCode, 'K');
    // 24 seeded defaults plus the stored track.12.tap, which has no default id, make 25.
    EXPECT_EQ (keys.size(), 25u);
}

//==============================================================================
TEST (MainWindowActions, ATapOnTheRingReachesTheEngineAndTheNextBlockArmsTheTrack)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    auto& ring = window.trackControls[0]->getRingInteractor();

    // A tap only raises the track's tapRequest flag; the engine changes state on its next block.
    click (ring);
    EXPECT_TRUE (f.engine.getTrack (0).tapRequest.load());
    EXPECT_TRUE (window.projectDirty);

    f.processBlock();
    // Sync record is on by default, so the tap arms the track instead of recording.
    EXPECT_EQ (f.engine.getTrack (0).state.load(), (int) LoopEngine::Armed) << "sync record is on";

    // The timer callback reads engine state into the log and the card text.
    window.timerCallback();
    EXPECT_TRUE (getRecentLogText().contains ("Loop 1: armed, waiting for loop start"));
    EXPECT_EQ (window.trackControls[0]->getStateText(), "ARMED");

    // With sync record off, a tap records at once.
    window.syncRecordToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (f.engine.syncRecord.load());
    // The default true is passed so that a missing key would fail the check.
    EXPECT_FALSE (f.settings().getBoolValue (SettingsKeys::syncRecord, true));
    click (window.trackControls[1]->getRingInteractor());
    f.processBlock();
    EXPECT_EQ (f.engine.getTrack (1).state.load(), (int) LoopEngine::Recording);
}

TEST (MainWindowActions, EveryCardCommandAndItsActionReachTheEngineAndStopAloneStaysClean)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    auto& registry = window.controlRegistry;
    auto& track = f.engine.getTrack (1);

    // happened() reads and resets the effect it looks for, so each case starts from a clean track;
    // dirties is the expected projectDirty.
    struct Case { const char* id; std::function<bool()> happened; bool dirties; };
    const Case cases[] = {
        { "track.2.tap",        [&] { return track.tapRequest.exchange (false); },   true },
        { "track.2.stop",       [&] { return track.stopRequest.exchange (false); },  false },
        { "track.2.clear",      [&] { return track.clearRequest.exchange (false); }, true },
        { "track.2.undo",       [&] { return track.undoRequest.exchange (false); },  true },
        { "track.2.muteToggle", [&] { const auto m = track.muted.load(); track.muted = false; return m; }, true },
    };

    for (const auto& c : cases)
    {
        // Reset before each case so projectDirty reflects only that case's command.
        window.projectDirty = false;
        // The binding stores 'J' and the press uses 'j'; keyPressed returning true shows the two
        // matched.
        setKeyBinding (registry.getKeyBindings(), c.id, KeyTrigger { 'J', 0 });
        EXPECT_TRUE (window.keyPressed (juce::KeyPress ('j', 0, 0))) << c.id;
        // Erasing the binding before the next case leaves only one action on 'J' at a time.
        eraseKeyBinding (registry.getKeyBindings(), c.id);

        EXPECT_TRUE (c.happened()) << c.id;
        // Of the five commands, only stop is expected to leave the project clean.
        EXPECT_EQ (window.projectDirty, c.dirties) << c.id;
    }

    // The gain action maps 0 ... 1 onto 0 ... 2; a key gives 1.0, the most.
    setKeyBinding (registry.getKeyBindings(), "track.2.gain", KeyTrigger { 'G', 0 });
    window.keyPressed (juce::KeyPress ('g', 0, 0));
    // A key press gives 1.0, and 1.0 mapped onto 0 ... 2 gives 2.0.
    EXPECT_FLOAT_EQ (track.gain.load(), 2.0f);

    // The card's buttons go the same way.
    auto& card = *window.trackControls[1];
    window.projectDirty = false;
    // triggerClick delivers asynchronously, so pending messages are dispatched before the flag is
    // read.
    card.getStopButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (track.stopRequest.exchange (false));
    EXPECT_FALSE (window.projectDirty);
}

TEST (MainWindowActions, InLearnModeAClickArmsTheActionAndAKeyBindsIt)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    // Learn mode shows the banner; clicks then choose a learn target instead of acting.
    window.setLearnMode (true);
    EXPECT_TRUE (window.learnBanner.isVisible());

    window.stopAllButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (f.engine.stopAllRequest.load()) << "nothing stops in learn mode";
    EXPECT_EQ (window.controlRegistry.getLearnTarget(), "global.stopAll");
    EXPECT_EQ (window.learnBanner.getButtonText(),
               "Listening for \"global.stopAll\": press a key or send MIDI. Tap here to cancel.");
    EXPECT_TRUE (getRecentLogText().contains ("Learn: armed global.stopAll, press a key or send a MIDI message"));

    // A tap on a card in learn mode arms it and changes nothing.
    click (window.trackControls[0]->getRingInteractor());
    EXPECT_FALSE (f.engine.getTrack (0).tapRequest.load());
    EXPECT_FALSE (window.projectDirty);
    EXPECT_EQ (window.controlRegistry.getLearnTarget(), "track.1.tap");

    // Clicking stop-all again makes it the learn target, replacing track.1.tap, before the key
    // arrives.
    window.stopAllButton.triggerClick();
    dispatchPendingMessages();
    // The space key's code is 32, which is what the stored JSON is checked for.
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (' ', 0, 0)));
    EXPECT_EQ (findKeyBinding (window.controlRegistry.getKeyBindings(), "global.stopAll")->keyCode, ' ');
    const auto stored = juce::JSON::parse (f.settings().getValue (SettingsKeys::keyboardMappings));
    // The binding reaches settings at once, without an explicit saveKeyBindings call.
    EXPECT_EQ ((int) stored["global.stopAll"]["keyCode"], 32) << "saved at once";
    EXPECT_TRUE (window.learnBanner.getButtonText().startsWith ("Bound \"global.stopAll\" to key "));
    // After a successful bind, the banner takes this fixed colour.
    EXPECT_EQ (window.learnBanner.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2f9e63));

    // Clicking the banner cancels learn mode and hides it.
    window.learnBanner.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (window.learnMode);
    EXPECT_FALSE (window.learnBanner.isVisible());
    EXPECT_TRUE (getRecentLogText().contains ("Learn off"));
}

TEST (MainWindowActions, ALearnedMidiNoteFiresItsActionFromTheAudioThreadOnTheMessageThread)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    window.setLearnMode (true);
    // Arms track.1.tap as the learn target.
    click (window.trackControls[0]->getRingInteractor());

    // The bind is confirmed through the message loop, so the test waits for the log line instead
    // of checking right after join.
    sendNoteFromAudioThread (f.engine, 60);
    ASSERT_TRUE (runMessageLoopUntil ([] { return getRecentLogText().contains ("MIDI bound: track.1.tap -> "); }));
    EXPECT_TRUE (f.settings().getValue (SettingsKeys::midiMappings).contains ("track.1.tap"));
    window.setLearnMode (false);

    // With learn mode off, the same note fires the action. The flag is still false after join
    // because the action is queued for the message thread.
    sendNoteFromAudioThread (f.engine, 60);
    EXPECT_FALSE (f.engine.getTrack (0).tapRequest.load()) << "nothing runs on the audio thread";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return f.engine.getTrack (0).tapRequest.load(); }));

    f.processBlock();
    EXPECT_EQ (f.engine.getTrack (0).state.load(), (int) LoopEngine::Armed);
}

TEST (MainWindowActions, SyncRecordTogglesFromItsActionAndPadSixteenPlaysPadFifteen)
{
    MainWindowFixture f (1);
    auto& window = f.open();
    setKeyBinding (window.controlRegistry.getKeyBindings(), "global.toggleSyncRecord", KeyTrigger { 'Y', 0 });

    // Sync record starts on, so one press turns it off in the toggle, the engine and settings.
    window.keyPressed (juce::KeyPress ('y', 0, 0));
    EXPECT_FALSE (window.syncRecordToggle.getToggleState());
    EXPECT_FALSE (f.engine.syncRecord.load());
    EXPECT_FALSE (f.settings().getBoolValue (SettingsKeys::syncRecord, true));
    EXPECT_TRUE (getRecentLogText().contains ("Sync record off"));

    // A recording track takes the pad's note at 0.9 (MIDI velocity 114) on channel 10.
    f.engine.getTrack (0).state = LoopEngine::Recording;
    setKeyBinding (window.controlRegistry.getKeyBindings(), "pad.16.hit", KeyTrigger { 'P', 0 });
    window.keyPressed (juce::KeyPress ('p', 0, 0));

    auto& track = f.engine.getTrack (0);
    const juce::ScopedLock ml (track.midiLock);
    // One hit records two events, and the first one is checked as the note-on.
    ASSERT_EQ (track.midiEvents.getNumEvents(), 2);
    const auto& noteOn = track.midiEvents.getEventPointer (0)->message;
    EXPECT_EQ (noteOn.getChannel(), 10);
    // The id pad.16.hit is one-based and plays pad index 15.
    EXPECT_EQ (noteOn.getNoteNumber(), f.engine.drums.padMidiNote (15));
    EXPECT_EQ (noteOn.getVelocity(), 114);
    // Pad action ids stop at 16.
    EXPECT_TRUE (window.controlRegistry.getActionIds().contains ("pad.16.hit"));
    EXPECT_FALSE (window.controlRegistry.getActionIds().contains ("pad.17.hit"));
}

//==============================================================================
TEST (MainWindowTracks, AddingAndRemovingTracksKeepsCardsAndActionsInStep)
{
    MainWindowFixture f (1);
    auto& window = f.open();

    // One starting track plus three additions gives four tracks and four cards.
    for (int i = 0; i < 3; ++i)
        window.addTrack();

    EXPECT_EQ (f.engine.getNumTracks(), 4);
    EXPECT_EQ (window.trackControls.size(), 4u);
    EXPECT_TRUE (window.projectDirty);
    EXPECT_TRUE (getRecentLogText().contains ("Added loop track 4"));

    // Removing the last track also drops every action id for it, while track 3 keeps all six.
    window.removeLastTrack();
    EXPECT_EQ (f.engine.getNumTracks(), 3);
    EXPECT_TRUE (getRecentLogText().contains ("Removed loop track 4"));

    const auto ids = window.controlRegistry.getActionIds();
    for (auto* suffix : { ".tap", ".stop", ".clear", ".muteToggle", ".undo", ".gain" })
    {
        EXPECT_FALSE (ids.contains (juce::String ("track.4") + suffix)) << suffix;
        EXPECT_TRUE (ids.contains (juce::String ("track.3") + suffix)) << suffix;
    }

    // A count of 0 is raised to 1: one track and one card remain.
    window.setTrackCount (0);
    EXPECT_EQ (f.engine.getNumTracks(), 1);
    EXPECT_EQ (window.trackControls.size(), 1u);

    // With one track left, removing the last track does nothing.
    window.removeLastTrack();
    EXPECT_EQ (f.engine.getNumTracks(), 1) << "the only track stays";
}

TEST (MainWindowTracks, SourceSelectorsOfferPairsAndChannelsForTheInputsThereAre)
{
    // Pair items use the pair's second channel number as their id, so pair 1/2 is 2 and pair 3/4
    // is 4; single channels use 100 plus the zero-based channel.
    struct Case { juce::StringArray inputs; std::vector<int> itemIds; int storedCode; int expectedCode; int selectedId; };
    // -1 and -2 both mean the first pair: -1 is shown as the pair and kept as it is.
    const Case cases[] = {
        { { "In 1", "In 2" }, { 2, 100, 101 }, -1, -1, 2 },
        { { "A", "B", "C", "D", "E" }, { 2, 4, 100, 101, 102, 103, 104 }, -3, -3, 0 },
        { { "Mic" }, { 100 }, 5, 0, 100 },
        { {}, {}, 3, -1, 0 },
    };

    for (const auto& c : cases)
    {
        // Inputs must be set before open(), so each case gets its own fixture.
        MainWindowFixture f (1);
        f.backend.inputChannels = c.inputs;
        auto& window = f.open();
        // The code is set after open() and the selectors are refreshed, so they read it back and
        // may rewrite it.
        f.engine.getTrack (0).inputSource = c.storedCode;
        window.refreshTrackSourceSelectors (false);

        auto& box = window.trackControls[0]->sourceBox;
        std::vector<int> ids;
        for (int i = 0; i < box.getNumItems(); ++i)
            ids.push_back (box.getItemId (i));

        EXPECT_EQ (ids, c.itemIds) << c.inputs.size() << " inputs";
        EXPECT_EQ (f.engine.getTrack (0).inputSource.load(), c.expectedCode) << c.inputs.size() << " inputs";
        EXPECT_EQ (box.getSelectedId(), c.selectedId) << c.inputs.size() << " inputs";
    }
}

TEST (MainWindowTracks, ASourceChoiceIsRememberedPerSlotOnlyOutsideThePlugIn)
{
    for (auto plugin : { false, true })
    {
        MainWindowFixture f (2);
        // Removing the key first means containsKey() reflects only this run.
        f.settings().removeValue ("track2Source");
        f.backend.plugin = plugin;
        f.backend.inputChannels = { "In 1", "In 2", "In 3", "In 4" };
        auto& window = f.open();
        window.refreshTrackSourceSelectors (false);

        auto& box = window.trackControls[1]->sourceBox;
        // Id 102 is the third channel: code 2, logged as "In 3".
        box.setSelectedId (102, juce::sendNotificationSync);
        EXPECT_EQ (f.engine.getTrack (1).inputSource.load(), 2);
        EXPECT_TRUE (getRecentLogText().contains ("Loop 2 source: In 3"));
        // The slot's choice is saved to settings only when not running as a plug-in.
        EXPECT_EQ (f.settings().containsKey ("track2Source"), ! plugin);

        // Id 4 is pair 3/4, stored as -4.
        box.setSelectedId (4, juce::sendNotificationSync);
        EXPECT_EQ (f.engine.getTrack (1).inputSource.load(), -4);
        EXPECT_TRUE (getRecentLogText().contains ("Loop 2 source: Stereo 3/4"));
    }
}

TEST (MainWindowTracks, MidiRoutingIsAppliedRememberedPerSlotAndLogged)
{
    MainWindowFixture f (2);
    juce::StringArray opened;
    // The opener records each requested id and returns an empty sink, so the test sees which
    // devices were asked for without opening any.
    f.engine.midiOutputOpener = [&opened] (const juce::String& id) { opened.add (id); return std::unique_ptr<MidiOutputSink>(); };
    auto& window = f.open();

    // The settings key uses the zero-based slot 1 while the log says Loop 2; channel 0 is logged
    // as "any".
    window.setTrackMidiOutput (1, "synth-9", 0);
    EXPECT_EQ (opened, juce::StringArray ({ "synth-9" }));
    EXPECT_EQ (f.settings().getValue ("trackMidiOut_1"), "synth-9");
    EXPECT_TRUE (getRecentLogText().contains ("Loop 2 MIDI out: synth-9 ch any"));

    // An empty device id is logged as "(none)", and its channel is still stored.
    window.setTrackMidiInput (0, {}, 0);
    EXPECT_TRUE (getRecentLogText().contains ("Loop 1 MIDI in: (none)"));
    EXPECT_EQ (f.settings().getIntValue ("trackMidiInChannel_0", -1), 0);

    // Another loop's routing in the track; adding a track brings back each slot's own.
    {
        auto& track = f.engine.getTrack (1);
        const juce::ScopedLock dl (track.deviceLock);
        // The id is written under deviceLock, as another loop's routing would be.
        track.midiOutDeviceId = "from-a-loaded-loop";
    }

    // Adding a track reapplies each slot's remembered routing, so slot 1 gets synth-9 back.
    window.addTrack();
    const juce::ScopedLock dl (f.engine.getTrack (1).deviceLock);
    EXPECT_EQ (f.engine.getTrack (1).midiOutDeviceId, "synth-9");
}

//==============================================================================
TEST (MainWindowPads, ThePadGridPlaysTheSelectedKitAndARecordingTrackRecordsTheHit)
{
    MainWindowFixture f (1);
    auto& window = f.open();

    // Stepping back from the first kit wraps to index 4; two steps forward then go 4 to 0 to 1.
    window.stepDrumKit (-1);
    EXPECT_EQ (f.engine.drums.getKitIndex(), 4) << "from the first kit back to the last";
    EXPECT_EQ (f.settings().getIntValue (SettingsKeys::drumKit), 4);
    window.stepDrumKit (+1);
    window.stepDrumKit (+1);
    EXPECT_EQ (f.engine.drums.getKitIndex(), 1);
    EXPECT_TRUE (getRecentLogText().contains ("Drum kit: " + DrumEngine::kitName (1)));

    f.engine.getTrack (0).state = LoopEngine::Recording;
    // Pad index 3 at half velocity is recorded with kit 1's note for that pad.
    window.padHit (3, 0.5f);

    {
        auto& track = f.engine.getTrack (0);
        const juce::ScopedLock ml (track.midiLock);
        ASSERT_GE (track.midiEvents.getNumEvents(), 1);
        EXPECT_EQ (track.midiEvents.getEventPointer (0)->message.getNoteNumber(), kDrumKits[1].pads[3].midiNote);
    }

    // The hit sounds within the next blocks (the collector spreads what came since the last).
    juce::AudioBuffer<float> inputs (2, 512), outputs (2, 512);
    inputs.clear();
    auto heard = 0.0f;

    // Four 512-sample blocks give the hit time to come out, since it may be spread over the block
    // after it arrived.
    for (int block = 0; block < 4; ++block)
    {
        outputs.clear();
        // process() is called under the engine lock, as the audio thread calls it.
        const juce::ScopedLock sl (f.engine.lock);
        f.engine.process (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, 512, nullptr);
        // The loudest channel-0 magnitude over all blocks is kept, so a hit in any block counts.
        heard = juce::jmax (heard, outputs.getMagnitude (0, 512));
    }

    EXPECT_GT (heard, 0.01f);
    EXPECT_FALSE (window.projectDirty) << "pad hits do not change the loop";
}

TEST (MainWindowPads, PadsMoveAroundTheWindowAndTheSplitterStaysWithinItsLimits)
{
    MainWindowFixture f (2);
    auto& window = f.open();

    // Showing the pad grid also saves its visibility.
    window.padsToggleButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (window.padGridVisible);
    EXPECT_TRUE (window.padGrid.isVisible());
    EXPECT_TRUE (f.settings().getBoolValue (SettingsKeys::padGridVisible));

    // Orientation codes in these steps are 0 Bottom, 1 Right, 2 Top and 3 Left. Sideways moves
    // Bottom to Right and Right to Left; vertically, Left goes to Top, Top to Bottom and Right to
    // Bottom.
    struct Step { bool sideways; int from, to; const char* name; };
    const Step steps[] = { { true, 0, 1, "Right" }, { true, 1, 3, "Left" }, { false, 3, 2, "Top" },
                           { false, 2, 0, "Bottom" }, { true, 0, 1, "Right" }, { false, 1, 0, "Bottom" } };

    for (const auto& s : steps)
    {
        // ASSERT stops the loop at the first wrong start, so the remaining steps do not fail as a
        // cascade.
        ASSERT_EQ (window.padSplitOrientation, s.from);
        s.sideways ? window.placePadsSideways() : window.placePadsVertically();
        EXPECT_EQ (window.padSplitOrientation, s.to);
        EXPECT_EQ (f.settings().getIntValue (SettingsKeys::padSplitOrientation), s.to);
        EXPECT_TRUE (getRecentLogText().endsWith (juce::String ("Pads: ") + s.name));
    }

    const auto area = window.padSplitArea;
    // A point above the area clamps the fraction to 0.85 and one below clamps it to 0.15, so the
    // fraction grows as the splitter moves up.
    window.dragPadSplitter ({ area.getCentreX(), area.getY() - 50 });
    EXPECT_FLOAT_EQ (window.padSplitFraction, 0.85f);
    window.dragPadSplitter ({ area.getCentreX(), area.getBottom() + 50 });
    EXPECT_FLOAT_EQ (window.padSplitFraction, 0.15f);
    // A point halfway down the area gives about 0.5, which is also saved.
    window.dragPadSplitter ({ area.getCentreX(), area.getBottom() - area.getHeight() / 2 });
    EXPECT_NEAR (window.padSplitFraction, 0.5f, 0.01f);
    EXPECT_NEAR (f.settings().getDoubleValue (SettingsKeys::padSplitFraction), 0.5, 0.01);
}

TEST (MainWindowPads, GridDensityIsAppliedSavedAndLoggedOnEveryChange)
{
    MainWindowFixture f (3);
    auto& window = f.open();

    // At a 420 px row, a card is 414 px tall.
    window.rowHeightSlider.setValue (420, juce::sendNotificationSync);
    EXPECT_EQ (f.settings().getIntValue (SettingsKeys::rowHeight), 420);
    EXPECT_TRUE (getRecentLogText().endsWith ("Grid: 4 per row, 420 px tall"));
    EXPECT_EQ (window.trackControls[0]->getHeight(), 414);

    window.tracksPerRowSlider.setValue (2, juce::sendNotificationSync);
    EXPECT_EQ (f.settings().getIntValue (SettingsKeys::tracksPerRow), 2);
    // The expected y adds a 3 px top offset, one 420 px row and an 8 px gap.
    EXPECT_EQ (window.trackControls[2]->getY(), 3 + 420 + 8) << "the third card opens the second row";
}

//==============================================================================
TEST (MainWindowTagging, TaggingSetsBeatsAndTempoLogsItAndMarksTheLoopChanged)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    auto& track = f.engine.getTrack (0);
    // 192000 samples make four seconds at 48000 samples per second.
    track.lengthSamples = 192000;       // four seconds
    track.state = LoopEngine::Playing;

    // Tagging 2.0 bars of 4 gives 8 beats; 8 beats in 4 seconds is 120 BPM.
    window.tagTrackBars (0, 2.0, 4);

    EXPECT_EQ (track.beats.load(), 8);
    EXPECT_NEAR (f.engine.tempoBpm(), 120.0, 1e-9);
    EXPECT_TRUE (getRecentLogText().contains ("Track 1: tagged 4 . 2.0 bars (8 beats) (120.0 BPM)"));
    EXPECT_TRUE (window.projectDirty);

    // Track 2 was never given a length, so the popup only logs that there is nothing to tag.
    window.showBarsPopup (1);
    EXPECT_TRUE (getRecentLogText().endsWith ("Track 2 has no recording to tag"));
}

TEST (MainWindowTagging, TaggingChangesTheLoopInMemoryAndNoFileOnDisk)
{
    MainWindowFixture f (1);
    auto& window = f.open();
    const auto folder = f.home.getFolder().getChildFile ("a loop");
    folder.createDirectory();
    const auto midiFile = folder.getChildFile ("track-01.mid");
    // Placeholder file text lets the test check that tagging left the file unchanged.
    ASSERT_TRUE (midiFile.replaceWithText ("MThd as it was saved"));
    // Points the project at the folder that holds that file.
    window.currentProjectFile = folder.getChildFile ("project.xml");

    f.engine.getTrack (0).lengthSamples = 48000;
    window.tagTrackBars (0, 1.0, 4);

    EXPECT_EQ (midiFile.loadFileAsString(), "MThd as it was saved");
}

//==============================================================================
TEST (MainWindowDirty, FinishingATakeIsAChangeEvenAfterTheLoopWasSaved)
{
    MainWindowFixture f (2);
    auto& window = f.open();
    auto& track = f.engine.getTrack (0);

    // stateBefore is the state the first timer tick sees; event is the code read on the next tick,
    // when the track is playing.
    struct Case { const char* name; int stateBefore; int event; bool dirties; };
    const Case cases[] = {
        { "a recording closed into a loop", LoopEngine::Recording, LoopEngine::PlaybackStarted, true },
        { "a late close", LoopEngine::Recording, LoopEngine::LateCloseTrimmed, true },
        { "the longest loop reached", LoopEngine::Recording, LoopEngine::MaxLengthReached, true },
        { "a stop that ended a recording", LoopEngine::Recording, LoopEngine::PlaybackStopped, true },
        { "a stop that ended an overdub", LoopEngine::Overdub, LoopEngine::PlaybackStopped, true },
        { "a playing loop stopped", LoopEngine::Playing, LoopEngine::PlaybackStopped, false },
        { "a stopped loop started", LoopEngine::Stopped, LoopEngine::PlaybackStarted, false },
    };

    for (const auto& c : cases)
    {
        // The first tick records the prior state, so the second tick sees a transition from it.
        track.state = c.stateBefore;
        track.lengthSamples = 48000;
        window.timerCallback();

        window.projectDirty = false;     // as a save during the take leaves it
        track.state = LoopEngine::Playing;
        // Whether the project becomes dirty depends on the pair of prior state and event: only
        // events that end a recording or an overdub do it.
        track.eventCode = c.event;
        window.timerCallback();

        EXPECT_EQ (window.projectDirty, c.dirties) << c.name;
    }
}
