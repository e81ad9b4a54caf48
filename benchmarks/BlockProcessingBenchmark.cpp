#include <benchmark/benchmark.h>
#include "engine/LoopEngine.h"

#include <random>

// One engine block at 48 kHz and 128 samples: 16 stereo tracks (8 playing, 4 overdubbing, 4
// recording) and the drums, against a floor that only mixes 16 stereo buffers into the outputs.
// The real-time budget of such a block is 128 / 48000 s, 2.67 ms: time per block / 26.7 us gives
// the percentage of it. Arguments: layers (1: the
// playing loops also have an audible overdub layer, overdubbed once and not yet committed, which
// doubles what they read) and drums (1: a pad is hit every 96 blocks, so voices keep ringing;
// 0: the drum engine renders silence).

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 128;
    constexpr int kTracks = 16;
    constexpr int kInputs = 16;
    constexpr int kLoopLength = 4 * 48000;

    void fillNoise (juce::AudioBuffer<float>& buffer, int numSamples, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> level (-0.3f, 0.3f);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, level (random));
    }

    struct Rig
    {
        Rig()
        {
            inputs.setSize (kInputs, kBlock);
            fillNoise (inputs, kBlock, 1);
            outputs.setSize (2, kBlock);
            midiOut.ensureSize (4096);
        }

        juce::AudioBuffer<float> inputs, outputs;
        juce::MidiBuffer midiOut;
    };
}

//==============================================================================
static void BM_ProcessBlock (benchmark::State& state)
{
    Rig rig;
    LoopEngine engine;
    engine.prepare (kRate, kBlock, 2);
    engine.setTrackCount (kTracks);
    engine.prepareLoopBuffers (false);
    engine.setLatencySamples (256);

    for (int i = 0; i < kTracks; ++i)
    {
        auto& track = engine.getTrack (i);
        track.inputSource = -2 - 2 * (i % (kInputs / 2));

        if (i < 12)
        {
            fillNoise (track.loopBuffer, kLoopLength, 10u + (unsigned) i);
            track.lengthSamples = kLoopLength - 1000 * i;
            track.recordPosition = track.lengthSamples.load();
            track.playhead = 500 * i;
            track.gain = 0.8f;
            track.state = i < 8 ? LoopEngine::Playing : LoopEngine::Overdub;

            if (i < 8 && state.range (0) != 0)
            {
                fillNoise (track.overdubLayer, kLoopLength, 100u + (unsigned) i);
                track.layerHasContent = true;
            }
        }
        else
        {
            track.state = LoopEngine::Recording;
        }
    }

    const auto hitPads = state.range (1) != 0;
    const auto* const* inputs = rig.inputs.getArrayOfReadPointers();
    auto* const* outputs = rig.outputs.getArrayOfWritePointers();
    juce::int64 block = 0;

    for (auto _ : state)
    {
        // Pads are hit from the message thread; here now and then, between blocks.
        if (hitPads && block % 96 == 0)
            engine.drums.hitPad ((int) (block / 96) % 16, 0.9f);

        // Keep the recordings far from their buffer's end, where storing would stop.
        if (block % 8192 == 0)
            for (int i = 12; i < kTracks; ++i)
                engine.getTrack (i).recordPosition = 0;

        rig.outputs.clear();
        rig.midiOut.clear();
        engine.process (inputs, kInputs, outputs, 2, kBlock, &rig.midiOut);
        benchmark::DoNotOptimize (outputs[0][0]);
        ++block;
    }

}

BENCHMARK (BM_ProcessBlock)->Unit (benchmark::kNanosecond)->ArgNames ({ "layers", "drums" })
    ->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 0, 0 });

//==============================================================================
static void BM_MixFloor (benchmark::State& state)
{
    Rig rig;
    std::vector<juce::AudioBuffer<float>> sources;

    for (int i = 0; i < kTracks; ++i)
    {
        sources.emplace_back (2, kLoopLength);
        fillNoise (sources.back(), kLoopLength, 10u + (unsigned) i);
    }

    auto* const* outputs = rig.outputs.getArrayOfWritePointers();
    int position = 0;

    for (auto _ : state)
    {
        rig.outputs.clear();

        for (auto& source : sources)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::add (outputs[c], source.getReadPointer (c, position), kBlock);

        position = position + 2 * kBlock <= kLoopLength ? position + kBlock : 0;
        benchmark::DoNotOptimize (outputs[0][0]);
    }

}

BENCHMARK (BM_MixFloor)->Unit (benchmark::kNanosecond);
