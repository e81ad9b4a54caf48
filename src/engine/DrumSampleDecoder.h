#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/DrumKits.h"

/** Upper bound on channels × frames of a decoded drum sample (about 95 s of stereo at 44.1 kHz). */
constexpr juce::int64 kMaxDecodedSamples = (juce::int64) 1 << 23;

//==============================================================================
/** Decodes the WAV file of a pad and resamples it to targetRate (Hz).

    Returns a buffer with the file's channels (at least one) at targetRate: the frames as read
    when the file is already at that rate, else the output of a four-point Lagrange interpolator
    run over each channel, floor (frames × targetRate / file rate) frames long.

    Returns an empty buffer (no channels, no samples) when the pad has no data, the target rate
    is not above 0, the data is not a WAV file the framework can read, it holds no frames, or the
    decoded sample would be unreasonably large (more than kMaxDecodedSamples values).
    Any thread; allocates.
*/
juce::AudioBuffer<float> decodeDrumSample (const DrumPad& pad, double targetRate);
