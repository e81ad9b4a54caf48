/*
 * Records audio into a track's loop buffer and covers the rest of a take: starting it on a
 * reference boundary or on an input onset, delaying the drums by the latency, finding onsets,
 * metering input and stamping host MIDI. Each block, feedDrumDelay fills delayedDrumBuffer, which
 * recordInput and the overdub code then read for that same block. recordInput advances
 * recordPosition, asks for a larger buffer near capacity and closes the loop at the maximum or at
 * a queued target length. It and playTrack set each track's blockMidi window, which
 * recordBlockMidi later uses to place host MIDI events.
 */
#include "engine/LoopEngine.h"
#include "engine/InputSelection.h"
#include "engine/MixKernels.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    // Makes the remainder non-negative, e.g. value -3, length 10 gives (-3 + 10) % 10 = 7; length
    // must be positive or the modulo divides by zero.
    int wrapInto (juce::int64 value, int length) noexcept
    {
        return (int) ((value % length + length) % length);
    }
}

//==============================================================================
void LoopEngine::recordInput (Track& track, const float* const* inputs, int numInputs, int start, int end)
{
    // Raised on every call, even when no sample is kept.
    ++changeCounter;

    const auto recorded = track.recordPosition.load();
    const auto offset = track.recordLatencyOffset.load();
    const auto capacity = track.loopBuffer.getNumSamples();

    // Host MIDI of this block lands at the take's position of its sample.
    track.blockMidi = { start, recorded - start, 0, false };

    // Loop index of block sample i: base + (i - start). The first offset samples of the take
    // have negative indices and are dropped; at the capacity recording (and counting) stops.
    const auto base = (juce::int64) recorded - offset;
    // Worked case: recorded 100, offset 256, start 0, end 512, capacity 1000 gives base -156,
    // processed 512, firstKept 156 and kept 356, so block samples 156 to 511 land at loop indices
    // 0 to 355.
    const auto processed = (int) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, end - start),
                                               (juce::int64) capacity - base);
    const auto firstKept = (int) juce::jmin ((juce::int64) processed, juce::jmax ((juce::int64) 0, -base));
    const auto kept = processed - firstKept;

    if (kept > 0)
    {
        const auto from = start + firstKept;
        const auto index = (int) (base + firstKept);
        const auto selector = track.inputSource.load();
        const auto delayedChannels = delayedDrumBuffer.getNumChannels();
        // Delayed drums cover only the part of the kept range that lies inside delayedDrumBuffer;
        // the rest of the range gets input alone.
        const auto withDrums = delayedChannels > 0 ? juce::jlimit (0, kept, delayedDrumBuffer.getNumSamples() - from) : 0;

        for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
        {
            auto* dest = track.loopBuffer.getWritePointer (c, index);
            const auto* in = InputSelection::mappedInput (inputs, numInputs, selector, c);

            const auto* drum = withDrums > 0 ? delayedDrumBuffer.getReadPointer (juce::jmin (c, delayedChannels - 1), from)
                                             : nullptr;

            // One pass where the drums exist: input + drums, as the per-sample sum.
            if (in != nullptr && drum != nullptr)
                juce::FloatVectorOperations::add (dest, in + from, drum, withDrums);
            else if (drum != nullptr)
                juce::FloatVectorOperations::copy (dest, drum, withDrums);
            else if (in != nullptr)
                juce::FloatVectorOperations::copy (dest, in + from, withDrums);

            // The part past the drums is input or, with no mapped input, silence, so no sample
            // from an earlier take stays in the range.
            if (in != nullptr)
                juce::FloatVectorOperations::copy (dest + withDrums, in + from + withDrums, kept - withDrums);
            else
                juce::FloatVectorOperations::clear (dest + withDrums, kept - withDrums);
        }
    }

    // The count includes the dropped offset samples and stops growing at the capacity, because
    // processed is clamped to capacity - base.
    const auto count = recorded + processed;
    track.recordPosition.exchange (count);

    // The division comes first: capacity 1000 asks for growth once count passes 800.
    if (capacity < maxLoopSamples && count > (capacity / 5) * 4)
        track.growRequest.exchange (true);

    // Closed after the whole range was written: the samples past the length are never played.
    const auto usable = (juce::int64) count - offset;
    const auto target = track.closeTargetLength.load();

    // Reaching the maximum length wins over a queued close, whose target may be longer.
    if (usable >= maxLoopSamples && maxLoopSamples > 0)
        finishLoopClose (track, maxLoopSamples, MaxLengthReached);
    else if (track.closePending.load() && target > 0 && usable >= target)
        finishLoopClose (track, target, PlaybackStarted);
}

