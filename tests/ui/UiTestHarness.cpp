/*
 * Renders views headlessly into images at a display scale, then measures the result through pixel
 * lookup at a logical position, the bounding box of visible ink, pixel counts and channel-wise
 * colour comparison. paintComponent goes through paintWith, which sizes the image in physical
 * pixels and puts the scale on the Graphics context, so pixelAt must be given the scale used to
 * paint. Both mouse-event makers share one builder. FakeClock::runTimer ticks a timer directly
 * against the hand-moved clock.
 */
#include "ui/UiTestHarness.h"

#include <cmath>

namespace UiTest
{
juce::Image paintWith (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint)
{
    // Rounds up so fractional physical sizes stay covered: width 5 at scale 1.5 gives ceil(7.5) =
    // 8. jmax keeps a zero-size component at one pixel.
    const auto w = juce::jmax (1, (int) std::ceil ((float) width * scale));
    const auto h = juce::jmax (1, (int) std::ceil ((float) height * scale));
    juce::Image image (juce::Image::ARGB, w, h, true);

    {
        // Scoped so the context is finished before the image is returned.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    }

    return image;
}

juce::Image paintComponent (juce::Component& component, float scale)
{
    return paintWith (component.getWidth(), component.getHeight(), scale,
                      [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

juce::Colour pixelAt (const juce::Image& image, float scale, int x, int y)
{
    // Samples the centre of the logical pixel: at scale 1.5, x = 2 maps to floor(2.5 * 1.5) =
    // floor(3.75) = 3.
    return image.getPixelAt ((int) std::floor (((float) x + 0.5f) * scale),
                             (int) std::floor (((float) y + 0.5f) * scale));
}

juce::Rectangle<int> inkBounds (const juce::Image& image, int minimumAlpha)
{
    // Left and top start past the far edge and right and bottom at -1, so any hit shrinks them. A
    // right that stays -1 means no pixel passed, and an empty rectangle is returned.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The test is strictly above, so the default of 0 counts every pixel that is not fully
            // transparent.
            if (pixels.getPixelColour (x, y).getAlpha() > minimumAlpha)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        }
    }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate (pixels.getPixelColour (x, y)))
                ++count;

    return count;
}

bool isClose (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
        && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

namespace
{
    juce::MouseEvent makeEvent (juce::Component& target, juce::Point<float> position, float pressure,
                                juce::Point<float> downPosition, bool wasDragged)
    {
        const auto now = juce::Time::getCurrentTime();

        // The event time and the press time are both now, with one click. The left button is held,
        // and the target serves as both the event and the original component.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 &target, &target, now, downPosition, now, 1, wasDragged);
    }
}

juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, float pressure)
{
    return makeEvent (target, position, pressure, position, false);
}

juce::MouseEvent makeEventAfterPress (juce::Component& target, juce::Point<float> downPosition,
                                      juce::Point<float> position, bool wasDragged)
{
    return makeEvent (target, position, juce::MouseInputSource::defaultPressure, downPosition, wasDragged);
}

int FakeClock::runTimer (juce::Timer& timer, int maxTicks)
{
    int ticks = 0;

    // Stops when the callback stops the timer or after maxTicks. Each pass reads the interval
    // again, so a callback that changes it takes effect on the next tick.
    for (; ticks < maxTicks && timer.isTimerRunning(); ++ticks)
    {
        advance (timer.getTimerInterval());
        timer.timerCallback();
    }

    return ticks;
}
}
