/*
 * Routes pad hits to the engine through triggerOrLearn, cycles drum kits, and manages the pad
 * grid's visibility, side and split, saving each choice to app settings before calling resized()
 * so the layout reads the new field. It also opens call-outs for grid density and for a track's
 * bar count. Their callbacks hold a SafePointer, so they do nothing once this component is gone.
 * Tagging bars changes the engine under structureLock, marks the loop dirty and then dismisses
 * every modal component, the call-out included.
 */
#include "ui/main/MainComponent.h"
#include "engine/DrumKits.h"
#include "services/AppSettings.h"
#include "ui/views/BarsPopupContent.h"
#include "ui/views/GridDensityPopupContent.h"

namespace
{
    constexpr int kNumKits = kNumDrumKits;

    /** Launches a call-out of its own (no parent) pointing at a component's screen bounds. */
    void launchCallOut (std::unique_ptr<juce::Component> content, juce::Component& target)
    {
        // With a null parent the box sits on the desktop, placed by the target's screen bounds
        // rather than inside a component.
        juce::CallOutBox::launchAsynchronously (std::move (content), target.getScreenBounds(), nullptr);
    }
}

//==============================================================================
void MainComponent::padHit (int padIndex, float velocity)
{
    // The key uses 1-based pad numbers (padIndex 0 gives "pad.1.hit"), and the engine call is only
    // handed to triggerOrLearn as a lambda, not made here.
    triggerOrLearn ("pad." + juce::String (padIndex + 1) + ".hit",
                    [this, padIndex, velocity] { engine->triggerPad (padIndex, velocity); });
}

void MainComponent::stepDrumKit (int delta)
{
    auto& drums = engine->drums;
    // Adding kNumKits before the second modulo keeps a negative step in range: with 8 kits, kit 0
    // and delta -1 gives (-1 % 8 + 8) % 8 = 7.
    const auto kit = ((drums.getKitIndex() + delta) % kNumKits + kNumKits) % kNumKits;

    drums.setKit (kit);
    getAppSettings()->setValue (SettingsKeys::drumKit, kit);
    refreshDrumKitLabels();
    devLog ("Drum kit: " + DrumEngine::kitName (kit));
}

void MainComponent::refreshDrumKitLabels()
{
    const auto kit = engine->drums.getKitIndex();
    padGrid.setKitName (DrumEngine::kitName (kit));

    juce::StringArray names;

    // An out-of-range kit index leaves names empty, so the grid gets an empty label list instead
    // of reading past kDrumKits.
    if (juce::isPositiveAndBelow (kit, kNumKits))
        for (const auto& pad : kDrumKits[(size_t) kit].pads)
            names.add (juce::String::fromUTF8 (pad.name));

    padGrid.setPadLabels (names);
}

void MainComponent::togglePads()
{
    const auto on = padsToggleButton.getToggleState();
    padsToggleButton.setToggleState (on, juce::dontSendNotification);
    padGrid.setVisible (on);

    // Visibility is applied on every call, but the setting is written and the layout redone only
    // when the state actually changed.
    if (on == padGridVisible)
        return;

    padGridVisible = on;
    getAppSettings()->setValue (SettingsKeys::padGridVisible, on);
    resized();
}

// Orientation codes follow dragPadSplitter: 0 bottom, 1 right, 2 top, 3 left; any other value is
// passed to setPadSide unchanged, which still saves it and relays out.
void MainComponent::placePadsSideways()
{
    // Bottom or Left go Right; Right or Top go Left.
    if (padSplitOrientation == 0 || padSplitOrientation == 3)
        setPadSide (1);
    else if (padSplitOrientation == 1 || padSplitOrientation == 2)
        setPadSide (3);
    else
        setPadSide (padSplitOrientation);
}

void MainComponent::placePadsVertically()
{
    // Bottom or Left go to the Top; Right or Top go to the Bottom.
    if (padSplitOrientation == 0 || padSplitOrientation == 3)
        setPadSide (2);
    else if (padSplitOrientation == 1 || padSplitOrientation == 2)
        setPadSide (0);
    else
        setPadSide (padSplitOrientation);
}

void MainComponent::setPadSide (int orientation)
{
    padSplitOrientation = orientation;
    getAppSettings()->setValue (SettingsKeys::padSplitOrientation, orientation);
    devLog ("Pads: " + padSideName (orientation));
    resized();
}

