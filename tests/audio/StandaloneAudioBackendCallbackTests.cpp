/*
 * Drives the standalone backend through devices offered by the fixture and checks what reaches the
 * loop engine, the calibrator and the outputs. Tests start the backend, run blocks of a chosen
 * size, and read back latency, sample rate, block size, output samples and log lines. Latency
 * comes from the block size plus the device's input and output latencies, unless a stored
 * calibration replaces it. While the calibrator is measuring it takes the blocks and the engine
 * waits. Other tests check the test tone, that blocks neither allocate nor free, real-time thread
 * priority, denormal flushing, and teardown.
 */
#include <gtest/gtest.h>
#include "StandaloneBackendFixture.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace
{
    // Builds a device spec that offers exactly one rate and one block size, so opening it cannot
    // settle on any other shape, and that reports the given latencies.
    FakeAudioDeviceSpec deviceWithLatency (const juce::String& name, int block, int inputLatency, int outputLatency,
                                           double rate = 48000.0)
    {
        auto spec = makeDevice (name);
        spec.sampleRates = { rate };
        spec.bufferSizes = { block };
        spec.defaultBufferSize = block;
        spec.inputLatency = inputLatency;
        spec.outputLatency = outputLatency;
        return spec;
    }

    /** A fixture whose one driver offers the given devices, initialised and started. */
    struct RunningBackend : StandaloneBackendFixture
    {
        // Starting audio right after initialise is needed because the block, latency and tone
        // tests expect the engine to be prepared and fed, and an initialise error shows up as a
        // failed expectation here.
        explicit RunningBackend (std::vector<FakeAudioDeviceSpec> devices, int numInputs = 2)
            : StandaloneBackendFixture ({ { "Basic", std::move (devices) } })
        {
            EXPECT_EQ (backend->initialise (numInputs), juce::String());
            backend->startAudio();
        }
    };
}

//==============================================================================
TEST (StandaloneLatency, RoundTripIsTheBufferPlusTheDeviceLatenciesWithNegativesIgnored)
{
    struct Case { int block, input, output, expected; };

    // Worked case: block 256 with input 100 and output -1 gives 256 + 100 = 356, the negative
    // latency counting as zero; both -1 leaves just the block, 512.
    for (auto c : { Case { 256, 100, -1, 356 }, Case { 512, -1, -1, 512 }, Case { 128, 32, 64, 224 }, Case { 64, 0, 0, 64 } })
    {
        RunningBackend f ({ deviceWithLatency ("Out A", c.block, c.input, c.output) });
        EXPECT_EQ (f.engine.getLatencySamples(), c.expected) << c.block << "/" << c.input << "/" << c.output;
        EXPECT_EQ (f.engine.effectiveLatencySamples.load(), c.expected);
        EXPECT_EQ (f.engine.getBlockSize(), c.block);
    }
}

// 356 samples at 48000 Hz is 7.4 ms, the figure the log line shows to one decimal place.
TEST (StandaloneLatency, TheStartIsLoggedWithRateBlockAndLatency)
{
    RunningBackend f ({ deviceWithLatency ("Out A", 256, 100, -1) });
    EXPECT_EQ (f.linesStartingWith ("Audio device starting: "),
               juce::StringArray ({ "Audio device starting: Out A, 48000 Hz, block 256, round-trip latency 356 samples (7.4 ms)" }));
}

TEST (StandaloneLatency, AStoredCalibrationWinsAndTheDrumDelayIsCappedByItsLine)
{
    struct Case { int stored, expectedLatency, expectedEffective; };

    // At 44100 Hz a stored 480 is used as it is. A stored 100000 stays the reported latency, but
    // the effective delay is expected to be capped at 44099. A stored value of zero or below is
    // ignored, and the device's 256 + 100 = 356 is used.
    for (auto c : { Case { 480, 480, 480 }, Case { 100000, 100000, 44099 }, Case { 0, 356, 356 }, Case { -5, 356, 356 } })
    {
        StandaloneBackendFixture f ({ { "Basic", { deviceWithLatency ("Out A", 256, 100, -1, 44100.0) } } });
        juce::String askedName;
        double askedRate = 0.0;
        // The lookup records which device name and rate it was asked about, so the test can check
        // that the query uses the opened device and its actual rate.
        f.backend->latencyLookup = [&] (const juce::String& name, double rate)
        {
            askedName = name;
            askedRate = rate;
            return c.stored;
        };

        ASSERT_EQ (f.backend->initialise (2), juce::String());
        f.backend->startAudio();

        EXPECT_EQ (askedName, "Out A");
        EXPECT_EQ (askedRate, 44100.0);
        EXPECT_EQ (f.engine.getLatencySamples(), c.expectedLatency) << "stored " << c.stored;
        EXPECT_EQ (f.engine.effectiveLatencySamples.load(), c.expectedEffective) << "stored " << c.stored;
    }
}