void LoopEngine::startRecordingAtBoundary (Track& track, const float* const* inputs, int numInputs, int start, int numSamples)
{
    // Storing the latency as the offset drops the first latency samples of the take, so the loop
    // starts with what was played at the boundary.
    track.state.exchange (Recording);
    track.recordPosition.exchange (0);
    track.recordLatencyOffset.exchange (latencySamples.load());
    // Lets finishLoopClose take the playhead from the received count, which matches the
    // reference's phase.
    track.recordStartedOnBoundary.exchange (true);
    track.eventCode.exchange (RecordingStarted);
    recordInput (track, inputs, numInputs, start, numSamples);
}

void LoopEngine::startRecordingOnInput (Track& track, const float* const* inputs, int numInputs, int start, int numSamples)
{
    // An onset or note start keeps every sample: the first one already holds the sound.
    track.recordPosition.exchange (0);
    track.recordLatencyOffset.exchange (0);
    track.recordStartedOnBoundary.exchange (false);
    track.state.exchange (Recording);
    track.eventCode.exchange (RecordingStarted);
    recordInput (track, inputs, numInputs, start, numSamples);
}

void LoopEngine::startPendingPlayback (Track& track)
{
    // Playback begins at the start of the loop, on the boundary found in this block or at once
    // without a reference; clearing playPending keeps the next block from starting it again.
    track.playhead.exchange (0);
    track.state.exchange (Playing);
    track.eventCode.exchange (PlaybackStarted);
    track.playPending.exchange (false);
}

//==============================================================================
void LoopEngine::feedDrumDelay (int numSamples)
{
    const auto channels = delayedDrumBuffer.getNumChannels();
    const auto lineLength = drumDelayLine.getNumSamples();

    if (channels <= 0 || lineLength <= 0 || numSamples <= 0)
        return;

    // A block too long for the buffer leaves it silent rather than holding the last block's drums.
    if (delayedDrumBuffer.getNumSamples() < numSamples)
    {
        delayedDrumBuffer.clear();
        return;
    }

    // Clamped below lineLength so the read position never falls on the sample being written.
    const auto delay = juce::jlimit (0, lineLength - 1, effectiveLatencySamples.load());
    const auto hasSource = drumBuffer.getNumChannels() > 0 && drumBuffer.getNumSamples() >= numSamples;
    const auto lineChannels = drumDelayLine.getNumChannels();
    const auto start = wrapInto (drumDelayWritePos, lineLength);

    // Written before read, in pieces no longer than lineLength - delay: a read then never meets a
    // sample that a later write of the same piece puts there, as sample by sample it would not.
    const auto piece = lineLength - delay;

    // Every channel starts at the same write position, so a single write position serves all
    // channels.
    for (int k = 0; k < channels; ++k)
    {
        auto* delayed = delayedDrumBuffer.getWritePointer (k);

        if (lineChannels <= 0)
        {
            juce::FloatVectorOperations::clear (delayed, numSamples);
            continue;
        }

        auto* line = drumDelayLine.getWritePointer (juce::jmin (k, lineChannels - 1));
        const auto* source = hasSource ? drumBuffer.getReadPointer (juce::jmin (k, drumBuffer.getNumChannels() - 1)) : nullptr;
        auto write = start;

        for (int i = 0; i < numSamples;)
        {
            // With lineLength 1000 and delay 300 a piece is 700 samples, so a 1024-sample block
            // runs as 700 and then 324.
            const auto n = juce::jmin (numSamples - i, piece);

            for (int done = 0; done < n;)
            {
                const auto w = (write + done) % lineLength;
                // A run ends at the line's end and the next one continues from index 0.
                const auto run = juce::jmin (n - done, lineLength - w);

                if (source != nullptr)
                    juce::FloatVectorOperations::copy (line + w, source + i + done, run);
                else
                    juce::FloatVectorOperations::clear (line + w, run);

                done += run;
            }

            for (int done = 0; done < n;)
            {
                // The read trails the write by delay samples, wrapping backwards past index 0.
                const auto r = wrapInto ((juce::int64) write + done - delay, lineLength);
                const auto run = juce::jmin (n - done, lineLength - r);
                juce::FloatVectorOperations::copy (delayed + i + done, line + r, run);
                done += run;
            }

            write = (write + n) % lineLength;
            i += n;
        }
    }

    // Advanced by the whole block, taken modulo the line, in 64 bits so the sum cannot overflow.
    drumDelayWritePos = (int) (((juce::int64) start + numSamples) % lineLength);
}

