/*
 * Works out the loop's timing. The reference length and position come from the host's bar while
 * host sync is active, and from the reference track otherwise. Tempo comes from the beat counts
 * tagged on the tracks. Each track holds its own beat count, and samplesPerBeat takes the first
 * track that has both beats and a length. So tempoBpm, deriveTrackBeats and tagTrackBars all build
 * on that one track's beat length.
 */
#include "engine/LoopEngine.h"

#include <algorithm>

//==============================================================================
bool LoopEngine::isHostSyncActive() const
{
    // All four conditions must hold. A host that reports a position while stopped, or reports a
    // zero tempo, falls back to the reference track.
    return hostSyncEnabled.load() && hostPositionValid.load() && hostPlaying.load() && hostBpm.load() > 0.0;
}

int LoopEngine::referenceLength() const
{
    if (isHostSyncActive())
    {
        const auto bar = barLengthSamples (sampleRate.load(), hostBpm.load(),
                                           hostTimeSigNumerator.load(), hostTimeSigDenominator.load());
        // A host bar that comes out as zero or less also falls back to the reference track.
        if (bar > 0)
            return bar;
    }

    const auto reference = findReferenceTrack();
    // With no reference track there is nothing to align to, and 0 is returned.
    return reference >= 0 ? getTrack (reference).lengthSamples.load() : 0;
}

int LoopEngine::referencePosition() const
{
    if (isHostSyncActive())
    {
        const auto rate = sampleRate.load();
        const auto bpm = hostBpm.load();
        const auto bar = barLengthSamples (rate, bpm, hostTimeSigNumerator.load(), hostTimeSigDenominator.load());

        if (bar > 0)
            return barPosition (hostPpqPosition.load(), rate, bpm, bar);
    }

    const auto reference = findReferenceTrack();
    return reference >= 0 ? getTrack (reference).playhead.load() : 0;
}

QuantisedLength LoopEngine::quantiseLoopLength (int recorded, int reference) const
{
    const auto rate = sampleRate.load();
    // The tolerances scale with the rate: at 48000 Hz they are 7200 and 12000 samples (0.15 s and
    // 0.25 s).
    return quantiseLength (recorded, reference, (int) (rate * 0.15), (int) (rate * 0.25));
}

//==============================================================================
double LoopEngine::samplesPerBeat() const
{
    // Tracks are scanned in order, and the first one with both a beat count and a length sets the
    // beat. For example, 96000 samples over 4 beats gives 24000 samples per beat.
    for (auto& track : tracks)
    {
        const auto beats = track->beats.load();
        const auto length = track->lengthSamples.load();

        if (beats > 0 && length > 0)
            return (double) length / (double) beats;
    }

    return 0.0;
}

double LoopEngine::tempoBpm() const
{
    const auto rate = sampleRate.load();
    const auto beatLength = samplesPerBeat();

    // Written with ! so that a rate or beat length that is not a number also gives 0.
    if (! (rate > 0.0) || ! (beatLength > 0.0))
        return 0.0;

    // With that beat at 48000 Hz: 48000 * 60 / 24000 = 120 bpm.
    return rate * 60.0 / beatLength;
}

void LoopEngine::deriveTrackBeats (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumTracks()))
        return;

    auto& track = getTrack (index);
    const auto length = track.lengthSamples.load();

    // A track that already has a count keeps it; only an untagged track with a loop gets one
    // derived.
    if (track.beats.load() > 0 || length <= 0)
        return;

    const auto beatLength = samplesPerBeat();

    if (beatLength > 0.0)
        track.beats.exchange (beatCount (length, beatLength));
}

double LoopEngine::trackBars (int index) const
{
    if (! juce::isPositiveAndBelow (index, getNumTracks()))
        return 0.0;

    const auto beats = getTrack (index).beats.load();
    const auto barBeats = beatsPerBar.load();

    if (beats <= 0 || barBeats <= 0)
        return 0.0;

    return (double) beats / (double) barBeats;
}

int LoopEngine::trackBeats (int index) const
{
    return juce::isPositiveAndBelow (index, getNumTracks()) ? getTrack (index).beats.load() : 0;
}

void LoopEngine::clearTrackBeats (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumTracks()))
        return;

    getTrack (index).beats.exchange (0);

    // Once no track carries beats, the bar size is cleared as well.
    const auto anyTagged = std::any_of (tracks.begin(), tracks.end(),
                                        [] (const auto& t) { return t->beats.load() > 0; });
    if (! anyTagged)
        beatsPerBar.exchange (0);
}

void LoopEngine::tagTrackBars (int index, double bars, int newBeatsPerBar)
{
    if (! juce::isPositiveAndBelow (index, getNumTracks()))
        return;

    // Written so that a bar count that is not a number untags as well.
    if (! (bars > 0.0) || newBeatsPerBar < 1)
    {
        clearTrackBeats (index);
        return;
    }

    auto& tagged = getTrack (index);
    const auto length = tagged.lengthSamples.load();

    if (length <= 0)
        return;

    // For example, 2 bars of 4 beats gives 8 beats, and on a 192000-sample loop each beat is 24000
    // samples. Fractions round, and at least one beat is kept.
    const auto beats = juce::jmax (1, roundToIntOrZero ((double) newBeatsPerBar * bars));
    const auto beatLength = (double) length / (double) beats;

    tagged.beats.exchange (beats);
    beatsPerBar.exchange (newBeatsPerBar);

    for (auto& other : tracks)
    {
        const auto otherLength = other->lengthSamples.load();

        // Every other track with a loop is counted again against the new beat, replacing any
        // earlier tag: a 96000-sample loop becomes 4 beats.
        if (other.get() != &tagged && otherLength > 0)
            other->beats.exchange (juce::jmax (1, roundToIntOrZero ((double) otherLength / beatLength)));
    }
}