//==============================================================================
TEST (StandaloneLifecycle, StartingTwiceStartsOnceAndStoppingReleasesTheEngine)
{
    RunningBackend f ({ makeDevice ("Out A") });
    // A second start must not log a second start line.
    f.backend->startAudio();
    EXPECT_EQ (f.linesStartingWith ("Audio device starting: ").size(), 1);
    EXPECT_EQ (f.engine.getSampleRate(), 48000.0);

    f.backend->stopAudio();
    EXPECT_TRUE (f.lines.contains ("Audio device stopped"));
    // After stopping, the engine reports rate and block size 0 until the backend prepares it
    // again.
    EXPECT_EQ (f.engine.getSampleRate(), 0.0);
    EXPECT_EQ (f.engine.getBlockSize(), 0);

    // The device runs on, but its blocks no longer reach the engine.
    ASSERT_TRUE (f.runBlock (256));
    EXPECT_EQ (f.engine.processedBlocks.load(), 0);

    // A second stop must not log a second stop line.
    f.backend->stopAudio();
    EXPECT_EQ (f.linesStartingWith ("Audio device stopped").size(), 1);
}

TEST (StandaloneLifecycle, ADeviceChangeRePreparesTheLoopsKeepingThem)
{
    auto mono = makeDevice ("Mono Out", 0, 1);
    auto quad = makeDevice ("Quad Out", 0, 4);
    auto slow = makeDevice ("Slow Out", 0, 2);
    slow.sampleRates = { 44100.0 };
    RunningBackend f ({ makeDevice ("Stereo Out"), mono, quad, slow });

    auto& track = f.engine.getTrack (0);
    ASSERT_EQ (track.loopBuffer.getNumChannels(), 2);

    {
        const juce::ScopedLock sl (f.engine.lock);
        for (int i = 0; i < 1000; ++i)
        {
            track.loopBuffer.setSample (0, i, (float) i * 0.001f);
            track.loopBuffer.setSample (1, i, -(float) i * 0.001f);
        }
        track.lengthSamples.exchange (1000);
        track.state.exchange (LoopEngine::Playing);
    }

    struct Step { const char* output; int channels; double rate; };
    // A four-output device still gives two loop channels, and a mono device gives one. The loop's
    // length, state and samples must survive each switch, and the maximum loop length follows the
    // new rate: 48000 × 600 = 28,800,000 samples.
    for (auto step : { Step { "Mono Out", 1, 48000.0 }, Step { "Quad Out", 2, 48000.0 }, Step { "Slow Out", 2, 44100.0 } })
    {
        ASSERT_EQ (f.backend->setOutputDevice (step.output), juce::String()) << step.output;
        EXPECT_EQ (f.engine.getSampleRate(), step.rate) << step.output;
        EXPECT_EQ (track.loopBuffer.getNumChannels(), step.channels) << step.output;
        EXPECT_GE (track.loopBuffer.getNumChannels(), juce::jmin (2, f.engine.getNumChannels())) << step.output;
        EXPECT_EQ (f.engine.getMaxLoopSamples(), (int) (step.rate * 600)) << step.output;
        EXPECT_EQ (track.lengthSamples.load(), 1000) << step.output;
        EXPECT_EQ (track.state.load(), LoopEngine::Playing) << step.output;
        EXPECT_FLOAT_EQ (track.loopBuffer.getSample (0, 999), 0.999f) << step.output;

        // The engine's blocks run with the new shape.
        EXPECT_TRUE (f.runBlock (256)) << step.output;
    }
}

