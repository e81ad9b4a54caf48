#include "engine/LoopEngine.h"
#include "engine/InputSelection.h"
#include "engine/MixKernels.h"

#include <cmath>

namespace
{
    /** Overdubs keep this much of the layer written on the previous pass. */
    constexpr float kOverdubFeedback = 0.95f;

    /** The first block sample i in 0 ... numSamples - 1 at which (position + i) is a multiple of
        length, or -1. The reference wraps there.
    */
    int firstBoundary (int position, int length, int numSamples) noexcept
    {
        if (length <= 0 || numSamples <= 0)
            return -1;

        const auto phase = ((juce::int64) position % length + length) % length;
        const auto first = (int) ((length - phase) % length);
        return first < numSamples ? first : -1;
    }

    int wrapInto (juce::int64 value, int length) noexcept
    {
        return (int) ((value % length + length) % length);
    }

    /** Hints the cache to fetch what a track will read or write first in this block, so that it
        arrives while the track before it is being processed. No result depends on it.
    */
    void prefetchTrack (const LoopEngine::Track& track, int numSamples) noexcept
    {
       #if defined (__GNUC__) || defined (__clang__)
        constexpr int floatsPerLine = 16;
        const auto state = track.state.load();
        const auto length = track.lengthSamples.load();
        const auto& loop = track.loopBuffer;
        int from = 0, end = 0;

        if ((state == LoopEngine::Playing || state == LoopEngine::Overdub) && length > 0 && length <= loop.getNumSamples())
        {
            from = track.playhead.load();
            end = length;
        }
        else if (state == LoopEngine::Recording)
        {
            from = track.recordPosition.load() - track.recordLatencyOffset.load();
            end = loop.getNumSamples();
        }

        if (from < 0 || from >= end)
            return;

        const auto count = juce::jmin (numSamples, end - from, 256);
        const auto withLayer = state == LoopEngine::Overdub || track.layerHasContent.load();

        for (int c = 0; c < loop.getNumChannels(); ++c)
        {
            for (int i = 0; i < count; i += floatsPerLine)
            {
                __builtin_prefetch (loop.getReadPointer (c) + from + i);

                if (withLayer && c < track.overdubLayer.getNumChannels() && end <= track.overdubLayer.getNumSamples())
                    __builtin_prefetch (track.overdubLayer.getReadPointer (c) + from + i);
            }
        }
       #else
        juce::ignoreUnused (track, numSamples);
       #endif
    }
}

//==============================================================================
void LoopEngine::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                          int numSamples, juce::MidiBuffer* midiOut)
{
    for (auto& track : tracks)
        track->blockMidi = {};

    // Notes of tracks that stopped, were muted or cleared end before anything new plays.
    releaseSilencedTrackNotes (midiOut);

    if (numSamples <= 0)
        return;

    if (outputs == nullptr)
        numOutputs = 0;

    const auto refPos = referencePosition();
    const auto refLen = referenceLength();

    // The live drums are heard without delay; a block too long for their buffer gets none.
    if (drumBuffer.getNumChannels() > 0)
    {
        if (drumBuffer.getNumSamples() < numSamples)
        {
            drumBuffer.clear();
        }
        else
        {
            drums.render (drumBuffer, numSamples);
            const auto drumChannels = drumBuffer.getNumChannels();

            for (int j = 0; j < numOutputs; ++j)
                if (outputs[j] != nullptr)
                    juce::FloatVectorOperations::add (outputs[j], drumBuffer.getReadPointer (juce::jmin (j, drumChannels - 1)),
                                                      numSamples);
        }
    }

    feedDrumDelay (numSamples);

    if (! tracks.empty())
        prefetchTrack (*tracks.front(), numSamples);

    for (size_t index = 0; index < tracks.size(); ++index)
    {
        auto& track = *tracks[index];

        if (index + 1 < tracks.size())
            prefetchTrack (*tracks[index + 1], numSamples);

        if (track.loopBuffer.getNumSamples() <= 0)
            continue;

        const auto state = track.state.load();
        const auto takesInput = state == Armed || state == Recording || state == Overdub;
        updatePeak (track.inputPeak, takesInput ? measureInputPeak (track, inputs, numInputs, numSamples) : 0.0f);

        switch (state)
        {
            case Armed:
            {
                if (refLen > 0)
                {
                    const auto start = firstBoundary (refPos, refLen, numSamples);

                    if (start >= 0)
                        startRecordingAtBoundary (track, inputs, numInputs, start, numSamples);
                }
                else
                {
                    const auto byNote = track.startNow.exchange (false);
                    const auto start = byNote ? 0 : findInputOnset (track, inputs, numInputs, numSamples);

                    if (start >= 0)
                    {
                        // A sound that started it may be a pad hit: the take begins with it.
                        if (! byNote)
                            takePadLeadIn (track);

                        startRecordingOnInput (track, inputs, numInputs, start, numSamples);
                        track.blockMidi.startedByNote = byNote;
                    }
                }

                if (track.state.load() == Armed)
                    agePadLeadIn (track);

                updatePeak (track.outputPeak, 0.0f);
                break;
            }

            case Recording:
                recordInput (track, inputs, numInputs, 0, numSamples);
                updatePeak (track.outputPeak, 0.0f);
                break;

            case Stopped:
            {
                const auto start = ! track.playPending.load() ? -1
                                 : (refLen <= 0 ? 0 : firstBoundary (refPos, refLen, numSamples));

                if (start < 0)
                {
                    updatePeak (track.outputPeak, 0.0f);
                    break;
                }

                startPendingPlayback (track);
                playTrack (track, inputs, numInputs, outputs, numOutputs, start, numSamples, midiOut);
                break;
            }

            case Overdub:
            case Playing:
                playTrack (track, inputs, numInputs, outputs, numOutputs, 0, numSamples, midiOut);
                break;

            default:
                updatePeak (track.outputPeak, 0.0f);
                break;
        }
    }
}

