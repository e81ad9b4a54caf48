#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** The texts and colours a track card derives from a TrackStatus: pure functions, so that
    the rules can be checked on their own.
*/
namespace TrackCardText
{
    /** "Empty", "Armed", "Recording", "Overdub", "Playing", "Stopped", or "Unknown" for any
        other value.
    */
    juce::String getStateName (int state);

    /** The colour the card shows a state in (ring, dot, glow); grey for Empty and unknown
        states.
    */
    juce::Colour getStateColour (int state);

    /** The state in capitals; a pending Recording track shows "FINISHING" and a pending
        Stopped one "QUEUED".
    */
    juce::String makeStateText (int state, bool pending);

    /** Minutes and seconds ("1:05") of the elapsed time rounded to the nearest second, when
        there is time or progress to show (progress already clamped to 0 ... 1); otherwise
        empty. A negative or non-finite time counts as 0.
    */
    juce::String makeTimeText (float seconds, float progress);

    /** The ring's second line: the time text when there is one, else what a tap does. */
    juce::String makeHintText (int state, bool pending, const juce::String& timeText);

    /** The tag button's text: "[●●●●] × 2.5" for 10 beats in bars of 4, "bars / beats" while
        the loop is not tagged.
    */
    juce::String makeTagText (int beats, int beatsPerBar);

    /** The ring's gain line: "MUTED" when muted; "OFF", "+6 dB", "-12 dB" ... when the gain
        (linear, 0 ... 2) is more than 0.05 away from unity; otherwise empty (nothing drawn).
    */
    juce::String makeGainText (float gain, bool muted);
}
