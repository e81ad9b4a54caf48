/*
 * Draws one of two embedded logo images, chosen by the variant, scaled to fit the component
 * centred with its aspect ratio kept. getImage picks the image, and getImageArea and paint apply
 * the same centred placement, so the area reported matches what is drawn.
 */
#include "ui/views/LogoComponent.h"

#include "LogoData.h"

LogoComponent::LogoComponent()
    : wordmark (juce::ImageCache::getFromMemory (LogoData::wordmark_png, LogoData::wordmark_pngSize)),
      roundMark (juce::ImageCache::getFromMemory (LogoData::round_mark_png, LogoData::round_mark_pngSize))
{
}

LogoComponent::~LogoComponent() = default;

void LogoComponent::setVariant (int newVariant)
{
    if (newVariant == variant)
        return;

    variant = newVariant;
    repaint();
}

const juce::Image& LogoComponent::getImage() const noexcept
{
    return variant == roundMarkVariant ? roundMark : wordmark;
}

juce::Rectangle<float> LogoComponent::getImageArea() const
{
    const auto& image = getImage();

    // An image that could not be decoded is invalid: it gives an empty area, and paint draws
    // nothing.
    if (! image.isValid())
        return {};

    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
               .appliedTo (image.getBounds().toFloat(), getLocalBounds().toFloat());
}

void LogoComponent::paint (juce::Graphics& g)
{
    const auto& image = getImage();

    // Nothing is drawn for an invalid image or when no part of the component needs repainting.
    if (! image.isValid() || g.getClipBounds().isEmpty())
        return;

    g.drawImageTransformed (image, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                       .getTransformToFit (image.getBounds().toFloat(), getLocalBounds().toFloat()));
}