//==============================================================================
TEST (StandaloneBlocks, WithoutAMeasurementEveryBlockFeedsTheEngine)
{
    RunningBackend f ({ makeDevice ("Out A") });
    EXPECT_EQ (f.engine.processedBlocks.load(), 0);

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (f.runBlock (256));

    EXPECT_EQ (f.engine.processedBlocks.load(), 3);

    // The engine's requests are taken at the start of the block.
    f.engine.requestClearAll();
    // The clear-all request is taken at the start of this block, so the event is ready as soon as
    // the block returns.
    ASSERT_TRUE (f.runBlock (256));
    EXPECT_EQ (f.engine.takeEngineEvent(), LoopEngine::AllTracksCleared);
    EXPECT_FALSE (f.engine.clearAllRequest.load());
}

TEST (StandaloneBlocks, OutputsAreClearedBeforeTheEngineWrites)
{
    RunningBackend f ({ makeDevice ("Out A") });
    f.outputs.setSize (2, 256);

    // The outputs are filled with 0.7 first, so any leftover sample would show up as a nonzero
    // magnitude.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (f.outputs.getWritePointer (c), 0.7f, 256);

    juce::AudioBuffer<float> inputs (2, 256);
    inputs.clear();
    ASSERT_TRUE (f.device().processBlock (inputs, f.outputs));
    EXPECT_EQ (f.outputs.getMagnitude (0, 256), 0.0f);
}

TEST (StandaloneBlocks, WhileMeasuringTheCalibratorTakesTheBlocksAndTheEngineWaits)
{
    RunningBackend f ({ makeDevice ("Out A") });
    f.backend->setTestToneEnabled (true);
    // The tone is enabled on purpose: during measurement the expectation is chirp only, with no
    // tone mixed in.
    ASSERT_TRUE (f.calibrator.start (f.engine.getSampleRate()));
    f.engine.requestClearAll();

    juce::AudioBuffer<float> inputs (2, 1024);
    juce::FloatVectorOperations::fill (inputs.getWritePointer (0), 0.125f, 1024);
    juce::FloatVectorOperations::fill (inputs.getWritePointer (1), 0.25f, 1024);

    ASSERT_TRUE (f.runBlock (1024, &inputs));

    // Only the chirp on both outputs: no tone, no engine.
    const auto& chirp = f.calibrator.getChirp();
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1024; ++k)
            ASSERT_EQ (f.outputs.getSample (c, k), chirp.getSample (0, k)) << "channel " << c << " frame " << k;

    // The capture holds the sum of the input channels: 0.125 + 0.25 = 0.375.
    EXPECT_FLOAT_EQ (f.calibrator.getCapture().getSample (0, 0), 0.375f);
    EXPECT_EQ (f.calibrator.capturePos.load(), 1024);
    EXPECT_EQ (f.engine.processedBlocks.load(), 0);
    // The clear-all request stays pending because the engine processed no block.
    EXPECT_TRUE (f.engine.clearAllRequest.load());

    int blocks = 1;
    // The loop is capped at 100 blocks so that a calibrator which never finishes fails the count
    // instead of hanging the test.
    while (f.calibrator.state.load() == LatencyCalibrator::Measuring && blocks < 100)
    {
        ASSERT_TRUE (f.runBlock (1024, &inputs));
        ++blocks;
    }

    // 28800 / 1024 = 28.125, so the final partial block makes 29 blocks.
    EXPECT_EQ (blocks, 29); // 28800 frames in blocks of 1024
    EXPECT_EQ (f.engine.processedBlocks.load(), 0);

    // Captured: the engine gets the next block again, with the request still waiting for it.
    ASSERT_TRUE (f.runBlock (1024, &inputs));
    EXPECT_EQ (f.engine.processedBlocks.load(), 1);
    EXPECT_EQ (f.engine.takeEngineEvent(), LoopEngine::AllTracksCleared);
}

