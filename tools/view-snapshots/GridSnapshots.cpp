// The main window's track grid at the densest settings it allows and at their extremes: row
// height 230 with five cards to a row in a 1280 x 800 window, twelve asked for in the same
// window (fewer fit), the smallest window with the lowest and the tallest rows, and the
// corner of the largest window with twelve to a row. The cards show every state.

#include "Snapshots.h"

#include "engine/LatencyCalibrator.h"
#include "engine/LoopEngine.h"
#include "support/FakeAudioBackend.h"
#include "support/TemporaryHome.h"
#include "ui/main/MainComponent.h"

namespace
{
    /** What a card of the given track shows: the states in turn, some with progress, level,
        a gain or a mute.
    */
    TrackStatus makeStatus (int track)
    {
        TrackStatus s;
        s.trackIndex = track;
        s.state = track % 6;
        s.progress = s.state == TrackStatus::Empty ? 0.0f : 0.15f * (float) (track % 6 + 1);
        s.seconds = s.progress * 8.0f;
        s.outputLevel = s.state == TrackStatus::Playing ? 0.5f : 0.0f;
        s.inputLevel = s.state == TrackStatus::Recording ? 0.3f : 0.0f;
        s.pending = track == 8;
        s.gain = track == 4 ? 0.5f : 1.0f;
        s.muted = track == 10;
        s.beats = s.state == TrackStatus::Empty ? 0 : 8;
        s.beatsPerBar = 4;
        s.canUndo = s.state == TrackStatus::Playing;
        return s;
    }

    /** Shows part of a larger component, as a window shows the top-left of a screen. */
    struct Crop : juce::Component
    {
        Crop (juce::Component& shown, int width, int height)
        {
            setSize (width, height);
            addAndMakeVisible (shown);
        }
    };

    struct GridCase
    {
        const char* name;
        int width, height, perRow, rowHeight, tracks;
        int shownWidth, shownHeight;    // the part of the window pictured
    };
}

bool writeGridSnapshots (const juce::File& folder)
{
    // The window keeps its settings and log in the home folder: a fresh one of its own.
    const TemporaryHome home;

    const GridCase cases[] = {
        { "grid-densest-1280x800", 1280, 800, 5, 230, 9, 1280, 800 },
        { "grid-twelve-asked-1280x800", 1280, 800, 12, 230, 9, 1280, 800 },
        { "grid-lowest-rows-640x400", 640, 400, 4, 230, 2, 640, 400 },
        { "grid-tallest-rows-640x400", 640, 400, 4, 600, 2, 640, 400 },
        { "grid-twelve-tallest-rows-1280x800", 1280, 800, 12, 600, 9, 1280, 800 },
        { "grid-twelve-4096x2400-corner", 4096, 2400, 12, 230, 16, 1400, 560 },
    };

    bool ok = true;

    for (const auto& c : cases)
    {
        LoopEngine engine;
        engine.setTrackCount (c.tracks);
        FakeAudioBackend backend;
        LatencyCalibrator calibrator;

        MainComponent window (&engine, &backend, &calibrator);
        window.setSize (c.width, c.height);
        window.tracksPerRowSlider.setValue (c.perRow, juce::sendNotificationSync);
        window.rowHeightSlider.setValue (c.rowHeight, juce::sendNotificationSync);

        for (size_t i = 0; i < window.trackControls.size(); ++i)
            window.trackControls[i]->setStatus (makeStatus ((int) i));

        Crop shown (window, c.shownWidth, c.shownHeight);
        ok &= writeSnapshot (shown, folder, c.name);
    }

    return ok;
}