//==============================================================================
void LoopEngine::playTrack (Track& track, const float* const* inputs, int numInputs, float* const* outputs,
                            int numOutputs, int start, int numSamples, juce::MidiBuffer* midiOut)
{
    const auto length = track.lengthSamples.load();

    // A length beyond the buffer would break the track's invariant; nothing is read then.
    if (length <= 0 || length > track.loopBuffer.getNumSamples())
    {
        updatePeak (track.outputPeak, 0.0f);
        return;
    }

    const auto muted = track.muted.load();
    const auto gain = muted ? 0.0f : track.gain.load();

    if (track.undoRequest.load() && track.undoRequest.exchange (false))
    {
        track.layerBypassed.exchange (! track.layerBypassed.load());
        ++track.audioEdits;
    }

    const auto& loop = track.loopBuffer;
    const auto& layer = track.overdubLayer;
    const auto loopChannels = loop.getNumChannels();
    const auto layerFits = layer.getNumSamples() >= length && layer.getNumChannels() >= loopChannels;
    const auto layerUnmuted = ! track.layerBypassed.load() && layerFits;
    const auto overdubbing = track.state.load() == Overdub && layerFits;

    // The MIDI comes from the playhead before this block's advance.
    if (! muted)
        emitTrackMidi (track, start, numSamples - start, length, midiOut);

    auto playhead = track.playhead.load();

    if (! juce::isPositiveAndBelow (playhead, length))
        playhead = wrapInto (playhead, length);

    if (track.state.load() == Overdub)
        track.blockMidi = { start, playhead - start, length, false };

    // Within one span no overdub write may land where a later sample of the same span reads
    // (latency behind, so one loop length minus the latency ahead), nor where an earlier write of
    // the span went; then reading the whole span before writing it equals sample by sample.
    const auto latency = latencySamples.load();
    auto spanLimit = length;

    if (overdubbing)
    {
        const auto ahead = wrapInto (-(juce::int64) latency, length);
        spanLimit = ahead > 0 ? ahead : length;
    }

    const auto absGain = std::abs (gain);
    float peak = 0.0f;

    for (int i = start; i < numSamples;)
    {
        const auto span = juce::jmin (numSamples - i, length - playhead, spanLimit);

        // A layer with nothing written holds zeros, which add nothing: it is not read then.
        const auto layerAudible = layerUnmuted && track.layerHasContent.load();

        if (gain != 0.0f && loopChannels > 0)
        {
            for (int j = 0; j < numOutputs; ++j)
            {
                if (outputs[j] == nullptr)
                    continue;

                // |v x g| is |v| x |g|, and rounding keeps the order, so the span's largest |v|
                // times |g| is the largest of the products.
                const auto c = juce::jmin (j, loopChannels - 1);
                const auto largest = MixKernels::addScaled (outputs[j] + i, loop.getReadPointer (c, playhead),
                                                            layerAudible ? layer.getReadPointer (c, playhead) : nullptr,
                                                            gain, span);
                peak = juce::jmax (peak, largest * absGain);
            }
        }

        if (overdubbing)
            overdubSpan (track, inputs, numInputs, i, span, playhead, latency);

        playhead += span;

        if (playhead >= length)
            playhead = 0;

        i += span;
    }

    track.playhead.exchange (playhead);
    updatePeak (track.outputPeak, peak);
}

