/*
 * Exercises a latency calibrator through its whole life. start(rate) builds a chirp and a capture
 * buffer and sets the state to Measuring. Repeated processBlock calls write the chirp to the
 * outputs and append the summed inputs to the capture until the state leaves Measuring. analyse()
 * then reports whether, at what lag and with what confidence the chirp came back. The helpers feed
 * that loop either a simulated device loopback or a prepared signal, so each test only sets up its
 * input and checks the result.
 */
#include <gtest/gtest.h>
#include "engine/LatencyCalibrator.h"
#include "support/AllocationCounter.h"

#include <vector>

namespace
{
    // At this rate the calibrator's chirp is 1920 frames and its capture 28800 frames, as the
    // length test below checks.
    constexpr double kRate = 48000.0;

    /** Plays a calibrator's first output back into its input after `delay` frames, plus
        uniform noise of the given peak, in blocks of blockSize until the capture is full.
        The delay must be at least one block, as on a real device.
    */
    LatencyCalibrator::Result measureThroughLoopback (int delay, int blockSize, float noisePeak)
    {
        // Each echoed frame reads played[blockStart + k - delay], and played holds only frames
        // from earlier blocks. With blocks of 512 and a delay of 100, frame k = 200 would need
        // played[blockStart + 100], which is not written until after this block.
        EXPECT_GE (delay, blockSize);

        LatencyCalibrator calibrator;
        EXPECT_TRUE (calibrator.start (kRate));

        std::vector<float> played;
        // Seeding with the delay makes each case's noise repeatable from run to run.
        juce::Random random (delay);
        // Two output channels are offered, but only channel 0 is played back into the single
        // input.
        juce::AudioBuffer<float> input (1, blockSize), output (2, blockSize);

        // The loop runs until the calibrator leaves Measuring on its own, which it does once the
        // capture is full.
        for (int blocks = 0; calibrator.state.load() == LatencyCalibrator::Measuring; ++blocks)
        {
            // This guards against a calibrator that never leaves Measuring; the test fails instead
            // of hanging.
            if (blocks > 100000)
            {
                ADD_FAILURE() << "the capture never filled";
                break;
            }

            const auto blockStart = (int) played.size();

            for (int k = 0; k < blockSize; ++k)
            {
                // A negative source lies before the first played frame and is echoed as silence.
                // With delay 480 and blocks of 480, the second block's frame 0 reads played[480 +
                // 0 - 480] = played[0].
                const auto source = blockStart + k - delay;
                const auto echo = source >= 0 ? played[(size_t) source] : 0.0f;
                // nextFloat lies in [0, 1), so the noise lies in [-noisePeak, noisePeak).
                input.setSample (0, k, echo + noisePeak * (2.0f * random.nextFloat() - 1.0f));
            }

            // Clearing the output means frames the calibrator leaves alone are played back as
            // zero, not as the previous block's audio.
            output.clear();
            calibrator.processBlock (input.getArrayOfReadPointers(), 1, output.getArrayOfWritePointers(), 2, blockSize);

            // Channel 0 is recorded only after processBlock has written it, so later blocks echo
            // what was really played.
            for (int k = 0; k < blockSize; ++k)
                played.push_back (output.getSample (0, k));
        }

        return calibrator.analyse();
    }

    /** Runs a started calibrator to the end with the given input signal (missing frames silent). */
    void captureSignal (LatencyCalibrator& calibrator, const std::vector<float>& signal, int blockSize = 1024)
    {
        // One output channel is enough, since nothing played is fed back here.
        juce::AudioBuffer<float> input (1, blockSize), output (1, blockSize);

        for (int start = 0; calibrator.state.load() == LatencyCalibrator::Measuring; start += blockSize)
        {
            for (int k = 0; k < blockSize; ++k)
            {
                const auto i = (size_t) (start + k);
                // Frames past the end of the given signal are fed as silence until the capture is
                // full.
                input.setSample (0, k, i < signal.size() ? signal[i] : 0.0f);
            }

            calibrator.processBlock (input.getArrayOfReadPointers(), 1, output.getArrayOfWritePointers(), 1, blockSize);
        }
    }

