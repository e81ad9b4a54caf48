#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <ostream>

namespace juce
{
    /** Lets GoogleTest print rectangles as "x y w h" in failure messages. */
    template <typename ValueType>
    void PrintTo (const Rectangle<ValueType>& r, std::ostream* os)      { *os << r.toString(); }
}

//==============================================================================
/** Helpers shared by the tests of the views: components painted headless into images at a
    display scale, pixel and geometry look-ups, synthetic mouse events, and a clock that
    tests move by hand to drive timers.
*/
namespace UiTest
{
    /** The display scales views are checked at. */
    inline constexpr float kScales[] = { 1.0f, 1.5f, 2.0f };

    //==============================================================================
    /** Paints the component and its visible children into a new, transparent ARGB image of its
        size times scale (rounded up), as a window on a display of that scale would.
    */
    juce::Image paintComponent (juce::Component& component, float scale = 1.0f);

    /** Paints through a callback into a new transparent ARGB image of the logical size times
        scale; the graphics context carries the scale, as a window's would.
    */
    juce::Image paintWith (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint);

    /** The colour (not premultiplied) of the physical pixel under the centre of the logical
        pixel (x, y).
    */
    juce::Colour pixelAt (const juce::Image& image, float scale, int x, int y);

    /** The smallest rectangle (physical pixels) holding every pixel whose alpha is above
        minimumAlpha; empty when there is none.
    */
    juce::Rectangle<int> inkBounds (const juce::Image& image, int minimumAlpha = 0);

    /** How many pixels satisfy the predicate (which sees colours not premultiplied). */
    int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate);

    /** True when every channel (alpha included) of a and b differs by at most tolerance. */
    bool isClose (juce::Colour a, juce::Colour b, int tolerance);

    /** Writes the image as a PNG file (to look at a rendering while writing a test). */
    bool savePng (const juce::Image& image, const juce::File& file);

    //==============================================================================
    /** A mouse event at the given position in the target's coordinates, as the mouse (left
        button held) would deliver it; pressure as a pen would report it (0: a plain mouse).
    */
    juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position,
                                     float pressure = juce::MouseInputSource::defaultPressure);

    /** A drag or release event of a press made at downPosition, now at position (both in the
        target's coordinates). wasDragged is JUCE's flag of a press that moved by 4 px or was
        held longer than 300 ms.
    */
    juce::MouseEvent makeEventAfterPress (juce::Component& target, juce::Point<float> downPosition,
                                          juce::Point<float> position, bool wasDragged);

    //==============================================================================
    /** A millisecond clock that only moves when the test moves it, and a way to run a
        juce::Timer's ticks against it without a message loop.
    */
    class FakeClock
    {
    public:
        explicit FakeClock (double startMs = 1000.0) : nowMs (startMs) {}

        double now() const noexcept          { return nowMs; }
        void advance (double milliseconds)   { nowMs += milliseconds; }

        /** A clock function reading this clock (which must outlive it). */
        std::function<double()> source()     { return [this] { return nowMs; }; }

        /** Advances the clock by the timer's interval and calls its callback, as long as the
            timer runs, at most maxTicks times; returns the number of ticks made.
        */
        int runTimer (juce::Timer& timer, int maxTicks);

    private:
        double nowMs;
    };
}
