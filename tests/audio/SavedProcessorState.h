#pragma once

#include "audio/WhirliganderAudioProcessor.h"
#include "support/LoopFixtures.h"

/** A state saved by another prepared processor holding two loops, the second muted. */
inline juce::MemoryBlock makeTwoLoopState()
{
    WhirliganderAudioProcessor source;
    source.getEngine().setTrackCount (3);
    source.prepareToPlay (48000.0, 512);
    LoopFixtures::giveLoop (source.getEngine(), 0, 4800, 1);
    LoopFixtures::giveLoop (source.getEngine(), 2, 9600, 2);
    source.getEngine().getTrack (2).muted.exchange (true);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
