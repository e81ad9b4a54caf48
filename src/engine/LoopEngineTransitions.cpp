/*
 * Turns each press or stop on a track into a Transition, which holds a target state, an event code
 * and flags. applyTransition then writes it to the track's atomics. It does nothing when the
 * Transition is not valid.
 */
#include "engine/LoopEngine.h"

//==============================================================================
LoopEngine::Transition LoopEngine::transitionForEmptyPress (bool arm)
{
    return arm ? Transition { Armed, ArmedWaiting, true, false, true }
               : Transition { Recording, RecordingStarted, true, false, true };
}

LoopEngine::Transition LoopEngine::transitionForPlayingPress()
{
    return { Overdub, OverdubStarted, false, false, true };
}

LoopEngine::Transition LoopEngine::transitionForOverdubPress()
{
    return { Playing, OverdubStopped, false, false, true };
}

LoopEngine::Transition LoopEngine::transitionForStoppedPress (bool startNow)
{
    // Without startNow the press returns a default Transition.
    return startNow ? Transition { Playing, PlaybackStarted, false, false, true } : Transition {};
}

LoopEngine::Transition LoopEngine::transitionForStop (int state, bool hasLoop)
{
    // A stop only stops a track that has a loop. Armed or recording tracks go back to Empty, and
    // any other case returns a default Transition.
    if ((state == Overdub || state == Playing) && hasLoop)
        return { Stopped, PlaybackStopped, false, true, true };

    if (state == Armed || state == Recording)
        return { Empty, Cleared, true, false, true };

    return {};
}

void LoopEngine::applyTransition (Track& track, const Transition& transition)
{
    if (! transition.valid)
        return;

    if (transition.clear)
        resetTrack (track);

    if (transition.resetPlayhead)
        track.playhead.exchange (0);

    // State and event are written last, after any reset, so they are the values the track ends
    // with.
    track.state.exchange (transition.state);
    track.eventCode.exchange (transition.eventCode);
}

//==============================================================================
juce::String LoopEngine::trackStateName (int state)
{
    // Any value outside the six named states gives "Unknown".
    switch (state)
    {
        case Empty:     return "Empty";
        case Armed:     return "Armed";
        case Recording: return "Recording";
        case Overdub:   return "Overdub";
        case Playing:   return "Playing";
        case Stopped:   return "Stopped";
        default:        return "Unknown";
    }
}