//==============================================================================
TEST (StandaloneTone, A220HzToneAt012ReplacesTheOutputOnEveryChannel)
{
    RunningBackend f ({ makeDevice ("Out A", 2, 2) });
    f.backend->setTestToneEnabled (true);

    // 100 blocks of 480 frames make 48000 frames, one second at 48000 Hz. A 220 Hz sine crosses
    // zero twice per cycle, so about 440 crossings are expected, and the peak is the 0.12
    // amplitude.
    const auto step = juce::MathConstants<double>::twoPi * 220.0 / 48000.0;
    int frame = 0;
    float peak = 0.0f;
    int crossings = 0;
    float previous = 0.0f;

    for (int block = 0; block < 48000 / 480; ++block)
    {
        ASSERT_TRUE (f.runBlock (480));

        for (int k = 0; k < 480; ++k, ++frame)
        {
            const auto expected = (float) (std::sin (step * frame) * 0.12);
            ASSERT_NEAR (f.outputs.getSample (0, k), expected, 1.0e-5f) << "frame " << frame;
            ASSERT_EQ (f.outputs.getSample (1, k), f.outputs.getSample (0, k)) << "frame " << frame;

            const auto value = f.outputs.getSample (0, k);
            peak = juce::jmax (peak, std::abs (value));
            // A crossing is counted whenever the sign changes from the previous frame; frame 0 is
            // skipped because it has no previous frame.
            if (frame > 0 && (previous < 0.0f) != (value < 0.0f))
                ++crossings;
            previous = value;
        }
    }

    EXPECT_NEAR (peak, 0.12f, 1.0e-4f);
    EXPECT_NEAR (crossings, 440, 2);

    f.backend->setTestToneEnabled (false);
    ASSERT_TRUE (f.runBlock (480));
    EXPECT_EQ (f.outputs.getMagnitude (0, 480), 0.0f);
}

TEST (StandaloneTone, EveryDeviceStartBeginsTheToneAtPhaseZero)
{
    auto slow = makeDevice ("Slow Out", 0, 2);
    slow.sampleRates = { 44100.0 };
    RunningBackend f ({ makeDevice ("Out A"), slow });
    f.backend->setTestToneEnabled (true);

    // After 100 frames on the first device the tone's phase is far from zero, so a phase that was
    // not reset would show in the first four frames after the switch.
    ASSERT_TRUE (f.runBlock (100));
    ASSERT_EQ (f.backend->setOutputDevice ("Slow Out"), juce::String());
    ASSERT_TRUE (f.runBlock (4));

    const auto step = juce::MathConstants<double>::twoPi * 220.0 / 44100.0;
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (f.outputs.getSample (0, k), (float) (std::sin (step * k) * 0.12), 1.0e-6f);
}

//==============================================================================
TEST (StandaloneBlocks, SteadyStateCallbacksNeitherAllocateNorFree)
{
    RunningBackend f ({ makeDevice ("Out A") });
    juce::AudioBuffer<float> inputs (2, 256), outputs (2, 256);
    inputs.clear();

    auto& device = f.device();
    // Four warm-up blocks come first, so that work done on the first calls is not counted.
    for (int i = 0; i < 4; ++i)
        device.processBlock (inputs, outputs);

    {
        const ScopedAllocationCount count;

        for (int i = 0; i < 100; ++i)
            device.processBlock (inputs, outputs);

        // Turning the tone on inside the counted scope checks that switching to the tone path does
        // not allocate either.
        f.backend->setTestToneEnabled (true);

        for (int i = 0; i < 100; ++i)
            device.processBlock (inputs, outputs);

        EXPECT_EQ (count.getNumAllocations(), 0u);
        EXPECT_EQ (count.getNumFrees(), 0u);
    }

    // Calibration has its own counting scope: the measuring blocks must also neither allocate nor
    // free.
    ASSERT_TRUE (f.calibrator.start (48000.0));
    const ScopedAllocationCount count;

    while (f.calibrator.state.load() == LatencyCalibrator::Measuring)
        device.processBlock (inputs, outputs);

    EXPECT_EQ (count.getNumAllocations(), 0u);
    EXPECT_EQ (count.getNumFrees(), 0u);
}