void MainComponent::dragPadSplitter (juce::Point<int> position)
{
    const auto area = padSplitArea;

    // An empty area would divide by zero in the fraction below.
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;

    const auto w = (float) area.getWidth(), h = (float) area.getHeight();
    auto fraction = padSplitFraction;

    // The fraction is the pad share measured from the pad side's edge: for orientation 0 with the
    // area spanning y 100 to 500, a drag to y 400 gives (500 - 400) / 400 = 0.25; an unknown
    // orientation keeps the old fraction.
    switch (padSplitOrientation)
    {
        case 0: fraction = (float) (area.getBottom() - position.y) / h; break;
        case 1: fraction = (float) (area.getRight() - position.x) / w;  break;
        case 2: fraction = (float) (position.y - area.getY()) / h;      break;
        case 3: fraction = (float) (position.x - area.getX()) / w;      break;
        default: break;
    }

    // Clamping keeps each pane at least 15% of the area, and the clamped value is what gets saved.
    padSplitFraction = juce::jlimit (0.15f, 0.85f, fraction);
    getAppSettings()->setValue (SettingsKeys::padSplitFraction, (double) padSplitFraction);
    resized();
}

//==============================================================================
void MainComponent::showGridDensityPopup()
{
    // These are the same ranges handed to the popup (230 to 600 px in steps of 10, 1 to 12 per
    // row), so its starting values are always within them.
    const auto perRow = juce::jlimit (1, 12, (int) tracksPerRowSlider.getValue());
    const auto rowHeight = juce::jlimit (230, 600, (int) rowHeightSlider.getValue());
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    auto content = std::make_unique<GridDensityPopupContent> (
        rowHeight, 230, 600, 10, perRow, 1, 12, getWidth() > 779,
        [safeThis] (int value) { if (safeThis != nullptr) safeThis->rowHeightSlider.setValue (value, juce::sendNotificationSync); },
        [safeThis] (int value) { if (safeThis != nullptr) safeThis->tracksPerRowSlider.setValue (value, juce::sendNotificationSync); });

    launchCallOut (std::move (content), gridLayoutButton);
}

void MainComponent::applyGridDensity()
{
    const auto perRow = juce::jlimit (1, 12, (int) tracksPerRowSlider.getValue());
    const auto rowHeight = juce::jlimit (230, 600, (int) rowHeightSlider.getValue());

    auto& settings = *getAppSettings();
    settings.setValue (SettingsKeys::tracksPerRow, perRow);
    settings.setValue (SettingsKeys::rowHeight, rowHeight);
    devLog ("Grid: " + juce::String (perRow) + " per row, " + juce::String (rowHeight) + " px tall");

    resized();
    repaint();
}

//==============================================================================
void MainComponent::showBarsPopup (int trackIndex)
{
    // The index is checked against the UI controls here, and against the engine's tracks again
    // under the lock, because the two counts are separate.
    if (! juce::isPositiveAndBelow (trackIndex, (int) trackControls.size()))
        return;

    double bars = 0.0;
    int beatsPerBar = 0;

    {
        const juce::ScopedLock structure (engine->structureLock);

        if (! juce::isPositiveAndBelow (trackIndex, engine->getNumTracks()))
            return;

        const auto& track = engine->getTrack (trackIndex);

        if (track.lengthSamples.load() <= 0)
        {
            devLog ("Track " + juce::String (trackIndex + 1) + " has no recording to tag");
            return;
        }

        beatsPerBar = engine->getBeatsPerBar();
        const auto beats = track.beats.load();
        // Bars come from beats: 16 beats at 4 per bar gives 4.0; a zero beat count or zero beats
        // per bar gives 0.0.
        bars = beats > 0 && beatsPerBar > 0 ? (double) beats / beatsPerBar : 0.0;
    }

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    // Only values copied out under the lock reach the popup, so the lock is not held while it is
    // open.
    auto content = std::make_unique<BarsPopupContent> (bars, beatsPerBar, [safeThis, trackIndex] (double newBars, int newBeatsPerBar)
    {
        if (safeThis != nullptr)
            safeThis->tagTrackBars (trackIndex, newBars, newBeatsPerBar);
    });

    launchCallOut (std::move (content), trackControls[(size_t) trackIndex]->tagButton);
}

void MainComponent::tagTrackBars (int trackIndex, double bars, int beatsPerBar)
{
    int beats = 0;
    double bpm = 0.0;

    {
        // Tagging and reading back tempo and beats under one lock makes the log report the state
        // the tag produced.
        const juce::ScopedLock structure (engine->structureLock);
        engine->tagTrackBars (trackIndex, bars, beatsPerBar);
        bpm = engine->tempoBpm();
        beats = engine->trackBeats (trackIndex);
    }

    markDirty();

    // Only the loop in memory changes: the next save writes the new tempo into the loop's
    // files, so a saved loop never holds MIDI that matches neither its audio nor its project.
    devLog ("Track " + juce::String (trackIndex + 1) + ": tagged " + juce::String (beatsPerBar) + " . "
            + juce::String (bars, 1) + " bars (" + juce::String (beats) + " beats)"
            + (bpm > 0.0 ? " (" + juce::String (bpm, 1) + " BPM)" : juce::String()));

    // Closes the bars call-out, along with any other modal component, once the tag is applied.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
}
