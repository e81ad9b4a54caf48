#pragma once

#include <juce_graphics/juce_graphics.h>

namespace melatonin::internal
{
    /** Blurs a single-channel image in place with a two-pass stack blur: each output pixel is
        the average of its neighbours within the radius, weighted by a triangle (weight r + 1 at
        the pixel, falling by 1 per pixel of distance), with the edge pixels repeated beyond the
        edges; rows first, then columns, each pass truncating to whole 8-bit values.

        The radius is clamped to 1 ... 254. Each pass works on whole columns (rows) at a time
        with vector operations. Images of another format, or empty ones, are left unchanged.
        Any thread, one image at a time.
    */
    void stackBlur (juce::Image& singleChannelImage, int radius);
}
