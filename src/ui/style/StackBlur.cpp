#include "ui/style/StackBlur.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
    using Vectors = juce::FloatVectorOperations;

    //==============================================================================
    /** floor (sum / (r + 1)^2) for the integer sums the blur produces (below 2^24).

        Multiplying by a rounded float reciprocal would be off by one for some exact multiples
        (a fully covered area would come out 254 in place of 255), so the division is a 64-bit
        multiply by a reciprocal scaled by 2^40: its error stays below sum / 2^40 < 2^-16, less
        than the smallest fraction 1 / (r + 1)^2 that separates a quotient from the next one.
    */
    struct WeightDivider
    {
        explicit WeightDivider (int radius)
            : reciprocal ((std::uint64_t (1) << kShift) / (std::uint64_t) ((radius + 1) * (radius + 1)) + 1)
        {
        }

        juce::uint8 operator() (float sum) const noexcept
        {
            return (juce::uint8) (((std::uint64_t) (std::uint32_t) sum * reciprocal) >> kShift);
        }

        static constexpr int kShift = 40;
        std::uint64_t reciprocal;
    };

    //==============================================================================
    /** The image seen as `count` lines of `length` pixels: the columns for the horizontal pass
        (a step moves one pixel right), the rows for the vertical pass.
    */
    struct Lines
    {
        juce::uint8* base;
        int count, length;
        int lineStep, elementStep;

        void read (int line, float* dest) const noexcept
        {
            const auto* p = base + (size_t) line * (size_t) lineStep;

            for (int i = 0; i < length; ++i)
                dest[i] = (float) p[(size_t) i * (size_t) elementStep];
        }

        void write (int line, const float* sums, const WeightDivider& divide) const noexcept
        {
            auto* p = base + (size_t) line * (size_t) lineStep;

            for (int i = 0; i < length; ++i)
                p[(size_t) i * (size_t) elementStep] = divide (sums[i]);
        }
    };

    /** One pass of the stack blur over all lines at once; the queue holds the 2r + 1 lines
        under the kernel, the accumulators are vectors of one value per pixel of a line.
    */
    void blurLines (const Lines& lines, int r, float* const* queue, float* stackSum, float* sumIn,
                    float* sumOut, const WeightDivider& divide)
    {
        const auto n = lines.length;
        const auto last = lines.count - 1;
        const auto queueSize = 2 * r + 1;

        Vectors::clear (stackSum, n);
        Vectors::clear (sumIn, n);
        Vectors::clear (sumOut, n);

        lines.read (0, queue[0]);

        for (int i = 0; i <= r; ++i)
        {
            if (i > 0)
                Vectors::copy (queue[i], queue[0], n);

            Vectors::add (sumOut, queue[i], n);
            Vectors::addWithMultiply (stackSum, queue[i], (float) (i + 1), n);
        }

        for (int i = 1; i <= r; ++i)
        {
            lines.read (juce::jmin (i, last), queue[r + i]);
            Vectors::add (sumIn, queue[r + i], n);
            Vectors::addWithMultiply (stackSum, queue[r + i], (float) (r + 1 - i), n);
        }

        for (int x = 0, k = 0; x <= last; ++x)
        {
            lines.write (x, stackSum, divide);

            Vectors::subtract (stackSum, sumOut, n);
            Vectors::subtract (sumOut, queue[k], n);
            lines.read (juce::jmin (x + r + 1, last), queue[k]);
            Vectors::add (sumIn, queue[k], n);

            k = (k + 1) % queueSize;
            Vectors::add (stackSum, sumIn, n);

            const auto* entering = queue[(k + r) % queueSize];
            Vectors::add (sumOut, entering, n);
            Vectors::subtract (sumIn, entering, n);
        }
    }
}

void melatonin::internal::stackBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return;

    const auto width = image.getWidth();
    const auto height = image.getHeight();
    const auto r = juce::jlimit (1, 254, radius);
    const auto queueSize = 2 * r + 1;
    const auto vectorSize = (size_t) juce::jmax (width, height);

    // The queue and the three accumulators, allocated once for both passes.
    juce::HeapBlock<float> storage ((size_t) (queueSize + 3) * vectorSize, true);
    std::vector<float*> queue ((size_t) queueSize);

    for (int i = 0; i < queueSize; ++i)
        queue[(size_t) i] = storage + (size_t) i * vectorSize;

    auto* stackSum = storage + (size_t) queueSize * vectorSize;
    auto* sumIn = stackSum + vectorSize;
    auto* sumOut = sumIn + vectorSize;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const WeightDivider divide (r);

    const Lines columns { pixels.data, width, height, pixels.pixelStride, pixels.lineStride };
    const Lines rows { pixels.data, height, width, pixels.lineStride, pixels.pixelStride };

    blurLines (columns, r, queue.data(), stackSum, sumIn, sumOut, divide);
    blurLines (rows, r, queue.data(), stackSum, sumIn, sumOut, divide);
}