TEST (StandaloneBlocks, TheCallbackThreadIsRaisedToRealTimeOrTheLogSaysOnceThatItWasNot)
{
    // Blocks run on a thread of their own, as a device's are: the raise stays with that thread.
    RunningBackend f ({ makeDevice ("Out A") });
    // The backend is stopped before the raise is enabled, so the next start runs the raise logic;
    // two starts check that a failure is logged only once.
    f.backend->stopAudio();
    f.backend->setRaisesCallbackPriority (true);
    const auto problemPrefix = juce::String ("Audio callback runs at ordinary priority: ");

    for (int start = 0; start < 2; ++start)
    {
        f.backend->startAudio();
        int policy = -1;
        sched_param param {};

        std::thread audio ([&]
        {
            for (int block = 0; block < 3; ++block)
                f.runBlock (64);

            // Policy and priority are read on the thread that ran the blocks, because a raise
            // applies only to the calling thread.
            pthread_getschedparam (pthread_self(), &policy, &param);
        });

        audio.join();
        f.backend->stopAudio();

        const auto raised = f.backend->getCallbackPriority() == StandaloneAudioBackend::CallbackPriority::realTime;
        RecordProperty ("callbackPriority" + std::to_string (start), raised ? "real-time" : "ordinary");
        ASSERT_NE (f.backend->getCallbackPriority(), StandaloneAudioBackend::CallbackPriority::notTried);
        // SCHED_FIFO is expected only when the backend reports a real-time raise; otherwise the
        // thread stays on its old policy.
        EXPECT_EQ (policy == SCHED_FIFO, raised) << "start " << start;

        if (raised)
        {
            EXPECT_GE (param.sched_priority, 1);
            EXPECT_LE (param.sched_priority, StandaloneAudioBackend::kCallbackRealTimePriority);
            EXPECT_TRUE (f.linesStartingWith (problemPrefix).isEmpty()) << f.lines.joinIntoString ("\n");
            EXPECT_TRUE (f.backend->getCallbackPriorityProblem().isEmpty());
        }
        else
        {
            // However many starts and blocks: one line, and the same words for the settings.
            EXPECT_EQ (f.linesStartingWith (problemPrefix).size(), 1) << f.lines.joinIntoString ("\n");
            EXPECT_EQ (f.linesStartingWith (problemPrefix)[0], f.backend->getCallbackPriorityProblem());
        }
    }

    // A backend that is not asked to raise leaves the thread that runs its blocks alone.
    RunningBackend plain ({ makeDevice ("Out A") });
    int policy = -1;
    sched_param param {};

    // Blocks run on a fresh thread here too, so the SCHED_OTHER check reflects only this backend's
    // behaviour.
    std::thread audio ([&]
    {
        plain.runBlock (64);
        pthread_getschedparam (pthread_self(), &policy, &param);
    });

    audio.join();
    EXPECT_EQ (policy, SCHED_OTHER);
    EXPECT_EQ (plain.backend->getCallbackPriority(), StandaloneAudioBackend::CallbackPriority::notTried);
}

TEST (StandaloneBlocks, DenormalsAreFlushedForTheWholeBlock)
{
    // A denormal input read by the measurement inside the callback counts as zero; the same
    // input handed to a calibrator outside it keeps its value.
    const auto tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    // The test is meaningless unless the value is truly subnormal, so it stops here if not.
    ASSERT_EQ (std::fpclassify (tiny), FP_SUBNORMAL);

    juce::AudioBuffer<float> inputs (2, 64);
    juce::FloatVectorOperations::fill (inputs.getWritePointer (0), tiny, 64);
    juce::FloatVectorOperations::fill (inputs.getWritePointer (1), tiny, 64);

    LatencyCalibrator outside;
    ASSERT_TRUE (outside.start (48000.0));
    juce::AudioBuffer<float> outputs (2, 64);
    outside.processBlock (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, 64);
    // Outside the callback the capture keeps the denormal sum of the two channels exactly.
    ASSERT_EQ (outside.getCapture().getSample (0, 0), tiny + tiny);

    RunningBackend f ({ makeDevice ("Out A") });
    ASSERT_TRUE (f.calibrator.start (48000.0));
    ASSERT_TRUE (f.runBlock (64, &inputs));
    EXPECT_EQ (f.calibrator.getCapture().getSample (0, 0), 0.0f);
}

TEST (StandaloneLifecycle, DestroyingARunningBackendDetachesItQuietly)
{
    RunningBackend f ({ makeDevice ("Out A") });
    const auto linesBefore = f.lines.size();

    // Destroying the backend must add no log line and must still unprepare the engine, leaving its
    // rate at 0.
    f.backend.reset();
    EXPECT_EQ (f.lines.size(), linesBefore);
    EXPECT_EQ (f.engine.getSampleRate(), 0.0);
}
