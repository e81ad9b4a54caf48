#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

//==============================================================================
/** Measures the round-trip latency of an audio device: plays a short rising chirp on every
    output, records the sum of all inputs for 0.6 s, and finds by cross-correlation where the
    chirp came back.

    The message thread calls start() while the state is Idle; the audio callback then hands
    its whole blocks to processBlock() while the state is Measuring, until the capture is full
    and the state turns Captured; the message thread then calls analyse() and stores Idle.
*/
class LatencyCalibrator
{
public:
    //==============================================================================
    enum State
    {
        Idle = 0,
        Measuring = 1,
        Captured = 2
    };

    /** The outcome of one measurement. */
    struct Result
    {
        bool found = false;

        /** The measured round trip in frames; valid when found. */
        int lagSamples = 0;

        /** How well the best match resembles the chirp, 0 to 1. */
        double confidence = 0.0;
    };

    //==============================================================================
    LatencyCalibrator() = default;

    /** Message thread, state Idle only: prepares the chirp and the capture for a sample rate
        in Hz and sets the state to Measuring. Returns false, changing nothing, when the rate
        is 0 or less. Allocates.
    */
    bool start (double newSampleRate);

    /** Audio thread, state Measuring only: plays the chirp into the outputs and adds the
        inputs to the capture, from the first frame of the first block after start(). Frames
        after the chirp leave the outputs as they were given. Sets the state to Captured in
        the block that fills the capture. Null channel arrays or channel pointers are skipped.
        Allocates nothing.
    */
    void processBlock (const float* const* inputs, int numInputs,
                       float* const* outputs, int numOutputs, int numFrames) noexcept;

    /** Message thread, after the state turned Captured: correlates the capture with the
        chirp. A lag of 0 is never found, nor a match whose confidence is below 0.25.
    */
    Result analyse() const;

    //==============================================================================
    /** The rate given to the last successful start(), in Hz; 0 before. */
    double getSampleRate() const noexcept                       { return sampleRate; }

    /** The test signal: one channel of max (1, trunc (rate x 0.04)) frames. */
    const juce::AudioBuffer<float>& getChirp() const noexcept   { return chirp; }

    /** The recorded input sum: one channel of max (1, trunc (rate x 0.6)) frames. */
    const juce::AudioBuffer<float>& getCapture() const noexcept { return capture; }

    //==============================================================================
    /** Idle, Measuring or Captured. The window polls it for Captured and stores Idle after
        analysing; the audio thread stores Captured.
    */
    std::atomic<int> state { Idle };

    /** Frames captured so far, published by the audio thread after every block. */
    std::atomic<int> capturePos { 0 };

    /** Lowest confidence that counts as found. */
    static constexpr double kMinConfidence = 0.25;

private:
    //==============================================================================
    double sampleRate = 0.0;
    juce::AudioBuffer<float> chirp;
    juce::AudioBuffer<float> capture;
    int chirpPos = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatencyCalibrator)
};