    /** The calibrator's chirp placed at each of the given frame offsets. */
    std::vector<float> chirpsAt (const LatencyCalibrator& calibrator, std::initializer_list<int> offsets)
    {
        const auto& chirp = calibrator.getChirp();
        // The signal is exactly as long as the capture, so frame i of the signal becomes capture
        // frame i.
        std::vector<float> signal ((size_t) calibrator.getCapture().getNumSamples(), 0.0f);

        // Chirps at overlapping offsets add together. Each offset plus the chirp length must fit
        // within the capture, since operator[] does no bounds check.
        for (auto offset : offsets)
            for (int i = 0; i < chirp.getNumSamples(); ++i)
                signal[(size_t) (offset + i)] += chirp.getSample (0, i);

        return signal;
    }
}

//==============================================================================
TEST (LatencyCalibratorStart, RatesOfZeroOrLessAreRefusedAndChangeNothing)
{
    // Zero and negative rates must both be refused with the calibrator left as constructed: Idle,
    // rate 0 and both buffers empty.
    for (auto rate : { 0.0, -1.0 })
    {
        LatencyCalibrator calibrator;
        EXPECT_FALSE (calibrator.start (rate)) << rate;
        EXPECT_EQ (calibrator.state.load(), LatencyCalibrator::Idle);
        EXPECT_EQ (calibrator.getSampleRate(), 0.0);
        EXPECT_EQ (calibrator.getChirp().getNumSamples(), 0);
        EXPECT_EQ (calibrator.getCapture().getNumSamples(), 0);
    }
}

TEST (LatencyCalibratorStart, ChirpAndCaptureLengthsFollowTheRate)
{
    struct Case { double rate; int chirpLength, fadeLength, captureLength; };

    // At 48000 Hz a 40 ms chirp is 1920 frames, a 5 ms fade 240 frames and a 600 ms capture 28800
    // frames. At 44100 Hz the figures are 1764, 220 and 26460.
    for (auto c : { Case { 48000.0, 1920, 240, 28800 }, Case { 44100.0, 1764, 220, 26460 } })
    {
        LatencyCalibrator calibrator;
        ASSERT_TRUE (calibrator.start (c.rate));
        EXPECT_EQ (calibrator.state.load(), LatencyCalibrator::Measuring);
        EXPECT_EQ (calibrator.capturePos.load(), 0);
        EXPECT_EQ (calibrator.getSampleRate(), c.rate);

        const auto& chirp = calibrator.getChirp();
        ASSERT_EQ (chirp.getNumChannels(), 1);
        EXPECT_EQ (chirp.getNumSamples(), c.chirpLength) << c.rate;
        EXPECT_EQ (calibrator.getCapture().getNumSamples(), c.captureLength) << c.rate;

        // Linear fades over fadeLength frames at both ends, full level 0.5 in between.
        float peak = 0.0f;
        for (int i = 0; i < chirp.getNumSamples(); ++i)
        {
            const auto v = std::abs (chirp.getSample (0, i));
            // fromEnd is the distance to the nearer end. For frame 10 of 1920 it is 10, so the
            // level may be at most 0.5 × 10 / 240 ≈ 0.021.
            const auto fromEnd = juce::jmin (i, c.chirpLength - 1 - i);
            if (fromEnd < c.fadeLength)
            {
                EXPECT_LE (v, 0.5f * (float) fromEnd / (float) c.fadeLength + 1.0e-6f) << "frame " << i;
            }

            peak = juce::jmax (peak, v);
        }
        // Both end frames must be exactly zero, so the chirp starts and stops without a click.
        EXPECT_EQ (chirp.getSample (0, 0), 0.0f);
        EXPECT_EQ (chirp.getSample (0, c.chirpLength - 1), 0.0f);
        EXPECT_NEAR (peak, 0.5f, 0.001f);

        // A linear sweep from 500 Hz to 5000 Hz over 40 ms holds 0.04 x 2750 = 110 cycles.
        int crossings = 0;
        // Each cycle crosses zero twice, so 110 cycles give about 220 sign changes; three are
        // allowed either way.
        for (int i = 1; i < chirp.getNumSamples(); ++i)
            if ((chirp.getSample (0, i - 1) < 0.0f) != (chirp.getSample (0, i) < 0.0f))
                ++crossings;
        EXPECT_NEAR (crossings, 220, 3) << c.rate;

        // The rising pitch: the last quarter crosses zero far more often than the first.
        int firstQuarter = 0, lastQuarter = 0;
        // At 48000 Hz a quarter is 480 frames. A linear 500 to 5000 Hz sweep averages about 1062
        // Hz in the first quarter and 4437 Hz in the last, a ratio near 4.2, so more than three
        // times as many crossings are expected.
        const auto quarter = c.chirpLength / 4;
        for (int i = 1; i < quarter; ++i)
        {
            firstQuarter += (chirp.getSample (0, i - 1) < 0.0f) != (chirp.getSample (0, i) < 0.0f) ? 1 : 0;
            const auto j = c.chirpLength - quarter + i;
            lastQuarter += (chirp.getSample (0, j - 1) < 0.0f) != (chirp.getSample (0, j) < 0.0f) ? 1 : 0;
        }
        EXPECT_GT (lastQuarter, 3 * firstQuarter);
    }
}