//==============================================================================
int LoopEngine::findInputOnset (Track& track, const float* const* inputs, int numInputs, int numSamples) const
{
    // Any sample of a mapped input or of the undelayed drums whose magnitude reaches 0.01 counts
    // as the onset.
    constexpr float threshold = 0.01f;
    const auto selector = track.inputSource.load();
    const auto loopChannels = track.loopBuffer.getNumChannels();
    const auto drumChannels = drumBuffer.getNumChannels();
    // Drums are searched only as far as their buffer reaches; the input is searched across the
    // whole block.
    const auto drumSamples = drumChannels > 0 ? juce::jmin (numSamples, drumBuffer.getNumSamples()) : 0;
    auto first = numSamples;

    // Each channel only needs searching up to the earliest onset found so far.
    for (int c = 0; c < loopChannels; ++c)
    {
        if (const auto* in = InputSelection::mappedInput (inputs, numInputs, selector, c))
            for (int i = 0; i < first; ++i)
                if (std::abs (in[i]) >= threshold)
                {
                    first = i;
                    break;
                }

        if (drumSamples > 0)
        {
            const auto* drum = drumBuffer.getReadPointer (juce::jmin (c, drumChannels - 1));

            for (int i = 0; i < juce::jmin (first, drumSamples); ++i)
                if (std::abs (drum[i]) >= threshold)
                {
                    first = i;
                    break;
                }
        }
    }

    // Returns -1 when no sample in the block reaches the threshold.
    return first < numSamples ? first : -1;
}

float LoopEngine::measureInputPeak (Track& track, const float* const* inputs, int numInputs, int numSamples) const
{
    const auto selector = track.inputSource.load();
    float peak = 0.0f;

    // Only mapped channels are measured; with none the result is 0.
    for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
        if (const auto* in = InputSelection::mappedInput (inputs, numInputs, selector, c))
            peak = juce::jmax (peak, MixKernels::peakMagnitude (in, numSamples));

    return peak;
}

//==============================================================================
float LoopEngine::drumSample (int c, int i) const noexcept
{
    const auto channels = drumBuffer.getNumChannels();

    // Out-of-range indices or a buffer without channels give silence; the channel is clamped, so a
    // mono buffer serves every channel.
    if (channels <= 0 || ! juce::isPositiveAndBelow (i, drumBuffer.getNumSamples()))
        return 0.0f;

    return drumBuffer.getSample (juce::jlimit (0, channels - 1, c), i);
}

float LoopEngine::delayedDrumSample (int c, int i) const noexcept
{
    const auto channels = delayedDrumBuffer.getNumChannels();

    if (channels <= 0 || ! juce::isPositiveAndBelow (i, delayedDrumBuffer.getNumSamples()))
        return 0.0f;

    return delayedDrumBuffer.getSample (juce::jlimit (0, channels - 1, c), i);
}

int LoopEngine::usableRecorded (const Track& track, int capacity) noexcept
{
    // Samples that reached the loop, held within 0 to capacity: recordPosition 100 with offset 256
    // gives 0.
    const auto usable = (juce::int64) track.recordPosition.load() - track.recordLatencyOffset.load();
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, capacity), usable);
}

//==============================================================================
void LoopEngine::recordBlockMidi (const juce::MidiBuffer& hostMidi)
{
    // Nothing is stamped before a sample rate is set or when the block has no events.
    if (sampleRate.load() <= 0.0 || hostMidi.isEmpty())
        return;

    const juce::ScopedLock tl (trackListLock);

    for (const auto metadata : hostMidi)
    {
        const auto sample = metadata.samplePosition;

        // Made only for an event some track records: a long message (SysEx) would be copied to
        // the heap for nothing otherwise.
        std::optional<juce::MidiMessage> made;

        for (auto& trackPtr : tracks)
        {
            auto& track = *trackPtr;
            const auto window = track.blockMidi;

            // A negative from means the track takes no MIDI in this block; earlier events predate
            // its recording or playback start in the block.
            if (window.from < 0 || sample < window.from)
                continue;

            if (! made.has_value())
                made.emplace (metadata.data, metadata.numBytes);

            const auto& message = *made;

            // The note-ons that started this recording are already at its loop start.
            if (window.startedByNote && message.isNoteOn() && trackListensTo (track, message, {}))
                continue;

            // origin is the take or loop position minus the window start, so an event at the
            // window start lands at that position. Overdub case: playhead 900, start 0, length
            // 1000, sample 150 gives 1050, which wraps to 50.
            auto position = (juce::int64) window.origin + sample;

            if (window.loopLength > 0)
                position = wrapInto (position, window.loopLength);

            // Positions that do not fit an int are dropped.
            if (position < 0 || position > std::numeric_limits<int>::max())
                continue;

            const juce::MidiMessage stamped (message, (double) position);
            const juce::ScopedLock ml (track.midiLock);
            track.midiEvents.addEvent (stamped);
        }
    }
}
