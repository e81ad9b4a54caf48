/*
 * Provides two helpers for embedded SVG icons. parseRecoloured turns the bytes into a Drawable
 * with one colour swapped, and returns null for missing data or a failed parse. drawFitted maps a
 * source box onto a target, centred and with its aspect ratio kept, and skips empty boxes.
 */
#include "ui/style/IconDrawing.h"

std::unique_ptr<juce::Drawable> IconDrawing::parseRecoloured (const void* svgData, size_t svgSize,
                                                              juce::Colour ink, juce::Colour replacement)
{
    if (svgData == nullptr || svgSize == 0)
        return {};

    auto drawable = juce::Drawable::createFromImageData (svgData, svgSize);

    if (drawable != nullptr)
        drawable->replaceColour (ink, replacement);

    return drawable;
}

void IconDrawing::drawFitted (juce::Graphics& g, const juce::Drawable& drawable, juce::Rectangle<float> source,
                              juce::Rectangle<float> target, float opacity)
{
    if (target.isEmpty() || source.isEmpty())
        return;

    drawable.draw (g, opacity, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                   .getTransformToFit (source, target));
}