//==============================================================================
TEST (LatencyCalibratorMeasurement, FindsTheRoundTripThroughANoisyLoopback)
{
    struct Case { int delay, blockSize; };

    // The cases cover the smallest possible round trip (one frame with one-frame blocks), a delay
    // of exactly one block, and 100 ms with blocks that do not divide the delay.
    for (auto c : { Case { 1, 1 }, Case { 480, 480 }, Case { 4800, 512 } })
    {
        // Noise peaking at 0.1 against a chirp peaking at 0.5 must still give confidence above
        // 0.9.
        const auto result = measureThroughLoopback (c.delay, c.blockSize, 0.1f);
        EXPECT_TRUE (result.found) << "delay " << c.delay;
        EXPECT_EQ (result.lagSamples, c.delay);
        EXPECT_GT (result.confidence, 0.9) << "delay " << c.delay;
        EXPECT_LE (result.confidence, 1.0);
    }
}

TEST (LatencyCalibratorMeasurement, SilenceAndPureNoiseAreNotFound)
{
    // A delay of 2^30 frames is never reached, so the echo never arrives and the input holds only
    // the added noise, or silence when the peak is zero.
    const auto silent = measureThroughLoopback (1 << 30, 512, 0.0f);
    EXPECT_FALSE (silent.found);
    EXPECT_EQ (silent.confidence, 0.0);

    const auto noise = measureThroughLoopback (1 << 30, 512, 0.2f);
    EXPECT_FALSE (noise.found);
    // Pure noise must correlate below kMinConfidence, the level at which analyse() would report a
    // find.
    EXPECT_LT (noise.confidence, LatencyCalibrator::kMinConfidence);
}

TEST (LatencyCalibratorMeasurement, AnUndelayedChirpIsLagZeroAndNeverFound)
{
    // The inputs are the very outputs: each frame is captured right after the chirp wrote it.
    LatencyCalibrator calibrator;
    ASSERT_TRUE (calibrator.start (kRate));
    // Blocks of 1000 frames need 29 calls to fill the 28800-frame capture.
    juce::AudioBuffer<float> buffer (1, 1000);

    while (calibrator.state.load() == LatencyCalibrator::Measuring)
    {
        // Clearing before each call means the input holds only what the calibrator writes in that
        // same call.
        buffer.clear();
        calibrator.processBlock (buffer.getArrayOfReadPointers(), 1, buffer.getArrayOfWritePointers(), 1, 1000);
    }

    const auto result = calibrator.analyse();
    EXPECT_FALSE (result.found);
    EXPECT_EQ (result.lagSamples, 0);
    // The correlation is near perfect at lag 0, yet the test expects found to be false, so a lag
    // of zero is never reported as a measurement.
    EXPECT_GT (result.confidence, 0.99);
}

TEST (LatencyCalibratorMeasurement, OfEqualPeaksTheEarliestIsTaken)
{
    LatencyCalibrator calibrator;
    ASSERT_TRUE (calibrator.start (kRate));
    // Two identical chirps give equal correlation peaks. Lag 1000 must win even though it is
    // listed second.
    captureSignal (calibrator, chirpsAt (calibrator, { 7000, 1000 }));

    const auto result = calibrator.analyse();
    EXPECT_TRUE (result.found);
    EXPECT_EQ (result.lagSamples, 1000);
    EXPECT_NEAR (result.confidence, 1.0, 1.0e-9);
}

TEST (LatencyCalibratorMeasurement, TheLastPossibleLagIsFound)
{
    LatencyCalibrator calibrator;
    ASSERT_TRUE (calibrator.start (kRate));
    // At 48000 Hz this is 28800 - 1920 = 26880, the last lag at which the whole chirp still fits
    // in the capture.
    const auto lastLag = calibrator.getCapture().getNumSamples() - calibrator.getChirp().getNumSamples();
    captureSignal (calibrator, chirpsAt (calibrator, { lastLag }));

    const auto result = calibrator.analyse();
    EXPECT_TRUE (result.found);
    EXPECT_EQ (result.lagSamples, lastLag);
}

