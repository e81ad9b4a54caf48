#include <gtest/gtest.h>

#include "ui/style/StackBlur.h"

#include <vector>

namespace
{
    using Pixels = std::vector<int>;    // row-major, width x height

    /** The stack blur's definition, pixel by pixel in integers: a triangle kernel of weights
        r + 1 - |i| over i = -r ... r with the edge pixels repeated, divided by (r + 1)^2 and
        truncated; rows first, then columns.
    */
    Pixels referenceBlur (Pixels p, int width, int height, int r)
    {
        const auto divisor = (r + 1) * (r + 1);

        auto pass = [&] (int lines, int length, auto at)
        {
            std::vector<int> line ((size_t) length);

            for (int l = 0; l < lines; ++l)
            {
                for (int i = 0; i < length; ++i)
                    line[(size_t) i] = p[at (l, i)];

                for (int i = 0; i < length; ++i)
                {
                    long sum = 0;

                    for (int d = -r; d <= r; ++d)
                        sum += (long) (r + 1 - std::abs (d)) * line[(size_t) juce::jlimit (0, length - 1, i + d)];

                    p[at (l, i)] = (int) (sum / divisor);
                }
            }
        };

        pass (height, width, [width] (int row, int x) { return (size_t) (row * width + x); });
        pass (width, height, [width] (int column, int y) { return (size_t) (y * width + column); });
        return p;
    }

    juce::Image toImage (const Pixels& p, int width, int height)
    {
        juce::Image image (juce::Image::SingleChannel, width, height, true);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                *data.getPixelPointer (x, y) = (juce::uint8) p[(size_t) (y * width + x)];

        return image;
    }

    Pixels toPixels (const juce::Image& image)
    {
        Pixels p;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                p.push_back (*data.getPixelPointer (x, y));

        return p;
    }

    /** Random values with long runs of 0 and 255, as a filled shape's mask has. */
    Pixels maskLikeNoise (int width, int height, juce::int64 seed)
    {
        juce::Random random (seed);
        Pixels p ((size_t) (width * height));

        for (auto& v : p)
        {
            const auto pick = random.nextInt (4);
            v = pick == 0 ? 0 : pick == 1 ? 255 : random.nextInt (256);
        }

        return p;
    }
}

TEST (StackBlur, EqualsTheIntegerDefinitionByteForByte)
{
    struct Case { int width, height, radius, effectiveRadius; };
    const Case cases[] = {
        { 1, 1, 1, 1 },
        { 5, 3, 2, 2 },
        { 37, 23, 0, 1 },          // 0 blurs like 1
        { 64, 48, 1, 1 },
        { 64, 48, 3, 3 },
        { 48, 64, 7, 7 },
        { 50, 70, 27, 27 },
        { 20, 15, 50, 50 },        // wider than the image: edges repeat
        { 30, 20, 254, 254 },
        { 30, 20, 300, 254 },      // 300 blurs like 254
        { 3, 90, 12, 12 },
        { 90, 2, 12, 12 },
    };

    for (const auto& c : cases)
    {
        const auto input = maskLikeNoise (c.width, c.height, c.width * 1000 + c.radius);
        auto image = toImage (input, c.width, c.height);

        melatonin::internal::stackBlur (image, c.radius);

        EXPECT_EQ (toPixels (image), referenceBlur (input, c.width, c.height, c.effectiveRadius))
            << c.width << " x " << c.height << ", radius " << c.radius;
    }
}

TEST (StackBlur, AFullyCoveredImageStaysFullyCoveredAtEveryRadius)
{
    // A blur that divides by multiplying with a rounded reciprocal loses one step here for
    // some radii, so a card's solid shadow core would never reach full opacity.
    for (int radius = 1; radius <= 254; ++radius)
    {
        auto image = toImage (Pixels (12 * 9, 255), 12, 9);
        melatonin::internal::stackBlur (image, radius);
        EXPECT_EQ (toPixels (image), Pixels (12 * 9, 255)) << "radius " << radius;
    }
}

TEST (StackBlur, ImagesOfOtherFormatsAreLeftAlone)
{
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    image.setPixelAt (3, 3, juce::Colours::white);

    melatonin::internal::stackBlur (image, 4);

    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (4, 3).getAlpha(), 0);
}
