#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The snapshot of one loop track that the main window pushes into the track's card on every
    tick of its 33 ms timer (TrackControlComponent::setStatus). A plain value: the card never
    reads the engine, so everything it shows comes from here.

    The defaults are what the window starts from before filling in a track.
*/
struct TrackStatus
{
    /** The track states, numbered as the loop engine numbers them. */
    enum State
    {
        Empty = 0,
        Armed = 1,
        Recording = 2,
        Overdub = 3,
        Playing = 4,
        Stopped = 5
    };

    int trackIndex = 0;             /**< 0-based; the card shows trackIndex + 1. */
    int state = Empty;              /**< One of State; any other value shows as unknown. */
    juce::String detail;            /**< The window's one-line description; not shown by the card. */
    float progress = 0.0f;          /**< How much of the ring is filled, 0 ... 1 (clamped). */
    float seconds = 0.0f;           /**< Elapsed time shown under the state; 0 when not applicable. */
    float outputLevel = 0.0f;       /**< The track's output level (left meter), linear, 1 = full scale. */
    float inputLevel = 0.0f;        /**< The track's input level (right meter), linear. */
    bool pending = false;           /**< A state change is queued for the track. */
    float gain = 1.0f;              /**< Track gain, 0 ... 2 (clamped), 1 = unity. */
    bool muted = false;
    int beats = 0;                  /**< Tagged loop length in beats; 0 = not tagged. */
    int beatsPerBar = 0;
    bool canUndo = false;           /**< An overdub can be undone (or redone). */
    bool canRedo = false;           /**< The undo button currently redoes. */
};