TEST (LatencyCalibratorMeasurement, AnalysingWithoutAMeasurementFindsNothing)
{
    // A calibrator that was never started must report nothing, with confidence exactly zero.
    LatencyCalibrator calibrator;
    const auto result = calibrator.analyse();
    EXPECT_FALSE (result.found);
    EXPECT_EQ (result.confidence, 0.0);
}

//==============================================================================
TEST (LatencyCalibratorBlocks, ALongBlockPlaysTheChirpOnceAndLeavesTheRestAsGiven)
{
    LatencyCalibrator calibrator;
    ASSERT_TRUE (calibrator.start (kRate));
    const auto& chirp = calibrator.getChirp();

    // 4096 is longer than the 1920-frame chirp, so the chirp fits inside the first block.
    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    input.clear();

    // 28800 frames need 8 blocks of 4096: the state turns in the eighth.
    for (int block = 1; block <= 8; ++block)
    {
        ASSERT_EQ (calibrator.state.load(), LatencyCalibrator::Measuring) << "block " << block;

        // Outputs are prefilled with 0.25 so that any frame the calibrator overwrites shows.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (output.getWritePointer (c), 0.25f, blockSize);

        calibrator.processBlock (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2, blockSize);
        // Seven blocks reach 28672 frames. The eighth would reach 32768 but stops at 28800, so
        // capturePos never passes the capture length.
        EXPECT_EQ (calibrator.capturePos.load(), juce::jmin (block * blockSize, 28800));

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < blockSize; ++k)
            {
                // Both output channels must carry chirp channel 0 in block 1 only; every other
                // frame keeps its 0.25.
                const auto expected = block == 1 && k < chirp.getNumSamples() ? chirp.getSample (0, k) : 0.25f;
                ASSERT_EQ (output.getSample (c, k), expected) << "block " << block << " channel " << c << " frame " << k;
            }
    }

    EXPECT_EQ (calibrator.state.load(), LatencyCalibrator::Captured);
}

TEST (LatencyCalibratorBlocks, TheCaptureIsTheSumOfTheInputsAndNullChannelsAreSkipped)
{
    LatencyCalibrator calibrator;
    ASSERT_TRUE (calibrator.start (kRate));

    juce::AudioBuffer<float> input (2, 100), output (1, 100);
    juce::FloatVectorOperations::fill (input.getWritePointer (0), 0.25f, 100);
    juce::FloatVectorOperations::fill (input.getWritePointer (1), 0.5f, 100);

    // In the first block both inputs are summed: 0.25 + 0.5 = 0.75 per frame.
    calibrator.processBlock (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 1, 100);

    const float* withHole[] = { input.getReadPointer (0), nullptr };
    float* noOutputs[] = { nullptr, nullptr };
    // A null input channel is skipped, leaving 0.25. A null output array receives nothing.
    calibrator.processBlock (withHole, 2, noOutputs, 2, 100);
    // A null input array captures silence, but capturePos still advances, ending at 300.
    calibrator.processBlock (nullptr, 2, nullptr, 2, 100);

    const auto& capture = calibrator.getCapture();
    EXPECT_FLOAT_EQ (capture.getSample (0, 0), 0.75f);
    EXPECT_FLOAT_EQ (capture.getSample (0, 99), 0.75f);
    EXPECT_FLOAT_EQ (capture.getSample (0, 100), 0.25f);
    EXPECT_FLOAT_EQ (capture.getSample (0, 199), 0.25f);
    EXPECT_FLOAT_EQ (capture.getSample (0, 200), 0.0f);
    EXPECT_EQ (calibrator.capturePos.load(), 300);
}

TEST (LatencyCalibratorBlocks, MeasuringAllocatesNothing)
{
    LatencyCalibrator calibrator;
    ASSERT_TRUE (calibrator.start (kRate));
    juce::AudioBuffer<float> input (2, 256), output (2, 256);
    input.clear();

    // Counting starts only after start(), so the buffers it builds are not counted. Every
    // processBlock call after that must neither allocate nor free.
    const ScopedAllocationCount count;

    while (calibrator.state.load() == LatencyCalibrator::Measuring)
        calibrator.processBlock (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(), 2, 256);

    EXPECT_EQ (count.getNumAllocations(), 0u);
    EXPECT_EQ (count.getNumFrees(), 0u);
}
