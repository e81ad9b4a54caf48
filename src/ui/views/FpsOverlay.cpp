/*
 * Counts timer ticks in windows of at least one second and shows the last window's count on a
 * badge rendered ahead of time. countFrame uses its first call to open a window and counts each
 * later tick. Once a second has passed on the clock, it stores the count, restarts the window at
 * that tick and re-renders the image. paint only draws that image, re-rendering it first when the
 * display scale has changed.
 */
#include "ui/views/FpsOverlay.h"

#include "ui/style/JuceCompat.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 kBadgeColour = 0xff05070a;
    constexpr juce::uint32 kOutlineColour = 0xff252d3a;
    constexpr double kWindowMs = 1000.0;
}

FpsOverlay::FpsOverlay()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
}

FpsOverlay::~FpsOverlay() = default;

void FpsOverlay::countFrame()
{
    const auto now = clock();

    // The tick that opens a window marks its start and is not counted in it: a window then
    // holds the intervals that ended inside it, so 30 ticks a second show 30, the first
    // window included.
    if (! windowStarted)
    {
        windowStarted = true;
        windowStartMs = now;
        tickCount = 0;
        return;
    }

    ++tickCount;

    if (now - windowStartMs >= kWindowMs)
    {
        // With a 33.3 ms timer and a window opened at 0 ms, the tick at 1000 ms is the 30th
        // counted, so 30 is shown. That closing tick then starts the next window without being
        // counted in it.
        fps = tickCount;
        tickCount = 0;
        windowStartMs = now;
        renderImage();
        repaint();
    }
}

void FpsOverlay::renderImage()
{
    const auto w = getWidth(), h = getHeight();

    if (w < 1 || h < 1)
        return;

    // The image is sized in physical pixels, so an 80 x 24 badge at scale 1.5 becomes 120 x 36.
    image = juce::Image (juce::Image::ARGB, juce::roundToInt (std::ceil ((float) w * imageScale)),
                         juce::roundToInt (std::ceil ((float) h * imageScale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (imageScale));

    g.fillAll (juce::Colour (kBadgeColour));
    g.setColour (juce::Colour (kOutlineColour));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1), 4.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (JuceCompat::makeFont (14.0f, juce::Font::bold));
    g.drawText (juce::String (fps) + " fps", juce::Rectangle<int> (8, 2, juce::jmax (0, w - 16), juce::jmax (0, h - 4)),
                juce::Justification::centredLeft, true);
}

void FpsOverlay::resized()
{
    renderImage();
}

void FpsOverlay::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (image.isValid() && scale != imageScale)
    {
        imageScale = scale;
        renderImage();
    }

    // The component is declared opaque, so even without an image it must fill its whole bounds.
    if (! image.isValid())
    {
        g.fillAll (juce::Colour (kBadgeColour));
        return;
    }

    if (! g.getClipBounds().isEmpty())
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / imageScale));
}
