#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** A small dark badge that shows how many times a second the main window's timer ticks
    ("30 fps" at the 33 ms timer).

    The owner calls countFrame() on every tick. Ticks are counted in windows of at least one
    second that start at a tick; when a window closes, its count is shown. Until the first
    window has closed the badge shows "0 fps". The badge is rendered into an image when the
    count changes and on resize, at the display scale it was last painted at so that its text
    stays sharp; paints only draw that image. It takes no mouse clicks.

    Message thread only.
*/
class FpsOverlay : public juce::Component
{
public:
    FpsOverlay();
    ~FpsOverlay() override;

    /** Counts one tick of the owner's timer; closes the window and repaints once a second
        has passed since it started.
    */
    void countFrame();

    /** The count shown: the ticks of the last completed window. */
    int getFps() const noexcept                 { return fps; }

    /** The badge as last rendered; null before the first render. */
    const juce::Image& getImage() const noexcept { return image; }

    /** The clock windows are measured with, in milliseconds: the high-resolution millisecond
        counter; tests put a clock of their own here.
    */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void renderImage();

    juce::Image image;
    float imageScale = 1.0f;
    int tickCount = 0;
    int fps = 0;
    double windowStartMs = 0.0;
    bool windowStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FpsOverlay)
};
