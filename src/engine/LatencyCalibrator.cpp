/*
 * Builds a fade-edged rising sweep, plays it through processBlock while summing every input into a
 * mono capture, and then finds the lag at which the capture best matches the sweep. start() fills
 * both buffers before it publishes Measuring. processBlock advances the chirp and capture
 * positions each block and publishes Captured once the capture is full. analyse() then reads both
 * buffers and scores the strongest lag by normalised correlation.
 */
#include "engine/LatencyCalibrator.h"

#include <cmath>

namespace
{
    constexpr double kChirpSeconds = 0.04;
    constexpr double kFadeSeconds = 0.005;
    constexpr double kCaptureSeconds = 0.6;
    constexpr double kStartHz = 500.0;
    // The frequency rises by kSweepHz over the chirp, so it ends just below kStartHz + kSweepHz.
    constexpr double kSweepHz = 4500.0;
    constexpr double kChirpLevel = 0.5;

    /** The fade in and out of the chirp: a linear ramp over fadeLength frames at each end. */
    double chirpEnvelope (int i, int length, int fadeLength) noexcept
    {
        double e = 1.0;

        // With fadeLength 240, sample 0 gets 0 and sample 120 gets 0.5. When fadeLength exceeds
        // half the length, the rising ramp takes precedence.
        if (i < fadeLength)
            e = (double) i / (double) fadeLength;
        else if (i >= length - fadeLength)
            e = (double) (length - 1 - i) / (double) fadeLength;

        return juce::jmax (0.0, e);
    }
}

//==============================================================================
bool LatencyCalibrator::start (double newSampleRate)
{
    if (! (newSampleRate > 0.0))
        return false;

    sampleRate = newSampleRate;

    // At 48 kHz this gives a 1920-frame chirp with 240-frame fades; the capture below is 28800
    // frames.
    const auto chirpLength = juce::jmax (1, (int) (newSampleRate * kChirpSeconds));
    const auto fadeLength = juce::jmax (1, (int) (newSampleRate * kFadeSeconds));
    chirp.setSize (1, chirpLength);

    // The phase increment is added before each sample is taken, so the sweep runs linearly
    // from 500 Hz towards 5000 Hz.
    double phase = 0.0;
    auto* chirpData = chirp.getWritePointer (0);

    for (int i = 0; i < chirpLength; ++i)
    {
        // The instantaneous frequency at sample i is 500 + 4500·i/length Hz; at i = 0 and 48 kHz
        // the step is 2π·500/48000 radians.
        phase += juce::MathConstants<double>::twoPi * (kStartHz + kSweepHz * (double) i / (double) chirpLength)
                   / newSampleRate;
        chirpData[i] = (float) (std::sin (phase) * kChirpLevel * chirpEnvelope (i, chirpLength, fadeLength));
    }

    capture.setSize (1, juce::jmax (1, (int) (newSampleRate * kCaptureSeconds)));
    capture.clear();

    chirpPos = 0;
    capturePos.exchange (0);

    // Last: from here on the audio thread owns both buffers until it reports Captured.
    state.exchange (Measuring);
    return true;
}

//==============================================================================
void LatencyCalibrator::processBlock (const float* const* inputs, int numInputs,
                                      float* const* outputs, int numOutputs, int numFrames) noexcept
{
    const auto chirpLength = chirp.getNumSamples();
    const auto captureLength = capture.getNumSamples();

    // A block that arrives before any start() finds empty buffers and ends the measurement at
    // once.
    if (chirpLength <= 0 || captureLength <= 0)
    {
        state.exchange (Captured);
        return;
    }

    const auto* chirpData = chirp.getReadPointer (0);
    auto* captureData = capture.getWritePointer (0);
    auto position = capturePos.load();

    for (int k = 0; k < numFrames; ++k)
    {
        // The chirp starts on the first frame handed over after start(); once chirpPos reaches the
        // end, outputs are left as given.
        if (chirpPos < chirpLength)
        {
            const auto value = chirpData[chirpPos++];

            if (outputs != nullptr)
                for (int c = 0; c < numOutputs; ++c)
                    if (auto* out = outputs[c])
                        out[k] = value;
        }

        if (position < captureLength)
        {
            float sum = 0.0f;

            if (inputs != nullptr)
                for (int c = 0; c < numInputs; ++c)
                    if (const auto* in = inputs[c])
                        sum += in[k];

            captureData[position++] = sum;
        }
    }

    // This is published once per block, so a reader sees progress at block granularity.
    capturePos.exchange (position);

    if (position >= captureLength)
        state.exchange (Captured);
}

//==============================================================================
LatencyCalibrator::Result LatencyCalibrator::analyse() const
{
    Result result;

    const auto chirpLength = chirp.getNumSamples();
    const auto captureLength = capture.getNumSamples();

    // Requiring the capture to be longer than the chirp leaves at least one lag after 0. Otherwise
    // the result stays not found with confidence 0.
    if (chirpLength <= 0 || chirpLength >= captureLength || sampleRate <= 0.0)
        return result;

    const auto* chirpData = chirp.getReadPointer (0);
    const auto* captureData = capture.getReadPointer (0);

    double chirpEnergy = 0.0;

    for (int i = 0; i < chirpLength; ++i)
        chirpEnergy += (double) chirpData[i] * (double) chirpData[i];

    // Direct correlation: one measurement, run once on the message thread. A later lag wins
    // only when strictly stronger, so the earliest of equal peaks is taken.
    int bestLag = 0;
    double bestCorrelation = 0.0;

    // At 48 kHz this tries 26881 lags of 1920 products each.
    for (int lag = 0; lag <= captureLength - chirpLength; ++lag)
    {
        double c = 0.0;

        for (int i = 0; i < chirpLength; ++i)
            c += (double) captureData[lag + i] * (double) chirpData[i];

        // Magnitudes are compared, so a polarity-inverted return still matches.
        if (lag == 0 || std::abs (c) > std::abs (bestCorrelation))
        {
            bestLag = lag;
            bestCorrelation = c;
        }
    }

    double windowEnergy = 0.0;

    for (int i = 0; i < chirpLength; ++i)
        windowEnergy += (double) captureData[bestLag + i] * (double) captureData[bestLag + i];

    const auto root = std::sqrt (windowEnergy * chirpEnergy);
    // The correlation is divided by the root of both energies, so confidence lies in 0 to 1; a
    // silent window gives 0.
    result.confidence = root > 0.0 ? std::abs (bestCorrelation) / root : 0.0;

    if (result.confidence >= kMinConfidence && bestLag > 0)
    {
        result.found = true;
        result.lagSamples = bestLag;
    }

    return result;
}