void LoopEngine::overdubSpan (Track& track, const float* const* inputs, int numInputs, int blockStart,
                              int count, int playheadAtStart, int latency)
{
    const auto length = track.lengthSamples.load();
    auto& layer = track.overdubLayer;
    const auto selector = track.inputSource.load();
    const auto delayedChannels = delayedDrumBuffer.getNumChannels();
    const auto delayedSamples = delayedDrumBuffer.getNumSamples();

    auto position = wrapInto ((juce::int64) playheadAtStart - latency, length);

    for (int k = 0; k < count;)
    {
        const auto n = juce::jmin (count - k, length - position);
        const auto blockIndex = blockStart + k;

        // The delayed drums exist for the first delayedSamples samples of the block only.
        const auto withDrums = delayedChannels > 0 ? juce::jlimit (0, n, delayedSamples - blockIndex) : 0;

        for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
        {
            const auto* in = InputSelection::mappedInput (inputs, numInputs, selector, c);
            auto* layerData = layer.getWritePointer (c, position);

            if (withDrums > 0)
                MixKernels::overdub (layerData, in != nullptr ? in + blockIndex : nullptr,
                                     delayedDrumBuffer.getReadPointer (juce::jmin (c, delayedChannels - 1), blockIndex),
                                     kOverdubFeedback, withDrums);

            if (withDrums < n)
                MixKernels::overdub (layerData + withDrums, in != nullptr ? in + blockIndex + withDrums : nullptr,
                                     nullptr, kOverdubFeedback, n - withDrums);
        }

        changeCounter += n;
        position += n;

        if (position >= length)
            position = 0;

        k += n;
    }

    track.layerHasContent.exchange (true);
    ++track.audioEdits;
}

void LoopEngine::writeOverdub (Track& track, const float* const* inputs, int numInputs, int sampleIndex)
{
    const auto length = track.lengthSamples.load();
    auto& layer = track.overdubLayer;
    const auto loopChannels = track.loopBuffer.getNumChannels();

    if (length <= 0 || layer.getNumSamples() < length || layer.getNumChannels() < loopChannels)
        return;

    const auto position = wrapInto ((juce::int64) track.playhead.load() - latencySamples.load(), length);
    const auto selector = track.inputSource.load();

    for (int c = 0; c < loopChannels; ++c)
    {
        const auto input = InputSelection::channelSample (inputs, numInputs,
                                                          InputSelection::mapInputChannel (selector, c, numInputs),
                                                          sampleIndex);
        const auto value = input + delayedDrumSample (c, sampleIndex) + layer.getSample (c, position) * kOverdubFeedback;
        layer.setSample (c, position, juce::jlimit (-1.0f, 1.0f, value));
    }

    ++changeCounter;
    track.layerHasContent.exchange (true);
    ++track.audioEdits;
}

bool LoopEngine::isPlayingState (int state, int length) noexcept
{
    return (state == Overdub || state == Playing) && length >= 1;
}

bool LoopEngine::hasPlayingTrack() const noexcept
{
    for (auto& track : tracks)
        if (isPlayingState (track->state.load(), track->lengthSamples.load()))
            return true;

    return false;
}

void LoopEngine::updatePeak (std::atomic<float>& meter, float level) noexcept
{
    const auto current = meter.load();
    const auto next = level >= current ? level : current * 0.85f;

    // A resting meter stays as it is without a store (and its full barrier) every block.
    if (next != current)
        meter.exchange (next);
}
