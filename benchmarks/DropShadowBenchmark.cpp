// What a card's glow costs: the blur of its mask, paid once per shape or display scale, and the
// repaint of the cached shadow that every later paint of a moved card pays.

#include <benchmark/benchmark.h>
#include "ui/style/DropShadow.h"
#include "ui/style/StackBlur.h"

namespace
{
    // A track card of 300 x 360: its card path is 288 x 326 with corners of 18.
    constexpr float kCardWidth = 288.0f, kCardHeight = 326.0f, kCardCorner = 18.0f;

    /** The glow's mask at display scale 1 or 2 (spread -16, radius 27, as the card base has
        it), copied from a prepared one and blurred.
    */
    void stackBlurOfACardGlow (benchmark::State& state)
    {
        const auto scale = (int) state.range (0);
        const auto radius = 27 * scale;
        const auto inset = 16 * scale;
        const auto width = (int) kCardWidth * scale - 2 * inset + 2 * radius;
        const auto height = (int) kCardHeight * scale - 2 * inset + 2 * radius;

        juce::Image source (juce::Image::SingleChannel, width, height, true);

        {
            juce::Graphics g (source);
            g.setColour (juce::Colours::white);
            g.fillRoundedRectangle ({ (float) radius, (float) radius, (float) (width - 2 * radius),
                                      (float) (height - 2 * radius) }, kCardCorner * (float) scale);
        }

        for (auto _ : state)
        {
            auto mask = source.createCopy();
            melatonin::internal::stackBlur (mask, radius);
            benchmark::DoNotOptimize (mask.getPixelAt (width / 2, 0));
        }

        state.counters["pixels"] = (double) width * height;
    }

    /** The cached glow painted at a new place each time: no blur, the composite drawn. */
    void cachedShadowMoved (benchmark::State& state)
    {
        melatonin::DropShadow shadow { { juce::Colour (0x388de6b1), 27, { 0, 12 }, -16 } };
        juce::Image canvas (juce::Image::ARGB, 420, 460, true);
        juce::Graphics g (canvas);

        juce::Path card;
        card.addRoundedRectangle (6.0f, 6.0f, kCardWidth, kCardHeight, kCardCorner);
        shadow.paintShadows (g, card);

        int step = 0;

        for (auto _ : state)
        {
            step = (step + 1) % 64;
            auto moved = card;
            moved.applyTransform (juce::AffineTransform::translation ((float) step, 0.0f));
            shadow.paintShadows (g, moved);
        }
    }
}

BENCHMARK (stackBlurOfACardGlow)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (cachedShadowMoved)->Unit (benchmark::kMicrosecond);
