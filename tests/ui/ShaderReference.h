#pragma once

#include "ui/views/ShaderBackground.h"

#include <cstdint>
#include <vector>

//==============================================================================
/** The shader background's picture computed on the CPU, in double precision, from the same
    formulas as its GLSL stages, written again here so the two can be compared pixel by pixel.
    Coordinates are physical pixels counted from the bottom-left corner, as OpenGL counts them.
*/
namespace ShaderReference
{
    struct Rgb
    {
        double r = 0.0, g = 0.0, b = 0.0;
    };

    /** 0 below e0, 1 beyond e1, 3u^2 - 2u^3 between; a falling step when e0 > e1. */
    double smoothStep (double e0, double e1, double x);

    /** The plasma at the pixel centre (px, py) of a frame of the given size. */
    Rgb plasma (double px, double py, double width, double height, double time);

    /** The glow disc's colour and alpha (its mask) at a pixel centre; alpha 0 where the disc
        draws nothing.
    */
    struct Fragment
    {
        Rgb colour;
        double alpha = 0.0;
    };

    Fragment glow (double px, double py, double centreX, double centreY, double radius, Rgb tint, double time);

    /** One frame as the background draws it into a framebuffer of width x height physical
        pixels at the rendering scale: 8-bit RGBA, rows from the bottom, as glReadPixels
        returns them. The time is the wrapped time the shaders get.
    */
    std::vector<std::uint8_t> renderFrame (int width, int height, double scale, double time,
                                           const juce::Array<RingGlow>& rings);
}
