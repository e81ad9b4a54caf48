// The host asks for the plug-in state often (autosave, project save). These measure what that
// costs for a full loop: 8 stereo tracks of 60 seconds at 48 kHz, built from scratch ("cold",
// something persistent changed) and when nothing changed ("cached"), with the peak memory the
// cold build takes on top of the loop itself.
//
// Most of a cold build is 24-bit WAV encoding, so the same tracks are also put through the
// float to 24-bit step conversion alone, the project's whole WAV encoder, and the framework's
// own 24-bit WAV writer as the yardstick. Run them together (--benchmark_filter=State|Wav|Step)
// to compare figures taken on the same data in one run.
//
// Hosts also release the plug-in from their audio thread (Ardour whenever it re-enables a
// track's inputs); BM_ReleaseResourcesFullLoop measures that release with 16 tracks of 60 s.

#include <benchmark/benchmark.h>
#include "NoiseLoops.h"
#include "audio/WhirliganderAudioProcessor.h"
#include "project/AudioSidecar.h"
#include "project/TwentyFourBitSteps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kTracks = 8;
    constexpr int kLoopSamples = 60 * 48000;

    /** A kB figure from /proc/self/status ("VmRSS", "VmHWM"), or -1. */
    long readStatusKb (const std::string& key)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (key + ":", 0) == 0)
                return std::stol (line.substr (key.size() + 1));

        return -1;
    }

    /** Sets the peak resident size back to the current one (Linux: clear_refs "5"). */
    bool resetPeakResidentSize()
    {
        std::ofstream clearRefs ("/proc/self/clear_refs");
        clearRefs << "5";
        return clearRefs.good();
    }

    struct FullLoop
    {
        explicit FullLoop (int numTracks = kTracks)
        {
            processor.getEngine().setTrackCount (numTracks);
            processor.prepareToPlay (kRate, 512);

            fillWithNoiseLoops (processor.getEngine(), numTracks, kLoopSamples, 42, false);
        }

        /** Something persistent changes, as a recorded block would. */
        void touch()  { ++processor.getEngine().changeCounter; }

        WhirliganderAudioProcessor processor;
    };

    /** The loop's tracks as a host would hand them to a writer. */
    std::vector<const juce::AudioBuffer<float>*> loopAudio (FullLoop& loop)
    {
        std::vector<const juce::AudioBuffer<float>*> audio;

        for (int t = 0; t < kTracks; ++t)
            audio.push_back (&loop.processor.getEngine().getTrack (t).loopBuffer);

        return audio;
    }

    void reportSamples (benchmark::State& state, const std::vector<const juce::AudioBuffer<float>*>& audio)
    {
        int64_t samples = 0;

        for (auto* buffer : audio)
            samples += (int64_t) buffer->getNumChannels() * buffer->getNumSamples();

        state.counters["Msamples"] = (double) samples / 1.0e6;
        state.SetItemsProcessed ((int64_t) state.iterations() * samples);
    }

    void reportBlob (benchmark::State& state, const juce::MemoryBlock& blob)
    {
        state.counters["blobMB"] = (double) blob.getSize() / (1024.0 * 1024.0);
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) blob.getSize());
    }
}

//==============================================================================
static void BM_GetStateInformationCold (benchmark::State& state)
{
    FullLoop loop;
    juce::MemoryBlock blob;

    // One measured build first: how far the resident size rises above the loop already held.
    loop.touch();
    blob.reset();
    const auto before = readStatusKb ("VmRSS");
    const auto peakReset = resetPeakResidentSize();
    loop.processor.getStateInformation (blob);
    const auto peak = readStatusKb ("VmHWM");

    if (peakReset && before > 0 && peak > 0)
        state.counters["peakGrowthMB"] = (double) (peak - before) / 1024.0;

    for (auto _ : state)
    {
        loop.touch();
        loop.processor.getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }

    reportBlob (state, blob);
}

static void BM_GetStateInformationCached (benchmark::State& state)
{
    FullLoop loop;
    juce::MemoryBlock blob;
    loop.touch();
    loop.processor.getStateInformation (blob);

    for (auto _ : state)
    {
        loop.processor.getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }

    reportBlob (state, blob);
}

/** A release by the host after something persistent changed (a take, a mute), with 16 tracks
    of 60 s; each release follows a preparation, which is not measured.
*/
static void BM_ReleaseResourcesFullLoop (benchmark::State& state)
{
    FullLoop loop (16);

    for (auto _ : state)
    {
        state.PauseTiming();
        loop.processor.prepareToPlay (kRate, 512);
        loop.touch();
        state.ResumeTiming();

        loop.processor.releaseResources();
    }
}

/** The float to 24-bit step conversion alone, in the writer's chunks of 8192 samples a channel. */
static void BM_TwentyFourBitStepsOfLoop (benchmark::State& state)
{
    FullLoop loop;
    const auto audio = loopAudio (loop);
    constexpr int kChunk = 8192;
    std::vector<int> steps (kChunk);

    for (auto _ : state)
    {
        for (auto* buffer : audio)
            for (int c = 0; c < buffer->getNumChannels(); ++c)
                for (int offset = 0; offset < buffer->getNumSamples(); offset += kChunk)
                    toTwentyFourBitSteps (buffer->getReadPointer (c, offset), steps.data(),
                                          juce::jmin (kChunk, buffer->getNumSamples() - offset));

        benchmark::DoNotOptimize (steps.data());
        benchmark::ClobberMemory();
    }

    reportSamples (state, audio);
}

/** The project's own 24-bit WAV encoder (conversion, packing, header) on every track. */
static void BM_EncodeWavOfLoop (benchmark::State& state)
{
    FullLoop loop;
    const auto audio = loopAudio (loop);
    juce::MemoryBlock wav;

    for (auto _ : state)
    {
        for (auto* buffer : audio)
        {
            encodeWav (wav, *buffer, kRate);
            benchmark::DoNotOptimize (wav.getData());
        }
    }

    reportSamples (state, audio);
}

/** The framework's 24-bit WAV writer on the same tracks, from float, into memory. */
static void BM_JuceWavWriterOfLoop (benchmark::State& state)
{
    FullLoop loop;
    const auto audio = loopAudio (loop);
    juce::WavAudioFormat format;
    juce::MemoryBlock wav ((size_t) kLoopSamples * 2 * 3 + 1024);

    for (auto _ : state)
    {
        for (auto* buffer : audio)
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false),
                                                                                     kRate, (unsigned int) buffer->getNumChannels(),
                                                                                     24, {}, 0));
            writer->writeFromFloatArrays (buffer->getArrayOfReadPointers(), buffer->getNumChannels(), buffer->getNumSamples());
            writer.reset();
            benchmark::DoNotOptimize (wav.getData());
        }
    }

    reportSamples (state, audio);
}

BENCHMARK (BM_GetStateInformationCold)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_GetStateInformationCached)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReleaseResourcesFullLoop)->Unit (benchmark::kMicrosecond)->Iterations (5);
BENCHMARK (BM_TwentyFourBitStepsOfLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EncodeWavOfLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceWavWriterOfLoop)->Unit (benchmark::kMillisecond);
