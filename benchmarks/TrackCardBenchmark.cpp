// What a playing track's card costs per 33 ms tick: taking the new status, and painting what it
// asks to repaint (the ring with its glow and the two meters) at display scales 1 and 2,
// against a paint of the whole card.

#include <benchmark/benchmark.h>
#include "ui/style/LookAndFeelScope.h"
#include "ui/views/TrackControlComponent.h"

namespace
{
    /** A playing track's status at tick n: the arc, the time and both meters move. */
    TrackStatus playingAt (int tick)
    {
        TrackStatus s;
        s.trackIndex = 0;
        s.state = TrackStatus::Playing;
        s.progress = (float) (tick % 300) / 300.0f;
        s.seconds = 0.033f * (float) (tick % 300);
        s.outputLevel = 0.3f + 0.05f * (float) (tick % 7);
        s.inputLevel = 0.1f + 0.05f * (float) (tick % 5);
        s.beats = 16;
        s.beatsPerBar = 4;
        return s;
    }

    struct CardBench
    {
        CardBench()
        {
            card = makeTrackControlComponent (0, {}, {}, {}, {}, {}, {}, {});
            card->setSize (260, 394);
            card->enableRingCutout();
            card->setStatus (playingAt (0));
        }

        juce::SharedResourcePointer<LookAndFeelScope> scope;
        std::unique_ptr<TrackControlComponent> card;
    };

    void setStatusOfAPlayingTrack (benchmark::State& state)
    {
        CardBench bench;
        int tick = 0;

        for (auto _ : state)
            bench.card->setStatus (playingAt (++tick));
    }

    /** Painting with the clip a tick leaves: the ring's area and the meters. */
    void paintOfAPlayingTick (benchmark::State& state)
    {
        CardBench bench;
        const auto scale = (float) state.range (0);
        const auto partial = state.range (1) != 0;
        auto& card = *bench.card;

        juce::Image image (juce::Image::ARGB, (int) (260 * scale), (int) (394 * scale), true);
        juce::RectangleList<int> areas (card.getRingPaintBounds());
        areas.add (card.getOutputMeterBounds());
        areas.add (card.getInputMeterBounds());
        int tick = 0;

        for (auto _ : state)
        {
            card.setStatus (playingAt (++tick));
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));

            if (partial)
                g.reduceClipRegion (areas);

            card.paintEntireComponent (g, true);
        }
    }
}

BENCHMARK (setStatusOfAPlayingTrack)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintOfAPlayingTick)->ArgsProduct ({ { 1, 2 }, { 1, 0 } })->ArgNames ({ "scale", "partial" })
                               ->Unit (benchmark::kMicrosecond);
