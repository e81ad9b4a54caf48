/*
 * Computes the CPU reference frame for the shader background. Each pixel centre gets the plasma
 * colour first, rounded to bytes. Then each ring's glow is blended over those bytes in list order,
 * and the result is rounded again after every ring, just as an 8-bit framebuffer stores each draw.
 * The small helpers do linear mixing, scaling, and conversion between doubles and bytes.
 */
#include "ui/ShaderReference.h"

#include <algorithm>
#include <cmath>

namespace ShaderReference
{
    namespace
    {
        Rgb mix (Rgb a, Rgb b, double k)
        {
            return { a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k };
        }

        Rgb scaled (Rgb c, double k)
        {
            return { c.r * k, c.g * k, c.b * k };
        }

        /** A colour channel as an 8-bit framebuffer stores it. */
        std::uint8_t toByte (double value)
        {
            // Clamping comes before rounding, so out-of-range values saturate at 0 or 255. lround
            // rounds halves away from zero: 0.5 gives 127.5 and stores 128.
            return (std::uint8_t) std::lround (std::clamp (value, 0.0, 1.0) * 255.0);
        }

        double fromByte (std::uint8_t value)
        {
            return value / 255.0;
        }
    }

    double smoothStep (double e0, double e1, double x)
    {
        // The division is by (e1 - e0), so a falling step works the same way. For example,
        // smoothStep (10, 7.5, 8.75) gives u = -1.25 / -2.5 = 0.5, and the result is 0.75 - 0.25 =
        // 0.5.
        const auto u = std::clamp ((x - e0) / (e1 - e0), 0.0, 1.0);
        return 3.0 * u * u - 2.0 * u * u * u;
    }

    Rgb plasma (double px, double py, double width, double height, double time)
    {
        const auto ux = px / width, uy = py / height;
        // Only the x offset is stretched by the aspect ratio, so the patterns stay round on wide
        // frames. The max keeps a zero height from dividing by zero.
        const auto mx = (ux - 0.5) * width / std::max (height, 1.0);
        const auto my = uy - 0.5;

        const auto v = std::sin (3.0 * ux + 0.3 * time)
                     + std::sin (3.0 * uy + 0.4 * time)
                     + std::sin (2.5 * (ux + uy) + 0.2 * time);
        const auto warp = 0.5 + 0.5 * std::sin (0.1 * time + std::sin (1.5 * mx + 1.2 * my + 0.1 * time));

        const Rgb dark { 0.013, 0.018, 0.038 }, lift { 0.125, 0.150, 0.225 }, highlight { 0.250, 0.275, 0.405 },
                  violetBloom { 0.300, 0.180, 0.380 }, tealBloom { 0.090, 0.300, 0.360 };

        const auto t1 = 0.5 + 0.5 * std::sin (v);
        auto colour = mix (dark, lift, t1);
        colour = mix (colour, highlight, t1 * warp * 0.62);
        colour = mix (colour, violetBloom, smoothStep (0.72, 1.0, warp) * t1 * 0.28);

        const auto warp2 = 0.5 + 0.5 * std::sin (0.2 * time + 1.8 * my - 1.1 * mx);
        colour = mix (colour, tealBloom, smoothStep (0.74, 1.0, warp2) * (1.0 - t1) * 0.22);

        // This is a vignette. The falling step is 1 at the centre (factor 1.0) and 0 from a
        // distance of 1.25 outward (factor 0.80).
        return scaled (colour, 0.80 + 0.20 * smoothStep (1.25, 0.35, std::hypot (mx, my)));
    }

    Fragment glow (double px, double py, double centreX, double centreY, double radius, Rgb tint, double time)
    {
        const auto rx = px - centreX, ry = py - centreY;
        const auto d = std::hypot (rx, ry);
        // The soft rim falls from 1 at 2.5 pixels inside the radius to 0 at the radius itself. A
        // radius of 1.5 never reaches full cover: at the centre, u = 0.6 and the mask is 0.648.
        const auto mask = smoothStep (radius, radius - 2.5, d);

        // This return comes before q, so a radius of 0 never divides by zero. Its mask is 0 at
        // every distance, so the ring draws nothing.
        if (mask <= 0.0)
            return {};

        const auto q = d / radius;
        const auto a = std::atan2 (ry, rx);     // 0 at the centre itself

        const auto pulse = 0.74 + 0.26 * std::sin (1.7 * time);
        const auto hotspot = 0.5 + 0.5 * std::sin (1.2 * a - time);

        // This term is 0.45 at the disc's centre and fades to nothing by 68% of the radius.
        const auto centre = (1.0 - smoothStep (0.0, 0.68, q)) * 0.45;
        const auto haze = smoothStep (0.58, 0.76, q) * (1.0 - smoothStep (0.94, 1.0, q));
        const auto edge = smoothStep (0.81, 0.91, q) * (1.0 - smoothStep (0.965, 1.0, q));
        const auto glowLevel = centre * pulse + 0.035 * haze + edge * (0.05 + 0.03 * hotspot);

        const Rgb panel { 0.078, 0.098, 0.139 };
        // The glow level picks between the panel colour and the tint. The tint brightens from 52%
        // to 108% where the edge band is strong.
        const auto discColour = mix (panel, mix (scaled (tint, 0.52), scaled (tint, 1.08), edge),
                                     std::clamp (glowLevel, 0.0, 1.0));
        return { discColour, mask };
    }

    std::vector<std::uint8_t> renderFrame (int width, int height, double scale, double time,
                                           const juce::Array<RingGlow>& rings)
    {
        std::vector<std::uint8_t> pixels ((size_t) (width * height * 4));

        for (int row = 0; row < height; ++row)
        {
            for (int column = 0; column < width; ++column)
            {
                // Sampling at pixel centres matches the fragment positions OpenGL uses, such as
                // (0.5, 0.5) for the bottom-left pixel.
                const auto px = column + 0.5, py = row + 0.5;
                const auto base = plasma (px, py, width, height, time);
                std::uint8_t rgb[] = { toByte (base.r), toByte (base.g), toByte (base.b) };

                for (const auto& ring : rings)
                {
                    const auto colour = juce::Colour (ring.argb);
                    // Only the ring's red, green and blue are used. Its alpha byte is ignored, and
                    // the mask alone serves as the blend alpha.
                    const Rgb tint { colour.getRed() / 255.0, colour.getGreen() / 255.0, colour.getBlue() / 255.0 };
                    const auto radius = ring.radius * scale * ShaderBackground::kDiscScale;
                    // Ring positions are in logical units counted from the top, so they are scaled
                    // and then flipped. For example, y 120 at scale 2 in a 520-row frame lands at
                    // row 520 - 240 = 280.
                    const auto fragment = glow (px, py, ring.x * scale, height - ring.y * scale, radius, tint, time);

                    // Blending: source alpha over one minus source alpha, on the stored bytes.
                    const auto a = fragment.alpha;
                    rgb[0] = toByte (fragment.colour.r * a + fromByte (rgb[0]) * (1.0 - a));
                    rgb[1] = toByte (fragment.colour.g * a + fromByte (rgb[1]) * (1.0 - a));
                    rgb[2] = toByte (fragment.colour.b * a + fromByte (rgb[2]) * (1.0 - a));
                }

                // Rows are stored bottom first, four bytes per pixel, and alpha is always written
                // as opaque.
                auto* pixel = pixels.data() + ((size_t) row * (size_t) width + (size_t) column) * 4;
                pixel[0] = rgb[0];
                pixel[1] = rgb[1];
                pixel[2] = rgb[2];
                pixel[3] = 255;
            }
        }

        return pixels;
    }
}
