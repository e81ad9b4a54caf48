// The host asks for the plug-in state often (autosave, project save). These measure what that
// costs for a full loop: 8 stereo tracks of 60 seconds at 48 kHz, built from scratch ("cold",
// something persistent changed) and when nothing changed ("cached"), with the peak memory the
// cold build takes on top of the loop itself.

#include <benchmark/benchmark.h>
#include "NoiseLoops.h"
#include "audio/WhirliganderAudioProcessor.h"

#include <fstream>
#include <string>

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
        FullLoop()
        {
            processor.getEngine().setTrackCount (kTracks);
            processor.prepareToPlay (kRate, 512);

            fillWithNoiseLoops (processor.getEngine(), kTracks, kLoopSamples, 42, false);
        }

        /** Something persistent changes, as a recorded block would. */
        void touch()  { ++processor.getEngine().changeCounter; }

        WhirliganderAudioProcessor processor;
    };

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

BENCHMARK (BM_GetStateInformationCold)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_GetStateInformationCached)->Unit (benchmark::kMillisecond);
