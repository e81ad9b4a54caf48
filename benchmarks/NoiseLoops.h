#pragma once

#include "engine/LoopEngine.h"

//==============================================================================
/** Gives the engine's first numTracks tracks stereo loops of numSamples of noise, all playing,
    as a long session leaves them. The playheads start at random places when asked, so that
    the tracks do not all wrap in the same block.
*/
inline void fillWithNoiseLoops (LoopEngine& engine, int numTracks, int numSamples, int seed, bool scatterPlayheads)
{
    juce::Random random (seed);
    const juce::ScopedLock sl (engine.lock);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = engine.getTrack (t);
        track.loopBuffer.setSize (2, numSamples);
        track.overdubLayer.setSize (2, numSamples);
        track.overdubLayer.clear();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                track.loopBuffer.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);

        track.lengthSamples.exchange (numSamples);
        track.recordPosition.exchange (numSamples);

        if (scatterPlayheads)
            track.playhead.exchange (random.nextInt (numSamples));

        track.state.exchange (LoopEngine::Playing);
    }
}
